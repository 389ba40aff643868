// The road of a registration with real parts: the terminal simulator on a pseudo-terminal that
// the settings name as COM3, the program's start-up with its main frame, the page and its
// control, the document's intake, an SQLite desktop target, the buffer, the log and the list.
#include "core/app/C_ZelComm2App.h"
#include "core/app/C_ZelComm2Doc.h"
#include "core/log/CF_LogMain.h"
#include "core/targets/CDB_Buffer.h"
#include "core/targets/CDB_Virtual.h"
#include "platform/Clock.h"
#include "platform/DataHome.h"
#include "platform/DbConnection.h"
#include "platform/MessageBox.h"
#include "platform/Profile.h"
#include "tests/control/ControlTestSupport.h"
#include "tests/core/LogTestSupport.h"
#include "tests/core/RecordingWriter.h"
#include "tests/core/ReportingDatabase.h"
#include "tests/support/TestEnvironment.h"
#include "tests/ui/TerminalTestSupport.h"
#include "tools/rt74sim/TerminalSimulator.h"
#include "ui/frame/C_MainFrame.h"
#include "ui/pages/CPP_TermRT74.h"
#include "ui/pages/CPS_Term.h"
#include "ui/view/C_ZelComm2View.h"

#include <QCoreApplication>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Counts on a connection of its own, opened anew at each call, so the result shows what is stored
// in the file and not what the journal holds in memory. A failed open or query gives -1, which
// keeps a failure apart from an empty buffer, 0; a wait for 0 therefore cannot end on an error.
int BufferedRows()
{
    DbConnection db;
    if (!db.Open(CDB_Buffer::ConnectionText()))
        return -1;
    QSqlQuery rows;
    if (!db.Select(QStringLiteral("SELECT COUNT(*) FROM [Regs_MDB]"), {}, rows) || !rows.next())
        return -1;
    return rows.value(0).toInt();
}

// Reads the whole file again at each call, so a caller sees what has been written up to then. It
// needs no running program and also serves after the exit.
QString LogText()
{
    return QString::fromLatin1(
        LogTestSupport::Text(LogTestSupport::ReadFile(CF_LogMain::DefaultPath())));
}

// Everything the program needs comes from its settings: one terminal on COM3, the desktop
// target.
void Configure(TerminalSimulator& terminal, const ReportingDatabase& desktop,
               const QString& regFolder)
{
    TerminalTest::ConfigureGate(terminal, desktop, regFolder);
    Profile::WriteInt("Settings", "DB check interval", 1);
    Profile::WriteInt("Settings", "DB Transfer wait", 1);
}

TEST(RegistrationRoad, FromTheTerminalToTheDesktopTargetTheLogAndTheList)
{
    TerminalSimulator terminal;
    ASSERT_TRUE(terminal.IsValid());
    ReportingDatabase desktop(ReportingDatabase::Kind::Sqlite);
    ASSERT_TRUE(desktop.Create());
    const QString regFolder = TestEnvironment::NewFolder("regs");
    Configure(terminal, desktop, regFolder);

    MessageBoxRecorder boxes;
    CPP_TermRT74::InstallPageBuilders();
    C_MainFrame frame;
    {
        C_ZelComm2App app(frame);
        ASSERT_TRUE(app.InitInstance({"Tallyx"}));
        C_ZelComm2Doc* doc = app.Document();
        ASSERT_NE(doc, nullptr);
        ASSERT_NE(frame.View(), nullptr);
        CPS_Term* sheet = frame.View()->m_pTermSheet;
        ASSERT_EQ(sheet->count(), 1);
        auto* page = qobject_cast<CPP_TermRT74*>(sheet->Page(0));
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(sheet->tabText(0), "COM3");
        ASSERT_EQ(doc->Pages().size(), 1u);

        // One block of two registrations reaches the target, the log and the list.
        const QList<QByteArray> first = ControlTest::Records(2);
        TerminalSimulator::Block block;
        block.records = first;
        terminal.SendBlock(block);
        ASSERT_TRUE(TestEnvironment::WaitFor([&] { return desktop.Regs().size() == 2; }, 20000))
            << desktop.Regs().join('\n').toStdString();
        EXPECT_TRUE(desktop.Regs().at(0).startsWith("A1B2C300|2013-04-23 00:00:00|"))
            << desktop.Regs().at(0).toStdString();
        EXPECT_EQ(doc->List().rowCount(), 2);
        EXPECT_EQ(doc->List().index(1, 0).data().toString(), "A1B2C301");
        EXPECT_EQ(page->m_strCounter, "2");
        EXPECT_TRUE(LogText().contains("OK: 2 ")) << LogText().toStdString();
        const QString path = regFolder + "/OCX_reg-2013-04.txt";
        const QByteArray lines = first.at(0) + "\r\n" + first.at(1) + " 20130423";
        // The lines follow the block's ACK.
        TestEnvironment::WaitFor([&] { return ControlTest::ReadAll(path).contains(lines); });
        const QByteArray file = ControlTest::ReadAll(path);
        EXPECT_TRUE(file.startsWith("* 23.04.2013. 08:00:")) << file.toStdString();
        EXPECT_TRUE(file.contains(lines)) << file.toStdString();

        // The target refuses: the registration waits in the buffer, and goes across later.
        ASSERT_TRUE(desktop.Exec("CREATE TRIGGER down BEFORE INSERT ON tblReg "
                                 "BEGIN SELECT RAISE(ABORT, 'target down'); END"));
        const QList<QByteArray> second = ControlTest::Records(1, 2);
        block.records = second;
        terminal.SendBlock(block);
        ASSERT_TRUE(TestEnvironment::WaitFor([&] { return doc->List().rowCount() == 3; }, 20000));
        // Listed without waiting for the target: the feed's write may come after.
        EXPECT_TRUE(TestEnvironment::WaitFor([] { return BufferedRows() == 1; }, 10000))
            << BufferedRows();
        EXPECT_EQ(desktop.Regs().size(), 2);
        EXPECT_TRUE(LogText().contains("OK: 3 ")) << LogText().toStdString();

        ASSERT_TRUE(desktop.Exec("DROP TRIGGER down"));
        ASSERT_TRUE(TestEnvironment::WaitFor([&] { return desktop.Regs().size() == 3; }, 30000));
        EXPECT_TRUE(desktop.Regs().at(2).startsWith("A1B2C302|"))
            << desktop.Regs().at(2).toStdString();
        EXPECT_TRUE(TestEnvironment::WaitFor([] { return BufferedRows() == 0; }, 10000));

        frame.OnAppExit();
        app.ExitInstance();
    }
    Clock::Reset();
    EXPECT_TRUE(LogText().contains("\r\nen ")) << "the log was closed";
}

