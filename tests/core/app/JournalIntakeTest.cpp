// The document's side of the journal: held registrations are released once every writer has
// them, and what a stopped run left is written again at the next start.
#include "core/app/C_ZelComm2Doc.h"
#include "core/log/CF_LogMain.h"
#include "core/targets/CDB_Buffer.h"
#include "core/targets/C_ZelComm2Thread.h"
#include "core/targets/RegJournal.h"
#include "platform/ConnectionText.h"
#include "platform/DbConnection.h"
#include "platform/Profile.h"
#include "tests/core/FakeAppUi.h"
#include "tests/core/LogTestSupport.h"
#include "tests/core/RecordingWriter.h"
#include "tests/core/ReportingDatabase.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Only the card and the date vary. Time 08:05, action 2 and terminal 1 are fixed, and the log line
// expected further down (2013-04-23 08:05 terminal 1) depends on them. Dates are day.month.year,
// so 31.04.13 names a day April does not have and serves as the invalid one.
C_Registration Reg(const QString& card, const QString& date = "23.04.13")
{
    C_Registration r;
    r.SetFromText(card, date, "08:05", "2", "1", 3);
    return r;
}

QString LogText()
{
    return QString::fromLatin1(
        LogTestSupport::Text(LogTestSupport::ReadFile(CF_LogMain::DefaultPath())));
}

class JournalIntakeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Profile::SetPath(TestEnvironment::NewFolder("journal-doc") + "/Tallyx.conf");
        Profile::WriteInt("Settings", "TCP Port", TestEnvironment::FreeTcpPort());
        Profile::WriteInt("Terminals", "Num", 1);
        Profile::WriteString("Terminals", "0", "1#1#9600#0#0#0#0#0#Hall");
        QFile::remove(BufferFile());
    }
    void TearDown() override { Profile::SetPath(QString()); }

    // Taken from the program's own connection text, so that a test removes or damages the very
    // file the document will open.
    static QString BufferFile() { return ConnectionText::SqliteFile(CDB_Buffer::ConnectionText()); }

    // A journal of its own on the program's buffer database, as another run would have it.
    static std::vector<RegJournal::Entry> Pending()
    {
        // The entries are returned by value and outlive this journal. The open is checked with
        // EXPECT because ASSERT returns without a value and would not compile in a function that
        // has a result.
        RegJournal journal;
        EXPECT_TRUE(journal.Open(CDB_Buffer::ConnectionText()));
        return journal.Pending();
    }

    FakeAppUi m_ui;
    MessageBoxRecorder m_boxes;
    // All writers of a test append to this one list, so it shows the order across writers and not
    // just within each. The document is a local of the test and is gone before the list is.
    QStringList m_calls;
};

} // namespace

TEST_F(JournalIntakeTest, HeldRegistrationIsReleasedOnceEveryWriterHasIt)
{
    C_ZelComm2Doc doc(m_ui);
    doc.OpenDatabases();
    ASSERT_TRUE(doc.Journal());
    doc.SetWriterForTest(0, std::make_unique<RecordingWriter>("mdb", m_calls));
    doc.SetWriterForTest(1, std::make_unique<RecordingWriter>("sql", m_calls, false));
    doc.SetWriterForTest(4, std::make_unique<RecordingWriter>("user", m_calls));

    const auto ids = doc.Journal()->Hold({Reg("00000001"), Reg("00000002", "31.04.13")}, true);
    ASSERT_TRUE(ids);
    const auto pushed = doc.Journal()->Hold({Reg("00000003")});
    ASSERT_TRUE(pushed);

    // A writer that cannot even buffer it: the others still get it, no panic, and it stays held.
    C_Registration first = Reg("00000001");
    EXPECT_TRUE(doc.AddRegistration(first, 0, true, true, (*ids)[0]));
    EXPECT_EQ(m_calls, QStringList({"mdb:00000001", "sql:00000001", "user:00000001"}));
    EXPECT_TRUE(m_boxes.Texts().isEmpty()) << m_boxes.Texts().join('|').toStdString();
    EXPECT_FALSE(m_ui.calls.contains("PostQuit"));
    EXPECT_FALSE(doc.IntakeClosed());
    EXPECT_EQ(doc.List().rowCount(), 1);

    // A bad date is stored nowhere: nothing to keep.
    m_calls.clear();
    C_Registration bad = Reg("00000002", "31.04.13");
    EXPECT_TRUE(doc.AddRegistration(bad, 0, true, true, (*ids)[1]));
    EXPECT_TRUE(m_calls.isEmpty());

    doc.SetWriterForTest(1, std::make_unique<RecordingWriter>("sql", m_calls));
    doc.StorePushedRegistration(Reg("00000003"), nullptr, pushed->front());
    EXPECT_EQ(m_calls, QStringList({"mdb:00000003", "sql:00000003", "user:00000003"}));

    const std::vector<RegJournal::Entry> left = doc.Journal()->Pending();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].id, (*ids)[0]);
    doc.Cleanup();
}

