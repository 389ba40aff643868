/*
 * Runs terminal pages on serial lines and TCP against simulated peers and checks what reaches the
 * document, the monthly file, the program log, the targets and the page's fields. A serial block
 * passes from the control to the page's OnRxRegs, which puts it in the journal before the terminal
 * gets its answer; a later drain on the interface thread lists it, hands it to the writers and
 * counts it. The tests run on that same thread, so nothing posted happens until a wait runs
 * events. Times come from the settable program clock, which makes log lines and file names exact.
 */
#include "ui/pages/CPP_TermRT74.h"

#include "core/app/C_ZelComm2App.h"
#include "core/app/C_ZelComm2Doc.h"
#include "core/log/CF_LogMain.h"
#include "core/targets/C_ZelComm2Thread.h"
#include "core/targets/RegJournal.h"
#include "core/terminals/C_SerialTerm.h"
#include "core/terminals/C_TCPTerm.h"
#include "platform/Clock.h"
#include "platform/Profile.h"
#include "resources/StringTable.h"
#include "tests/control/ControlTestSupport.h"
#include "tests/core/FakeAppUi.h"
#include "tests/core/LogTestSupport.h"
#include "tests/core/RecordingWriter.h"
#include "tests/core/ReportingDatabase.h"
#include "tests/core/SiteSettings.h"
#include "tests/support/TestEnvironment.h"
#include "tests/ui/PaintCounter.h"
#include "tests/ui/TerminalTestSupport.h"
#include "tests/ui/pages/PageFixture.h"
#include "tools/rt74sim/TerminalSimulator.h"
#include "ui/pages/CD_SendDateTime.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <unistd.h>

namespace {

using TerminalTest::StatusReply;

// Keeps the terminal records and the pages built on them, beside the document and the simulator of
// the base fixture. A page holds a bare pointer to its record, so records have to outlive pages.
class PageTest : public PageFixture
{
protected:
    PageTest() : PageFixture("page", 3) {}
    void TearDown() override
    {
        // Pages take themselves out of the document and join their workers when they go, so this
        // has to come before the base takes its parts down.
        m_pages.clear();
        PageFixture::TearDown();
    }

    // Builds the page without Init, so a test can look at the state before the port opens or
    // prepare the simulator first. The pointer stays good until m_pages lets go of the page. Ports
    // other than the fixture's need a simulator mapped to them before Init.
    CPP_TermRT74* SerialPage(int port = 3, const QString& name = "Gate")
    {
        // Held through unique_ptr so that the record's address, which the page keeps, survives a
        // growth of the vector.
        m_records.push_back(std::make_unique<C_SerialTerm>(port, 9600, 0, 1, 0, 1, 0, name));
        m_pages.push_back(
            std::make_unique<CPP_TermRT74>(&m_doc, m_records.back().get(), "Normal RT74/73"));
        return m_pages.back().get();
    }
    // The address serves twice: the record connects to it and the page takes it as its title.
    CPP_TermRT74* NetworkPage(const QString& address)
    {
        m_records.push_back(std::make_unique<C_TCPTerm>(address, "Hall"));
        m_pages.push_back(
            std::make_unique<CPP_TermRT74>(&m_doc, m_records.back().get(), "TCP/IP", address));
        return m_pages.back().get();
    }
    // Reads the file anew at each call, so it can stand inside a wait condition.
    QString Log() const
    {
        return QString::fromLatin1(
            LogTestSupport::Text(LogTestSupport::ReadFile(m_home + "/Tallyx.log")));
    }
    QString RegFile(const char* name) const { return m_app.m_strRegFileFolder + '/' + name; }
    // `id` has to name a QLabel below the page, since the result of the search is used unchecked.
    static QString Field(QWidget* page, const char* id)
    {
        return page->findChild<QLabel*>(QString::fromLatin1(id))->text();
    }
    // What a registration changes is shown with the next frame: the field once it shows
    // `expected`, or what it shows after a second.
    static QString Shown(QWidget* page, const char* id, const QString& expected)
    {
        // The wait's result is dropped on purpose: after a timeout the caller's comparison shows
        // the text that was really there.
        TestEnvironment::WaitFor([&] { return Field(page, id) == expected; }, 1000);
        return Field(page, id);
    }
    // Sends the block and waits until the document listed `rows` registrations.
    bool Deliver(const QList<QByteArray>& records, int rows, int ms = 15000)
    {
        // `rows` is the document's total, not the size of this block: after one listed
        // registration, another block of one needs 2. More rows also end the wait, so a test that
        // must rule out duplicates compares the count itself.
        TerminalSimulator::Block block;
        block.records = records;
        m_terminal.SendBlock(block);
        return TestEnvironment::WaitFor([&] { return m_doc.List().rowCount() >= rows; }, ms);
    }

