// What one command changes in the terminal, another one reads back: the clock, the EEPROM, the
// tables, the registrations it holds. The table read-out runs as the host runs it.
#include "platform/Clock.h"
#include "tests/control/CommandFixture.h"
#include "tests/control/ControlTestSupport.h"
#include "tests/support/TestEnvironment.h"

namespace {

using D = _DRT74Comm2;

// Adds the read-out loop that the table tests share. The simulated terminal keeps its state
// between commands, so a test can change something with one command and check it with another.
class CommandReadBackTest : public CommandFixture
{
protected:
    // The clock test sets a fixed time, which would otherwise stay in force for the tests that
    // follow.
    void TearDown() override { Clock::Reset(); }

    // `results` also keeps the code that ended the loop, so it is one longer than `elements`
    // unless all 20 reads gave an element.
    struct ReadOut
    {
        QList<int> results;
        QStringList elements;
    };

    // ResetCurrTx, IDTPrevRx and IDTCurrRx -1, then the read call until it gives anything but
    // a new element; `element` tells what each new element filled.
    ReadOut ReadTable(qint32 dispid, const std::function<QString()>& element)
    {
        ReadOut out;
        EXPECT_EQ(Call(D::DISPID_ResetCurrTx), 0);
        Put(D::DISPID_IDTPrevRx, -1);
        Put(D::DISPID_IDTCurrRx, -1);
        // The limit of 20 stops a read-out that never reports its end.
        for (int i = 0; i < 20; ++i) {
            out.results.append(Call(dispid));
            if (out.results.last() != 0)
                break;
            out.elements.append(element());
        }
        return out;
    }

    ReadOut ReadIds()
    {
        // An element becomes its number, its ID and its week type, such as "1 0123456789ABCD 01".
        return ReadTable(D::DISPID_RxIDTElement, [this] {
            return Property(D::DISPID_IDTCurrRx).toString() + ' ' +
                   Property(D::DISPID_IDTElement).toString() + ' ' +
                   Property(D::DISPID_CurrWeektype).toString();
        });
    }

