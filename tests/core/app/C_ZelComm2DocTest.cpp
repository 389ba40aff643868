/*
 * Drives C_ZelComm2Doc through start-up, restart and closing against real settings, log and buffer
 * files, with a FakeAppUi in place of windows. Settings are written first, OnNewDocument reads
 * them and builds terminals, writers and workers, and Cleanup or OnCloseDocument takes these down
 * and writes the document's flags back. Opening a reporting database can go on after OnNewDocument
 * has returned, so a test that needs its outcome waits on Opener(). The log is read from its file
 * after Cleanup, when Log() is null.
 */
#include "core/app/C_ZelComm2Doc.h"

#include "core/log/CF_LogMain.h"
#include "core/targets/CDB_Buffer.h"
#include "core/targets/CDB_Desktop.h"
#include "core/targets/CDB_SQLServer.h"
#include "core/targets/CDB_SQLServer2.h"
#include "core/targets/CDB_User.h"
#include "core/targets/C_ZelComm2Thread.h"
#include "core/targets/TargetOpener.h"
#include "core/terminals/C_Terminal.h"
#include "platform/DbConnection.h"
#include "platform/MessageBox.h"
#include "platform/Profile.h"
#include "tests/core/FakeAppUi.h"
#include "tests/core/LogTestSupport.h"
#include "tests/core/ReportingDatabase.h"
#include "tests/support/TestEnvironment.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTcpServer>

#include <gtest/gtest.h>

namespace {

// Every test starts with one serial terminal named Hall, because a count of 0 would bring up the
// options sheet.
class DocumentTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Profile::SetPath(TestEnvironment::NewFolder("doc") + "/Tallyx.conf");
        Profile::WriteInt("Terminals", "Num", 1);
        // The fields are separated by '#' and the name comes last; the leading 1 makes it a serial
        // terminal.
        Profile::WriteString("Terminals", "0", "1#1#9600#0#0#0#0#0#Hall");
    }
    void TearDown() override { Profile::SetPath(QString()); }

    FakeAppUi ui;
};

TEST_F(DocumentTest, StartUpShowsItsStepsInOrder)
{
    C_ZelComm2Doc doc(ui);
    ASSERT_TRUE(doc.OnNewDocument());
    // The whole list is compared, so a step added, dropped or moved in the start-up must be
    // changed here too.
    EXPECT_EQ(ui.splash, QStringList({"Tallyx is starting ...", "Opening LOG file ...",
                                      "Starting TCP/IP thread ...", "Opening databases ..."}));
    EXPECT_EQ(ui.calls, QStringList({"CreateStartSplash", "CreateIdleAlertWnd hidden"}));
    EXPECT_FALSE(doc.Closing());
    EXPECT_TRUE(doc.Online());
    // No port is stored by the fixture, so this is the default; the global must agree with the
    // document.
    EXPECT_EQ(doc.TcpPort(), 15027);
    EXPECT_EQ(g_nTcpPort, 15027);
    EXPECT_EQ(doc.ListMaxRegs(), 100);
    doc.Cleanup();
    EXPECT_TRUE(doc.Closing());
    // The log object is gone now, so the lines below are read from its file.
    EXPECT_EQ(doc.Log(), nullptr);
    // The log got its opening line, a line per terminal and, from the clean-up, its closing line.
    const QStringList lines =
        QString::fromLatin1(
            LogTestSupport::Text(LogTestSupport::ReadFile(CF_LogMain::DefaultPath())))
            .split('\n', Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 3);
    EXPECT_TRUE(lines.first().startsWith("st")) << lines.first().toStdString();
    EXPECT_TRUE(lines[1].startsWith("t1")) << lines[1].toStdString();
    EXPECT_TRUE(lines[1].contains("Serial - ")) << lines[1].toStdString();
    // Exactly one closing line: Cleanup must not write it twice.
    EXPECT_TRUE(lines.filter(QRegularExpression("^en ")).size() == 1)
        << lines.join(" / ").toStdString();
}