    std::vector<std::unique_ptr<C_Terminal>> m_records;
    // Declared after m_records, so that without TearDown too the pages would be destroyed before
    // the records.
    std::vector<std::unique_ptr<CPP_TermRT74>> m_pages;
};

TEST_F(PageTest, ABlockReachesTheDocumentTheCountersAndTheFile)
{
    CPP_TermRT74* page = SerialPage();
    // The page enters itself in the document on construction, before Init has opened anything.
    EXPECT_EQ(m_doc.Pages(), std::vector<ITerminalPage*>{page});
    ASSERT_TRUE(page->Init(0));
    const QString file = RegFile("OCX_reg-2013-04.txt");
    EXPECT_EQ(page->RegistrationsFile(), file);

    // One minute after the start, so that the two times in the file can be told apart: the marker
    // keeps 08:00:05 and the registrations get 08:01:05, written as 20130423080105.
    Clock::Set(kApril23.addSecs(60));
    const QList<QByteArray> records = ControlTest::Records(3);
    ASSERT_TRUE(Deliver(records, 3));
    ASSERT_EQ(m_doc.List().rowCount(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(m_doc.List().index(i, 0).data().toString(),
                  QString::fromLatin1(records.at(i).mid(10, 8)));
    EXPECT_EQ(m_doc.LastRegistration().m_nComPort, 3);
    EXPECT_EQ(m_doc.LastRegistration().m_nTermNo, 3);
    EXPECT_EQ(page->m_strCounter, "3");
    EXPECT_EQ(Shown(page, "1147", "3"), "3");
    // The third record's card, with the date and time from the record itself: 08:02, although the
    // program clock stands at 08:01:05.
    EXPECT_EQ(Shown(page, "1071", "A1B2C302  23.04.2013  08:02    2"),
              "A1B2C302  23.04.2013  08:02    2");
    // Taken from the program clock at intake, not from the 08:02 in the record.
    EXPECT_EQ(page->m_timeLastReg, kApril23.addSecs(60));
    // Nothing read from the terminal yet, so nothing is counted down.
    EXPECT_EQ(page->m_strBuffered, "- - -");

    EXPECT_TRUE(ControlTest::FileHolds(
        file, "* 23.04.2013. 08:00:05\r\n" + ControlTest::FileLines(records, "20130423080105")));
    EXPECT_TRUE(Log().contains("ox \"" + file + "\"\r\n")) << Log().toStdString();
    EXPECT_TRUE(Log().contains("rg 23.04.2013. OK: 3 ")) << Log().toStdString();

    // A second page after the start neither writes the marker nor the "ox" line again.
    TerminalSimulator other;
    ControlTest::MapPort(5, other);
    ASSERT_TRUE(SerialPage(5)->Init(1));
    EXPECT_EQ(Log().count("ox \""), 1);
    EXPECT_EQ(ControlTest::ReadAll(file).count("* "), 1);
}

TEST_F(PageTest, ABlockIsHandedOnWithoutPaintingBetweenItsRecords)
{
    CPP_TermRT74* page = SerialPage();
    page->resize(400, 300);
    page->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page));
    ASSERT_TRUE(page->Init(0));
    PaintCounter paints(page);
    QList<int> paintedAtRow;
    // The model signals a row while it is being inserted, so the paint count is read inside the
    // intake and not after it.
    QObject::connect(&m_doc.List(), &QAbstractItemModel::rowsInserted, page,
                     [&] { paintedAtRow << paints.Count(); });

    ASSERT_TRUE(Deliver(ControlTest::Records(10), 10));
    ASSERT_EQ(paintedAtRow.size(), 10);
    // Ten equal readings mean that no paint came between the first record and the last, whatever
    // had been painted before.
    EXPECT_EQ(paintedAtRow.count(paintedAtRow.front()), 10) << "painted inside the intake";
    EXPECT_EQ(Shown(page, "1147", "10"), "10");
    EXPECT_TRUE(TestEnvironment::WaitFor([&] { return paints.Count() > paintedAtRow.back(); }));
}

TEST_F(PageTest, ARegistrationRepaintsItsFieldsAloneAndRunsNoLayout)
{
    CPP_TermRT74* page = SerialPage();
    page->resize(400, 300);
    page->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page));
    ASSERT_TRUE(page->Init(0));
    // The first registration replaces the fields' starting texts, which may change their size and
    // run a layout. It is delivered before the counters exist so that it does not count.
    ASSERT_TRUE(Deliver(ControlTest::Records(1), 1));
    ASSERT_EQ(Shown(page, "1147", "1"), "1");
    // Clears paints and layouts still queued from the first registration; otherwise they would
    // land in the counters below.
    QApplication::processEvents();

    PaintCounter buttonPaints(page->findChild<QPushButton*>("1004"));
    PaintCounter linePaints(page->findChild<QLabel*>("1071"));
    PaintCounter layouts(page, QEvent::LayoutRequest);
    // The counter goes from 2 to 4 and stays one digit wide, so its text keeps its size and gives
    // the layout no reason to run.
    for (int i = 1; i <= 3; ++i) {
        ASSERT_TRUE(Deliver(ControlTest::Records(1, i), i + 1));
        ASSERT_EQ(Shown(page, "1147", QString::number(i + 1)), QString::number(i + 1));
    }
    // Proves that repainting did take place. Without it the two zero counts below would also hold
    // for a page that showed nothing new.
    ASSERT_TRUE(TestEnvironment::WaitFor([&] { return linePaints.Count() > 0; }));
    QApplication::processEvents();
    EXPECT_EQ(layouts.Count(), 0) << "a new text of the same size ran the page's layout";
    EXPECT_EQ(buttonPaints.Count(), 0) << "the page was repainted around its fields";
}

TEST_F(PageTest, LastRegistrationLineAndCounters)
{
    CPP_TermRT74* page = SerialPage();
    EXPECT_EQ(Field(page, "1145"), "Gate");
    EXPECT_EQ(Field(page, "1146"), "23.04.2013. 08:00:05");
    EXPECT_EQ(Field(page, "1147"), "0");

    struct Case
    {
        const char* date;
        const char* time;
        const char* line;
        bool valid;
    };
    // 02:30 on 26 March 2023 is skipped by the local clock, not by the terminal's.
    const ScopedTimeZone zone("Europe/Belgrade");
    // For 31 April the date and time turn into dashes while the card and the last column stay, and
    // m_timeLastReg ends up invalid. 02:30 on the day of the clock change has to come through
    // unchanged.
    const Case cases[] = {
        {"23.04.13", "08:05", "A1B2C3D4  23.04.2013  08:05    2", true},
        {"31.04.13", "08:05", "A1B2C3D4  --.--.--  --:--    2", false},
        {"26.03.23", "02:30", "A1B2C3D4  26.03.2023  02:30    2", true},
    };
    for (const Case& c : cases) {
        C_Registration reg;
        reg.SetFromText("A1B2C3D4", c.date, c.time, "2", "1", 3);
        // Clears the time of the case before, so that the validity checked below belongs to this
        // registration.
        page->ResetCounter();
        EXPECT_TRUE(page->DispLastReg(reg));
        EXPECT_EQ(Shown(page, "1071", c.line), c.line);
        EXPECT_EQ(page->m_timeLastReg.isValid(), c.valid) << c.date;
    }

    // Waiting registrations count down to 0 and stop there until a status read.
    page->m_strBuffered = "2";
    page->m_bBufferedValid = true;
    for (const char* expected : {"1", "0", "0", "0"}) {
        page->CountDownBuffered();
        page->CountRegistration();
        EXPECT_EQ(Shown(page, "1011", expected), expected);
    }
    EXPECT_FALSE(page->m_bBufferedValid);
    // The counter runs apart from the waiting number: the last ResetCounter left it at 0,
    // DispLastReg adds nothing, and the four CountRegistration calls make 4, including those where
    // the waiting number stood at 0.
    EXPECT_EQ(Shown(page, "1147", "4"), "4");
    Clock::Set(kApril23.addSecs(3600));
    page->findChild<QPushButton*>("1148")->click();
    EXPECT_EQ(Field(page, "1147"), "0");
    // The reset takes its time from the program clock: 08:00:05 plus 3600 s is 09:00:05.
    EXPECT_EQ(Field(page, "1146"), "23.04.2013. 09:00:05");
    EXPECT_FALSE(page->m_timeLastReg.isValid());
}

TEST_F(PageTest, AFailedStatusReadMarksTheFieldsLogsAndTellsTheUser)
{
    CPP_TermRT74* page = SerialPage();
    ASSERT_TRUE(page->Init(0));
    // The simulator ignores commands from here on, so the read ends by timeout; the shortened
    // handshake keeps that timeout brief.
    m_terminal.SetAnswerHandshake(false);
    ASSERT_TRUE(ControlTest::ShortenHandshake(page->Control().Widget()));
    MessageBoxRecorder boxes;
    EXPECT_FALSE(page->ReadStatus(true));
    for (const char* id : {"1009", "1010", "1011", "1012"})
        EXPECT_EQ(Field(page, id), "<****>") << id;
    EXPECT_EQ(boxes.Texts(), QStringList{LoadString(1002)});
    EXPECT_TRUE(Log().contains("ss COM3, - \r\n")) << Log().toStdString();

    // Send PC time after a failed read: a clock neither read nor written, no question asked.
    page->SendPCTime();
    EXPECT_TRUE(Log().contains("ts (not read) -> (not written)\r\n")) << Log().toStdString();
    // One box from the failed read and one from the failed send. A confirmation dialog here would
    // have held the test in its own event loop.
    EXPECT_EQ(boxes.Texts().size(), 2);
}

