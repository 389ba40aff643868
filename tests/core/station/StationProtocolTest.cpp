/*
 * Compares the station protocol's messages byte by byte with literal texts: the parsing of request
 * headers, the building of replies and registration messages, and the flag that marks a
 * registration as fresh. The functions are called directly, without sockets or the program's
 * clock, so each table row stands on its own.
 */
#include "core/station/StationProtocol.h"

#include "core/registrations/C_Registration.h"
#include "core/station/C_TcpRequest.h"

#include <gtest/gtest.h>

namespace {

using namespace StationProtocol;

TEST(StationProtocolTest, HeadersAreCheckedInOrderAndTheirFieldsStored)
{
    const struct
    {
        const char* header;
        // 1 means a complete request without payload, 0 that a payload follows, and a negative
        // value names the failed check. The closing character must agree with the length: a dot
        // for length 0, a space otherwise. After -4 and -5 the fields are filled in all the same.
        int result;
        const char* tag;
        // In version 2, '*' is code 42 and gives 10, while code 31 gives -1, which is stored as
        // 255.
        int termNo;
        const char* command;
        int length;
    } cases[] = {
        {"VaTr 1 0000000 Tqyx 3 STAT.", 1, "Tqyx", 3, "STAT", 0},
        {"VaTr 1 0000000 Tqyx 3 STAT ", -4, "Tqyx", 3, "STAT", 0},
        // Without a payload the separator columns are not looked at.
        {"VaTr 1 0000000_Tqyx_3_STAT.", 1, "Tqyx", 3, "STAT", 0},
        {"VaTr 1 0000005 Tqyx 3 gEPR ", 0, "Tqyx", 3, "gEPR", 5},
        {"VaTr 1 0000005 Tqyx 3 gEPR.", -4, "Tqyx", 3, "gEPR", 5},
        {"VaTr_1 0000005 Tqyx 3 gEPR ", -5, "Tqyx", 3, "gEPR", 5},
        {"VaTr 1_0000005 Tqyx 3 gEPR ", -5, "Tqyx", 3, "gEPR", 5},
        {"VaTr 1 0000005_Tqyx 3 gEPR ", -5, "Tqyx", 3, "gEPR", 5},
        {"VaTr 1 0000005 Tqyx_3 gEPR ", -5, "Tqyx", 3, "gEPR", 5},
        {"VaTr 1 0000005 Tqyx 3_gEPR ", -5, "Tqyx", 3, "gEPR", 5},
        // Magic and version fail before anything is stored.
        {"Vatr 1 0000005 Tqyx 3 gEPR ", -1, "----", 0, "----", 0},
        {"VaTr 3 0000005 Tqyx 3 gEPR ", -2, "----", 0, "----", 0},
        // Non-digits count 0; version 2 takes the character code minus 32.
        {"VaTr 1 00x0012 Tqyx x sIDT ", 0, "Tqyx", 0, "sIDT", 12},
        {"VaTr 2 0000000 Tqyx * STAT.", 1, "Tqyx", 10, "STAT", 0},
        {"VaTr 2 0000000 Tqyx \x1f STAT.", 1, "Tqyx", 255, "STAT", 0},
    };
    for (const auto& c : cases) {
        // A new request for each row, so that "----" and 0 are its initial values and prove that
        // nothing was stored.
        C_TcpRequest request;
        EXPECT_EQ(ParseRequestHeader(QByteArray(c.header), request), c.result) << c.header;
        EXPECT_EQ(request.m_strTag, c.tag) << c.header;
        EXPECT_EQ(int(request.m_nTermNo), c.termNo) << c.header;
        EXPECT_EQ(request.m_strCommand, c.command) << c.header;
        EXPECT_EQ(request.m_nLength, c.length) << c.header;
    }
}

// The length counts the payload and its closing dot: "OK" gives 3, "UNKNOWN COMMAND" 16 and an
// empty payload 1. Replies without a payload carry 0. Error numbers appear multiplied by 100, so 1
// becomes 0100 and 11 becomes 1100. Terminal 12 is written as two digits here, and the version
// stays 1.
TEST(StationProtocolTest, EveryReplyBeginsWithVersionOne)
{
    const struct
    {
        QByteArray reply;
        const char* expected;
    } cases[] = {
        {DataReply("Tqyx", 3, 0, "STAT", "OK"), "VaTr 1 0000003 Tqyx 3 0000 STAT OK."},
        {DataReply("Tqyx", 12, 1300, "stat", "UNKNOWN COMMAND"),
         "VaTr 1 0000016 Tqyx 12 1300 stat UNKNOWN COMMAND."},
        {DataReply("Tqyx", 1, 0, "gIDT", ""), "VaTr 1 0000001 Tqyx 1 0000 gIDT ."},
        {CodeReply("Tqyx", 3, 12, "sEPR"), "VaTr 1 0000000 Tqyx 3 0012 sEPR."},
        {ErrorReply("----", 0, 1), "VaTr 1 0000000 ---- 0 0100."},
        {ErrorReply("Tqyx", 7, 11), "VaTr 1 0000000 Tqyx 7 1100."},
        {IncompleteReply("Tqyx", 1, -1, 4), "VaTr 1 0000000 Tqyx 1 1000., ret = -1, svegaret =4"},
        {StopMessage(15027), "VaTr 1 QUIT 15027."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.reply, c.expected);
}

C_Registration Reg(const QString& card, int hour, int minute, int comPort)
{
    C_Registration reg;
    reg.SetFromText(card, "23.04.13", QString::asprintf("%02d:%02d", hour, minute), "2", "1",
                    std::uint8_t(comPort));
    return reg;
}

// Port 3 fits one digit and goes out as version 1. Port 12 does not, so the message switches to
// version 2 and sends the character with code 12 + 32 = 44, a comma. ParseRequestHeader reverses
// this by subtracting 32.
TEST(StationProtocolTest, RegistrationMessageCarriesThePortAsDigitOrCharacter)
{
    // Six characters of card get two '0' in front.
    EXPECT_EQ(RegistrationMessage(Reg("A1B2C3", 8, 5, 3), 1),
              "VaTr 1 0000033 Tqyx 3 REG1 00A1B2C3,23.04.13,08:05:00,02,01.");
    EXPECT_EQ(RegistrationMessage(Reg("A1B2C3D4", 8, 5, 12), 0),
              "VaTr 2 0000033 Tqyx , REG0 A1B2C3D4,23.04.13,08:05:00,02,01.");
}

// A registration counts as fresh up to one minute back, also across an hour (10:59 at 11:00) and
// midnight (23:59 at 0:00). The date is ignored: in the midnight case both carry the same day.
// Equal minute distance is not enough, as 9:59 at 11:00 is an hour too old.
TEST(StationProtocolTest, FreshFlagComparesOnlyHourAndMinute)
{
    const struct
    {
        int regHour, regMinute, hour, minute, fresh;
    } cases[] = {
        {10, 15, 10, 16, 1}, {10, 15, 10, 17, 0}, {10, 59, 11, 0, 1}, {10, 59, 11, 1, 0},
        {10, 15, 10, 14, 1}, {23, 59, 0, 0, 1},   {10, 58, 11, 0, 0}, {9, 59, 11, 0, 0},
    };
    for (const auto& c : cases) {
        // The 30 seconds must not count: 10:15:00 is still fresh at 10:16:30, 90 seconds later.
        const QDateTime now(QDate(2013, 4, 23), QTime(c.hour, c.minute, 30));
        EXPECT_EQ(FreshFlag(Reg("1", c.regHour, c.regMinute, 1), now), c.fresh)
            << c.regHour << ':' << c.regMinute << " at " << c.hour << ':' << c.minute;
    }
}

} // namespace