TEST_F(DocumentTest, TerminalsComeFromTheSettingsAndOnesNotServedStayStored)
{
    // Five entries, under the keys "0" to "4"; the fixture wrote "0".
    Profile::WriteInt("Terminals", "Num", 5);
    // An unknown kind is passed over without a box: the two boxes expected below belong to keys 3
    // and 4.
    Profile::WriteString("Terminals", "1", "7#odd kind");
    // A '#' typed into the name: the name ends there.
    Profile::WriteString("Terminals", "2", "4#10.0.0.9#Gate#2");
    Profile::WriteString("Terminals", "3", "1#250#9600#0#0#0#0#0#Bad port");
    Profile::WriteString("Terminals", "4", "1#3#19200#1#0#0#1#0#Fast");
    QStringList boxes;
    // Answers each box with its default, so that the start-up does not wait for a user, and keeps
    // the text.
    MessageBox::SetHandler([&](const MessageBox::Request& r) {
        boxes << r.text;
        return r.DefaultResult();
    });
    C_ZelComm2Doc doc(ui);
    ASSERT_TRUE(doc.OnNewDocument());
    // The handler refers to the local list, so it is taken off once the start-up is done.
    MessageBox::SetHandler({});
    // Of five entries Hall and Gate remain. "Gate#2" was cut at the '#', since this separates the
    // fields.
    ASSERT_EQ(doc.Terminals().size(), 2u);
    EXPECT_EQ(doc.Terminals()[0]->m_strName, "Hall");
    EXPECT_EQ(doc.Terminals()[1]->m_strName, "Gate");
    EXPECT_EQ(doc.PageTerminals().size(), 2u);
    ASSERT_EQ(boxes.size(), 2) << qPrintable(boxes.join('|'));
    // Boxes count controllers from 1, so the entry under key "3" is Controller 4.
    EXPECT_TRUE(boxes[0].startsWith("Controller 4 (Serial) is not served"));
    EXPECT_TRUE(boxes[1].startsWith("Controller 5 (Serial) is not served"));
    doc.Cleanup();
    EXPECT_TRUE(doc.Terminals().empty());
    EXPECT_TRUE(doc.PageTerminals().empty());
    // Entries that got no terminal must come through Cleanup unchanged, or the user's
    // configuration would be lost by a mere start and exit.
    EXPECT_EQ(Profile::GetString("Terminals", "3"), "1#250#9600#0#0#0#0#0#Bad port");
    EXPECT_EQ(Profile::GetString("Terminals", "4"), "1#3#19200#1#0#0#1#0#Fast");
}

TEST_F(DocumentTest, SettingsAreReadWithTheirDefaults)
{
    // Each row sets one key and expects the other two at their defaults. A port that is no number,
    // 0 or above 65535 gives 15027, a negative list length gives 100, and a word for the online
    // flag counts as online.
    struct Case
    {
        const char* key;
        const char* value;
        int port;
        int maxRegs;
        bool online;
    } cases[] = {
        {"TCP Port", "16000", 16000, 100, true}, {"TCP Port", "abc", 15027, 100, true},
        {"TCP Port", "99999", 15027, 100, true}, {"TCP Port", "0", 15027, 100, true},
        {"ListMaxRegs", "7", 15027, 7, true},    {"ListMaxRegs", "-3", 15027, 100, true},
        {"RT74Online", "0", 15027, 100, false},  {"RT74Online", "x", 15027, 100, true},
    };
    for (const Case& c : cases) {
        // Cleared for each row because the settings file is shared by the loop, and Cleanup of the
        // row before has itself written RT74Online.
        Profile::Remove("Settings", "TCP Port");
        Profile::Remove("Settings", "ListMaxRegs");
        Profile::Remove("Settings", "RT74Online");
        Profile::WriteString("Settings", c.key, c.value);
        C_ZelComm2Doc doc(ui);
        ASSERT_TRUE(doc.OnNewDocument());
        EXPECT_EQ(doc.TcpPort(), c.port) << c.key << '=' << c.value;
        EXPECT_EQ(doc.ListMaxRegs(), c.maxRegs) << c.key << '=' << c.value;
        EXPECT_EQ(doc.Online(), c.online) << c.key << '=' << c.value;
        doc.Cleanup();
    }
}