TEST_F(PageTest, StatusFieldsFromTheTerminal)
{
    CPP_TermRT74* page = SerialPage();
    ASSERT_TRUE(page->Init(0));
    // The low byte of `dip` appears in hex as the second firmware field, so 0x00C3 gives "C3". It
    // also decides the language after the time: 0x80 gives Eng, 0x00 Hun and 0xC3 Gre.
    struct Case
    {
        int dip;
        const char* time;
        const char* firmware;
    };
    const Case cases[] = {
        {0x0080, "25.04.13 14:03  Eng", "2.31, 80, 0005, 0001"},
        {0x0000, "25.04.13 14:03  Hun", "2.31, 00, 0005, 0001"},
        {0x00C3, "25.04.13 14:03  Gre", "2.31, C3, 0005, 0001"},
    };
    for (const Case& c : cases) {
        // The digit between date and time in the reply is the day of the week: in "25.04.13414:03"
        // the 4 is shown as Thursday in field 1012 and left out of the time in 1010.
        TerminalTest::AnswerStatus(m_terminal,
                                   StatusReply("2.31", "25.04.13414:03", 17, 5, 1, c.dip));
        const bool read = page->ReadStatus(false);
        ASSERT_TRUE(TerminalTest::CommandsAnswer(m_terminal));
        ASSERT_TRUE(read);
        EXPECT_EQ(Field(page, "1010"), c.time);
        EXPECT_EQ(Field(page, "1009"), c.firmware);
        EXPECT_EQ(Field(page, "1012"), "Thursday");
        EXPECT_EQ(Field(page, "1011"), "17");
        // The count is kept as a number beside the shown text, and both have to agree on 17.
        EXPECT_EQ(page->m_nBuffered, 17);
        EXPECT_TRUE(page->m_bBufferedValid);
        EXPECT_TRUE(Log().contains(QString("ss COM3, ") + c.firmware + ", " + c.time + "\r\n"))
            << Log().toStdString();
    }
}

// A network terminal's computer on a loopback address of this process's own, port 15028.
class StatusPeer : public QObject
{
public:
    enum class Mode
    {
        Reply,
        // Takes the connection and reads the request but sends nothing back, so the page has to
        // run into its receive timeout instead of a closed connection.
        Silent
    };
    StatusPeer(const QString& address, Mode mode, const QByteArray& reply)
        : m_mode(mode), m_reply(reply)
    {
        // Listening starts before the signal is connected, yet no client is missed: newConnection
        // is emitted from the event loop, which does not run in between.
        m_listening = m_server.listen(QHostAddress(address), CPP_TermRT74::kNetworkStatusPort);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            QTcpSocket* peer = m_server.nextPendingConnection();
            // The socket is also the context object, so the connection ends with it. The server is
            // its parent and deletes it.
            connect(peer, &QTcpSocket::readyRead, peer, [this, peer] {
                m_requests += peer->readAll();
                if (m_mode == Mode::Reply) {
                    peer->write(m_reply);
                    peer->flush();
                }
            });
        });
    }
    // The bind can fail, for example when the address is taken, so tests assert this before they
    // let a page connect.
    bool Listening() const { return m_listening; }
    QByteArray Requests() const { return m_requests; }

private:
    QTcpServer m_server;
    Mode m_mode;
    QByteArray m_reply;
    QByteArray m_requests;
    bool m_listening = false;
};

QString OwnLoopbackAddress(int n)
{
    // The port is fixed, so processes running side by side are kept apart by address. With n 10
    // and process 4660 the octets after 127 are 10, 18 and 161: 4660 >> 8 is 18, and 1 + 4660 %
    // 250 is 161. The last octet stays within 1 to 250, clear of 0 and 255.
    const int pid = int(::getpid());
    return QString("127.%1.%2.%3").arg(n).arg((pid >> 8) & 0xFF).arg(1 + pid % 250);
}

TEST_F(PageTest, NetworkTerminalStatusOverTcp)
{
    struct Case
    {
        const char* reply;
        const char* firmware;
        const char* time;
        // The network reply counts days differently from the serial one: index 3 is Thursday here,
        // where the serial digit is 4.
        const char* day;
        const char* buffered;
    };
    // The day of the week is an index into seven names only when it is one.
    const Case cases[] = {
        {"V2.10#14:03 25.04.13#3#17", "V2.10", "14:03 25.04.13", "Thursday", "17"},
        {"V2.10#14:03 25.04.13#9#17", "V2.10", "14:03 25.04.13", "- - -", "17"},
        {"V2.10", "V2.10", "", "- - -", ""},
    };
    int n = 10;
    // A reply is split at '#' into firmware, clock, day index and waiting count. Index 9 costs the
    // day alone; the bare "V2.10" leaves clock and count empty and the day at its dashes.
    for (const Case& c : cases) {
        // A new address for each case, so that the log line searched for below cannot come from an
        // earlier one.
        const QString address = OwnLoopbackAddress(n++);
        StatusPeer peer(address, StatusPeer::Mode::Reply, c.reply);
        ASSERT_TRUE(peer.Listening()) << address.toStdString();
        CPP_TermRT74* page = NetworkPage(address);
        MessageBoxRecorder boxes;
        page->ShowStatus();
        // Dashes are the field's starting text, so a change means that the reply has been taken
        // in.
        ASSERT_TRUE(TestEnvironment::WaitFor([&] { return Field(page, "1009") != "- - -"; }));
        EXPECT_EQ(peer.Requests(), "S");
        EXPECT_EQ(Field(page, "1009"), c.firmware);
        EXPECT_EQ(Field(page, "1010"), c.time);
        EXPECT_EQ(Field(page, "1012"), c.day);
        EXPECT_EQ(Field(page, "1011"), c.buffered);
        EXPECT_TRUE(page->m_bBufferedValid);
        EXPECT_TRUE(boxes.Texts().isEmpty());
        EXPECT_TRUE(Log().contains(QString("ss %1, %2 , %3\r\n").arg(address, c.firmware, c.time)))
            << Log().toStdString();
    }
}

