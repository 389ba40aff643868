/*
 * Checks how C_Registration takes a registration apart, either from a terminal's raw record with
 * ParseRaw or from separate texts with SetFromText, and how the fields then behave in validity and
 * range checks. A raw record holds only the last digit of its year, so the result depends on
 * Clock; the fixture sets that shared clock before each test and resets it afterwards. Both
 * parsers let impossible dates through, and IsValidDate is the separate step that finds them.
 */
#include "core/registrations/C_Registration.h"

#include "platform/Clock.h"

#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace {

class RegistrationTest : public ::testing::Test
{
protected:
    void SetUp() override { SetYear(2013); }
    void TearDown() override { Clock::Reset(); }
    static void SetYear(int year) { Clock::Set(QDateTime(QDate(year, 6, 1), QTime(12, 0))); }
};

// The record is read by position: 23 day, 04 month, 3 year digit, 08 hour, 00 minute, 0 action,
// A1B2C3D4 card, 1 terminal. The text after these 19 characters is not used, so the second stays 0
// although the time there ends in 05. The card number is not filled either.
TEST_F(RegistrationTest, ParsesTheTerminalsRawRecord)
{
    C_Registration r;
    ASSERT_TRUE(r.ParseRaw("2304308000A1B2C3D41 2013-04-23 08:00:05", false));
    EXPECT_EQ(r.m_nDay, 23);
    EXPECT_EQ(r.m_nMonth, 4);
    EXPECT_EQ(r.m_nFullYear, 2013);
    EXPECT_EQ(r.m_nYear, 13);
    EXPECT_EQ(r.m_nHour, 8);
    EXPECT_EQ(r.m_nMinute, 0);
    EXPECT_EQ(r.m_nSecond, 0);
    EXPECT_EQ(r.m_nAction, 0);
    EXPECT_EQ(r.m_strActionTran, "T1");
    EXPECT_EQ(r.m_strCard, "A1B2C3D4");
    EXPECT_EQ(r.m_nTermNo, 1);
    EXPECT_EQ(r.m_nComPort, 0);
    EXPECT_EQ(r.m_nCardNumber, 0u);
    EXPECT_TRUE(r.IsValidDate());
}

struct DecadeCase
{
    int now;
    char digit;
    int fullYear;
    int year;
};

// The digit is placed in the current decade, and ten years are taken off if that lies in the
// future. In 2013 a 5 would mean 2015 and becomes 2005; in 2020 a 9 would mean 2029 and becomes
// 2019.
TEST_F(RegistrationTest, YearDigitFollowsTheDecadeRule)
{
    const DecadeCase cases[] = {
        {2013, '2', 2012, 12}, {2013, '3', 2013, 13}, {2013, '5', 2005, 5},
        {2020, '9', 2019, 19}, {2020, '0', 2020, 20}, {2009, '9', 2009, 9},
    };
    for (const DecadeCase& c : cases) {
        SetYear(c.now);
        QString raw = "2304308000A1B2C3D41";
        raw[4] = QChar(c.digit);
        C_Registration r;
        ASSERT_TRUE(r.ParseRaw(raw, false)) << c.now << c.digit;
        EXPECT_EQ(r.m_nFullYear, c.fullYear) << c.now << c.digit;
        EXPECT_EQ(r.m_nYear, c.year) << c.now << c.digit;
    }
}

struct ActionCase
{
    char character;
    bool useAction2;
    bool result;
    int code;
    const char* name;
};

// Without useAction2 the character is a hex digit, and x, which is none, counts as 0. With it the
// code is the character minus '0' in a byte: '@' is 64 - 48 = 16, and '/' is 47 - 48 = -1, which
// becomes 255. A refused code such as 17 is still stored, but its name is empty.
TEST_F(RegistrationTest, ActionCharacterGivesCodeAndName)
{
    const ActionCase cases[] = {
        {'A', false, true, 10, "S4O"}, {'f', false, true, 15, "E4"}, {'0', false, true, 0, "T1"},
        {'x', false, true, 0, "T1"},   {'@', true, true, 16, "MA"},  {'A', true, false, 17, ""},
        {'9', true, true, 9, "S3C"},   {'/', true, false, 255, ""},
    };
    for (const ActionCase& c : cases) {
        QString raw = "2304308000A1B2C3D41";
        raw[9] = QChar(c.character);
        C_Registration r;
        EXPECT_EQ(r.ParseRaw(raw, c.useAction2), c.result) << c.character;
        EXPECT_EQ(r.EffectiveAction(), c.code) << c.character;
        EXPECT_EQ(r.m_strActionTran, c.name) << c.character;
        EXPECT_EQ(r.m_bUseAction2, c.useAction2);
        if (c.useAction2) {
            EXPECT_EQ(r.m_nAction, -1) << "the plain code is not touched";
        }
    }
}

// The number is the character minus '0' in a byte: 'A' gives 65 - 48 = 17, and a blank gives 32 -
// 48 = -16, which wraps to 240.
TEST_F(RegistrationTest, TerminalCharacterIsAByteAboveZero)
{
    C_Registration r;
    ASSERT_TRUE(r.ParseRaw("2304308000A1B2C3D4A", false));
    EXPECT_EQ(r.m_nTermNo, 17);
    ASSERT_TRUE(r.ParseRaw("2304308000A1B2C3D4 ", false));
    EXPECT_EQ(r.m_nTermNo, 240);
}