TEST_F(JournalIntakeTest, WhatAStoppedRunLeftReachesTheWritersThatLackedItOnlyWhereItMayBeThere)
{
    ReportingDatabase desktop(ReportingDatabase::Kind::Sqlite);
    ASSERT_TRUE(desktop.Create());
    desktop.UseAs("Access MDB");
    {
        CDB_Buffer buffer;
        ASSERT_TRUE(buffer.Open(CDB_Buffer::ConnectionText()));
        RegJournal journal;
        ASSERT_TRUE(journal.Open(CDB_Buffer::ConnectionText()));
        ASSERT_TRUE(journal.Hold({Reg("0000AAA1"), Reg("0000AAA2", "31.04.13")}, true));
        // The desktop's write of this one was under way when the run stopped.
        const auto underWay = journal.Hold({Reg("0000AAA3")});
        ASSERT_TRUE(underWay);
        journal.MarkUnderWay(*underWay, 0);
        // The desktop had this one; another writer of that run had not.
        const auto confirmed = journal.Hold({Reg("0000AAA4")});
        ASSERT_TRUE(confirmed);
        journal.MarkUnderWay(*confirmed, 0);
        journal.Confirm(*confirmed, 0, 0b11);
        ASSERT_EQ(journal.Pending().size(), 4u);
    }

    C_ZelComm2Doc doc(m_ui);
    ASSERT_TRUE(doc.OnNewDocument());
    // The bad date is dropped as the intake would; the others are written once.
    // What went to the buffer meanwhile the worker moves across when woken (the view's timer).
    ASSERT_TRUE(TestEnvironment::WaitFor(
        [&] {
            doc.Worker(0)->Wake();
            return desktop.Regs().size() >= 2;
        },
        20000));
    // Through the buffer or straight: the order may differ.
    QStringList regs = desktop.Regs();
    regs.sort();
    ASSERT_EQ(regs.size(), 2) << regs.join('\n').toStdString();
    EXPECT_TRUE(regs[0].startsWith("0000AAA1|"));
    EXPECT_TRUE(regs[1].startsWith("0000AAA3|"));
    doc.Cleanup();
    EXPECT_TRUE(Pending().empty());

    const QString log = LogText();
    // Announced: only the row whose write was under way; one summary line.
    EXPECT_EQ(log.count("possibly a double"), 1) << log.toStdString();
    EXPECT_TRUE(log.contains("Registration 0000AAA3 2013-04-23 08:05 terminal 1 written again "
                             "after a stop to Access MDB, where its write was under way: "
                             "possibly a double"))
        << log.toStdString();
    EXPECT_EQ(log.count("2 registrations the terminals were told are taken go to the targets "
                        "that lacked them; 1 of them possibly doubles"),
              1)
        << log.toStdString();
    EXPECT_FALSE(log.contains("0000AAA2"));
    EXPECT_FALSE(log.contains("0000AAA4"));
    EXPECT_TRUE(m_boxes.Texts().isEmpty()) << m_boxes.Texts().join('|').toStdString();
}