TEST_F(PageTest, NetworkTerminalThatDoesNotAnswerNeverHoldsTheInterfaceThread)
{
    // Nobody listens on the first address, so the connection fails; the second one accepts and
    // stays silent. The two reach the same outcome by different ways.
    const QString refused = OwnLoopbackAddress(20);
    const QString silent = OwnLoopbackAddress(21);
    StatusPeer peer(silent, StatusPeer::Mode::Silent, {});
    ASSERT_TRUE(peer.Listening());
    for (const QString& address : {refused, silent}) {
        CPP_TermRT74* page = NetworkPage(address);
        MessageBoxRecorder boxes;
        int ticks = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start(50);
        QElapsedTimer elapsed;
        elapsed.start();
        page->ShowStatus();
        // ShowStatus has to start the exchange and return; waiting for the peer inside it would
        // take far longer than this.
        EXPECT_LT(elapsed.elapsed(), 500);
        // No events have run since ShowStatus, so its exchange is still open and the second
        // request is turned down. That refusal leaves no log line either: the count below stays at
        // 1.
        EXPECT_FALSE(page->ReadNetworkStatus(true)) << "one exchange at a time";
        ASSERT_TRUE(TestEnvironment::WaitFor([&] { return !boxes.Texts().isEmpty(); },
                                             CPP_TermRT74::kNetworkReceiveMs + 3000));
        EXPECT_EQ(boxes.Texts(), QStringList{LoadString(1002)});
        for (const char* id : {"1009", "1010", "1011", "1012"})
            EXPECT_EQ(Field(page, id), "<****>") << id;
        EXPECT_EQ(Log().count("ss " + address + ", -\r\n"), 1) << Log().toStdString();
        if (address == silent) {
            // The 100 ms allow for a timer that fires slightly early. A lower value would mean
            // that the page gave up before its timeout.
            EXPECT_GE(elapsed.elapsed(), CPP_TermRT74::kNetworkReceiveMs - 100);
            // At one tick per 50 ms, more than 40 ticks stand for over 2 s in which the event loop
            // kept running.
            EXPECT_GT(ticks, 40) << "the interface thread went on while the peer kept silent";
        }
    }
}

TEST_F(PageTest, NetworkPageHasNoPortAndNoDataOrTimeButtons)
{
    QTabWidget sheet;
    const QString address = OwnLoopbackAddress(30);
    CPP_TermRT74* page = NetworkPage(address);
    sheet.addTab(page, "Term");
    EXPECT_FALSE(page->Init(0));
    EXPECT_EQ(sheet.tabText(0), address);
    EXPECT_EQ(page->m_nComPort, -1);
    EXPECT_EQ(page->GetAddress(), address);
    // The sheet itself is not on screen, so isVisible would be false for any button. isVisibleTo
    // tells whether this one was hidden on purpose.
    EXPECT_FALSE(page->findChild<QPushButton*>("1005")->isVisibleTo(page));
    EXPECT_FALSE(page->findChild<QPushButton*>("1006")->isVisibleTo(page));
    // Adding the tab made the page a child of the sheet, and removeTab does not undo that. Without
    // the setParent below, the sheet's destructor would delete a page that m_pages owns and
    // deletes again.
    sheet.removeTab(0);
    page->setParent(nullptr);
}

TEST_F(PageTest, APackIsLoggedOnlyWhenTheTerminalTookIt)
{
    CPP_TermRT74* page = SerialPage();
    ASSERT_TRUE(page->Init(0));
    {
        // Answered No: nothing is sent.
        MessageBoxRecorder boxes(MessageBox::IdNo);
        page->Pack();
        ASSERT_EQ(boxes.Boxes().size(), 1);
        EXPECT_EQ(boxes.Boxes().at(0).text, LoadString(159));
        EXPECT_EQ(boxes.Boxes().at(0).defaultButton, 1) << "No is the default";
    }
    // The user says Yes but the terminal does not respond: the question is followed by the failure
    // message, and no "pk" line may claim a pack that did not happen.
    m_terminal.SetAnswerHandshake(false);
    {
        MessageBoxRecorder boxes(MessageBox::IdYes);
        page->Pack();
        EXPECT_EQ(boxes.Texts(), (QStringList{LoadString(159), LoadString(1002)}));
        EXPECT_FALSE(Log().contains("pk ")) << Log().toStdString();
    }
    m_terminal.SetAnswerHandshake(true);
    // A new recorder starts empty, so the comparison below sees the question of this round and
    // would show any failure message after it.
    MessageBoxRecorder boxes(MessageBox::IdYes);
    page->Pack();
    // The simulator notes the command on its own thread, after it answered.
    EXPECT_TRUE(TestEnvironment::WaitFor([&] { return m_terminal.Commands().contains('P'); }));
    EXPECT_EQ(boxes.Texts(), QStringList{LoadString(159)});
    EXPECT_TRUE(Log().contains("pk 08:00:05 Serial - COM3; Baud:9600; Periodic( no, 1 min ); "
                               "Sync( no, 1 min ); Ver: 0; Name: Gate\r\n"))
        << Log().toStdString();
}

TEST_F(PageTest, ClockSyncWorkerLogsAClockNotReadAndNeverTouchesTheWidgets)
{
    CPP_TermRT74* page = SerialPage();
    ASSERT_TRUE(page->Init(0));
    m_terminal.SetAnswerHandshake(false);
    ASSERT_TRUE(ControlTest::ShortenHandshake(page->Control().Widget()));
    CPP_TermRT74::SetStatusRetryMs(100);
    // The retry time is static and shared by the pages of the whole process, so it is put back
    // even when an ASSERT leaves the test early.
    const auto restore =
        qScopeGuard([] { CPP_TermRT74::SetStatusRetryMs(CPP_TermRT74::kStatusRetryMs); });
    WorkerThread worker(QStringLiteral("test-sync"));
    worker.Start([page, &worker] { page->TimeSyncThread(worker); });
    // UpdateData asserts that it runs on the interface thread; the worker posts it.
    ASSERT_TRUE(TestEnvironment::WaitFor([&] { return !worker.IsRunning(); }, 60000));
    // The worker may end before its posted update has run, so events get up to 2 s more. The check
    // on the next line reports a failure.
    TestEnvironment::WaitFor([&] { return Field(page, "1009") == "<****>"; }, 2000);
    EXPECT_EQ(Field(page, "1009"), "<****>");
    EXPECT_TRUE(Log().contains("ss COM3, - \r\nts auto COM3 (not read) -> (not written)\r\n"))
        << Log().toStdString();
}

TEST_F(PageTest, ClockSyncWorkerSetsTheClock)
{
    CPP_TermRT74* page = SerialPage();
    ASSERT_TRUE(page->Init(0));
    // Language code 0: year, month, day.
    TerminalTest::AnswerStatus(m_terminal, StatusReply("2.31", "13.04.25414:03", 0, 0, 0, 0));
    WorkerThread worker(QStringLiteral("test-sync"));
    worker.Start([page, &worker] { page->TimeSyncThread(worker); });
    ASSERT_TRUE(TestEnvironment::WaitFor([&] { return !worker.IsRunning(); }, 60000));
    ASSERT_TRUE(TerminalTest::CommandsAnswer(m_terminal));
    // The "ss" line keeps the terminal's own text, 13.04.25, while the "ts" line shows it
    // interpreted as 25.04.2013. The seconds are 00 because the status carries none; the new value
    // is the program clock.
    EXPECT_TRUE(Log().contains("ss COM3, 2.31, 00, 0000, 0000, 13.04.25 14:03  Hun\r\n"
                               "ts auto COM3 (25.04.2013. 14:03:00) -> (23.04.2013. 08:00:05)"))
        << Log().toStdString();
}