TEST_F(DocumentTest, OptionsSheetIsShownUntilATerminalIsConfigured)
{
    Profile::WriteInt("Terminals", "Num", 0);
    int shown = 0;
    // Plays the user at the options sheet. The third time it sets the count to 1, which makes the
    // fixture's entry "0" count as a terminal.
    ui.sheet = [&](C_ZelComm2Doc&) {
        // Confirmed twice without a terminal, then with one.
        if (++shown == 3)
            Profile::WriteInt("Terminals", "Num", 1);
        return AppUi::SheetResult::Confirmed;
    };
    C_ZelComm2Doc doc(ui);
    ASSERT_TRUE(doc.OnNewDocument());
    // Confirming is not enough to go on: the sheet returns until the settings hold a terminal.
    EXPECT_EQ(shown, 3);
    EXPECT_FALSE(ui.calls.contains("PostQuit"));
    doc.Cleanup();
}

// No ui.sheet is set here, and the sheet is expected to run once and not come back. OnNewDocument
// still returns true, as quitting is only posted.
TEST_F(DocumentTest, CancelledOptionsSheetQuitsAfterTheSequence)
{
    Profile::WriteInt("Terminals", "Num", 0);
    C_ZelComm2Doc doc(ui);
    ASSERT_TRUE(doc.OnNewDocument());
    EXPECT_EQ(ui.calls.count("RunOptionsSheet"), 1);
    EXPECT_TRUE(ui.calls.contains("PostQuit"));
    EXPECT_EQ(ui.splash.last(), "Opening databases ...") << "the sequence runs to its end";
    doc.Cleanup();
}

TEST_F(DocumentTest, OnlyAUseFlagOfOneOpensATarget)
{
    MessageBoxRecorder boxes; // none of the targets exists
    Profile::WriteInt("Databases", "Access MDB Use", 1);
    // A flag of 2 is kept as a number in Uses() but does not count as use, so its DSN stays empty
    // below.
    Profile::WriteInt("Databases", "SQL Server Use", 2);
    Profile::WriteInt("Databases", "SQL Server2 Use", 1);
    Profile::WriteString("Databases", "SQL Server2", "DSN=Reports;UID=sa");
    Profile::WriteInt("Databases", "USER Database Use", 1);
    Profile::WriteString("Databases", "USER Database", "Provider=SQLite;Data Source=/tmp/u.db");
    C_ZelComm2Doc doc(ui);
    ASSERT_TRUE(doc.OnNewDocument());
    // This array has the desktop target first, then the three SQL Server targets, then the user
    // database.
    EXPECT_EQ(doc.Uses(), (std::array<int, 5>{1, 2, 1, 0, 1}));
    // DSNs() is ordered differently from Uses(): the desktop target is at index 3 here and at 0
    // there, while SQL Server is at 0 here and at 1 there. Do not carry an index from one to the
    // other.
    EXPECT_EQ(doc.DSNs()[3], "ZelRep") << "the ODBC flag defaults to 1";
    EXPECT_EQ(doc.DSNs()[0], "") << "SQL Server Use = 2 is not used";
    EXPECT_EQ(doc.DSNs()[1], "DSN=Reports;UID=sa");
    EXPECT_EQ(doc.DSNs()[4], "Provider=SQLite;Data Source=/tmp/u.db");
    EXPECT_TRUE(ui.splash.contains("Starting database: ZelRep"));
    doc.Cleanup();
}

TEST_F(DocumentTest, PhotographSettings)
{
    // A tx of -1 means that none is stored, so that row has to stay first: the loop never removes
    // the key. The right edge stays at 640: tx 100 gives a width of 540, the default 390 gives
    // 250, and 700, beyond the edge, falls back to the default.
    struct Case
    {
        int use, show, tx;
        bool shown;
        QRect rect;
    } cases[] = {
        {1, 1, -1, true, QRect(390, 0, 250, 300)},
        {1, 0, 700, false, QRect(390, 0, 250, 300)},
        {1, 1, 100, true, QRect(100, 0, 540, 300)},
        {0, 1, 100, false, QRect()},
    };
    for (const Case& c : cases) {
        Profile::WriteInt("Photograph", "Photo Use", c.use);
        Profile::WriteInt("Photograph", "Show", c.show);
        if (c.tx >= 0)
            Profile::WriteInt("Photograph", "tx", c.tx);
        C_ZelComm2Doc doc(ui);
        // Called directly, without a start-up, as only the reading of these settings is under
        // test.
        doc.LoadPictureSettings();
        EXPECT_EQ(doc.PictureShow(), c.shown) << c.tx;
        // With the photograph not in use the rectangle is left unchecked.
        if (c.use) {
            EXPECT_EQ(doc.PictureRect(), c.rect) << c.tx;
        }
    }
}

