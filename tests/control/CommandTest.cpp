// Each command against a terminal that answers as scripted or from its own state: the exact
// bytes the control sends, its result code and the properties it fills or leaves alone.
#include "platform/Clock.h"
#include "tests/control/CommandFixture.h"
#include "tests/support/TestEnvironment.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <atomic>
#include <thread>

namespace {

using D = _DRT74Comm2;

const QByteArray kBlanks24(24, ' ');

// A table block as the terminal sends it: the text, ETX, the check character of the text.
QByteArray TableBlock(const QByteArray& text)
{
    // The check leaves out the ETX here. In the blocks the control sends it is the other way
    // round: Checked("012345678\x03") takes the ETX into the check.
    return text + '\x03' + TerminalSimulator::Lrc(text);
}

// Flipping the lowest bit gives a character that is sure to differ from the right one, whatever
// the text is.
QByteArray WrongCheck(const QByteArray& text)
{
    return text + '\x03' + char(TerminalSimulator::Lrc(text) ^ 0x01);
}

// Adds nothing to the fixture; it gives the tests below a suite name of their own.
class CommandTest : public CommandFixture
{
};

// The properties GetStatus fills. Rows in which the command fails pass this list as the one that
// must keep its values.
const QList<CommandFixture::Prop> kStatusProperties = {
    {D::DISPID_Firmware},  {D::DISPID_RTC},           {D::DISPID_DayOfWeek}, {D::DISPID_InBuffer},
    {D::DISPID_ResertNum}, {D::DISPID_FatalResetNum}, {D::DISPID_DipSwitch},
};

// Firmware is the text from the third character of the first field on, so "V  2.31" gives " 2.31".
// The character after its leading blank must not be blank too, or the result is 12. The length
// limit falls between "\rV  2.31\r" with 9 characters, which is refused, and "\rV  V2.31\r" with
// 10, which is accepted.
TEST_F(CommandTest, GetStatus)
{
    // The clock field is an 8-character date, a day digit and the time. "17.12.26012:34" therefore
    // gives the RTC "17.12.26 12:34", and digit 0 gives day "6". Digit 1 gives "0" in a later row,
    // and 7 gives "ERROR !". BUF keeps its zeros as text, while RES, FAT and DIP become numbers.
    const QByteArray rest = "\rTIM17.12.26012:34\rBUF0005\rRES00012\rFAT00001\rDIP130\r";
    // A row holds the name, arguments, scripted reply, bytes sent, result, properties expected,
    // properties left alone and, at the end, the handshake byte. An empty script lets the terminal
    // answer from its own state. When the handshake is not an ACK the control stops after SOH, so
    // "\x01" is all that was sent.
    Run(D::DISPID_GetStatus, 'S',
        {
            {"a blank where the firmware starts",
             {},
             Reply("\rV   2.31" + rest),
             Frame('S'),
             12,
             {},
             kStatusProperties},
            {"fewer than 10 characters",
             {},
             Reply("\rV  2.31\r"),
             Frame('S'),
             12,
             {},
             kStatusProperties},
            // A terminal that sends fewer fields, or an empty one, gives what it sent.
            {"fields missing",
             {},
             Reply("\rV  2.31\rTIM17.12.26012:34\rBUF0005"),
             Frame('S'),
             0,
             {{{D::DISPID_Firmware}, " 2.31"},
              {{D::DISPID_RTC}, "17.12.26 12:34"},
              {{D::DISPID_DayOfWeek}, "6"},
              {{D::DISPID_InBuffer}, "0005"},
              {{D::DISPID_ResertNum}, 0},
              {{D::DISPID_FatalResetNum}, 0},
              {{D::DISPID_DipSwitch}, 0}}},
            {"only the firmware",
             {},
             Reply("\rV  V2.31\r"),
             Frame('S'),
             0,
             {{{D::DISPID_Firmware}, " V2.31"},
              {{D::DISPID_RTC}, ""},
              {{D::DISPID_DayOfWeek}, "ERROR !"},
              {{D::DISPID_InBuffer}, ""}}},
            {"clock field without its day digit",
             {},
             Reply("\rV  2.31\rTIM17.12.26\rBUF0005\rRES00012\rFAT00001\rDIP130\r"),
             Frame('S'),
             0,
             {{{D::DISPID_RTC}, "17.12.26"},
              {{D::DISPID_DayOfWeek}, "ERROR !"},
              {{D::DISPID_InBuffer}, "0005"},
              {{D::DISPID_DipSwitch}, 130}}},
            {"an empty field",
             {},
             Reply("\rV  2.31\rTIM17.12.26012:34\rBUF0005\rRES00012\rFAT\rDIP130\r"),
             Frame('S'),
             0,
             {{{D::DISPID_ResertNum}, 12},
              {{D::DISPID_FatalResetNum}, 0},
              {{D::DISPID_DipSwitch}, 130}}},
            {"handshake answered with NAK", {}, {}, "\x01", 1, {}, kStatusProperties, NAK},
            {"handshake answered with noise", {}, {}, "\x01", 1, {}, kStatusProperties, 'x'},
            {"worked example",
             {},
             Reply("\rV  2.31" + rest),
             Frame('S'),
             0,
             {{{D::DISPID_Firmware}, " 2.31"},
              {{D::DISPID_RTC}, "17.12.26 12:34"},
              {{D::DISPID_DayOfWeek}, "6"},
              {{D::DISPID_InBuffer}, "0005"},
              {{D::DISPID_ResertNum}, 12},
              {{D::DISPID_FatalResetNum}, 1},
              {{D::DISPID_DipSwitch}, 130}}},
            {"noise before the first CR",
             {},
             Reply("\x7fSS\x81\rV  2.40\rTIM01.02.03109:08\rBUF1234\rRES65535\rFAT00000\rDIP255"),
             Frame('S'),
             0,
             {{{D::DISPID_Firmware}, " 2.40"},
              {{D::DISPID_RTC}, "01.02.03 09:08"},
              {{D::DISPID_DayOfWeek}, "0"},
              {{D::DISPID_InBuffer}, "1234"},
              {{D::DISPID_ResertNum}, 65535},
              {{D::DISPID_FatalResetNum}, 0},
              {{D::DISPID_DipSwitch}, 255}}},
            {"unknown day digit",
             {},
             Reply("\rV  2.31\rTIM17.12.26712:34\rBUF0\rRES1\rFAT2\rDIP3\r"),
             Frame('S'),
             0,
             {{{D::DISPID_DayOfWeek}, "ERROR !"}, {{D::DISPID_RTC}, "17.12.26 12:34"}}},
        });
}

// The two EEPROM and reset calls are there to succeed without leaving a trace, so their absence
// from the log means they do not write to it and not that they never ran.
TEST_F(CommandTest, GetStatusAndPCTimeCopyWriteTheDebugLogAndOtherCommandsDoNot)
{
    // A fixed reply makes the logged numbers predictable: RES1 becomes "Reset = 1 (0x0001)" and
    // DIP1 becomes "DIP = 0x01".
    terminal.SetCommand('S', Reply("\rV  2.31\rTIM17.12.26012:34\rBUF0005\rRES1\rFAT1\rDIP1\r"));
    ASSERT_EQ(Call(D::DISPID_GetStatus), 0);
    ASSERT_EQ(Call(D::DISPID_PCTimeCopy), 0);
    ASSERT_EQ(Call(D::DISPID_ReadEEPR, {short(1)}), 0);
    ASSERT_EQ(Call(D::DISPID_ResetCurrTx), 0);
    QFile log(control.DebugLogPath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // The log is UTF-8, as the expected line with "Čitam" shows; decoding it as Latin-1 would make
    // that line fail.
    const QString text = QString::fromUtf8(log.readAll());
    // Checks that the lines are present and end in CR LF, but not the order in which they stand.
    for (const char* line :
         {"----------------- GetStatus ---------------------", "GetStatus: Dobio mutex",
          "GetStatus: Čitam znakove sa terminala...", "FirmWare =  2.31", "RTC = 17.12.26 12:34",
          "Reset = 1 (0x0001)", "DIP = 0x01", "GetStatus: Oslobodjen muteks",
          "----------------- PCTimeCopy ---------------------", "PCTimeCopy: Dobio mutex",
          "PCTimeCopy: Oslobodjen mutex"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(line) + "\r\n")) << line;
    EXPECT_FALSE(text.contains("DOW OCX"));
    EXPECT_FALSE(text.contains("ReadEEPROM"));
    EXPECT_FALSE(text.contains("ResetCurrTx"));
}

TEST_F(CommandTest, PCTimeCopySendsItsOwnFrameWithTheSecondsInPlaceOfTheDots)
{
    struct Example
    {
        QDateTime now;
        std::optional<QByteArray> reply;
        QByteArray data;
        int result;
    };
    const QDateTime example(QDate(2026, 12, 17), QTime(12, 34, 56)); // a Thursday
    const Example cases[] = {
        {example, std::nullopt, "17512626412:34", 0},
        {QDateTime(QDate(1999, 3, 7), QTime(5, 6, 7)), std::nullopt, "07003799005:06", 0},
        {example, QByteArray(1, NAK), "17512626412:34", 2},
        {example, QByteArray("x"), "17512626412:34", 2},
    };
    for (const Example& c : cases) {
        SCOPED_TRACE(c.data.constData());
        Clock::Set(c.now);
        terminal.Clear();
        terminal.SetClockCopyReply(c.reply);
        EXPECT_EQ(Call(D::DISPID_PCTimeCopy), c.result);
        EXPECT_EQ(Sent().toHex(' '), Frame('D', Checked(c.data)).toHex(' '));
        EXPECT_EQ(Sent().size(), 18);
    }
    Clock::Reset();
    terminal.SetClockCopyReply(std::nullopt);
    // The terminal took the time with its seconds.
    EXPECT_EQ(terminal.State().Clock().toString("dd.MM.yy hh:mm").left(14), "07.03.99 05:06");
}

// The arguments come as hour, minute, day, month, year and day of week, but the frame puts the
// date first: 12, 34, 17, 12, 26, 4 becomes "17.12.26412:34". Values that do not fit their places,
// such as a four-digit year or a day of week of 10, give -30 before even SOH is sent.
TEST_F(CommandTest, WriteTime)
{
    // The first row is the one the terminal handles by itself. The others are scripted, stopped at
    // the handshake or refused by the control, so the clock checked after the run still shows the
    // first row's time.
    Run(D::DISPID_WriteTime, 'D',
        {
            {"worked example",
             {short(12), short(34), short(17), short(12), short(26), short(4)},
             {},
             Frame('D', Checked("17.12.26412:34")),
             0},
            {"NAK",
             {short(8), short(0), short(1), short(2), short(3), short(0)},
             AfterData(14, QByteArray(1, NAK)),
             Frame('D', Checked("01.02.03008:00")),
             3},
            {"another reply",
             {short(8), short(0), short(1), short(2), short(3), short(0)},
             AfterData(14, "?"),
             Frame('D', Checked("01.02.03008:00")),
             3},
            {"handshake answered with NAK",
             {short(8), short(0), short(1), short(2), short(3), short(0)},
             {},
             "\x01",
             1,
             {},
             {},
             NAK},
            {"a four-digit year",
             {short(12), short(34), short(17), short(12), short(2026), short(4)},
             {},
             "",
             -30},
            {"a negative minute",
             {short(12), short(-1), short(17), short(12), short(26), short(4)},
             {},
             "",
             -30},
            {"day of week 10",
             {short(12), short(34), short(17), short(12), short(26), short(10)},
             {},
             "",
             -30},
        });
    // The worked example set the terminal's clock.
    EXPECT_EQ(terminal.State().ClockText(), "17.12.26412:34");
}

// The address goes out as two hex digits, 31 as "1F", and the answer is ACK, four hex digits and
// their check character. The codes tell the failures apart: 3 for a wrong check, 4 for anything
// but ACK at the start, -3 for too few characters after it. In none of them may EepromLoc change.
TEST_F(CommandTest, ReadEEPR)
{
    // The terminal answers the first rows from these cells. Cell 0 is not set here and is expected
    // to read "0000".
    terminal.EditState([](TerminalState& state) {
        state.eeprom[0x1F] = 0x1234;
        state.eeprom[0xFF] = 0xFFFF;
    });
    // The right digits with the lowest bit of their check character flipped, so that nothing but
    // the check can cause the failure.
    const QByteArray wrong = QByteArray(1, ACK) + "ABCD" + char(TerminalSimulator::Lrc("ABCD") ^ 1);
    Run(D::DISPID_ReadEEPR, 'a',
        {
            {"a word",
             {short(0x1F)},
             {},
             Frame('a', Checked("1F")),
             0,
             {{{D::DISPID_EepromLoc, {31}}, "1234"}}},
            {"the first address",
             {short(0)},
             {},
             Frame('a', Checked("00")),
             0,
             {{{D::DISPID_EepromLoc, {0}}, "0000"}}},
            {"the last address",
             {short(255)},
             {},
             Frame('a', Checked("FF")),
             0,
             {{{D::DISPID_EepromLoc, {255}}, "FFFF"}}},
            {"wrong check character",
             {short(0x1F)},
             AfterData(2, wrong),
             Frame('a', Checked("1F")),
             3,
             {},
             {{D::DISPID_EepromLoc, {31}}}},
            {"NAK",
             {short(0x1F)},
             AfterData(2, QByteArray(1, NAK)),
             Frame('a', Checked("1F")),
             4,
             {},
             {{D::DISPID_EepromLoc, {31}}}},
            {"noise instead of ACK",
             {short(0x1F)},
             AfterData(2, "?ABCD"),
             Frame('a', Checked("1F")),
             4,
             {},
             {{D::DISPID_EepromLoc, {31}}}},
            {"fewer than five characters",
             {short(0x1F)},
             AfterData(2, QByteArray(1, ACK) + "AB"),
             Frame('a', Checked("1F")),
             -3,
             {},
             {{D::DISPID_EepromLoc, {31}}}},
            {"handshake answered with NAK",
             {short(0x1F)},
             {},
             "\x01",
             1,
             {},
             {{D::DISPID_EepromLoc, {31}}},
             NAK},
            {"address 256", {short(256)}, {}, "", -30},
            {"address -1", {short(-1)}, {}, "", -30},
        });
}

// The terminal answers twice, and the code shows where it went wrong: 3 for a NAK, 4 for another
// first reply, 5 for another second one. Address 31 and 0xBEEF go out as "1FBEEF". Contents must
// lie between 0 and 0xFFFF, or the call ends with -30 and sends nothing.
TEST_F(CommandTest, WriteEEPR)
{
    Run(D::DISPID_WriteEEPR, 'b',
        {
            {"written", {short(0x1F), 0xBEEF}, {}, Frame('b', Checked("1FBEEF")), 0},
            {"NAK",
             {short(2), 1},
             AfterData(6, QByteArray(1, NAK)),
             Frame('b', Checked("020001")),
             3},
            {"another first reply",
             {short(2), 1},
             AfterData(6, "?"),
             Frame('b', Checked("020001")),
             4},
            {"another second reply",
             {short(2), 1},
             AfterData(6, QByteArray(1, ACK) + "?"),
             Frame('b', Checked("020001")),
             5},
            {"two ACKs",
             {short(2), 1},
             AfterData(6, QByteArray(2, ACK)),
             Frame('b', Checked("020001")),
             0},
            {"handshake answered with NAK", {short(2), 1}, {}, "\x01", 1, {}, {}, NAK},
            {"contents beyond 16 bits", {short(2), 0x10000}, {}, "", -30},
            {"negative contents", {short(2), -1}, {}, "", -30},
            {"address 256", {short(256), 1}, {}, "", -30},
        });
    // The rows for address 2 had scripted replies, and these do not touch the terminal's state.
    // Cell 2 is therefore still 0, even after the row with two ACKs that reported success.
    EXPECT_EQ(terminal.State().eeprom[0x1F], 0xBEEF);
    EXPECT_EQ(terminal.State().eeprom[2], 0);
}

// The first character of the text is its index, 2 in "201020304". A block whose index is higher
// than IDTPrevRx is stored and gives 0. An equal or lower one is still acknowledged, but gives
// 100: IDTCurrRx takes its index, while the table text and IDTPrevRx stay. Damaged blocks are
// answered with NAK.
TEST_F(CommandTest, RxDayTypeAndRxWeekType)
{
    const QList<Prop> table = {
        {D::DISPID_CurrDaytype}, {D::DISPID_IDTCurrRx}, {D::DISPID_IDTPrevRx}};
    // Below any index a block can carry, so the first one received counts as new.
    Put(D::DISPID_IDTPrevRx, -1);
    // The order of rows matters: the second is old because the first left 2 in IDTPrevRx. In the
    // noise row the literal is split after "\x05", since the letters a and b would otherwise be
    // read as more hex digits. A lone 04 ends the table and is acknowledged, with code 4.
    Run(D::DISPID_RxDayType, 'v',
        {
            {"a new day type",
             {},
             Reply(TableBlock("201020304")),
             Frame('v') + ACK,
             0,
             {{{D::DISPID_CurrDaytype}, "201020304"},
              {{D::DISPID_IDTCurrRx}, 2},
              {{D::DISPID_IDTPrevRx}, 2}}},
            {"the same index again",
             {},
             Reply(TableBlock("299999999")),
             Frame('v') + ACK,
             100,
             {{{D::DISPID_IDTCurrRx}, 2}, {{D::DISPID_IDTPrevRx}, 2}},
             {{D::DISPID_CurrDaytype}}},
            {"shorter than 9", {}, Reply(TableBlock("3010")), Frame('v') + NAK, 10, {}, table},
            {"noise",
             {},
             Reply("\x7f\x05"
                   "ab\x03?"),
             Frame('v') + NAK,
             10,
             {},
             table},
            {"wrong check character",
             {},
             Reply(WrongCheck("301020304")),
             Frame('v') + NAK,
             96,
             {},
             table},
            {"1000 characters",
             {},
             Reply(QByteArray(1000, '5')),
             Frame('v') + NAK,
             -100,
             {},
             table},
            {"end of the table", {}, Reply("\x04"), Frame('v') + ACK, 4, {}, table},
            {"handshake answered with NAK", {}, {}, "\x01", 1, {}, table, NAK},
        });
    // Day and week types share the two index properties. Index 3 is new and moves IDTPrevRx to 3,
    // so index 1 in the next row is old and gives 100.
    Run(D::DISPID_RxWeekType, 'w',
        {
            {"a new week type",
             {},
             Reply(TableBlock("312345670")),
             Frame('w') + ACK,
             0,
             {{{D::DISPID_CurrWeektype}, "312345670"}, {{D::DISPID_IDTCurrRx}, 3}},
             {{D::DISPID_CurrDaytype}}},
            {"an older index",
             {},
             Reply(TableBlock("111111110")),
             Frame('w') + ACK,
             100,
             {{{D::DISPID_IDTCurrRx}, 1}, {{D::DISPID_IDTPrevRx}, 3}},
             {{D::DISPID_CurrWeektype}}},
        });
}

// The text is a decimal index, a slash, 14 characters of ID and two hex digits. The ID's pairs are
// stored in reverse order, so "0123456789ABCD" becomes "CDAB8967452301". The last two digits go to
// CurrWeektype as a decimal number of at least two places: "05" stays "05" and "FF" becomes "255".
TEST_F(CommandTest, RxIDTElement)
{
    // CurrWeektype is in this list because RxIDTElement writes it as well, not just RxWeekType.
    const QList<Prop> element = {{D::DISPID_IDTCurrRx},
                                 {D::DISPID_IDTPrevRx},
                                 {D::DISPID_IDTElement},
                                 {D::DISPID_CurrWeektype}};
    const QByteArray id = "0123456789ABCD";
    // Lets index 12 of the first row count as new. Index 13 follows and is new again, and index 5
    // after it is not.
    Put(D::DISPID_IDTPrevRx, -1);
    // Skipped blanks and control characters do not count towards the check character, so the row
    // with 13 computes it from the text without them. A layout error gives 10 and a wrong check
    // 96, both answered with NAK; an index such as 70000 that does not fit 16 bits counts as a
    // layout error.
    Run(D::DISPID_RxIDTElement, 's',
        {
            {"worked example",
             {},
             Reply(TableBlock("12/" + id + "05")),
             Frame('s') + ACK,
             0,
             {{{D::DISPID_IDTCurrRx}, 12},
              {{D::DISPID_IDTPrevRx}, 12},
              {{D::DISPID_IDTElement}, "CDAB8967452301"},
              {{D::DISPID_CurrWeektype}, "05"}}},
            {"blanks and control characters are skipped",
             {},
             Reply("13/ " + id + "\x05 FF\x03" + TerminalSimulator::Lrc("13/" + id + "FF")),
             Frame('s') + ACK,
             0,
             {{{D::DISPID_IDTCurrRx}, 13}, {{D::DISPID_CurrWeektype}, "255"}}},
            {"not newer",
             {},
             Reply(TableBlock("5/FFFFFFFFFFFFFF01")),
             Frame('s') + ACK,
             100,
             {{{D::DISPID_IDTCurrRx}, 5}, {{D::DISPID_IDTPrevRx}, 13}},
             {{D::DISPID_IDTElement}, {D::DISPID_CurrWeektype}}},
            {"no slash",
             {},
             Reply(TableBlock("14" + id + "05")),
             Frame('s') + NAK,
             10,
             {},
             element},
            {"ID shorter than its layout",
             {},
             Reply(TableBlock("14/0123456789AB05")),
             Frame('s') + NAK,
             10,
             {},
             element},
            {"index of 100 characters",
             {},
             Reply(TableBlock(QByteArray(100, '1') + "/" + id + "05")),
             Frame('s') + NAK,
             10,
             {},
             element},
            {"index beyond 16 bits",
             {},
             Reply(TableBlock("70000/" + id + "05")),
             Frame('s') + NAK,
             10,
             {},
             element},
            {"wrong check character",
             {},
             Reply(WrongCheck("14/" + id + "05")),
             Frame('s') + NAK,
             96,
             {},
             element},
            {"end of the table", {}, Reply("\x04"), Frame('s') + ACK, 4, {}, element},
        });
}

// After the block the terminal sends ACK and then a result character. A NAK gives -2, a refusal
// -3, an unknown result character such as '7' gives -5, and anything else in place of the ACK
// gives -10.
TEST_F(CommandTest, TxDayTypeAndTxWeekType)
{
    // With ETX and the check character these 998 make 1000. One character more gives -30 and
    // nothing is sent. The text of 998 does go out whole; its -3 comes from the terminal, as it
    // does for "0123".
    const QString longest(998, '1');
    Run(D::DISPID_TxDayType, 't',
        {
            {"stored", {"012345678"}, {}, Frame('t', Checked("012345678\x03")), 0},
            {"refused by the terminal", {"0123"}, {}, Frame('t', Checked("0123\x03")), -3},
            {"NAK",
             {"012345678"},
             AfterBlock(QByteArray(1, NAK)),
             Frame('t', Checked("012345678\x03")),
             -2},
            {"another result character",
             {"012345678"},
             AfterBlock(QByteArray(1, ACK) + '7'),
             Frame('t', Checked("012345678\x03")),
             -5},
            {"noise instead of ACK",
             {"012345678"},
             AfterBlock("?"),
             Frame('t', Checked("012345678\x03")),
             -10},
            {"the longest text", {longest}, {}, Frame('t', Checked(longest.toLatin1() + ETX)), -3},
            {"a text too long for the frame", {longest + '1'}, {}, "", -30},
            {"handshake answered with noise", {"012345678"}, {}, "\x01", 1, {}, {}, 'x'},
        });
    Run(D::DISPID_TxWeekType, 'u',
        {
            {"stored", {"123456780"}, {}, Frame('u', Checked("123456780\x03")), 0},
            {"a text too long for the frame", {longest + '1'}, {}, "", -30},
        });
    // The terminal files each table under the first character of its text, '0' for "012345678" and
    // '1' for "123456780".
    EXPECT_EQ(terminal.State().dayTypes.value('0'), "012345678");
    EXPECT_EQ(terminal.State().weekTypes.value('1'), "123456780");
}

// The ID goes out with its pairs reversed, followed by the byte as two hex digits:
// "0123456789ABCD" and 5 become "CDAB896745230105". Fewer than 14 characters are refused with -30,
// and characters beyond the 14th are dropped.
TEST_F(CommandTest, AddIDElementAndKillIDElement)
{
    const QString id = "0123456789ABCD";
    Run(D::DISPID_AddIDElement, 'i',
        {
            {"worked example", {id, short(5)}, {}, Frame('i', Checked("CDAB896745230105\x03")), 0},
            {"a longer ID gives its first 14 characters",
             {id + "EF", short(255)},
             {},
             Frame('i', Checked("CDAB8967452301FF\x03")),
             0},
            {"NAK",
             {id, short(5)},
             AfterBlock(QByteArray(1, NAK)),
             Frame('i', Checked("CDAB896745230105\x03")),
             -2},
            {"an ID shorter than 14", {"0123456789ABC", short(5)}, {}, "", -30},
            {"a byte beyond 255", {id, short(256)}, {}, "", -30},
            {"a negative byte", {id, short(-1)}, {}, "", -30},
        });
    // Two rows were stored under the same 14 characters, so the second replaced the byte of the
    // first and did not add an entry. The size check is fatal because first() needs a non-empty
    // table.
    ASSERT_EQ(terminal.State().idTable.size(), 1);
    EXPECT_EQ(terminal.State().idTable.first().byte, 255);
    // The byte is changed before it is sent. In both rows the top bit is set and the next two are
    // clear, so 05 becomes 85 and 7F becomes 9F. The entry holds 255 by now and is still removed
    // with 5, so the terminal finds it by its ID and not by the byte.
    Run(D::DISPID_KillIDElement, 'e',
        {
            {"removed", {id, short(5)}, {}, Frame('e', Checked("CDAB896745230185\x03")), 0},
            {"no longer there",
             {id, short(0x7F)},
             {},
             Frame('e', Checked("CDAB89674523019F\x03")),
             -3},
            {"an ID shorter than 14", {"0123456789ABC", short(5)}, {}, "", -30},
        });
    EXPECT_TRUE(terminal.State().idTable.isEmpty());
}

// The count ends at the CR and stays text, so "0012" keeps its zeros.
TEST_F(CommandTest, TakeIDTNum)
{
    // The second reply is split after "\xff" because the digits that follow would otherwise belong
    // to the hex escape. Both 05 and FF are dropped, which leaves "0013".
    Run(D::DISPID_TakeIDTNum, 'j',
        {
            {"the count", {}, Reply("0012\r"), Frame('j'), 0, {{{D::DISPID_IDTNum}, "0012"}}},
            {"control characters and high bytes are skipped",
             {},
             Reply("\x05"
                   "00\xff"
                   "13\r"),
             Frame('j'),
             0,
             {{{D::DISPID_IDTNum}, "0013"}}},
            {"handshake answered with NAK", {}, {}, "\x01", 1, {}, {{D::DISPID_IDTNum}}, NAK},
        });
}

// One decimal digit is sent twice, as the check character of a single character is that character
// itself. Of a longer number the first digit counts, so 12 goes out as "11".
TEST_F(CommandTest, DirectCommand)
{
    Run(D::DISPID_DirectCommand, 'Q',
        {
            {"worked example", {short(7)}, {}, Frame('Q', "77"), 0},
            {"the first digit of the number", {short(12)}, {}, Frame('Q', "11"), 0},
            {"NAK", {short(3)}, AfterData(1, QByteArray(1, NAK)), Frame('Q', "33"), 3},
            {"noise", {short(3)}, AfterData(1, "?"), Frame('Q', "33"), 3},
            {"handshake answered with NAK", {short(3)}, {}, "\x01", 1, {}, {}, NAK},
        });
    // The 7 and the 1 came from the two rows the terminal handled by itself. The scripted rows
    // with 3 left nothing behind.
    EXPECT_EQ(terminal.State().directCommands, "71");
}

TEST_F(CommandTest, SendMessageSendsTermMessageAsTwentyFourCharacters)
{
    struct Example
    {
        QString message;
        std::optional<Command> script;
        QByteArray data;
        int result;
    };
    const Example cases[] = {
        {"", std::nullopt, kBlanks24, 0},
        {"'Bar dan!", std::nullopt, "'Bar dan!" + QByteArray(15, ' '), 0},
        {"Dobro jutro, radni ljudi!", std::nullopt, "Dobro jutro, radni ljudi", 0},
        {"x", AfterData(24, QByteArray(1, NAK)), "x" + QByteArray(23, ' '), 3},
        {"x", AfterData(24, "?"), "x" + QByteArray(23, ' '), 3},
    };
    for (const Example& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        terminal.Clear();
        if (c.script)
            terminal.SetCommand('L', *c.script);
        Put(D::DISPID_TermMessage, c.message);
        EXPECT_EQ(Call(D::DISPID_SendMessage, {short('L')}), c.result);
        EXPECT_EQ(Sent().toHex(' '), Frame('L', Checked(c.data)).toHex(' '));
        terminal.ClearCommand('L');
    }
    EXPECT_EQ(terminal.State().message, "Dobro jutro, radni ljudi");
}

TEST_F(CommandTest, HandshakeOnlyCommands)
{
    struct Example
    {
        qint32 dispid;
        char letter;
    };
    const Example cases[] = {{D::DISPID_EraseMessage, 'M'},
                             {D::DISPID_KillIDT, 'k'},
                             {D::DISPID_ReconstructData, 'P'},
                             {D::DISPID_ResetCurrTx, 'r'},
                             {D::DISPID_TakeData, 'T'}};
    for (const Example& c : cases) {
        SCOPED_TRACE(c.letter);
        terminal.Clear();
        EXPECT_EQ(Call(c.dispid), 0);
        EXPECT_EQ(Sent(), Frame(c.letter));
        terminal.Clear();
        terminal.SetHandshakeByte(NAK);
        EXPECT_EQ(Call(c.dispid), 1);
        EXPECT_EQ(Sent(), "\x01");
        terminal.SetHandshakeByte(ACK);
    }
}

// A host that holds the port lock itself gets the busy code at once, nothing reaches the
// terminal, and its own lock is still held afterwards.
TEST_F(CommandTest, BusyPortReturnsAtOnceAndLeavesTheHostsLockAlone)
{
    struct Example
    {
        qint32 dispid;
        QVariantList args;
        int busy;
    };
    const QString id = "0123456789ABCD";
    const Example cases[] = {
        {D::DISPID_AddIDElement, {id, short(1)}, 1},
        {D::DISPID_EraseMessage, {}, 1},
        {D::DISPID_GetStatus, {}, 1},
        {D::DISPID_KillIDElement, {id, short(1)}, 1},
        {D::DISPID_KillIDT, {}, 1},
        {D::DISPID_PCTimeCopy, {}, 1},
        {D::DISPID_ReadEEPR, {short(1)}, -1},
        {D::DISPID_ReconstructData, {}, 1},
        {D::DISPID_ResetCurrTx, {}, 1},
        {D::DISPID_RxDayType, {}, 1},
        {D::DISPID_RxIDTElement, {}, 1},
        {D::DISPID_RxWeekType, {}, 1},
        {D::DISPID_SendMessage, {short('L')}, 1},
        {D::DISPID_TakeData, {}, 1},
        {D::DISPID_TakeIDTNum, {}, 1},
        {D::DISPID_TxDayType, {"012345678"}, 1},
        {D::DISPID_TxWeekType, {"012345678"}, 1},
        {D::DISPID_WriteEEPR, {short(1), 2}, -1},
        {D::DISPID_WriteTime, {short(1), short(2), short(3), short(4), short(5), short(6)}, 1},
        {D::DISPID_DirectCommand, {short(1)}, 4},
    };
    control.Lock();
    QElapsedTimer clock;
    clock.start();
    for (const Example& c : cases)
        EXPECT_EQ(Call(c.dispid, c.args), c.busy) << c.dispid;
    EXPECT_LT(clock.elapsed(), 1000);

    std::atomic<int> result{-99};
    std::thread other([&] { result = control.GetStatus(); });
    QThread::msleep(300);
    EXPECT_EQ(result, -99);
    EXPECT_EQ(terminal.Received(), QByteArray());
    control.Unlock();
    other.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Sent().left(3), Frame('S'));
}

} // namespace