// 31 April: in range, so the clock is set, but no date, so its old value is logged as not read.
TEST_F(PageTest, AClockInRangeThatIsNoDateIsSetAndLoggedAsNotRead)
{
    CPP_TermRT74* page = SerialPage();
    ASSERT_TRUE(page->Init(0));
    // Year 13, month 4, day 31: each part is in range by itself, but together they form no
    // calendar date.
    TerminalTest::AnswerStatus(m_terminal, StatusReply("2.31", "13.04.31414:03", 0, 0, 0, 0));
    WorkerThread worker(QStringLiteral("test-sync"));
    worker.Start([page, &worker] { page->TimeSyncThread(worker); });
    ASSERT_TRUE(TestEnvironment::WaitFor([&] { return !worker.IsRunning(); }, 60000));
    EXPECT_TRUE(Log().contains("ss COM3, 2.31, 00, 0000, 0000, 13.04.31 14:03  Hun\r\n"
                               "ts auto COM3 (not read) -> (23.04.2013. 08:00:05)"))
        << Log().toStdString();

    MessageBoxRecorder boxes;
    QString shown;
    QTimer answer;
    // SendPCTime stays inside the dialog's own event loop until it is closed. The timer fires in
    // that loop, notes the text and accepts; ticks before the dialog is open find no modal widget
    // and do nothing.
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto* confirm = qobject_cast<CD_SendDateTime*>(QApplication::activeModalWidget())) {
            shown = confirm->m_staticText.Line(1);
            confirm->accept();
        }
    });
    answer.start(50);
    page->SendPCTime();
    ASSERT_TRUE(TerminalTest::CommandsAnswer(m_terminal));
    EXPECT_TRUE(boxes.Texts().isEmpty()) << boxes.Texts().join('|').toStdString();
    // The dialog shows the parts as the terminal sent them, so 31 April is visible to the user
    // although the log can give no date for it.
    EXPECT_EQ(shown, "31. April 2013. 14:03");
    EXPECT_TRUE(Log().contains("ts (not read) -> (23.04.2013. 08:00:05)\r\n"))
        << Log().toStdString();
}

TEST_F(PageTest, TerminalWithAFullBufferSwitchesTheProgramAndTheViewOnline)
{
    CPP_TermRT74* page = SerialPage();
    ASSERT_TRUE(page->Init(0));
    m_doc.SetOnlineForTest(false);
    // One more than the limit, the smallest count above it. The program starts offline, so the
    // switch seen below comes from this status.
    TerminalTest::AnswerStatus(
        m_terminal,
        StatusReply("2.31", "23.04.13208:00", CPP_TermRT74::kBufferedForOnline + 1, 0, 0, 0));
    // Called directly, so the test does not wait for the page's real timer interval.
    page->OnTimer(CPP_TermRT74::kStatusTimer);
    EXPECT_TRUE(m_doc.Online());
    EXPECT_EQ(m_ui.calls.count("UpdateOnlineView"), 1);
}

TEST_F(PageTest, ABlockIsHeldBeforeTheHandlerReturnsAndHandedOnAfterIt)
{
    CPP_TermRT74* page = SerialPage();
    ASSERT_TRUE(page->Init(0));
    const QList<QByteArray> records = ControlTest::Records(2);
    ASSERT_TRUE(Deliver(records, 2));
    // The first block has to leave the journal before the second is announced, or its entries
    // would be counted among those held.
    ASSERT_TRUE(TestEnvironment::WaitFor([&] { return m_doc.Journal()->Pending().empty(); }));

    // The same slots again: held at once, stored only once the control has answered.
    page->OnRxRegs(2);
    const std::vector<RegJournal::Entry> held = m_doc.Journal()->Pending();
    ASSERT_EQ(held.size(), 2u);
    EXPECT_EQ(held[0].reg.m_strCard, QString::fromLatin1(records.at(0).mid(10, 8)));
    EXPECT_TRUE(held[0].validate);
    // No events have run since OnRxRegs returned, so the block is in the journal but not yet
    // listed. This is the moment at which the terminal gets its answer.
    EXPECT_EQ(m_doc.List().rowCount(), 2);
    ASSERT_TRUE(TestEnvironment::WaitFor([&] { return m_doc.List().rowCount() == 4; }));
    EXPECT_TRUE(m_doc.Journal()->Pending().empty());
    EXPECT_EQ(page->m_strCounter, "4");
}

TEST_F(PageTest, ABlockThatCannotBeHeldIsRefusedAndTheTerminalKeepsIt)
{
    QStringList calls;
    m_doc.SetWriterForTest(0, std::make_unique<RecordingWriter>("mdb", calls));
    CPP_TermRT74* page = SerialPage();
    ASSERT_TRUE(page->Init(0));
    // Two ways of having nowhere to hold a block: a journal without an open file, and no journal
    // at all. Both must end in a NAK, because an ACK would let the terminal drop its copy.
    const std::pair<const char*, std::function<void()>> journals[] = {
        // One that could not open its file holds nothing.
        {"unopened", [&] { m_doc.SetJournalForTest(std::make_unique<RegJournal>()); }},
        {"none", [&] { m_doc.SetJournalForTest(nullptr); }},
    };
    for (const auto& [name, make] : journals) {
        SCOPED_TRACE(name);
        make();
        // Empties the list of attempts, so that the second journal's single attempt is not added
        // to the first one's.
        m_terminal.Clear();
        TerminalSimulator::Block block;
        block.records = ControlTest::Records(2);
        // Without retries the block is sent once, which leaves exactly one outcome to judge.
        block.retries = 0;
        m_terminal.SendBlock(block);
        ASSERT_TRUE(TestEnvironment::WaitFor(
            [&] { return m_terminal.Idle() && !m_terminal.Attempts().isEmpty(); }, 15000));
        const QList<TerminalSimulator::Attempt> attempts = m_terminal.Attempts();
        ASSERT_EQ(attempts.size(), 1);
        EXPECT_EQ(attempts[0].outcome, TerminalSimulator::Outcome::Nak);
        // Nothing of it is stored, counted or filed.
        TestEnvironment::WaitFor([] { return false; }, 200);
        EXPECT_TRUE(calls.isEmpty());
        EXPECT_EQ(m_doc.List().rowCount(), 0);
        EXPECT_EQ(page->m_strCounter, "0");
        // Just the marker written at the start: a refused block leaves no line in the monthly
        // file.
        EXPECT_EQ(ControlTest::ReadAll(RegFile("OCX_reg-2013-04.txt")),
                  "* 23.04.2013. 08:00:05\r\n");
    }
}