TEST_F(DocumentTest, CleanupWritesTheDocumentsFlags)
{
    C_ZelComm2Doc doc(ui);
    ASSERT_TRUE(doc.OnNewDocument());
    // The three flags are set to the opposite of the fallback values used in the checks below, so
    // a key that was not written fails the test.
    doc.SetOnlineForTest(false);
    doc.SetShowIdleAlert(true);
    doc.SetPictureDocked(true);
    doc.Cleanup();
    EXPECT_EQ(Profile::GetInt("Settings", "RT74Online", 1), 0);
    EXPECT_EQ(Profile::GetInt("Settings", "ShowIdleAlert", 0), 1);
    EXPECT_EQ(Profile::GetInt("Photograph", "Docked", 0), 1);
    EXPECT_TRUE(ui.calls.contains("DestroyIdleAlertWnd"));
}

TEST_F(DocumentTest, ExitWritesTheFloatingPhotographsRectangle)
{
    // The round with the photograph in use comes first; tx is removed each time, or its value
    // would still be there in the second round.
    for (const int use : {1, 0}) {
        Profile::WriteInt("Photograph", "Photo Use", use);
        Profile::Remove("Photograph", "tx");
        C_ZelComm2Doc doc(ui);
        ASSERT_TRUE(doc.OnNewDocument());
        // Marks the window as created without there being one, so that closing has a rectangle to
        // write.
        doc.SetPictureCreated(true);
        doc.SetPictureRect(QRect(120, 40, 300, 200));
        doc.OnCloseDocument();
        if (use) {
            EXPECT_EQ(Profile::GetInt("Photograph", "tx", -1), 120);
            EXPECT_EQ(Profile::GetInt("Photograph", "ty", -1), 40);
            // The stored corner is position plus size: 120 + 300 = 420 and 40 + 200 = 240.
            // QRect::right() and bottom() would give 419 and 239.
            EXPECT_EQ(Profile::GetInt("Photograph", "bx", -1), 420);
            EXPECT_EQ(Profile::GetInt("Photograph", "by", -1), 240);
        } else {
            EXPECT_FALSE(Profile::Contains("Photograph", "tx")) << "no photograph window";
        }
    }
}

TEST_F(DocumentTest, RestartRunsCleanupAndRecreatesTheView)
{
    C_ZelComm2Doc doc(ui);
    ASSERT_TRUE(doc.OnNewDocument());
    // Restart cleans up and posts the request for a new view, but does not start again itself;
    // until then the document stays closed to registrations.
    doc.Restart();
    EXPECT_TRUE(doc.RestartPending());
    EXPECT_TRUE(doc.Closing());
    EXPECT_TRUE(doc.IntakeClosed());
    EXPECT_EQ(ui.calls.last(), "PostRecreateView");
    // Takes the part of the recreated view: a second start-up on the same document must clear the
    // closing state and open the intake.
    ASSERT_TRUE(doc.OnNewDocument());
    EXPECT_FALSE(doc.Closing());
    EXPECT_FALSE(doc.IntakeClosed()) << "the new start-up takes registrations again";
    C_Registration reg;
    reg.SetFromText("A1B2C3D4", "23.04.13", "08:05", "2", "1", 3);
    EXPECT_TRUE(doc.AddRegistration(reg, 0, true, true));
    doc.OnCloseDocument();
    EXPECT_TRUE(ui.calls.contains("ShowCloseNotice"));
}

