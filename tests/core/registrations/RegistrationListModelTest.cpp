/*
 * Checks the registration list model without a view: the text of its rows, the trimming to a
 * maximum length, and the action names that ApplyDisplayFormat puts into a registration.
 */
#include "core/registrations/RegistrationListModel.h"

#include "core/registrations/C_Registration.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

C_Registration Reg(const QString& card, const QString& date, int action = 0)
{
    C_Registration r;
    r.SetFromText(card, date, "08:05", QString::number(action), "3", 1);
    return r;
}

TEST(RegistrationList, RowsShowValidAndInvalidRegistrations)
{
    RegistrationListModel list;
    list.AddRow(Reg("A1B2C3D4", "23.04.13", 4), true);
    // April has no 31st, so the date is invalid and the row shows dashes for both date and time.
    // The action is still shown, padded to three characters.
    const C_Registration bad = Reg("00000001", "31.04.13", -3);
    list.AddRow(bad, bad.IsValidDate());
    EXPECT_EQ(list.Row(0), QStringList({"A1B2C3D4", "2013-04-23", "08:05:00", "  4", "  3"}));
    EXPECT_EQ(list.Row(1), QStringList({"00000001", "--.--.----", "--:--", " -3", "  3"}));
    EXPECT_EQ(list.data(list.index(0, 1)).toString(), "2013-04-23");
}

TEST(RegistrationList, TrimKeepsTheNewestRowsInOneChange)
{
    RegistrationListModel list;
    for (int i = 0; i < 101; ++i)
        list.AddRow(Reg(QString::number(i), "23.04.13"), true);
    QSignalSpy removed(&list, &QAbstractItemModel::rowsRemoved);
    // Going from 101 rows to 100 drops card "0"; going on to 10 drops "1" to "90". Each trim must
    // send a single removal signal, hence two in all, and a limit above the row count changes
    // nothing.
    list.TrimTo(100);
    EXPECT_EQ(list.rowCount(), 100);
    EXPECT_EQ(list.Row(0).first(), "1");
    list.TrimTo(10);
    EXPECT_EQ(list.rowCount(), 10);
    EXPECT_EQ(list.Row(0).first(), "91");
    EXPECT_EQ(removed.count(), 2);
    list.TrimTo(50);
    EXPECT_EQ(list.rowCount(), 10);
}

// With format 1, action 15 depends on the card: 00000081 gives S1C and 000000B2 gives MA, while
// 0000007F and 000000B3 give an empty text. With format 0 the same action on card 00000081 gives
// E4.
TEST(RegistrationList, DisplayFormatOneNamesModelVersionOneActions)
{
    struct Case
    {
        int format;
        int action;
        const char* card;
        const char* text;
    } cases[] = {
        {1, 2, "0000A1B2", "T3"},  {1, 14, "0000A1B2", "EC11"}, {1, 15, "00000081", "S1C"},
        {1, 15, "000000B2", "MA"}, {1, 15, "0000007F", ""},     {1, 15, "000000B3", ""},
        {1, 16, "00000081", "MA"}, {0, 2, "0000A1B2", "T3"},    {0, 15, "00000081", "E4"},
        {1, -1, "00000081", "--"},
    };
    for (const Case& c : cases) {
        C_Registration r = Reg(c.card, "23.04.13", c.action);
        ApplyDisplayFormat(r, c.format);
        EXPECT_EQ(r.m_strActionTran, c.text) << c.format << ' ' << c.action << ' ' << c.card;
    }
}

} // namespace