// A line that starts with an asterisk or has fewer than 19 characters is refused; the second one
// here has 18. The flag m_bUseAction2 takes the argument even then.
TEST_F(RegistrationTest, CommentAndShortLinesAreRejectedAndChangeNothing)
{
    for (const QString& line : {QString("*2013-04-23 08:00:05 Tallyx started"),
                                QString("2304308000A1B2C3D4"), QString(), QString("*")}) {
        C_Registration r;
        r.m_strCard = "KEEP";
        r.m_nComPort = 7;
        EXPECT_FALSE(r.ParseRaw(line, true)) << line.toStdString();
        EXPECT_TRUE(r.m_bUseAction2);
        EXPECT_EQ(r.m_strCard, "KEEP");
        EXPECT_EQ(r.m_nComPort, 7);
        EXPECT_EQ(r.m_nDay, 0);
    }
}

TEST_F(RegistrationTest, DamagedRecordGivesAnInvalidDateNotAFault)
{
    C_Registration r;
    QString raw = "xx04308000A1B2C3D41";
    // Position 12 is the third character of the card, so only A1 is left before the NUL. The
    // letters xx count as 0 and give day 0, yet ParseRaw returns true.
    raw[12] = QChar(0);
    ASSERT_TRUE(r.ParseRaw(raw, false));
    EXPECT_EQ(r.m_nDay, 0);
    EXPECT_FALSE(r.IsValidDate());
    EXPECT_EQ(r.m_strCard, "A1") << "an embedded NUL ends the card";
}

struct TextCase
{
    const char* action;
    int code;
    const char* name;
};

// A few letters stand for fixed codes; other text is read as a number, or as 0 if it is none. The
// number is kept in a signed byte, so 255 becomes -1 and 999 becomes 999 - 1024 = -25.
TEST_F(RegistrationTest, SetFromTextReadsTheActionText)
{
    const TextCase cases[] = {
        {"U", 0, "T1"},  {"I", 1, "T2"},   {"O", 4, "S1O"},   {"Z", 5, "S1C"},
        {"G", -1, "--"}, {"16", 16, "MA"}, {"255", -1, "--"}, {"999", -25, "--"},
        {"", 0, "T1"},   {"abc", 0, "T1"}, {"-3", -3, "--"},  {" 7", 7, "S2C"},
    };
    for (const TextCase& c : cases) {
        C_Registration r;
        r.SetFromText("A1B2C3D4", "23.04.13", "08:05", c.action, "01", 3);
        EXPECT_EQ(r.m_nAction, c.code) << c.action;
        EXPECT_EQ(r.m_strActionTran, c.name) << c.action;
    }
}

TEST_F(RegistrationTest, SetFromTextFillsTheFields)
{
    C_Registration r;
    r.SetFromText("  00A1b2c3", "23.04.13", "08:05", "U", "12", 3);
    EXPECT_EQ(r.m_strCard, "  00A1b2c3");
    // The number is the card text read as hex past its leading blanks, while the text itself keeps
    // blanks and case.
    EXPECT_EQ(r.m_nCardNumber, 0xA1B2C3u);
    EXPECT_EQ(r.m_nDay, 23);
    EXPECT_EQ(r.m_nMonth, 4);
    EXPECT_EQ(r.m_nYear, 13);
    EXPECT_EQ(r.m_nFullYear, 2013);
    EXPECT_EQ(r.m_nHour, 8);
    EXPECT_EQ(r.m_nMinute, 5);
    EXPECT_EQ(r.m_nSecond, 0);
    EXPECT_EQ(r.m_nTermNo, 12);
    EXPECT_EQ(r.m_nComPort, 3);

    // The same object is filled again, so a value that the new text does not supply shows up as a
    // leftover or as 0. Terminal 300 wraps in a byte to 300 - 256 = 44.
    r.SetFromText("zz", "1", "", "U", "300", 4);
    EXPECT_EQ(r.m_nCardNumber, 0xA1B2C3u) << "a card that is no number leaves it";
    EXPECT_EQ(r.m_nDay, 1);
    EXPECT_EQ(r.m_nMonth, 0);
    EXPECT_EQ(r.m_nHour, 0);
    EXPECT_EQ(r.m_nTermNo, 44);
    EXPECT_FALSE(r.IsValidDate());
}

TEST_F(RegistrationTest, ValidatesCalendarDates)
{
    struct Case
    {
        const char* date;
        const char* time;
        bool valid;
    } cases[] = {
        {"29.02.13", "08:00", false}, {"29.02.12", "08:00", true},  {"31.04.13", "08:00", false},
        {"00.01.13", "08:00", false}, {"01.13.13", "08:00", false}, {"31.12.13", "23:59", true},
        {"01.01.13", "24:00", false}, {"01.01.13", "12:60", false},
    };
    for (const Case& c : cases) {
        C_Registration r;
        r.SetFromText("1", c.date, c.time, "U", "1", 1);
        EXPECT_EQ(r.IsValidDate(), c.valid) << c.date << ' ' << c.time;
    }
    C_Registration r;
    // The calendar has a year 99, so this limit belongs to IsValidDate: the field needs the year
    // with its century.
    r.m_nFullYear = 99;
    r.m_nMonth = r.m_nDay = 1;
    EXPECT_FALSE(r.IsValidDate());
}

