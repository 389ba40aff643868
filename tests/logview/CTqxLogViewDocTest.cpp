/*
 * Checks the document that loads a log file as readable text, from the program's own log or from a
 * path it is given. Every test starts with a fixed clock, no log at LogPath and a new temporary
 * folder. The tests then load a file and compare the text, the path and the message boxes shown,
 * and two of them also make sure that the temporary folder is empty again.
 */
#include "logview/CTqxLogViewDoc.h"
#include "core/log/CF_LogMain.h"
#include "platform/Clock.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace {

class LogViewDocTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Clock::Set(QDateTime(QDate(2026, 12, 17), QTime(14, 3, 59)));
        // The private copy goes here, so the test sees that it does not stay.
        m_temp = TestEnvironment::NewFolder("tmp");
        // Qt takes its temporary folder from TMPDIR on Unix, so this has to be set before a
        // document loads anything.
        qputenv("TMPDIR", m_temp.toLocal8Bit());
        // Another test may have left its log here, and the test for a missing log needs the path
        // to be free.
        QFile::remove(CTqxLogViewDoc::LogPath());
    }
    void TearDown() override
    {
        qunsetenv("TMPDIR");
        Clock::Reset();
    }

    QString m_temp;
};

TEST_F(LogViewDocTest, ShowsASnapshotOfTheProgramsLog)
{
    CF_LogMain log;
    // The writer stays open while the document reads, so the text expected below has no "en" line.
    ASSERT_TRUE(log.m_log.Open(CF_LogMain::DefaultPath()));
    log.LogStatus("COM1 ok");
    CTqxLogViewDoc doc;
    EXPECT_TRUE(doc.OnNewDocument());
    EXPECT_EQ(doc.Text(), "st 17.12.2026. 14:03:59\r\nss COM1 ok\r\n");
    EXPECT_EQ(doc.PathName(), CTqxLogViewDoc::LogPath());
    EXPECT_TRUE(QDir(m_temp).isEmpty());

    // The program goes on writing; a refresh shows the new lines.
    log.m_log.RegBad();
    // Loading again replaces the text: the "st" line is expected once, not twice.
    EXPECT_TRUE(doc.OnNewDocument());
    EXPECT_EQ(doc.Text(), "st 17.12.2026. 14:03:59\r\nss COM1 ok\r\n"
                          "rg 17.12.2026. OK: 0          Bad: 1         \r\n");
    EXPECT_TRUE(QDir(m_temp).isEmpty());
}

TEST_F(LogViewDocTest, MissingLogIsReportedAndLeavesTheViewEmpty)
{
    // Has to exist before the load, so that the message is recorded. A missing log still counts as
    // a new document, only an empty one.
    MessageBoxRecorder boxes;
    CTqxLogViewDoc doc;
    EXPECT_TRUE(doc.OnNewDocument());
    EXPECT_TRUE(doc.Text().isEmpty());
    ASSERT_EQ(boxes.Texts().size(), 1);
    EXPECT_TRUE(boxes.Texts()[0].contains(CTqxLogViewDoc::LogPath()));
    EXPECT_TRUE(QDir(m_temp).isEmpty());
}

TEST_F(LogViewDocTest, FileThatIsNotALogShowsAsUnreadableText)
{
    MessageBoxRecorder boxes;
    const QString path = TestEnvironment::NewFolder("other") + "/picture.bin";
    QByteArray bytes(10000, Qt::Uninitialized);
    // The fixed seed gives the same bytes in every run.
    QRandomGenerator rng(7);
    for (char& b : bytes)
        b = char(rng.bounded(256));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    // Closing writes out what is still buffered, so the document sees all 10000 bytes.
    f.close();

    CTqxLogViewDoc doc;
    EXPECT_TRUE(doc.OnOpenDocument(path));
    EXPECT_FALSE(doc.Text().isEmpty());
    EXPECT_TRUE(boxes.Texts().isEmpty());
}

TEST_F(LogViewDocTest, OpensARotatedLogTheSameWay)
{
    const QString path = TestEnvironment::NewFolder("old") + "/Tallyx 16-12-2026.log";
    {
        // The end of this block closes the log, which adds the "en" line that the text must show.
        CF_LogMain log;
        ASSERT_TRUE(log.m_log.Open(path));
    }
    CTqxLogViewDoc doc;
    EXPECT_TRUE(doc.OnOpenDocument(path));
    // Both dates come from the clock, not from the 16-12-2026 in the file name.
    EXPECT_TRUE(doc.Text().startsWith("st 17.12.2026. 14:03:59\r\nen 17.12.2026."));
    EXPECT_EQ(doc.PathName(), path);
}

} // namespace