TEST_F(PageTest, AWriterThatCannotTakeABlockLeavesItHeldWithoutPanic)
{
    QStringList calls;
    // The `false` makes the writer report failure for what it is given. It still notes the call,
    // so the list below shows that both records were offered once.
    m_doc.SetWriterForTest(0, std::make_unique<RecordingWriter>("mdb", calls, false));
    CPP_TermRT74* page = SerialPage();
    ASSERT_TRUE(page->Init(0));
    MessageBoxRecorder boxes;
    const QList<QByteArray> records = ControlTest::Records(2);
    ASSERT_TRUE(Deliver(records, 2));
    EXPECT_TRUE(boxes.Texts().isEmpty()) << boxes.Texts().join('|').toStdString();
    EXPECT_EQ(calls, QStringList({"mdb:" + QString::fromLatin1(records.at(0).mid(10, 8)),
                                  "mdb:" + QString::fromLatin1(records.at(1).mid(10, 8))}));
    EXPECT_EQ(m_ui.calls.count("PostQuit"), 0);
    // The next start writes them again.
    EXPECT_EQ(m_doc.Journal()->Pending().size(), 2u);
    // Counting follows the intake, not the writer's success: both records are counted although
    // they are still held.
    EXPECT_EQ(page->m_strCounter, "2");
}

// A terminal that sends a block of more than 1000 characters again and again: the program log
// says so once, with its port, until a good block comes.
TEST_F(PageTest, ABlockTooLongIsNotedOnceInTheProgramLog)
{
    CPP_TermRT74* page = SerialPage();
    ASSERT_TRUE(page->Init(0));
    TerminalSimulator::Block block;
    // One character above the limit of 1000, so the length alone is the reason for the refusal.
    block.records = {QByteArray(1001, '7')};
    // Two retries make three attempts per block, which is why the wait below looks for 3 after the
    // first round and 6 after the second.
    block.retries = 2;
    for (int round = 0; round < 2; ++round) {
        m_terminal.SendBlock(block);
        ASSERT_TRUE(TestEnvironment::WaitFor(
            [&] { return m_terminal.Idle() && m_terminal.Attempts().size() == 3 * (round + 1); },
            15000));
    }
    const QString line = "COM3: registrations block refused, more than 1000 characters";
    ASSERT_TRUE(TestEnvironment::WaitFor([&] { return Log().contains(line); }));
    // A repeated line would be written after the first one, so it gets time to appear before the
    // count is taken.
    QTest::qWait(200);
    EXPECT_EQ(Log().count(line), 1) << Log().toStdString();
    // A good block ends the silence: the next one that is too long is noted again and brings the
    // count to 2.
    ASSERT_TRUE(Deliver(ControlTest::Records(1), 1));
    m_terminal.SendBlock(block);
    EXPECT_TRUE(TestEnvironment::WaitFor([&] { return Log().count(line) == 2; }, 15000));
}

TEST_F(PageTest, ABlockOfFiftyRecordsReachesTheDocumentWhole)
{
    CPP_TermRT74* page = SerialPage();
    ASSERT_TRUE(page->Init(0));
    const QList<QByteArray> records = ControlTest::Records(50);
    ASSERT_TRUE(Deliver(records, 50));
    EXPECT_EQ(m_doc.List().rowCount(), 50);
    EXPECT_EQ(m_doc.List().index(49, 0).data().toString(),
              QString::fromLatin1(records.at(49).mid(10, 8)));
    EXPECT_EQ(page->m_strCounter, "50");
    // One attempt means that the fifty records went through in a single block, without a NAK or a
    // repeat.
    EXPECT_EQ(m_terminal.Attempts().size(), 1);
}

// A record cut short in the terminal has no terminal number: it is counted bad and stored
// nowhere, never stored with a number made up from what is missing.
TEST_F(PageTest, ARecordShorterThanItsLayoutIsCountedBadAndStoredNowhere)
{
    QStringList calls;
    m_doc.SetWriterForTest(0, std::make_unique<RecordingWriter>("mdb", calls));
    CPP_TermRT74* page = SerialPage();
    ASSERT_TRUE(page->Init(0));
    const QList<QByteArray> good = ControlTest::Records(2);
    // The first 18 characters still include the card number, which sits at 10 to 17, but end
    // there. The wait is for 2 rows because the bad record is listed too, though the writer gets
    // just the good one.
    ASSERT_TRUE(Deliver({good.at(0).left(18), good.at(1)}, 2));
    EXPECT_EQ(calls, QStringList({"mdb:" + QString::fromLatin1(good.at(1).mid(10, 8))}));
    EXPECT_TRUE(Log().contains(QRegularExpression("rg 23.04.2013. OK: 1 +Bad: 1 ")))
        << Log().toStdString();
}

// A terminal whose status reply stops after the clock and the buffer count still collects.
TEST_F(PageTest, GetDataWithAStatusReplyOfThreeFields)
{
    CPP_TermRT74* page = SerialPage();
    ASSERT_TRUE(page->Init(0));
    MessageBoxRecorder boxes;
    // Changes the simulated terminal's state through a callback: two registrations wait in it, and
    // the status reply ends after three fields.
    m_terminal.EditState([](TerminalState& state) {
        state.statusFields = 3;
        state.registrations = ControlTest::Records(2);
    });
    page->GetData();
    EXPECT_TRUE(boxes.Texts().isEmpty()) << boxes.Texts().join('|').toStdString();
    ASSERT_TRUE(TestEnvironment::WaitFor([&] { return m_doc.List().rowCount() == 2; }, 15000));
    EXPECT_EQ(m_terminal.Commands(), "ST");
    // The status gave the waiting number, and the two registrations that arrived brought it down
    // to 0.
    EXPECT_EQ(page->m_strBuffered, "0");
}

TEST_F(PageTest, PageDeletedWhileAnIntakeBoxIsShownIsNotTouchedAfterwards)
{
    CPP_TermRT74* page = SerialPage();
    ASSERT_TRUE(page->Init(0));
    ASSERT_TRUE(Deliver(ControlTest::Records(2), 2));
    // The records of that block are still in the control's slots.
    m_doc.SetWriterForTest(0, std::make_unique<BoxWriter>());
    int shown = 0;
    // The box handler destroys the page in the middle of handling its own block, so `page` must
    // not be used after this point.
    MessageBox::SetHandler([&](const MessageBox::Request&) {
        ++shown;
        m_pages.clear();
        return int(MessageBox::IdOk);
    });
    page->OnRxRegs(2);
    ASSERT_TRUE(TestEnvironment::WaitFor([&] { return shown > 0; }));
    // The handler refers to locals of this test and has to be gone before they are.
    MessageBox::SetHandler({});
    // The document hands the block on whole; the page it came from is not touched again.
    EXPECT_EQ(shown, 2);
    EXPECT_TRUE(m_doc.Pages().empty());
}