// A reporting server that takes the connection and never answers holds neither the start-up nor
// the registrations: they go to the buffer meanwhile.
TEST_F(DocumentTest, SilentReportingServerDoesNotHoldTheStartUp)
{
    // Only listens. The operating system completes the connection on its own, so a client gets
    // through and then waits for an answer that never comes.
    auto silent = std::make_unique<QTcpServer>();
    // Port 0 lets the system choose a free one, which goes into the connection text below.
    ASSERT_TRUE(silent->listen(QHostAddress::LocalHost, 0));
    const QString text = QStringLiteral("Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=%1;"
                                        "Database=x;Uid=x;")
                             .arg(silent->serverPort());
    for (const char* target : {"SQL Server", "SQL Server2"}) {
        Profile::WriteInt("Databases", QString(target) + " Use", 1);
        Profile::WriteInt("Databases", QString(target) + " ODBC", 0);
        Profile::WriteString("Databases", target, text);
    }
    // Takes the boxes of the failing openings, so that none waits for a user.
    MessageBoxRecorder boxes;
    C_ZelComm2Doc doc(ui);
    QElapsedTimer timer;
    timer.start();
    ASSERT_TRUE(doc.OnNewDocument());
    // The bound tells apart a start-up that leaves the opening to the background from one that
    // waits for it.
    EXPECT_LT(timer.elapsed(), 5000);
    C_Registration reg;
    reg.SetFromText("A1B2C3D4", "23.04.13", "08:05", "2", "1", 3);
    // Accepted while both targets are still being opened: the intake does not depend on a
    // reporting server.
    EXPECT_TRUE(doc.AddRegistration(reg, 0, true, true));
    EXPECT_LT(timer.elapsed(), 5000);
    // The server goes: the openings end at once, each with its box.
    silent.reset();
    // Waiting makes sense only now that the server is gone; before that, the openings had no
    // answer to end on.
    doc.Opener()->Wait();
    EXPECT_LT(timer.elapsed(), 10000);
    doc.Cleanup();
}