// The journal cannot write while another connection holds the buffer file: the terminal waits
// for its answer, the interface thread goes on, and the block is stored once the journal has it.
TEST(RegistrationRoad, WhileTheJournalWaitsForItsFileTheInterfaceThreadGoesOn)
{
    TerminalSimulator terminal;
    ASSERT_TRUE(terminal.IsValid());
    ReportingDatabase desktop(ReportingDatabase::Kind::Sqlite);
    ASSERT_TRUE(desktop.Create());
    Configure(terminal, desktop, TestEnvironment::NewFolder("regs"));

    MessageBoxRecorder boxes;
    CPP_TermRT74::InstallPageBuilders();
    C_MainFrame frame;
    {
        C_ZelComm2App app(frame);
        ASSERT_TRUE(app.InitInstance({"Tallyx"}));
        C_ZelComm2Doc* doc = app.Document();
        auto* page = qobject_cast<CPP_TermRT74*>(frame.View()->m_pTermSheet->Page(0));
        ASSERT_NE(page, nullptr);
        bool announced = false;
        QObject::connect(&page->Control(), &CRT74Comm2::RxRegs, [&] { announced = true; });
        int ticks = 0;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
        tick.start(20);

        DbConnection other;
        ASSERT_TRUE(other.Open(CDB_Buffer::ConnectionText()));
        ASSERT_TRUE(other.Exec(QStringLiteral("BEGIN IMMEDIATE")));
        TerminalSimulator::Block block;
        block.records = ControlTest::Records(2);
        terminal.SendBlock(block);
        ASSERT_TRUE(TestEnvironment::WaitFor([&] { return announced; }, 10000));
        const int before = ticks;
        QTest::qWait(600);
        EXPECT_GE(ticks - before, 15) << "the interface thread waited for the journal";
        EXPECT_TRUE(terminal.Attempts().isEmpty()) << "answered before the block was safe";
        EXPECT_EQ(doc->List().rowCount(), 0);
        ASSERT_TRUE(other.Exec(QStringLiteral("ROLLBACK")));

        ASSERT_TRUE(TestEnvironment::WaitFor([&] { return desktop.Regs().size() == 2; }, 20000));
        EXPECT_TRUE(TestEnvironment::WaitFor([&] { return terminal.Idle(); }, 10000));
        ASSERT_FALSE(terminal.Attempts().isEmpty());
        EXPECT_EQ(terminal.Attempts().last().outcome, TerminalSimulator::Outcome::Ack);
        EXPECT_TRUE(TestEnvironment::WaitFor([&] { return doc->List().rowCount() == 2; }));
        EXPECT_EQ(desktop.Regs().size(), 2) << desktop.Regs().join('\n').toStdString();
        frame.OnAppExit();
        app.ExitInstance();
    }
    Clock::Reset();
}

TEST(RegistrationRoad, ExitChosenWhileABoxOfTheIntakeIsShownWaitsUntilTheBlockIsHandedOn)
{
    TerminalSimulator terminal;
    ASSERT_TRUE(terminal.IsValid());
    ReportingDatabase desktop(ReportingDatabase::Kind::Sqlite);
    ASSERT_TRUE(desktop.Create());
    Configure(terminal, desktop, TestEnvironment::NewFolder("regs"));

    MessageBoxRecorder boxes;
    CPP_TermRT74::InstallPageBuilders();
    C_MainFrame frame;
    {
        C_ZelComm2App app(frame);
        ASSERT_TRUE(app.InitInstance({"Tallyx"}));
        C_ZelComm2Doc* doc = app.Document();
        ASSERT_NE(doc, nullptr);
        doc->SetWriterForTest(0, std::make_unique<BoxWriter>());
        // The start-up's own boxes come once it is through: they go first.
        QCoreApplication::processEvents();
        // Exit from the notification area's menu, chosen while the box is up.
        int shown = 0;
        MessageBox::SetHandler([&](const MessageBox::Request& request) {
            // Only the writer's boxes: the start-up may have its own (no language library).
            if (request.text != "box")
                return int(MessageBox::IdOk);
            if (++shown == 1)
                frame.OnAppExit();
            return int(MessageBox::IdOk);
        });
        TerminalSimulator::Block block;
        block.records = ControlTest::Records(2);
        terminal.SendBlock(block);
        // The block is handed on whole, then the program ends.
        EXPECT_TRUE(TestEnvironment::WaitFor([&] { return doc->Log() == nullptr; }, 20000));
        EXPECT_EQ(shown, 2);
        app.ExitInstance();
    }
    Clock::Reset();
}

} // namespace