TEST_F(PageTest, BlocksOfSeveralPagesStoredTogetherReachEveryTargetOnceAndEachPageShowsItsOwn)
{
    if (!ReportingDatabase::Available(ReportingDatabase::Kind::Postgres))
        GTEST_SKIP() << "no PostgreSQL test server";
    TerminalSimulator second, third;
    ControlTest::MapPort(4, second);
    ControlTest::MapPort(5, third);
    // Same order as the pages, so index i means port 3 + i in both lists.
    const std::vector<TerminalSimulator*> terminals{&m_terminal, &second, &third};
    std::vector<CPP_TermRT74*> pages;
    for (int i = 0; i < 3; ++i) {
        pages.push_back(SerialPage(3 + i));
        ASSERT_TRUE(pages.back()->Init(i));
    }
    // Each page's first block fills its control's slots; no target is open yet.
    const std::vector<QList<QByteArray>> records{
        ControlTest::Records(2, 10), ControlTest::Records(3, 20), ControlTest::Records(1, 30)};
    int rows = 0;
    for (int i = 0; i < 3; ++i) {
        TerminalSimulator::Block block;
        block.records = records[std::size_t(i)];
        terminals[std::size_t(i)]->SendBlock(block);
        rows += int(records[std::size_t(i)].size());
        // Waiting after each block makes the running total exact, and it grows from 2 to 5 to 6.
        ASSERT_TRUE(TestEnvironment::WaitFor([&] { return m_doc.List().rowCount() == rows; }));
    }

    ReportingDatabase desktop(ReportingDatabase::Kind::Sqlite);
    ReportingDatabase reporting(ReportingDatabase::Kind::Postgres);
    ASSERT_TRUE(desktop.Create());
    ASSERT_TRUE(reporting.Create());
    desktop.UseAs("Access MDB");
    reporting.UseAs("SQL Server");
    // Opened after the first round on purpose: those six rows were listed with no target open, so
    // the targets are expected to hold six entries and not twelve.
    m_doc.OpenDatabases();
    ASSERT_TRUE(BothWorkersOnline(m_doc));

    // The three blocks again, announced one after the other before the interface thread runs
    // its events: the drain gets them together. The third page goes before the drain.
    for (int i = 0; i < 3; ++i)
        pages[std::size_t(i)]->OnRxRegs(short(records[std::size_t(i)].size()));
    // The third page goes after its block was announced and put in the journal. Its record still
    // has to reach both targets.
    m_pages.pop_back();
    // Still six rows: OnRxRegs lists nothing by itself, so the three announcements really wait
    // together for the drain.
    EXPECT_EQ(m_doc.List().rowCount(), rows);
    ASSERT_TRUE(TestEnvironment::WaitFor([&] { return m_doc.List().rowCount() == 2 * rows; }));
    // Listed once handed to the writers, which store them on their own threads.
    ASSERT_TRUE(TestEnvironment::WaitFor([&] {
        return desktop.Regs().size() >= rows && reporting.Calls().size() >= rows &&
               m_doc.Journal()->Pending().empty();
    }));

    QStringList cards;
    for (const QList<QByteArray>& block : records)
        for (const QByteArray& record : block)
            cards << QString::fromLatin1(record.mid(10, 8));
    const QStringList regs = desktop.Regs();
    const QStringList calls = reporting.Calls();
    ASSERT_EQ(regs.size(), rows) << regs.join('\n').toStdString();
    ASSERT_EQ(calls.size(), rows) << calls.join('\n').toStdString();
    for (const QString& card : cards) {
        SCOPED_TRACE(card.toStdString());
        // The '|' pins the match to a card that ends its field in the joined row.
        EXPECT_EQ(regs.filter(card + '|').size(), 1);
        EXPECT_EQ(calls.filter(card).size(), 1);
    }
    EXPECT_TRUE(m_doc.Journal()->Pending().empty());
    // The count line after the targets' lines (a normal line starts the counts afresh).
    const QString log = Log();
    // The search for "OK: 6 " starts at the "b2" line, so a count line standing before the
    // targets' lines does not satisfy it.
    EXPECT_GT(log.indexOf(QStringLiteral("OK: %1 ").arg(rows), log.indexOf("\nb2 ")), 0)
        << log.toStdString();
    // The first two pages alone, since the third is gone. Their counters cover both rounds: 4 for
    // the blocks of two and 6 for the blocks of three.
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const QString last = QString::fromLatin1(records[i].back().mid(10, 8));
        const QString counter = QString::number(2 * records[i].size());
        EXPECT_EQ(pages[i]->m_strCounter, counter);
        EXPECT_EQ(Shown(pages[i], "1147", counter), counter);
        EXPECT_TRUE(pages[i]->m_strLastReg.startsWith(last))
            << pages[i]->m_strLastReg.toStdString();
    }
}

TEST_F(PageTest, ABoxOfOnePagesStoreComesAfterItAndHoldsBackNeitherTheOtherPagesNorItsOwn)
{
    TerminalSimulator other;
    ControlTest::MapPort(4, other);
    CPP_TermRT74* first = SerialPage(3);
    CPP_TermRT74* second = SerialPage(4, "Hall");
    ASSERT_TRUE(first->Init(0));
    ASSERT_TRUE(second->Init(1));
    ASSERT_TRUE(Deliver(ControlTest::Records(2, 10), 2));
    TerminalSimulator::Block block;
    block.records = ControlTest::Records(1, 20);
    other.SendBlock(block);
    ASSERT_TRUE(TestEnvironment::WaitFor([&] { return m_doc.List().rowCount() == 3; }));

    // The first page's block meets a box for each registration; while the first box is shown,
    // both pages announce their blocks again.
    m_doc.SetWriterForTest(0, std::make_unique<BoxWriter>());
    bool otherStoredMeanwhile = false;
    int boxes = 0, open = 0, mostOpen = 0;
    int listedAtFirstBox = 0;
    bool passRunningAtFirstBox = true;
    MessageBox::SetHandler([&](const MessageBox::Request&) {
        // Raised on entry and lowered on leaving, so a box opened over another one would push
        // mostOpen to 2.
        mostOpen = std::max(mostOpen, ++open);
        // Both blocks are announced again from the first box alone; doing it in the later ones
        // would go on without end.
        if (++boxes == 1) {
            listedAtFirstBox = m_doc.List().rowCount();
            passRunningAtFirstBox = m_doc.IntakeRunning();
            first->OnRxRegs(2);
            second->OnRxRegs(1);
            // Runs events inside the handler, as a box on screen would. The second page's counter
            // going from 1 to 2 shows that its block was taken in meanwhile.
            otherStoredMeanwhile =
                TestEnvironment::WaitFor([&] { return second->m_strCounter == "2"; }, 5000);
        }
        --open;
        return int(MessageBox::IdOk);
    });
    first->OnRxRegs(2);
    // Three rows from the start, two from the first pass and three announced in the box make 8.
    // The boxes number one for each row since the writer was changed: 2 + 2 + 1 = 5.
    ASSERT_TRUE(TestEnvironment::WaitFor([&] { return m_doc.List().rowCount() == 8; }));
    ASSERT_TRUE(TestEnvironment::WaitFor([&] { return boxes == 5; }));
    MessageBox::SetHandler({});
    // The box came once the block was stored and listed, and the drain was over.
    EXPECT_EQ(listedAtFirstBox, 5);
    EXPECT_FALSE(passRunningAtFirstBox);
    // The drain posted in it ran on its own; its boxes came after the first pass's, not over
    // them.
    EXPECT_TRUE(otherStoredMeanwhile);
    EXPECT_EQ(mostOpen, 1);
    QStringList listed;
    for (int row = 3; row < 8; ++row)
        listed << m_doc.List().index(row, 0).data().toString();
    // Each page's blocks in the order they came.
    const QString a = QString::fromLatin1(ControlTest::Records(1, 10).front().mid(10, 8));
    const QString b = QString::fromLatin1(ControlTest::Records(1, 11).front().mid(10, 8));
    const QString c = QString::fromLatin1(block.records.front().mid(10, 8));
    // The first pass gives a and b; the drain started in the box gives a and b again, then c, in
    // the order of the two announcements.
    EXPECT_EQ(listed, QStringList({a, b, a, b, c}));
    EXPECT_EQ(first->m_strCounter, "6");
    EXPECT_TRUE(m_doc.Journal()->Pending().empty());
}