TEST_F(DocumentTest, OpenDatabasesBuildsAWriterWithBufferAndWorkerForEachUsedTarget)
{
    MessageBoxRecorder boxes;
    // Every target on an SQLite file; the desktop's text carries a password.
    std::array<std::unique_ptr<ReportingDatabase>, 5> files;
    // Each target gets a database file of its own, so a writer joined to the wrong target shows in
    // its connection text.
    for (auto& file : files) {
        file = std::make_unique<ReportingDatabase>(ReportingDatabase::Kind::Sqlite);
        ASSERT_TRUE(file->Create());
    }
    // The password is there to be looked for later: the writer needs it, but splash and log must
    // not show it.
    const QString desktop = files[0]->ConnectionText() + ";Pwd=secret";
    Profile::WriteInt("Databases", "Access MDB Use", 1);
    Profile::WriteInt("Databases", "Access MDB ODBC", 0);
    Profile::WriteString("Databases", "Access MDB", desktop);
    Profile::WriteInt("Databases", "SQL Server Use", 1);
    Profile::WriteInt("Databases", "SQL Server ODBC", 0);
    Profile::WriteString("Databases", "SQL Server", files[1]->ConnectionText());
    Profile::WriteInt("Databases", "SQL Server2 Use", 1);
    Profile::WriteString("Databases", "SQL Server2", files[2]->ConnectionText());
    Profile::WriteInt("Databases", "SQL Server3 Use", 1);
    Profile::WriteString("Databases", "SQL Server3", files[3]->ConnectionText());
    Profile::WriteInt("Databases", "USER Database Use", 1);
    Profile::WriteString("Databases", "USER Database", files[4]->ConnectionText());
    Profile::WriteString("Databases", "USER Database Parse",
                         "INSERT INTO userregs (card) VALUES ('%ri')");
    // Neither 0 nor the fallback -1, so the 0 expected below can come only from the check writing
    // it.
    Profile::WriteInt("Databases", "SQL Server New SP", 7);

    // A buffered registration with no valid date: the worker drops it and says so in the log.
    {
        // Written before the document exists, so the worker finds it on starting; the block ends
        // this buffer object before the document opens its own.
        CDB_Buffer buffer;
        buffer.m_strTable = "[Regs_MDB]";
        ASSERT_TRUE(buffer.Open(CDB_Buffer::ConnectionText()));
        C_Registration bad;
        // 31 February is no valid date, which is what makes the worker drop the registration.
        bad.SetFromText("BAD1", "31.02.13", "08:00", "1", "5", 2);
        ASSERT_TRUE(buffer.WriteReg(bad, false));
    }

    C_ZelComm2Doc doc(ui);
    ASSERT_TRUE(doc.OnNewDocument());
    EXPECT_TRUE(boxes.Texts().isEmpty()) << boxes.Texts().join("\n").toStdString();
    // The cast gives null for a missing writer as well as for one of another class.
    EXPECT_NE(dynamic_cast<CDB_Desktop*>(doc.Writer(0)), nullptr);
    EXPECT_NE(dynamic_cast<CDB_SQLServer*>(doc.Writer(1)), nullptr);
    auto* second = dynamic_cast<CDB_SQLServer2*>(doc.Writer(2));
    auto* third = dynamic_cast<CDB_SQLServer2*>(doc.Writer(3));
    auto* user = dynamic_cast<CDB_User*>(doc.Writer(4));
    // Checked with ASSERT because the lines below dereference all three.
    ASSERT_TRUE(second && third && user);
    // Second and third target share one class, and the variant tells them apart.
    EXPECT_EQ(second->m_nVariant, 0);
    EXPECT_EQ(third->m_nVariant, 1);
    EXPECT_EQ(user->m_strTemplate, "INSERT INTO userregs (card) VALUES ('%ri')");
    const QStringList tables{"[Regs_MDB]", "[Regs_SQL]", "[Regs_SQL_2]", "[Regs_SQL_3]",
                             "[Regs_USER]"};
    const QStringList names{"Access MDB", "SQL Server", "", "SQL Server3", "USER Database"};
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(doc.Writer(i)) << i;
        // The writer keeps the full text, password included, as it has to connect with it.
        EXPECT_EQ(doc.Writer(i)->m_strConnection, i == 0 ? desktop : files[i]->ConnectionText());
        EXPECT_EQ(doc.Writer(i)->m_pBuffer->m_strTable, tables[i]);
        // All five buffers use the same buffer database; only the table name keeps the targets'
        // registrations apart.
        EXPECT_EQ(doc.Writer(i)->m_pBuffer->m_strConnection, CDB_Buffer::ConnectionText());
        // Worker(i) must be the very thread the writer owns, not a second one for the same target.
        ASSERT_EQ(doc.Worker(i), doc.Writer(i)->m_pThread.get()) << i;
        EXPECT_EQ(doc.Worker(i)->Name(), names[i]);
    }
    // Checked on each reporting target: the files hold no procedures.
    doc.Opener()->Wait();
    EXPECT_EQ(Profile::GetInt("Databases", "SQL Server New SP", -1), 0);
    // The text shown ends after "Pwd=", with the password itself cut off.
    EXPECT_TRUE(ui.splash.contains("Starting database: " + files[0]->ConnectionText() + ";Pwd="));

    // The buffer is worked off in another thread, so the log may be looked at only after this
    // state is reached.
    ASSERT_TRUE(TestEnvironment::WaitFor(
        [&] { return doc.Worker(0)->AccessState(C_ZelComm2Thread::ReadOnly) == 0; }));
    doc.Cleanup();
    const QString log = QString::fromUtf8(
        LogTestSupport::Text(LogTestSupport::ReadFile(CF_LogMain::DefaultPath())));
    EXPECT_FALSE(log.contains("secret"));
    // The log numbers the targets from 1, so b1 is writer 0, the desktop, whose line again ends at
    // "Pwd=".
    for (int k = 1; k <= 5; ++k) {
        const QString line = QStringLiteral("b%1 %2").arg(k).arg(
            k == 1 ? files[0]->ConnectionText() + ";Pwd=" : files[k - 1]->ConnectionText());
        EXPECT_TRUE(log.contains(line)) << line.toStdString();
    }
    // A note of the worker, not a terminal's status line ("ss").
    EXPECT_TRUE(
        log.contains(QRegularExpression("\r\npk \\d\\d:\\d\\d:\\d\\d Buffer \\[Regs_MDB\\]: "
                                        "registration BAD1 31\\.02\\.2013\\. [^\r\n]* "
                                        "dropped")))
        << log.toStdString();
}

} // namespace
