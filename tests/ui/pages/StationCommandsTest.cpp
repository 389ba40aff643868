// Station commands end to end: a station on loopback, the program's listener, the terminal
// sheet, the page of COM3 with its control, and the terminal simulator on a pseudo-terminal.
#include "core/app/C_ZelComm2App.h"
#include "core/app/C_ZelComm2Doc.h"
#include "core/station/C_TcpRequest.h"
#include "platform/Clock.h"
#include "platform/Profile.h"
#include "tests/control/ControlTestSupport.h"
#include "tests/core/FakeAppUi.h"
#include "tests/core/StationPeer.h"
#include "tests/support/TestEnvironment.h"
#include "tools/rt74sim/TerminalSimulator.h"
#include "ui/pages/CPP_TermRT74.h"
#include "ui/pages/CPS_Term.h"
#include "ui/view/C_ZelComm2View.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <algorithm>

#include <gtest/gtest.h>

#include <sys/socket.h>

namespace {

// A station request for terminal 3: the header, then the payload (with its final '.') if any.
QByteArray Request(const QByteArray& command, const QByteArray& payload = {}, char version = '1',
                   char terminal = '3')
{
    // The seven-digit length counts the payload with its final '.', and is zero without one.
    // Request("gEPR", "0044.") gives "VaTr 1 0000005 Tqyx 3 gEPR 0044.", while Request("STAT")
    // gives "VaTr 1 0000000 Tqyx 3 STAT.", where the '.' directly after the command is not
    // counted.
    return "VaTr " + QByteArray(1, version) + ' ' +
           QByteArray::number(payload.size()).rightJustified(7, '0') + " Tqyx " +
           QByteArray(1, terminal) + ' ' + command + (payload.isEmpty() ? "." : " " + payload);
}

// The document started from its settings with serial terminals on the given COM ports, the
// simulator on COM3, and the real view with its sheet and pages.
class StationTest : public ::testing::Test
{
protected:
    // Each entry becomes one terminal in the settings, in list order, and a port may occur twice.
    // The default serves the tests that use this fixture directly; a derived fixture passes its
    // own list.
    explicit StationTest(QList<int> ports = {3}) : m_ports(std::move(ports)) {}

    void SetUp() override
    {
        m_home = TestEnvironment::NewFolder("station");
        Profile::SetPath(m_home + "/Tallyx.conf");
        ASSERT_TRUE(m_terminal.IsValid());
        // The mapping and all settings have to be in place before OnNewDocument and the view read
        // them.
        ControlTest::MapPort(3, m_terminal);
        // Any other port is a device that does not exist.
        for (const int port : m_ports)
            if (port != 3)
                Profile::WriteString("Serial Ports", QString("COM%1").arg(port), m_home + "/none");
        Profile::WriteInt("Terminals", "Num", int(m_ports.size()));
        for (int i = 0; i < m_ports.size(); ++i)
            Profile::WriteString("Terminals", QString::number(i),
                                 QString("1#%1#9600#0#1#0#1#0#T%2").arg(m_ports[i]).arg(i));
        m_port = StationPeer::FreePort();
        Profile::WriteInt("Settings", "TCP Port", m_port);
        Profile::WriteString("Settings", "RegFileFolder", m_home + "/regs");
        Clock::Set(QDateTime(QDate(2013, 4, 25), QTime(14, 0)));
        C_TcpRequest::SetTimeouts({2000, 5000, 5000});
        CPP_TermRT74::InstallPageBuilders();
        m_app.m_strRegFileFolder = m_home + "/regs";
        QDir().mkpath(m_app.m_strRegFileFolder);
        ASSERT_TRUE(m_doc.OnNewDocument());
        m_view = std::make_unique<C_ZelComm2View>(&m_doc);
        m_view->OnInitialUpdate({});
        // The listener may open after OnNewDocument has returned. A test that asked earlier could
        // find its connection refused.
        ASSERT_TRUE(TestEnvironment::WaitFor([&] { return m_doc.ListenSocket().IsOpen(); }, 20000));
    }
    // Also runs when an ASSERT ended SetUp early, so m_view may still be null here; resetting it
    // is then a no-op.
    void TearDown() override
    {
        m_doc.Cleanup();
        m_view.reset();
        // The timeouts, like the clock and the settings path, are set through static calls and
        // outlive the fixture. Without these resets the next test would inherit them.
        C_TcpRequest::SetTimeouts({});
        Clock::Reset();
        Profile::SetPath(QString());
    }