TEST_F(PageTest, PageGoesWhileItsWorkersRun)
{
    CPP_TermRT74* page = SerialPage();
    ASSERT_TRUE(page->Init(0));
    // With no answer to their commands the workers are kept busy, so the page is sure to go while
    // they run.
    m_terminal.SetAnswerHandshake(false);
    page->OnTimer(CPP_TermRT74::kSyncTimer);
    page->OnTimer(CPP_TermRT74::kDataTimer);
    EXPECT_TRUE(page->WorkersRunning());
    QElapsedTimer elapsed;
    elapsed.start();
    m_pages.clear();
    // Stopped at their next pause, joined before the control went; posted updates are dropped.
    EXPECT_LT(elapsed.elapsed(), 15000);
    EXPECT_TRUE(m_doc.Pages().empty());
    // Runs whatever the workers had still queued; an update aimed at the deleted page would show
    // itself here.
    TestEnvironment::WaitFor([] { return false; }, 200);
}

// Collection and clock setting on one interval: the terminal's blocks and the clock worker's
// commands take the line in turn.
TEST_F(PageTest, CollectionAndClockSettingAtOnceKeepOffEachOther)
{
    CPP_TermRT74* page = SerialPage();
    ASSERT_TRUE(page->Init(0));
    const QList<QByteArray> records = ControlTest::Records(60);
    // Sixty records in blocks of twenty make three blocks, hence exactly three attempts below. A
    // fourth would mean that a command of the clock worker had disturbed one.
    m_terminal.SetBlockRecords(20);
    m_terminal.EditState([&](TerminalState& state) { state.registrations = records; });
    page->OnTimer(CPP_TermRT74::kDataTimer);
    page->OnTimer(CPP_TermRT74::kSyncTimer);
    // Both conditions are needed: the rows alone could be complete while the clock worker has not
    // yet written its log line.
    ASSERT_TRUE(TestEnvironment::WaitFor(
        [&] { return m_doc.List().rowCount() >= 60 && !page->WorkersRunning(); }, 60000))
        << Log().toStdString();
    EXPECT_EQ(m_doc.List().rowCount(), 60);
    // Every block went through on its first attempt.
    const QList<TerminalSimulator::Attempt> attempts = m_terminal.Attempts();
    ASSERT_EQ(attempts.size(), 3);
    for (const TerminalSimulator::Attempt& attempt : attempts)
        EXPECT_EQ(attempt.outcome, TerminalSimulator::Outcome::Ack);
    const QString log = Log();
    EXPECT_TRUE(log.contains("ts auto COM3 (")) << log.toStdString();
    EXPECT_FALSE(log.contains("(not read)")) << log.toStdString();
    EXPECT_FALSE(log.contains("(not written)")) << log.toStdString();
}

TEST_F(PageTest, MonthlyFileFollowsTheMonthWhileTheProgramRuns)
{
    // Ten seconds before the month ends, so the page opens the April file and writes its marker
    // there.
    Clock::Set(QDateTime(QDate(2013, 4, 30), QTime(23, 59, 50)));
    CPP_TermRT74* page = SerialPage();
    ASSERT_TRUE(page->Init(0));
    const QString april = RegFile("OCX_reg-2013-04.txt");
    const QString may = RegFile("OCX_reg-2013-05.txt");
    EXPECT_EQ(page->RegistrationsFile(), april);

    Clock::Set(QDateTime(QDate(2013, 5, 1), QTime(0, 0, 30)));
    const QList<QByteArray> records = ControlTest::Records(1);
    ASSERT_TRUE(Deliver(records, 1, 30000));
    EXPECT_EQ(page->RegistrationsFile(), may);
    EXPECT_TRUE(ControlTest::FileHolds(april, "* 30.04.2013. 23:59:50\r\n"));
    // The name of the file and the time in its line both follow the program clock at intake,
    // 00:00:30 on 1 May, and not the dates in the records.
    EXPECT_TRUE(ControlTest::FileHolds(may, ControlTest::FileLines(records, "20130501000030")));
    // The log keeps a path of its own to the registrations file, which has to move to the new
    // month together with the page's.
    EXPECT_EQ(m_doc.Log()->m_log.OcxFilePath(), may);
    EXPECT_TRUE(Log().contains("ox \"" + may + "\"\r\n")) << Log().toStdString();
}

TEST_F(PageTest, SendPCTimeAsksWithTheControllerClockAndLogsIt)
{
    CPP_TermRT74* page = SerialPage();
    ASSERT_TRUE(page->Init(0));
    // Year 45, month 4, day 13, in the order that language code 0 uses.
    TerminalTest::AnswerStatus(m_terminal, StatusReply("2.31", "45.04.13414:03", 0, 0, 0, 0));
    MessageBoxRecorder boxes;
    QStringList lines;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto* confirm = qobject_cast<CD_SendDateTime*>(QApplication::activeModalWidget())) {
            // The four lines are read before accept() closes the dialog: two loaded captions, with
            // the terminal's clock after the first and the computer's after the second.
            for (int i = 0; i < 4; ++i)
                lines << confirm->m_staticText.Line(i);
            confirm->accept();
        }
    });
    answer.start(50);
    page->SendPCTime();
    ASSERT_TRUE(TerminalTest::CommandsAnswer(m_terminal));
    // The year 45 is shown as it is, and taken as 2037 for the log.
    EXPECT_EQ(lines, (QStringList{LoadString(138), "13. April 2045. 14:03", LoadString(139),
                                  " 23. April 2013.  08:00 "}));
    EXPECT_TRUE(Log().contains("ts (13.04.2037. 14:03:00) -> (23.04.2013. 08:00:05)\r\n"))
        << Log().toStdString();
}

} // namespace