TEST_F(RegistrationTest, IsBetweenIncludesBothEnds)
{
    C_Registration r;
    r.SetFromText("1", "23.04.13", "08:05", "U", "1", 1);
    const QDateTime at(QDate(2013, 4, 23), QTime(8, 5));
    EXPECT_TRUE(r.IsBetween(at, at.addSecs(60)));
    EXPECT_TRUE(r.IsBetween(at.addSecs(-60), at));
    EXPECT_FALSE(r.IsBetween(at.addSecs(1), at.addSecs(60)));
    // A null end does not mean an open range; the answer is no. Nor does a date that does not
    // exist, 30 February below, lie in a range of a hundred years.
    EXPECT_FALSE(r.IsBetween(QDateTime(), at));
    EXPECT_FALSE(r.IsBetween(at, QDateTime()));
    r.m_nMonth = 2;
    r.m_nDay = 30;
    EXPECT_FALSE(
        r.IsBetween(QDateTime(QDate(2000, 1, 1), QTime()), QDateTime(QDate(2100, 1, 1), QTime())));
}

TEST_F(RegistrationTest, TheHourTheClocksSkipOrRepeatIsAValidRegistration)
{
    const ScopedTimeZone zone("Europe/Belgrade");
    // 26 March 2023 has no 02:30 in local time; 29 October 2023 has two.
    ASSERT_FALSE(QDateTime(QDate(2023, 3, 26), QTime(2, 30)).isValid());
    for (const char* date : {"26.03.23", "29.10.23"}) {
        C_Registration r;
        r.SetFromText("1", date, "02:30", "U", "1", 1);
        EXPECT_TRUE(r.IsValidDate()) << date;
        // WallClock gives the reading as UTC, which has no clock changes, so 02:30 stays 02:30 on
        // both days. The range checks below follow that reading, although their ends are local
        // times.
        EXPECT_EQ(r.WallClock(), QDateTime(r.WallClock().date(), QTime(2, 30), Qt::UTC)) << date;
        const QDate day = r.WallClock().date();
        EXPECT_TRUE(r.IsBetween(QDateTime(day, QTime(0, 0)), QDateTime(day, QTime(23, 59))))
            << date;
        EXPECT_FALSE(r.IsBetween(QDateTime(day, QTime(3, 0)), QDateTime(day, QTime(23, 59))))
            << date;
    }
}

// With code -1 or -2 there is no name to look up, so a text set earlier survives the call.
TEST_F(RegistrationTest, SetActionTranKeepsTextForNoAction)
{
    for (int code : {-1, -2}) {
        C_Registration r;
        r.m_nAction = std::int8_t(code);
        r.m_strActionTran = "GIVEN";
        r.SetActionTran();
        EXPECT_EQ(r.m_strActionTran, "GIVEN");
    }
    C_Registration r;
    r.m_bUseAction2 = true;
    r.m_nAction2 = 16;
    r.SetActionTran();
    EXPECT_EQ(r.m_strActionTran, "MA");
}

TEST_F(RegistrationTest, CopiesEveryField)
{
    C_Registration a;
    ASSERT_TRUE(a.ParseRaw("2304308000A1B2C3D41", true));
    a.m_strActionNames[3] = "CUSTOM";
    C_Registration b;
    b = a;
    EXPECT_EQ(b.m_strActionNames[3], "CUSTOM");
    EXPECT_EQ(b.m_strCard, a.m_strCard);
    EXPECT_TRUE(b.m_bUseAction2);
    C_Registration c(a);
    EXPECT_EQ(c.m_nAction2, a.m_nAction2);
}

TEST(RegistrationFields, FormatAndFieldReaders)
{
    EXPECT_EQ(FormatRegDate(2013, 4, 5), "2013-04-05");
    EXPECT_EQ(FormatRegDate(2013, 4, 23), "2013-04-23");
    // The arguments are start, count and text. A position outside the text or a character that is
    // no digit counts as 0 but keeps its place, so (1, 4, "12") reads 2, 0, 0, 0 and gives 2000,
    // and (-2, 3, "12") reads 0, 0, 1 and gives 1.
    EXPECT_EQ(ParseDecField(0, 2, "12"), 12);
    EXPECT_EQ(ParseDecField(0, 3, "1x3"), 103);
    EXPECT_EQ(ParseDecField(1, 4, "12"), 2000) << "past the end counts 0";
    EXPECT_EQ(ParseDecField(-2, 3, "12"), 1);
    EXPECT_EQ(ParseHexField(0, 4, "aF0g"), 0xAF00u);
    EXPECT_EQ(ParseHexField(2, 2, "12"), 0u);
}

} // namespace
