/*
 * Refuses any edit whose resulting text C_Terminal::IsValidText rejects, with no Intermediate
 * state.
 */
#include "ui/StorableTextValidator.h"

#include "core/C_Terminal.h"

QValidator::State StorableTextValidator::validate(QString& input, int&) const
{
    return C_Terminal::IsValidText(input) ? Acceptable : Invalid;
}