    void AddIds()
    {
        ASSERT_EQ(Call(D::DISPID_AddIDElement, {"0123456789ABCD", short(1)}), 0);
        ASSERT_EQ(Call(D::DISPID_AddIDElement, {"11112222333344", short(2)}), 0);
        ASSERT_EQ(Call(D::DISPID_AddIDElement, {"A1B2C3D4E5F6A7", short(0x9F)}), 0);
    }
};

TEST_F(CommandReadBackTest, ClockWrittenOrCopiedIsWhatTheStatusShows)
{
    // Hour, minute, day, month, year and weekday, in this order.
    ASSERT_EQ(Call(D::DISPID_WriteTime,
                   {short(12), short(34), short(17), short(12), short(26), short(4)}),
              0);
    ASSERT_EQ(Call(D::DISPID_GetStatus), 0);
    EXPECT_EQ(Property(D::DISPID_RTC).toString(), "17.12.26 12:34");
    // The terminal's Thursday is 4, the control's is "3".
    EXPECT_EQ(Property(D::DISPID_DayOfWeek).toString(), "3");
    EXPECT_EQ(Property(D::DISPID_Firmware).toString(), " 2.31");

    Clock::Set(QDateTime(QDate(2026, 12, 20), QTime(8, 15, 30))); // a Sunday
    // Copies the time set through Clock. The status shows no seconds, so 08:15:30 reads back as
    // 08:15, and Sunday is "6" because the control counts from Monday as 0.
    ASSERT_EQ(Call(D::DISPID_PCTimeCopy), 0);
    ASSERT_EQ(Call(D::DISPID_GetStatus), 0);
    EXPECT_EQ(Property(D::DISPID_RTC).toString(), "20.12.26 08:15");
    EXPECT_EQ(Property(D::DISPID_DayOfWeek).toString(), "6");
}

TEST_F(CommandReadBackTest, EepromWordsReadBackAsWritten)
{
    // The first and last address used here, 0 and 255, and a full word. 0x0A0B and 1 must come
    // back padded to four digits, as "0A0B" and "0001". All are written before the first is read,
    // so a write that hits a neighbour's place would show.
    const std::pair<short, int> words[] = {{0, 0xFFFF}, {0x40, 0x0A0B}, {255, 1}};
    for (const auto& [address, value] : words)
        ASSERT_EQ(Call(D::DISPID_WriteEEPR, {address, value}), 0) << address;
    for (const auto& [address, value] : words) {
        ASSERT_EQ(Call(D::DISPID_ReadEEPR, {address}), 0) << address;
        EXPECT_EQ(Property(D::DISPID_EepromLoc, {address}).toString(),
                  QString::asprintf("%04X", value));
    }
}

TEST_F(CommandReadBackTest, IdTableReadsBackAddedAndKilledElements)
{
    AddIds();
    ASSERT_EQ(Call(D::DISPID_TakeIDTNum), 0);
    EXPECT_EQ(Property(D::DISPID_IDTNum).toString(), "3");
    ReadOut table = ReadIds();
    // Three elements, then 4 for the end of the table. Week types read back in decimal with at
    // least two digits: 1 as "01" and 0x9F as "159".
    EXPECT_EQ(table.results, (QList<int>{0, 0, 0, 4}));
    EXPECT_EQ(table.elements,
              (QStringList{"1 0123456789ABCD 01", "2 11112222333344 02", "3 A1B2C3D4E5F6A7 159"}));

    ASSERT_EQ(Call(D::DISPID_KillIDElement, {"11112222333344", short(2)}), 0);
    table = ReadIds();
    // The element behind the killed one moves up and is now number 2.
    EXPECT_EQ(table.results, (QList<int>{0, 0, 4}));
    EXPECT_EQ(table.elements, (QStringList{"1 0123456789ABCD 01", "2 A1B2C3D4E5F6A7 159"}));

    ASSERT_EQ(Call(D::DISPID_KillIDT), 0);
    ASSERT_EQ(Call(D::DISPID_TakeIDTNum), 0);
    EXPECT_EQ(Property(D::DISPID_IDTNum).toString(), "0");
    // An empty table gives its end code on the very first read.
    EXPECT_EQ(ReadIds().results, QList<int>{4});
}

TEST_F(CommandReadBackTest, IdTableReadOutEndsWhenTheTerminalRepeatsAnElementOrFallsSilent)
{
    AddIds();
    terminal.SetReadOutFault(TerminalSimulator::ReadOut::Repeat, 2);
    ReadOut table = ReadIds();
    // The third read gets the second element again. It ends the loop with 100 and is not added, so
    // two elements remain.
    EXPECT_EQ(table.results, (QList<int>{0, 0, 100}));
    EXPECT_EQ(table.elements.size(), 2);
    // The repeat left IDTElement with the second element.
    EXPECT_EQ(Property(D::DISPID_IDTElement).toString(), "11112222333344");
    EXPECT_EQ(Property(D::DISPID_IDTCurrRx).toInt(), 2);

    terminal.SetReadOutFault(TerminalSimulator::ReadOut::Silent, 1);
    // Clears the traffic of the first read-out, so that the NAK found below belongs to this one.
    terminal.Clear();
    table = ReadIds();
    // One element arrives; the next read gets no answer and returns 250, and the last byte sent is
    // a NAK.
    EXPECT_EQ(table.results, (QList<int>{0, 250}));
    EXPECT_EQ(table.elements, QStringList{"1 0123456789ABCD 01"});
    EXPECT_TRUE(Sent().endsWith(QByteArray(1, NAK)));
}

// The entry starting with 1 is sent before the one starting with 0, yet they read back in the
// order 0, 1. The first character is therefore the index, not part of a list kept in order of
// arrival.
TEST_F(CommandReadBackTest, DayAndWeekTypesReadBackInIndexOrder)
{
    ASSERT_EQ(Call(D::DISPID_TxDayType, {"108001600"}), 0);
    ASSERT_EQ(Call(D::DISPID_TxDayType, {"007301530"}), 0);
    ASSERT_EQ(Call(D::DISPID_TxWeekType, {"110000000"}), 0);
    const ReadOut days = ReadTable(D::DISPID_RxDayType,
                                   [this] { return Property(D::DISPID_CurrDaytype).toString(); });
    EXPECT_EQ(days.results, (QList<int>{0, 0, 4}));
    EXPECT_EQ(days.elements, (QStringList{"007301530", "108001600"}));
    const ReadOut weeks = ReadTable(D::DISPID_RxWeekType,
                                    [this] { return Property(D::DISPID_CurrWeektype).toString(); });
    EXPECT_EQ(weeks.results, (QList<int>{0, 4}));
    EXPECT_EQ(weeks.elements, QStringList{"110000000"});
}

TEST_F(CommandReadBackTest, TakeDataDeliversTheHeldRegistrationsAndReconstructDataHoldsThemAgain)
{
    QList<short> counts;
    QObject::connect(&control, &CRT74CommCtrl::RxRegs, [&](short n) { counts.append(n); });
    const QList<QByteArray> records = ControlTest::Records(3);
    // Places the records straight into the simulator, so no registration has to be made over the
    // line first.
    terminal.EditState([&](TerminalState& state) { state.registrations = records; });
    ASSERT_EQ(Call(D::DISPID_GetStatus), 0);
    EXPECT_EQ(Property(D::DISPID_InBuffer).toString(), "0003");

    ASSERT_EQ(Call(D::DISPID_TakeData), 0);
    // TakeData can return before the registrations are reported, so the test waits for the signal
    // and for a quiet line before it asks for the status.
    ASSERT_TRUE(TestEnvironment::WaitFor([&] { return counts.size() == 1 && terminal.Idle(); }));
    EXPECT_EQ(counts, QList<short>{3});
    // The card number is the 8 characters from position 10 of a record, after date, time and
    // action.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Property(D::DISPID_CardArr, {short(i)}).toString(),
                  QString::fromLatin1(records.at(i).mid(10, 8)));
    ASSERT_EQ(Call(D::DISPID_GetStatus), 0);
    EXPECT_EQ(Property(D::DISPID_InBuffer).toString(), "0000");

    // The terminal is empty at this point, so the three records counted next are the delivered
    // ones, held once more.
    ASSERT_EQ(Call(D::DISPID_ReconstructData), 0);
    ASSERT_EQ(Call(D::DISPID_GetStatus), 0);
    EXPECT_EQ(Property(D::DISPID_InBuffer).toString(), "0003");
    ASSERT_EQ(Call(D::DISPID_TakeData), 0);
    ASSERT_TRUE(TestEnvironment::WaitFor([&] { return counts.size() == 2; }));
    EXPECT_EQ(counts, (QList<short>{3, 3}));
}

TEST_F(CommandReadBackTest, MessageShownAndErased)
{
    Put(D::DISPID_TermMessage, "Dobar dan!");
    ASSERT_EQ(Call(D::DISPID_SendMessage, {short('L')}), 0);
    // The 10 characters of the text are padded with 14 spaces to a line of 24.
    EXPECT_EQ(terminal.State().message, "Dobar dan!" + QByteArray(14, ' '));
    ASSERT_EQ(Call(D::DISPID_EraseMessage), 0);
    // The state is read directly from the simulator, which may still be working on the command
    // when the call returns.
    TestEnvironment::WaitFor([&] { return terminal.Idle(); });
    EXPECT_EQ(terminal.State().message, "");
}

} // namespace
