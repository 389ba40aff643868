/*
 * Checks the plain text conversions around a registration record. Its fields become display text
 * through RecordFields. RegistrationBlock turns a run of record lines into stamped file text or
 * splits it into single records. The functions need no port or control.
 */
#include "control/RecordFields.h"
#include "control/RegistrationBlock.h"

#include <gtest/gtest.h>

namespace {

TEST(RecordFields, ActionText)
{
    struct Case
    {
        const char* in;
        // nullopt means no text at all, which is a different result from the text "255".
        std::optional<QString> out;
    };
    const Case cases[] =
        {
            {"0", "0"},    {"A", "10"},          {"f", "15"},  {"Z", "Z"},
            {"G", "G"},    {"z", "255"},         {"*", "255"}, {"", "255"},
            {"FF", "255"}, {"10", std::nullopt}, // 16: neither an action nor "none"
        };
    for (const Case& c : cases)
        EXPECT_EQ(RecordFields::ActionText(c.in), c.out) << c.in;
}

TEST(RecordFields, DateTextTakesTheDecadeFromTheCurrentYear)
{
    struct Case
    {
        const char* in;
        int year;
        const char* out;
    };
    // A record holds just the last digit of the year, and the result is the latest such year not
    // after the given one. In 2013 a 3 gives 13, but a 5 would lie ahead and gives 05. Without the
    // digit, 0 is assumed.
    const Case cases[] = {
        {"23043", 2013, "23.04.13"}, {"23045", 2013, "23.04.05"}, {"23042", 2013, "23.04.12"},
        {"01019", 2020, "01.01.19"}, {"01019", 2000, "01.01.99"}, {"0101", 2013, "01.01.10"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RecordFields::DateText(c.in, c.year), c.out) << c.in << " " << c.year;
}

TEST(RecordFields, TimeAndTerminalNumber)
{
    EXPECT_EQ(RecordFields::TimeText("0800"), "08:00");
    EXPECT_EQ(RecordFields::TimeText("23"), "23:  ");
    EXPECT_EQ(RecordFields::TermNoText('1'), "01");
    // The number is the distance from '0' in the character table: 'A' is 65, '0' is 48, so 17.
    EXPECT_EQ(RecordFields::TermNoText('A'), "17");
}

TEST(RegistrationBlock, FileTextClosesTheBlockWithItsTimeStamp)
{
    const QDateTime at(QDate(2013, 4, 23), QTime(8, 0, 5));
    EXPECT_EQ(RegistrationBlock::FileText("2304308000A1B2C3D41\n2304308010A1B2C3D51\n", at),
              QByteArray("2304308000A1B2C3D41\r\n2304308010A1B2C3D51 20130423080005\r\n"));
    EXPECT_EQ(RegistrationBlock::FileText("", at), QByteArray(" 20130423080005\r\n"));
    // The blank at the end of the line is dropped, so one blank stands before the stamp.
    EXPECT_EQ(RegistrationBlock::FileText("2304308000A1B2C3D4 \n", at),
              QByteArray("2304308000A1B2C3D4 20130423080005\r\n"));
}

TEST(RegistrationBlock, RecordsAreTheLinesEndedByALineEnd)
{
    EXPECT_EQ(RegistrationBlock::Records("a\nbb\n"), (QList<QByteArray>{"a", "bb"}));
    EXPECT_EQ(RegistrationBlock::Records("a\ntail"), QList<QByteArray>{"a"});
    EXPECT_TRUE(RegistrationBlock::Records("").isEmpty());
}

} // namespace
