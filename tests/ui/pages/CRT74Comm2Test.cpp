/*
 * Runs the wrapper and the control it creates against a simulated terminal. Commands go from the
 * wrapper through the control to the simulator; registrations come back as a signal followed by
 * reads of indexed slots, and status values come back through getters after a call that returns a
 * result code. A control has to be created before any command can succeed, and the tests that
 * exchange data also set the file name and call InitTerminal first.
 */
#include "ui/pages/CRT74Comm2.h"

#include "platform/Clock.h"
#include "platform/Profile.h"
#include "tests/control/ControlTestSupport.h"
#include "tests/support/TestEnvironment.h"
#include "tests/ui/TerminalTestSupport.h"
#include "tools/rt74sim/TerminalSimulator.h"

#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

class WrapperTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Profile::SetPath(TestEnvironment::NewFolder("wrapper") + "/Tallyx.conf");
        ASSERT_TRUE(terminal.IsValid());
        // The simulator is mapped as port 4, while the tests reach it by passing 3 to
        // InitTerminal.
        ControlTest::MapPort(4, terminal);
    }
    void TearDown() override
    {
        // The control is a child of page, so it is removed here while page and the simulator still
        // exist.
        wrapper.DestroyTerminal();
        Clock::Reset();
        Profile::SetPath(QString());
    }

    TerminalSimulator terminal;
    QWidget page;
    CRT74Comm2 wrapper;
};

TEST_F(WrapperTest, CreatesTheControlByItsClassAsAChildOfThePage)
{
    QString error;
    ASSERT_TRUE(wrapper.Create(&page, "RT74Comm2", QRect(10, 20, 48, 48), 1008, &error))
        << error.toStdString();
    ASSERT_TRUE(wrapper.IsCreated());
    EXPECT_EQ(wrapper.Widget()->parent(), &page);
    // The numeric id given to Create becomes the object name, here 1008 as text.
    EXPECT_EQ(wrapper.Widget()->objectName(), "1008");
    EXPECT_EQ(wrapper.Widget()->geometry(), QRect(10, 20, 48, 48));
    // The baud rate is already 9600 before InitTerminal has been called.
    EXPECT_EQ(qobject_cast<_DRT74Comm2*>(wrapper.Widget())->GetBaudRate(), 9600);

    CRT74Comm2 unknown;
    EXPECT_FALSE(
        unknown.Create(&page, "x", QRect(), 1, &error, "{00000000-0000-0000-0000-000000000000}"));
    // The message has to name the class id that could not be created.
    EXPECT_TRUE(error.contains("{00000000-0000-0000-0000-000000000000}")) << error.toStdString();
    // Without a control every command fails instead of reporting success.
    EXPECT_EQ(unknown.GetStatus(), CRT74Comm2::kNoControl);
    EXPECT_EQ(unknown.PCTimeCopy(), CRT74Comm2::kNoControl);
    EXPECT_FALSE(unknown.InitTerminal(3, true));
    EXPECT_EQ(unknown.GetCardArr(0), "");
}

TEST_F(WrapperTest, ARegistrationBlockArrivesThroughTheEventAndTheArrays)
{
    ASSERT_TRUE(wrapper.Create(&page, "RT74Comm2", QRect(), 1008));
    // The clock is fixed before the block is sent because the file lines expected below carry this
    // moment, 2013-04-23 08:00:05, as 20130423080005.
    Clock::Set(QDateTime(QDate(2013, 4, 23), QTime(8, 0, 5)));
    const QString file = TestEnvironment::NewFolder("regs") + "/OCX_reg.txt";
    // The spy is attached before the block is sent, so the signal cannot be missed.
    QSignalSpy rx(&wrapper, &CRT74Comm2::RxRegs);
    wrapper.SetAsciiFileName(file);
    ASSERT_TRUE(wrapper.InitTerminal(3, true));

    const QList<QByteArray> records = ControlTest::Records(2);
    TerminalSimulator::Block block;
    block.records = records;
    terminal.SendBlock(block);
    ASSERT_TRUE(TestEnvironment::WaitFor([&] { return !rx.isEmpty(); }, 10000));
    // The signal carries only the number of records; their contents are then fetched slot by slot.
    EXPECT_EQ(rx.takeFirst().at(0).value<short>(), 2);
    for (short i = 0; i < 2; ++i) {
        const QByteArray& r = records.at(i);
        // The card number is the eight characters from offset 10 of the record. For i = 1 the time
        // is 08:01 and the terminal number is 02, since terminal numbers start at one and slots at
        // zero.
        EXPECT_EQ(wrapper.GetCardArr(i), QString::fromLatin1(r.mid(10, 8)));
        EXPECT_EQ(wrapper.GetDateArr(i), "23.04.13");
        EXPECT_EQ(wrapper.GetTimeArr(i), QString::asprintf("08:%02d", int(i)));
        EXPECT_EQ(wrapper.GetTermNoArr(i), QString::asprintf("%02d", i + 1));
    }
    EXPECT_EQ(wrapper.GetActionArr(1), "1");
    // An index outside the slots is refused by the control, not read past them.
    EXPECT_EQ(wrapper.GetCardArr(32), "");
    EXPECT_TRUE(ControlTest::FileHolds(file, ControlTest::FileLines(records, "20130423080005")));

    QSignalSpy dbl(&wrapper, &CRT74Comm2::DblClick);
    QTest::mouseDClick(wrapper.Widget(), Qt::LeftButton);
    EXPECT_EQ(dbl.size(), 1);
}

TEST_F(WrapperTest, StatusArrivesThroughTheProperties)
{
    ASSERT_TRUE(wrapper.Create(&page, "RT74Comm2", QRect(), 1008));
    wrapper.SetAsciiFileName(TestEnvironment::NewFolder("regs") + "/OCX_reg.txt");
    ASSERT_TRUE(wrapper.InitTerminal(3, true));
    // The answer is prepared first because GetStatus returns its result directly.
    TerminalTest::AnswerStatus(terminal,
                               TerminalTest::StatusReply("2.31", "25.04.13414:03", 17, 5, 1, 128));
    const short result = wrapper.GetStatus();
    ASSERT_TRUE(TerminalTest::CommandsAnswer(terminal)) << "GetStatus gave " << result;
    // The getters below are worth reading only after a result of 0, so any other value stops the
    // test.
    ASSERT_EQ(result, 0);
    EXPECT_EQ(wrapper.GetFirmware(), " 2.31");
    // In 25.04.13414:03 the digit 4 sits between date and time. It is left out here, and the day
    // of week reads 3, one lower.
    EXPECT_EQ(wrapper.GetRTC(), "25.04.13 14:03");
    EXPECT_EQ(wrapper.GetDayOfWeek(), "3");
    EXPECT_EQ(wrapper.GetInBuffer(), "17");
    EXPECT_EQ(wrapper.GetResertNum(), 5);
    EXPECT_EQ(wrapper.GetFatalResetNum(), 1);
    EXPECT_EQ(wrapper.GetDipSwitch(), 128);

    // A terminal that does not answer: the status fails, it does not report old values as new.
    terminal.SetAnswerHandshake(false);
    EXPECT_NE(wrapper.GetStatus(), 0);
}

} // namespace
