/*
 * Looks up a text in a table built once on the first call; an id the table lacks yields the
 * fallback argument rather than a failure.
 */
#include "control/ControlStrings.h"

#include <QHash>

QString LoadControlString(int id)
{
    // Keep in id order.
    static const QHash<int, const char*> table{
        {1, "RT74Comm2 Control"},
        {2, "RT74Comm2 Property Page"},
        {100, "General"},
        {101, "0"},
        {102, "1"},
        {103, "2"},
        {104, "3"},
        {105, "4"},
        {106, "5"},
        {107, "6"},
        {108, "ERROR !"},
    };
    return QString::fromUtf8(table.value(id, ""));
}