TEST_F(JournalIntakeTest, ADamagedBufferIsSetAsideWholeAndGatheringGoesOnWithANewOne)
{
    struct Case
    {
        const char* name;
        std::function<void(const QString& file)> damage;
        const char* problem;
        // Renamed with the date, whole, and a new buffer made in its place.
        bool setAside;
    };
    const Case cases[] = {
        {"junk bytes",
         [](const QString& file) {
             QFile f(file);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write(QByteArray(8192, '\x7f'));
         },
         "cannot be used: file is not a database", true},
        {"a folder", [](const QString& file) { ASSERT_TRUE(QDir().mkpath(file + "/x")); },
         "is a folder", true},
        {"no tables",
         [](const QString& file) {
             DbConnection db;
             ASSERT_TRUE(db.Open("Provider=SQLite;Data Source=" + file, DbConnection::Create::Yes));
             ASSERT_TRUE(db.Exec("CREATE TABLE other (x INTEGER)"));
         },
         "lacked the tables Regs_SQL, Regs_MDB, Regs_USER, Regs_SQL_2, Regs_SQL_3", false},
    };
    ReportingDatabase desktop(ReportingDatabase::Kind::Sqlite);
    ASSERT_TRUE(desktop.Create());
    desktop.UseAs("Access MDB");
    int card = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(BufferFile()).removeRecursively();
        QFile::remove(BufferFile());
        c.damage(BufferFile());
        const QString folder = QFileInfo(BufferFile()).absolutePath();
        const auto asideFiles = [&] {
            return QDir(folder).entryList({"Buffer2012-damaged-*.db"},
                                          QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
        };
        for (const QString& old : asideFiles())
            QDir(folder + '/' + old).removeRecursively(), QFile::remove(folder + '/' + old);
        MessageBoxRecorder boxes;
        const int before = int(desktop.Regs().size());
        const qsizetype logBefore = LogText().size();
        {
            C_ZelComm2Doc doc(m_ui);
            ASSERT_TRUE(doc.OnNewDocument());
            const QString reg = QStringLiteral("0000BB%1").arg(++card, 2, 10, QChar('0'));
            const auto ids = doc.Journal()->Hold({Reg(reg)}, true);
            // Gathering goes on: the registration is held and reaches the target.
            EXPECT_TRUE(ids);
            if (ids) {
                C_Registration held = Reg(reg);
                EXPECT_TRUE(doc.AddRegistration(held, 0, true, true, ids->front()));
                // Through the buffer while the worker is not yet online: it moves it when woken.
                EXPECT_TRUE(TestEnvironment::WaitFor(
                    [&] {
                        doc.Worker(0)->Wake();
                        return int(desktop.Regs().size()) == before + 1 &&
                               doc.Journal()->Pending().empty();
                    },
                    20000));
            }
            // The worker's own buffer opening has had time to speak.
            TestEnvironment::WaitFor([] { return false; }, 500);
            doc.Cleanup();
        }
        const QStringList texts = boxes.Texts();
        ASSERT_EQ(texts.size(), 1) << texts.join("\n---\n").toStdString();
        EXPECT_TRUE(texts[0].contains(BufferFile())) << texts[0].toStdString();
        EXPECT_TRUE(texts[0].contains(c.problem)) << texts[0].toStdString();
        EXPECT_TRUE(m_ui.calls.filter("PostQuit").isEmpty());
        const QStringList aside = asideFiles();
        ASSERT_EQ(aside.size(), c.setAside ? 1 : 0) << aside.join(' ').toStdString();
        if (!c.setAside)
            continue;
        // The box and one log line name both files; the old one is there as it was.
        const QString old = folder + '/' + aside[0];
        EXPECT_TRUE(texts[0].contains(old)) << texts[0].toStdString();
        EXPECT_EQ(LogText().mid(logBefore).count(old), 1) << LogText().toStdString();
        if (QFileInfo(old).isDir()) {
            EXPECT_TRUE(QFileInfo::exists(old + "/x"));
        } else {
            QFile f(old);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), QByteArray(8192, '\x7f'));
        }
        QDir(old).removeRecursively();
        QFile::remove(old);
    }
    QDir(BufferFile()).removeRecursively();
}

TEST_F(JournalIntakeTest, ABusyBufferIsToldOnceWhenHoldsFailAndOnceWhenTheyWorkAgain)
{
    // Each failing hold waits out the busy time-out.
    DbConnection::SetBusyTimeoutMs(1000);
    const auto restore =
        qScopeGuard([] { DbConnection::SetBusyTimeoutMs(DbConnection::kBusyTimeoutMs); });
    C_ZelComm2Doc doc(m_ui);
    ASSERT_TRUE(doc.OnNewDocument());
    const qsizetype logBefore = LogText().size();
    // Another program holds the file's write lock.
    DbConnection other;
    ASSERT_TRUE(other.Open(CDB_Buffer::ConnectionText()));
    ASSERT_TRUE(other.Exec("BEGIN EXCLUSIVE"));
    for (const char* card : {"0000CC01", "0000CC02"})
        EXPECT_FALSE(doc.Journal()->Hold({Reg(card)}, true)) << card;
    ASSERT_TRUE(TestEnvironment::WaitFor([&] { return m_boxes.Texts().size() >= 1; }));
    QStringList texts = m_boxes.Texts();
    ASSERT_EQ(texts.size(), 1) << texts.join("\n---\n").toStdString();
    EXPECT_TRUE(texts[0].contains(BufferFile())) << texts[0].toStdString();
    EXPECT_TRUE(texts[0].contains("database is locked")) << texts[0].toStdString();
    ASSERT_TRUE(other.Exec("ROLLBACK"));
    for (const char* card : {"0000CC03", "0000CC04"})
        EXPECT_TRUE(doc.Journal()->Hold({Reg(card)}, true)) << card;
    doc.Cleanup();
    const QString log = LogText().mid(logBefore);
    EXPECT_EQ(log.count(BufferFile() + " cannot be written"), 1) << log.toStdString();
    EXPECT_EQ(log.count("The buffer database takes registrations again."), 1) << log.toStdString();
    EXPECT_EQ(m_boxes.Texts().size(), 1);
}
