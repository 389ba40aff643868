/*
 * Checks the functions that turn a terminal's raw status values into display text: day and
 * language names, the controller's clock, the registrations file name and the fields of a network
 * reply. Most tests walk a table of inputs with expected results. Everything a function needs,
 * even the current time, is passed in, so the tests need no fixture and no order.
 */
#include "core/terminals/TerminalStatusText.h"

#include <gtest/gtest.h>

namespace {

using namespace TerminalStatusText;

TEST(TerminalStatusText, DayNamesOnlyForTheSevenDays)
{
    // Days count from 0 for Monday. A leading space is accepted, and "10" shows that the whole
    // text is read as the number, not its first digit.
    const std::pair<const char*, const char*> cases[] = {
        {"0", "Monday"},     {"3", "Thursday"},    {"6", "Sunday"},
        {" 2", "Wednesday"}, {"7", "- - -"},       {"-1", "- - -"},
        {"10", "- - -"},     {"ERROR !", "- - -"}, {"", "- - -"},
    };
    for (const auto& [digit, name] : cases)
        EXPECT_EQ(DayName(digit), name) << digit;
}

TEST(TerminalStatusText, LanguageFromTheDipSwitchWord)
{
    // Only the bits 0x40 and 0x80 choose the language. 0x013F sets other bits around them and
    // stays "Hun", while -1 sets every bit and so gives the same as 0x00C0.
    const std::pair<int, const char*> cases[] = {
        {0x0000, "Hun"}, {0x0040, "Ser"}, {0x0080, "Eng"},
        {0x00C0, "Gre"}, {0x013F, "Hun"}, {-1, "Gre"},
    };
    for (const auto& [dip, name] : cases)
        EXPECT_EQ(LanguageName(LanguageCode(dip)), name) << dip;
}

TEST(TerminalStatusText, ControllerClockByLanguage)
{
    struct Case
    {
        // The day, month and year are the numbers for the display, with a two-digit year. The time
        // is the full date-time, which may be null although the clock is valid.
        const char* text;
        int language;
        bool valid;
        QDateTime time;
        int day, month, year;
    };
    // Language 0 reads the date as year, month, day, while 1 and 2 read the day first. "29.02.40"
    // has no date-time although 2040 is a leap year: like 45, the year 40 is taken as 2037, which
    // has no 29 February.
    const Case cases[] = {
        {"13.04.25 14:03", 0, true, QDateTime(QDate(2013, 4, 25), QTime(14, 3)), 25, 4, 13},
        {"13.04.25 14:03", 2, true, QDateTime(QDate(2025, 4, 13), QTime(14, 3)), 13, 4, 25},
        // The year 45 stays 45 for the display, the date-time takes 2037.
        {"13.04.45 14:03  Eng", 1, true, QDateTime(QDate(2037, 4, 13), QTime(14, 3)), 13, 4, 45},
        {"13.04.38 14:03", 1, true, QDateTime(QDate(2038, 4, 13), QTime(14, 3)), 13, 4, 38},
        // A month outside 1..12 reads as January.
        {"13.14.25 14:03", 2, true, QDateTime(QDate(2025, 1, 13), QTime(14, 3)), 13, 1, 25},
        {"32.04.13 14:03", 2, false, QDateTime(), 32, 4, 13},
        {"13.04.13 24:03", 2, false, QDateTime(), 13, 4, 13},
        {"13.04.13 14:60", 2, false, QDateTime(), 13, 4, 13},
        // In range but no date: the clock can still be set, its old time is not known.
        {"31.02.13 14:03", 2, true, QDateTime(), 31, 2, 13},
        {"29.02.40 14:03", 2, true, QDateTime(), 29, 2, 40},
        {"29.02.12 14:03", 2, true, QDateTime(QDate(2012, 2, 29), QTime(14, 3)), 29, 2, 12},
    };
    for (const Case& c : cases) {
        const ControllerClock clock = ParseControllerClock(c.text, c.language);
        EXPECT_TRUE(clock.complete) << c.text;
        EXPECT_EQ(clock.valid, c.valid) << c.text;
        EXPECT_EQ(clock.time, c.time) << c.text;
        EXPECT_EQ(clock.day, c.day) << c.text;
        EXPECT_EQ(clock.month, c.month) << c.text;
        EXPECT_EQ(clock.year, c.year) << c.text;
    }
    // One character short of a full "14:03", so the text is not complete. In the table above even
    // out-of-range values count as complete.
    EXPECT_FALSE(ParseControllerClock("13.04.25 14:0", 0).complete);
    EXPECT_FALSE(ParseControllerClock("", 0).valid);
}

TEST(TerminalStatusText, RegistrationsFileNames)
{
    // The last second of April: one second more moves the registrations to the file for May.
    // Without monthly files the date does not enter the name.
    const QDateTime april(QDate(2013, 4, 30), QTime(23, 59, 59));
    EXPECT_EQ(RegistrationsFile("/data", true, april), "/data/OCX_reg-2013-04.txt");
    EXPECT_EQ(RegistrationsFile("/data", true, april.addSecs(1)), "/data/OCX_reg-2013-05.txt");
    EXPECT_EQ(RegistrationsFile("/data", false, april), "/data/OCX_reg.txt");
}

TEST(TerminalStatusText, NetworkReplyFields)
{
    // Only '#' separates the fields, so the clock keeps its space and colon. Fields that a shorter
    // reply lacks come back empty.
    const NetworkReply full = SplitNetworkReply("V2.10#14:03 25.04.13#3#17");
    EXPECT_EQ(full.firmware, "V2.10");
    EXPECT_EQ(full.clock, "14:03 25.04.13");
    EXPECT_EQ(full.day, "3");
    EXPECT_EQ(full.buffered, "17");
    const NetworkReply shortReply = SplitNetworkReply("V2.10#x");
    EXPECT_EQ(shortReply.clock, "x");
    EXPECT_EQ(shortReply.day, "");
    EXPECT_EQ(shortReply.buffered, "");
}

} // namespace