    // Everything the program sent back before it closed the connection.
    QByteArray Ask(const QByteArray& request, int ms = 15000)
    {
        // Finish is given 5 s more than the peer itself, so the peer's own limit runs out first
        // and a missing close shows up as closed being false. The check is an EXPECT because a
        // gtest ASSERT cannot be used in a function that returns a value.
        auto pending = StationPeer::Start(quint16(m_port), {request}, false, ms);
        const StationPeer::Reply reply = StationPeer::Finish(pending, ms + 5000);
        EXPECT_TRUE(reply.closed) << request.toStdString();
        return reply.bytes;
    }

    QList<int> m_ports;
    QString m_home;
    int m_port = 0;
    // Declared before the document, so it is destroyed after it and the port's other end outlives
    // the pages.
    TerminalSimulator m_terminal;
    FakeAppUi m_ui;
    C_ZelComm2App m_app{m_ui};
    C_ZelComm2Doc m_doc{m_ui};
    // Declared last because it holds a pointer to m_doc: should it still exist at destruction, it
    // goes first.
    std::unique_ptr<C_ZelComm2View> m_view;
};

// A request and the whole reply expected for it, header included.
struct Case
{
    QByteArray request;
    QByteArray reply;
};

// Runs the cases in list order against the same terminal, so a case may rely on what an earlier
// one stored. A mismatch does not stop the run, which means that one failure can bring others
// after it.
void RunCases(const QList<Case>& cases, const std::function<QByteArray(const QByteArray&)>& ask)
{
    for (const Case& c : cases)
        EXPECT_EQ(ask(c.request).toStdString(), c.reply.toStdString());
}

TEST_F(StationTest, EveryCommandRepliesWithItsExactBytes)
{
    m_terminal.EditState([](TerminalState& state) {
        state.SetClock(QDateTime(QDate(2013, 4, 25), QTime(14, 3)), 4);
        // Word 44 is read back in decimal by the gEPR case: 0x1234 is 04660.
        state.eeprom[44] = 0x1234;
        for (int i = 0; i < 30; ++i)
            state.eeprom[size_t(10) + size_t(i)] = quint16(i * 1000);
    });
    QByteArray eepromTable;
    for (int i = 0; i < 30; ++i)
        eepromTable += QString::asprintf("%04d,%05d;", 10 + i, i * 1000).toLatin1();
    // Each group such as "0010,00000;" has 11 characters, so 30 groups and the final '.' give a
    // length of 331. The last ';' stays in front of the '.' here, unlike in the replies of gIDT,
    // gWET and gDYT, where the '.' takes its place.
    const QByteArray eepromReply =
        "VaTr 1 " + QByteArray::number(eepromTable.size() + 1).rightJustified(7, '0') +
        " Tqyx 3 0000 gEPT " + eepromTable + '.';

    // The order matters, since the cases build on each other. WRTM sets 14:05, which the second
    // STAT reports. KIDT empties the identifiers, so the next gIDT returns only its '.'; sIDE and
    // sIDT then add one each and gIDN counts 0002. After KIDE removes the first, the remaining one
    // is listed as 0001. The two gWET cases likewise show one week type and then two. For dCMD,
    // "aZ" comes back as 0A: only the leading hexadecimal digit counts.
    const QList<Case> cases = {
        {Request("STAT"),
         "VaTr 1 0000046 Tqyx 3 0000 STAT 14:03,25.04.13,3,0000, 2.31,00012,00001,00128."},
        {Request("WRTM", "14:05,25.04.13,4."), "VaTr 1 0000003 Tqyx 3 0000 WRTM OK."},
        // A version-2 request for terminal 3 ('#' is 3 + 32) is answered in version 1.
        {Request("STAT", {}, '2', '#'),
         "VaTr 1 0000046 Tqyx 3 0000 STAT 14:05,25.04.13,3,0000, 2.31,00012,00001,00128."},
        {Request("PADA"), "VaTr 1 0000003 Tqyx 3 0000 PADA OK."},
        {Request("KIDT"), "VaTr 1 0000003 Tqyx 3 0000 KIDT OK."},
        {Request("gIDT"), "VaTr 1 0000001 Tqyx 3 0000 gIDT ."},
        // sIDE upper-cases the identifier.
        {Request("sIDE", "0123456789abcd,005."), "VaTr 1 0000003 Tqyx 3 0000 sIDE OK."},
        {Request("sIDT", "0002 00000000000001,017;xyz."), "VaTr 1 0000003 Tqyx 3 0000 sIDT OK."},
        {Request("gIDN"), "VaTr 1 0000005 Tqyx 3 0000 gIDN 0002."},
        {Request("gIDT"),
         "VaTr 1 0000048 Tqyx 3 0000 gIDT 0001,0123456789ABCD,005;0002,00000000000001,017."},
        {Request("KIDE", "0123456789ABCD,005."), "VaTr 1 0000003 Tqyx 3 0000 KIDE OK."},
        {Request("gIDT"), "VaTr 1 0000024 Tqyx 3 0000 gIDT 0001,00000000000001,017."},
        // 32 is the last day type: the character 'P'.
        {Request("sWEE", "01,02,03,04,05,06,07,32."), "VaTr 1 0000003 Tqyx 3 0000 sWEE OK."},
        {Request("gWET"), "VaTr 1 0000024 Tqyx 3 0000 gWET 01,02,03,04,05,06,07,32."},
        {Request("sWET", "02,00,00,00,00,00,00,01;."), "VaTr 1 0000003 Tqyx 3 0000 sWET OK."},
        {Request("gWET"),
         "VaTr 1 0000048 Tqyx 3 0000 gWET 01,02,03,04,05,06,07,32;02,00,00,00,00,00,00,01."},
        {Request("sDYE", "01,08:00-12:00,13:00-24:00."), "VaTr 1 0000003 Tqyx 3 0000 sDYE OK."},
        {Request("sDYT", "02,07:30-11:45,12:15-16:00;03,00:00-00:00,00:00-00:00;."),
         "VaTr 1 0000003 Tqyx 3 0000 sDYT OK."},
        {Request("gDYT"), "VaTr 1 0000081 Tqyx 3 0000 gDYT 01,08:00-12:00,13:00-24:00;"
                          "02,07:30-11:45,12:15-16:00;03,00:00-00:00,00:00-00:00."},
        // The address is taken modulo 256: 300 reads word 44.
        {Request("gEPR", "0300."), "VaTr 1 0000011 Tqyx 3 0000 gEPR 0044,04660."},
        {Request("sEPR", "0045,65535."), "VaTr 1 0000003 Tqyx 3 0000 sEPR OK."},
        {Request("gEPR", "0045."), "VaTr 1 0000011 Tqyx 3 0000 gEPR 0045,65535."},
        {Request("gEPT"), eepromReply},
        {Request("sEPT", "0010,00100;0011,00200;."), "VaTr 1 0000003 Tqyx 3 0000 sEPT OK."},
        {Request("dCMD", "1F."), "VaTr 1 0000003 Tqyx 3 0000 dCMD 1F."},
        {Request("dCMD", "aZ."), "VaTr 1 0000003 Tqyx 3 0000 dCMD 0A."},
        {Request("gREG"), "VaTr 1 0000003 Tqyx 3 0000 gREG OK."},
        // Lower case is another command.
        {Request("stat"), "VaTr 1 0000016 Tqyx 3 1300 stat UNKNOWN COMMAND."},
        {Request("ABCD", "x."), "VaTr 1 0000016 Tqyx 3 1300 ABCD UNKNOWN COMMAND."},
    };
    RunCases(cases, [this](const QByteArray& request) { return Ask(request); });

    const TerminalState state = m_terminal.State();
    // sEPT replaced the values 0 and 1000 that the test had put into words 10 and 11.
    EXPECT_EQ(state.eeprom[10], 100);
    EXPECT_EQ(state.eeprom[11], 200);
    EXPECT_EQ(state.eeprom[45], 65535);
    // Each number n of the sWEE case is held as the character '0' + n: 1 to 7 as '1' to '7', and
    // 32 as character 80, 'P'. A '0' follows the eight numbers.
    EXPECT_EQ(state.weekTypes.value('1'), "1234567P0");
    // The type number comes first, then an hour and a minute for each of the four times. Hours are
    // held as '0' + hour: 8 is '8', 12 is '<', 13 is '=' and 24 is 'H'. All minutes are zero in
    // this case.
    EXPECT_EQ(state.dayTypes.value('1'), "180<0=0H0");
    // One for each of the two dCMD cases.
    EXPECT_EQ(state.directCommands.size(), 2);
    // KIDE's number 005 went to the terminal as 5, with the deletion bit.
    EXPECT_TRUE(m_terminal.CommandData('e').contains("85\x03"))
        << m_terminal.CommandData('e').toStdString();
    EXPECT_TRUE(TestEnvironment::WaitFor([&] { return m_terminal.Commands().contains('T'); }))
        << "gREG asks for the registrations";
}

TEST_F(StationTest, RegistrationsAskedForTakeTheRoadOfEveryBlock)
{
    m_terminal.EditState(
        [](TerminalState& state) { state.registrations = ControlTest::Records(2); });
    // The reply carries no registrations, only the OK. They come separately as a block and reach
    // the list later, which is why the row count is polled.
    EXPECT_EQ(Ask(Request("gREG")), "VaTr 1 0000003 Tqyx 3 0000 gREG OK.");
    EXPECT_TRUE(TestEnvironment::WaitFor([&] { return m_doc.List().rowCount() == 2; }, 20000));
}

TEST_F(StationTest, ModemCommandsAndTheLineOpenedAgain)
{
    // No modem on the line: the replies carry the empty text the modem read gives.
    EXPECT_EQ(Ask(Request("mINI", "ATZ..")), "VaTr 1 0000001 Tqyx 3 0000 mINI .");
    EXPECT_EQ(Ask(Request("mDIS")), "VaTr 1 0000001 Tqyx 3 0000 mDIS .");
    // COM3 is open again: the terminal answers through it.
    m_terminal.Clear();
    // The first 32 characters end just after "STAT ". They cover the length, the zero code and the
    // command, and leave out the status values.
    EXPECT_EQ(Ask(Request("STAT")).left(32).toStdString(), "VaTr 1 0000046 Tqyx 3 0000 STAT ");
    // Exactly one command since the Clear above, so what the terminal saw is this STAT alone.
    EXPECT_TRUE(TestEnvironment::WaitFor([&] { return m_terminal.Commands() == "S"; }))
        << m_terminal.Commands().toStdString();
}

TEST_F(StationTest, ADialThatStartsIsAnsweredOk)
{
    // OK tells that dialling has begun, not that a connection exists: there is no modem on this
    // line.
    EXPECT_EQ(Ask(Request("mCON", "5551234.")), "VaTr 1 0000003 Tqyx 3 0000 mCON OK.");
}

TEST_F(StationTest, MalformedPayloadsAreRefusedBeforeTheTerminalIsTouched)
{
    // Code 0004 goes with a well-formed value out of range, such as 256 for the number in KIDE.
    // Codes 0002 and 0003 go with text of the wrong shape, and which of them comes depends on the
    // command's order of checks. In sIDE, "0123456789ABCD;05." has both a wrong separator and a
    // short number and gives 0003, whereas with the full 005 the separator gives 0002. In sEPR a
    // value one digit short gives 0002 and a surplus '.' gives 0003.
    const QList<Case> cases = {
        {Request("KIDE", "0123456789ABCD;005."), "VaTr 1 0000000 Tqyx 3 0002 KIDE."},
        {Request("KIDE", "0123456789ABCD,05."), "VaTr 1 0000000 Tqyx 3 0003 KIDE."},
        {Request("KIDE", "0123456789ABCD,256."), "VaTr 1 0000000 Tqyx 3 0004 KIDE."},
        {Request("sIDE", "0123456789ABCD;05."), "VaTr 1 0000000 Tqyx 3 0003 sIDE."},
        {Request("sIDE", "0123456789ABCD;005."), "VaTr 1 0000000 Tqyx 3 0002 sIDE."},
        {Request("sIDE", "0123456789ABCD,300."), "VaTr 1 0000000 Tqyx 3 0004 sIDE."},
        {Request("sIDT", "0001 0123456789ABCD;005;."), "VaTr 1 0000000 Tqyx 3 0002 sIDT."},
        {Request("WRTM", "14:05,25.04.13,."), "VaTr 1 0000000 Tqyx 3 0003 WRTM."},
        {Request("WRTM", "14:05;25.04.13,4."), "VaTr 1 0000000 Tqyx 3 0002 WRTM."},
        {Request("WRTM", "14:05,25."), "VaTr 1 0000000 Tqyx 3 0002 WRTM."},
        {Request("WRTM", "24:00,25.04.13,4."), "VaTr 1 0000000 Tqyx 3 0004 WRTM."},
        {Request("WRTM", "14:60,25.04.13,4."), "VaTr 1 0000000 Tqyx 3 0004 WRTM."},
        {Request("WRTM", "14:05,00.04.13,4."), "VaTr 1 0000000 Tqyx 3 0004 WRTM."},
        {Request("WRTM", "14:05,25.13.13,4."), "VaTr 1 0000000 Tqyx 3 0004 WRTM."},
        {Request("WRTM", "14:05,25.04.13,7."), "VaTr 1 0000000 Tqyx 3 0004 WRTM."},
        {Request("sWEE", "01,02,03,04,05,06,07,33."), "VaTr 1 0000000 Tqyx 3 0004 sWEE."},
        {Request("sWEE", "01,02,03,04,05,06,07,3."), "VaTr 1 0000000 Tqyx 3 0003 sWEE."},
        {Request("sWEE", "01,02,03;04,05,06,07,08."), "VaTr 1 0000000 Tqyx 3 0002 sWEE."},
        {Request("sDYE", "01,25:00-12:00,13:00-17:00."), "VaTr 1 0000000 Tqyx 3 0004 sDYE."},
        {Request("sDYE", "01,08:00-12:60,13:00-17:00."), "VaTr 1 0000000 Tqyx 3 0004 sDYE."},
        {Request("sDYE", "33,08:00-12:00,13:00-17:00."), "VaTr 1 0000000 Tqyx 3 0004 sDYE."},
        {Request("sDYE", "01,08:00+12:00,13:00-17:00."), "VaTr 1 0000000 Tqyx 3 0002 sDYE."},
        {Request("sDYE", "01,08:00-12:00,13:00-17:0."), "VaTr 1 0000000 Tqyx 3 0003 sDYE."},
        {Request("sDYT", "01,08:00-12:00;13:00-17:00;."), "VaTr 1 0000000 Tqyx 3 0002 sDYT."},
        {Request("gEPR", "030."), "VaTr 1 0000000 Tqyx 3 0002 gEPR."},
        {Request("gEPR", "0300.."), "VaTr 1 0000000 Tqyx 3 0003 gEPR."},
        {Request("sEPR", "0045;01234."), "VaTr 1 0000000 Tqyx 3 0002 sEPR."},
        {Request("sEPR", "0045,1234."), "VaTr 1 0000000 Tqyx 3 0002 sEPR."},
        {Request("sEPR", "0045,01234.."), "VaTr 1 0000000 Tqyx 3 0003 sEPR."},
        // A word is written where it was asked for, as it was asked for, or not at all.
        {Request("sEPR", "0256,00001."), "VaTr 1 0000000 Tqyx 3 0004 sEPR."},
        {Request("sEPR", "0045,65536."), "VaTr 1 0000000 Tqyx 3 0004 sEPR."},
        {Request("dCMD", "1F1."), "VaTr 1 0000000 Tqyx 3 0003 dCMD."},
        {Request("dCMD", "G1."), "VaTr 1 0000000 Tqyx 3 0002 dCMD."},
    };
    // Drops anything noted earlier, so the check after the cases sees only what these requests
    // caused.
    m_terminal.Clear();
    RunCases(cases, [this](const QByteArray& request) { return Ask(request); });
    EXPECT_EQ(m_terminal.Commands(), "") << "nothing reached the terminal";
}

// The groups of a table are written one after another. Those before the failing one stay written,
// and those after it are not tried.
TEST_F(StationTest, TableCommandsStopAtTheFirstFailingGroup)
{
    // Day type 40 in group 04 is above the limit of 32, so week type 3 is stored while 4 and 5 are
    // not.
    EXPECT_EQ(Ask(Request("sWET", "03,00,00,00,00,00,00,00;04,40,00,00,00,00,00,00;"
                                  "05,00,00,00,00,00,00,00;.")),
              "VaTr 1 0000000 Tqyx 3 0004 sWET.");
    // sEPT also names the failing group, by its index from zero and its text. The third group has
    // index 0002, because 70000 does not fit into 16 bits. "0002: 0012,70000;." is 18 characters
    // long, as the header says.
    EXPECT_EQ(Ask(Request("sEPT", "0010,00001;0011,00002;0012,70000;0013,00004;.")),
              "VaTr 1 0000018 Tqyx 3 0004 sEPT 0002: 0012,70000;.");
    const TerminalState state = m_terminal.State();
    EXPECT_EQ(state.weekTypes.keys(), QList<char>{'3'});
    EXPECT_EQ(state.eeprom[10], 1);
    EXPECT_EQ(state.eeprom[11], 2);
    // The group for word 13 was valid but came after the failing one.
    EXPECT_EQ(state.eeprom[13], 0);
}

TEST_F(StationTest, ATerminalThatDoesNotAnswerGivesTheControlsResultAsTheCode)
{
    // The station's code is the control's result plus 50 for the positive results seen in these
    // tests: 1 gives 51 here, and 250 gives 300 in the read-out test. The result -1 does not
    // follow that sum and gives 11.
    m_terminal.SetAnswerHandshake(false);
    auto* page = qobject_cast<CPP_TermRT74*>(m_view->m_pTermSheet->Page(0));
    ASSERT_TRUE(page);
    // Has to come before the first request, as each of the cases below waits for a handshake that
    // never arrives.
    ASSERT_TRUE(ControlTest::ShortenHandshake(page->Control().Widget()));
    // No answer to SOH is the control's result 1: code 51.
    const QList<Case> cases = {
        {Request("STAT"), "VaTr 1 0000000 Tqyx 3 0051 STAT."},
        {Request("gEPR", "0044."), "VaTr 1 0000000 Tqyx 3 0051 gEPR."},
        {Request("gWET"), "VaTr 1 0000000 Tqyx 3 0051 gWET."},
        {Request("sEPT", "0010,00001;."), "VaTr 1 0000018 Tqyx 3 0051 sEPT 0000: 0010,00001;."},
    };
    RunCases(cases, [this](const QByteArray& request) { return Ask(request, 20000); });
}

// How long the interface thread was held at most while it was watched: a 10 ms timer's longest
// gap.
class Lateness
{
public:
    Lateness()
    {
        m_tick.setInterval(10);
        // The timer belongs to the thread that created the object and ticks only while that
        // thread's event loop runs. A blocking call delays the tick, and the gap shows how long:
        // ticks at 10 ms and 250 ms record 240.
        QObject::connect(&m_tick, &QTimer::timeout, [this] {
            m_longest = std::max(m_longest, m_clock.elapsed() - m_last);
            m_last = m_clock.elapsed();
        });
        // Started before the timer, so the first tick already has a valid time to measure against.
        m_clock.start();
        m_tick.start();
    }
    qint64 Elapsed() const { return m_clock.elapsed(); }
    // Includes the gap still open since the last tick. With the last tick at 100 ms and the call
    // at 700 ms it returns at least 600; otherwise a hold lasting until the end would go unseen.
    qint64 Longest() const { return std::max(m_longest, m_clock.elapsed() - m_last); }

private:
    QElapsedTimer m_clock;
    QTimer m_tick;
    // Zero is the moment the clock started, so a delay before the first tick counts too.
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

TEST_F(StationTest, CommandsWaitForTheTerminalOffTheInterfaceThread)
{
    // The terminal keeps the control waiting for its handshake, a modem that is not there for
    // its answer; the interface thread goes on.
    m_terminal.SetAnswerHandshake(false);
    auto* page = qobject_cast<CPP_TermRT74*>(m_view->m_pTermSheet->Page(0));
    ASSERT_TRUE(page);
    // The control must wait long enough for the 600 ms lower bound checked for each case below.
    ASSERT_TRUE(ControlTest::ShortenHandshake(page->Control().Widget(), 8));
    int finished = 0;
    QObject::connect(m_view->m_pTermSheet, &CPS_Term::requestFinished, [&] { ++finished; });
    const QList<Case> cases = {
        {Request("STAT"), "VaTr 1 0000000 Tqyx 3 0051 STAT."},
        {Request("PADA"), "VaTr 1 0000000 Tqyx 3 0051 PADA."},
        {Request("KIDT"), "VaTr 1 0000000 Tqyx 3 0051 KIDT."},
        {Request("KIDE", "0123456789ABCD,005."), "VaTr 1 0000000 Tqyx 3 0051 KIDE."},
        {Request("WRTM", "14:05,25.04.13,4."), "VaTr 1 0000000 Tqyx 3 0051 WRTM."},
        {Request("gIDN"), "VaTr 1 0000000 Tqyx 3 0051 gIDN."},
        {Request("gIDT"), "VaTr 1 0000000 Tqyx 3 0051 gIDT."},
        {Request("gWET"), "VaTr 1 0000000 Tqyx 3 0051 gWET."},
        {Request("gDYT"), "VaTr 1 0000000 Tqyx 3 0051 gDYT."},
        {Request("sWEE", "01,02,03,04,05,06,07,08."), "VaTr 1 0000000 Tqyx 3 0051 sWEE."},
        {Request("sDYE", "01,08:00-12:00,13:00-17:00."), "VaTr 1 0000000 Tqyx 3 0051 sDYE."},
        {Request("sIDE", "0123456789ABCD,005."), "VaTr 1 0000000 Tqyx 3 0051 sIDE."},
        {Request("sWET", "03,00,00,00,00,00,00,00;."), "VaTr 1 0000000 Tqyx 3 0051 sWET."},
        {Request("sDYT", "01,08:00-12:00,13:00-17:00;."), "VaTr 1 0000000 Tqyx 3 0051 sDYT."},
        {Request("sIDT", "0001 0123456789ABCD,005;."), "VaTr 1 0000000 Tqyx 3 0051 sIDT."},
        {Request("gEPR", "0044."), "VaTr 1 0000000 Tqyx 3 0051 gEPR."},
        {Request("sEPR", "0045,01234."), "VaTr 1 0000000 Tqyx 3 0051 sEPR."},
        {Request("gREG"), "VaTr 1 0000000 Tqyx 3 0051 gREG."},
        {Request("gEPT"), "VaTr 1 0000000 Tqyx 3 0051 gEPT."},
        {Request("sEPT", "0010,00001;."), "VaTr 1 0000018 Tqyx 3 0051 sEPT 0000: 0010,00001;."},
        {Request("dCMD", "1F."), "VaTr 1 0000000 Tqyx 3 0051 dCMD."},
        // No modem answers: the read waits for its first character.
        {Request("mINI", "ATZ.."), "VaTr 1 0000001 Tqyx 3 0000 mINI ."},
        // ... and the line is opened again after a pause.
        {Request("mDIS"), "VaTr 1 0000001 Tqyx 3 0000 mDIS ."},
    };
    for (const Case& c : cases) {
        // A new object for each case, so that one case's gaps do not count against the next.
        const Lateness lateness;
        EXPECT_EQ(Ask(c.request, 20000).toStdString(), c.reply.toStdString());
        const qint64 took = lateness.Elapsed();
        const qint64 longest = lateness.Longest();
        // Without a real wait the next check would prove nothing, since a quick reply holds no
        // thread for long.
        EXPECT_GT(took, 600) << c.request.toStdString() << ": the terminal did not keep it waiting";
        // The limit is relative to the time taken. A command that ran on the interface thread
        // would hold it for nearly the whole wait, so longest would come close to took; of 1200
        // ms, a gap must stay below 600.
        EXPECT_LT(longest, took / 2)
            << c.request.toStdString() << ": the interface thread was held for " << longest
            << " ms of " << took;
    }
    // The lamp went out after each: the requests' ends reached the interface thread.
    EXPECT_TRUE(TestEnvironment::WaitFor([&] { return finished == int(cases.size()); }, 5000))
        << finished;

    // A dial waits for the port while another station's status request holds it.
    m_terminal.Clear();
    // Started without waiting for its reply, so that both requests are under way together.
    auto status = StationPeer::Start(quint16(m_port), {Request("STAT")}, false, 20000);
    // The SOH byte shows that the status request has reached the terminal and holds the port.
    // Dialling earlier could find the port free and would not test the wait.
    ASSERT_TRUE(TestEnvironment::WaitFor([&] { return m_terminal.Received().contains('\x01'); }));
    const Lateness lateness;
    EXPECT_EQ(Ask(Request("mCON", "5551234."), 20000), "VaTr 1 0000003 Tqyx 3 0000 mCON OK.");
    const qint64 took = lateness.Elapsed();
    EXPECT_GT(took, 300) << "the dial did not wait for the status request";
    EXPECT_LT(lateness.Longest(), took / 2)
        << "the interface thread was held for " << lateness.Longest() << " ms of " << took;
    // The dial must not disturb the request it waited for, which still gets its own reply. Its
    // code is 51 because the handshake is still switched off.
    EXPECT_EQ(StationPeer::Finish(status, 20000).bytes, "VaTr 1 0000000 Tqyx 3 0051 STAT.");
}

TEST_F(StationTest, AStationThatLeavesBeforeItsReplyLeavesTheNextOneServed)
{
    // Keeps the first station's command waiting, which gives that station time to leave before a
    // reply exists.
    m_terminal.SetAnswerHandshake(false);
    m_terminal.Clear();
    std::unique_ptr<QThread> gone(QThread::create([this] {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, quint16(m_port));
        if (!socket.waitForConnected(5000))
            return;
        socket.write(Request("STAT"));
        socket.waitForBytesWritten(5000);
        // The command is under way.
        QElapsedTimer waited;
        waited.start();
        // Leaves only once the terminal has received SOH, or after 5 s, so a request that never
        // arrives cannot keep this thread running.
        while (!m_terminal.Received().contains('\x01') && waited.elapsed() < 5000)
            QThread::msleep(10);
        // Reset at close: the reply finds no connection.
        const linger reset{1, 0};
        ::setsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        socket.abort();
    }));
    gone->start();
    TestEnvironment::WaitFor([&] { return gone->isFinished(); }, 10000);
    gone->wait();
    // Makes sure the command was under way when the station left; otherwise the request below
    // would prove nothing.
    ASSERT_TRUE(m_terminal.Received().contains('\x01'));
    // Switched on again only after the station has gone, so that PADA can succeed.
    m_terminal.SetAnswerHandshake(true);
    EXPECT_EQ(Ask(Request("PADA"), 20000), "VaTr 1 0000003 Tqyx 3 0000 PADA OK.");
}

TEST_F(StationTest, ATableReadOutThatBreaksOffEndsWithItsCode)
{
    m_terminal.EditState([](TerminalState& state) {
        state.weekTypes.insert('1', "100000000");
        state.weekTypes.insert('2', "200000000");
        state.weekTypes.insert('3', "300000000");
    });
    // An element sent again is taken once.
    m_terminal.SetReadOutFault(TerminalSimulator::ReadOut::Repeat, 1);
    // A group of eight two-digit numbers has 23 characters, and 24 with its ';' or the final '.',
    // so three groups give 72. A repeated element taken twice would make it 96.
    EXPECT_EQ(Ask(Request("gWET")), "VaTr 1 0000072 Tqyx 3 0000 gWET "
                                    "01,00,00,00,00,00,00,00;02,00,00,00,00,00,00,00;"
                                    "03,00,00,00,00,00,00,00.");
    // Silence after two elements: the control's result 250 for no character, code 300.
    m_terminal.SetReadOutFault(TerminalSimulator::ReadOut::Silent, 2);
    // The two elements already read are not sent: the reply has length zero and only the code.
    EXPECT_EQ(Ask(Request("gWET"), 30000), "VaTr 1 0000000 Tqyx 3 0300 gWET.");
}

TEST_F(StationTest, ATableReadOutEndsAtItsLimit)
{
    // 40 day types: the reply holds the first 33.
    m_terminal.EditState([](TerminalState& state) {
        // The keys run from '0' to 'W', the character for 39.
        for (int i = 0; i < 40; ++i)
            state.dayTypes.insert(char('0' + i), QByteArray(1, char('0' + i)) + "00000000");
    });
    QByteArray text;
    // Numbers 0 to 32 make 33 groups of 27 characters, 891 in all.
    for (int i = 0; i < 33; ++i)
        text += QString::asprintf("%02d,00:00-00:00,00:00-00:00;", i).toLatin1();
    // The final '.' takes the place of the last ';', so the length stays 891.
    text.chop(1);
    EXPECT_EQ(Ask(Request("gDYT"), 30000).toStdString(),
              ("VaTr 1 0000891 Tqyx 3 0000 gDYT " + text + '.').toStdString());
}

// Two pages share COM3 with a page of COM5 between them, so a request for terminal 3 concerns
// pages 0 and 2.
class TwoPagesTest : public StationTest
{
protected:
    TwoPagesTest() : StationTest({3, 5, 3}) {}
};

TEST_F(TwoPagesTest, EveryPageOfTheTerminalNumberRunsTheRequestInPageOrder)
{
    ASSERT_EQ(m_view->m_pTermSheet->count(), 3);
    // The first page of COM3 has the port; the second one could not open it, so its control
    // answers "no open port" (-1): code 11. The page of COM5 does not take part.
    m_terminal.Clear();
    // Both replies come over the same connection, joined without a separator, in the order of the
    // pages.
    EXPECT_EQ(Ask(Request("PADA")),
              "VaTr 1 0000003 Tqyx 3 0000 PADA OK.VaTr 1 0000000 Tqyx 3 0011 PADA.");
    // The simulator notes the command on its own thread, after it answered.
    EXPECT_TRUE(TestEnvironment::WaitFor([&] { return m_terminal.Commands() == "P"; }))
        << m_terminal.Commands().toStdString();
    // The unknown command is answered by both pages.
    EXPECT_EQ(Ask(Request("XXXX")), "VaTr 1 0000016 Tqyx 3 1300 XXXX UNKNOWN COMMAND."
                                    "VaTr 1 0000016 Tqyx 3 1300 XXXX UNKNOWN COMMAND.");
    // No page of terminal 7: one error reply.
    EXPECT_EQ(Ask(Request("STAT", {}, '1', '7')), "VaTr 1 0000000 Tqyx 7 1100.");
    // TEST is answered once, although two pages have terminal 3. It gives the number of pages and
    // then each page's terminal number in page order: 3, then 3, 5 and 3.
    EXPECT_EQ(Ask(Request("TEST")), "VaTr 1 0000008 Tqyx 3 0000 TEST 3,3,5,3.");
}

} // namespace
