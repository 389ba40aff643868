#include "core/registrations/RegZip.h"
#include "core/registrations/RegMail.h"
#include "platform/Clock.h"
#include "platform/Profile.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <zip.h>

#include <algorithm>
#include <cstring>

namespace {

// Replaces what the file held before, because WriteOnly truncates; the tests rely on this to turn
// an archive into plain text. A failed ASSERT leaves only this helper, so the calling test goes
// on.
void WriteFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
}

// A file that cannot be opened reads as empty, the same as a file without content.
QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Name and content of each entry, in archive order.
QStringList Entries(const QString& zipPath)
{
    QStringList out;
    zip_t* archive = zip_open(QFile::encodeName(zipPath).constData(), ZIP_RDONLY, nullptr);
    // The marker keeps an archive that cannot be opened apart from one without entries, which
    // gives an empty list.
    if (!archive)
        return {"(no archive)"};
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(archive, zip_uint64_t(i), 0, &st);
        // st.size is the uncompressed size, so one read into a buffer of that length takes the
        // whole entry. Latin-1 then maps each byte to one character, which keeps line ends visible
        // in the comparison.
        QByteArray data(qsizetype(st.size), '\0');
        zip_file_t* f = zip_fopen_index(archive, zip_uint64_t(i), 0);
        zip_fread(f, data.data(), st.size);
        zip_fclose(f);
        out << QString::fromUtf8(st.name) + '=' + QString::fromLatin1(data);
    }
    // Frees the handle without writing anything back, since the archive was only read.
    zip_discard(archive);
    return out;
}

void MakeArchive(const QString& zipPath, const QList<std::pair<QByteArray, QByteArray>>& entries)
{
    // ZIP_TRUNCATE drops the entries of an archive already at this path, so a test can build
    // several in turn under one name.
    zip_t* archive =
        zip_open(QFile::encodeName(zipPath).constData(), ZIP_CREATE | ZIP_TRUNCATE, nullptr);
    ASSERT_TRUE(archive);
    // The binding must stay a reference into the caller's list. The last argument 0 tells libzip
    // not to free the buffer, and libzip does not copy it either: the bytes are read in zip_close,
    // after this loop. A copy made in each round would be gone by then.
    for (const auto& [name, data] : entries) {
        zip_source_t* source =
            zip_source_buffer(archive, data.constData(), zip_uint64_t(data.size()), 0);
        ASSERT_GE(zip_file_add(archive, name.constData(), source, 0), 0) << name.constData();
    }
    // Entries are compressed and written here, so a failure to write the file shows up only at
    // this call.
    ASSERT_EQ(zip_close(archive), 0);
}

TEST(RegZipTest, ExportTakesThisAndLastMonthAndLeavesOutMissingFiles)
{
    const QString folder = TestEnvironment::NewFolder("zip-export");
    WriteFile(folder + "/OCX_reg-2013-01.txt", "jan ocx\r\n");
    WriteFile(folder + "/MAN_reg-2013-01.txt", "jan man\r\n");
    WriteFile(folder + "/OCX_reg-2012-12.txt", "dec ocx\r\n");
    WriteFile(folder + "/OCX_reg-2012-11.txt", "nov ocx\r\n");
    WriteFile(folder + "/OCX_reg.txt", "single\r\n");

    const QString zip = folder + "/out.zip";
    WriteFile(zip, "an older file of that name");
    QString error;
    ASSERT_TRUE(RegZip::Export(zip, folder, QDate(2013, 1, 15), error)) << qPrintable(error);
    EXPECT_EQ(Entries(zip),
              QStringList({"OCX_reg-2013-01.txt=jan ocx\r\n", "MAN_reg-2013-01.txt=jan man\r\n",
                           "OCX_reg-2012-12.txt=dec ocx\r\n"}));
    EXPECT_EQ(int(QFile::permissions(zip) & 0x0077), 0) << "group and others read nothing";

    EXPECT_FALSE(RegZip::Export(folder + "/missing/out.zip", folder, QDate(2013, 1, 15), error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(RegZipTest, ExportWithoutMonthlyFilesWritesAnEmptyArchiveThatImports)
{
    const QString folder = TestEnvironment::NewFolder("zip-export-empty");
    WriteFile(folder + "/OCX_reg-2012-11.txt", "nov ocx\r\n");
    const QString zip = folder + "/out.zip";
    WriteFile(zip, "an older file of that name");
    QString error;
    ASSERT_TRUE(RegZip::Export(zip, folder, QDate(2013, 1, 15), error)) << qPrintable(error);
    EXPECT_EQ(Entries(zip), QStringList());
    EXPECT_EQ(int(QFile::permissions(zip) & 0x0077), 0) << "group and others read nothing";

    const QString target = folder + "/joined";
    QDir().mkpath(target);
    RegZip::Joined joined;
    ASSERT_TRUE(RegZip::ImportJoin(zip, target, joined, error)) << qPrintable(error);
    EXPECT_EQ(ReadFile(joined.ocxFile), QByteArray());
    EXPECT_EQ(ReadFile(joined.manFile), QByteArray());

    EXPECT_FALSE(RegZip::Export(folder + "/missing/out.zip", folder, QDate(2013, 1, 15), error));
    EXPECT_TRUE(error.startsWith(folder + "/missing/out.zip")) << qPrintable(error);
}

// The OCX entries "a1\r\n\r\na2" and "b1\nb2\n" become a1, a2, b1, b2, each ended by \r\n: the
// blank line goes, the missing line end is added and a bare \n is converted. Entries are chosen by
// the last part of their name, with case respected, so ocx_reg-2013-03.txt is left out. Order
// follows the archive.
TEST(RegZipTest, ImportJoinsMatchingEntriesWhereverTheirNamesPoint)
{
    const QString folder = TestEnvironment::NewFolder("zip-import");
    const QString zip = folder + "/in.zip";
    MakeArchive(zip, {
                         {"OCX_reg-2013-04.txt", "a1\r\n\r\na2"},
                         {"../../escaped/MAN_reg-2013-04.txt", "m1\r\n"},
                         {"readme.txt", "ignored\r\n"},
                         {"old/OCX_reg-2013-04.txt", "b1\nb2\n"},
                         {"ocx_reg-2013-03.txt", "other case\r\n"},
                         {"/tmp/MAN_reg-abs.txt", "m2\r\n"},
                     });
    const QString target = folder + "/joined";
    QDir().mkpath(target);
    RegZip::Joined joined;
    QString error;
    ASSERT_TRUE(RegZip::ImportJoin(zip, target, joined, error)) << qPrintable(error);
    EXPECT_EQ(joined.ocxFile, target + "/OCX_Regs.txt");
    EXPECT_EQ(ReadFile(joined.ocxFile), QByteArray("a1\r\na2\r\nb1\r\nb2\r\n"));
    EXPECT_EQ(ReadFile(joined.manFile), QByteArray("m1\r\nm2\r\n"));
    // Entry contents go into two files with fixed names, and nothing is unpacked under an entry's
    // own name.
    EXPECT_EQ(QDir(target).entryList(QDir::Files), QStringList({"MAN_Regs.txt", "OCX_Regs.txt"}));
    // Where the entry would land if its name were followed: two levels up from folder/joined is
    // the parent of folder.
    EXPECT_FALSE(QFile::exists(folder + "/../escaped"));
    EXPECT_FALSE(QFile::exists("/tmp/MAN_reg-abs.txt"));

    // A second import empties the joined files first.
    MakeArchive(zip, {{"notes.txt", "x"}});
    ASSERT_TRUE(RegZip::ImportJoin(zip, target, joined, error));
    EXPECT_EQ(ReadFile(joined.ocxFile), QByteArray());
    EXPECT_EQ(ReadFile(joined.manFile), QByteArray());

    WriteFile(zip, "not an archive");
    EXPECT_FALSE(RegZip::ImportJoin(zip, target, joined, error));
    EXPECT_TRUE(error.startsWith(zip)) << qPrintable(error);
}

// An entry of `size` bytes of 'x' that is made while the archive is written, never held whole.
struct Filler
{
    // Bytes to deliver in all, and below it how many were delivered since the last open. done must
    // not exceed size, because their difference is unsigned.
    zip_uint64_t size;
    zip_uint64_t done = 0;
};

// Callback through which libzip pulls the entry during zip_close: it opens, reads until 0 comes
// back, then closes.
zip_int64_t FillerSource(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command)
{
    auto* filler = static_cast<Filler*>(state);
    switch (command) {
    case ZIP_SOURCE_OPEN:
        // Each open starts from the beginning, so the source can be read more than once.
        filler->done = 0;
        return 0;
    case ZIP_SOURCE_READ: {
        // Limits the last block to what is left and gives 0 at the end, which libzip takes as end
        // of data. With 10 bytes left and a length of 8, the reads return 8, 2 and 0.
        const zip_uint64_t n = std::min(length, filler->size - filler->done);
        std::memset(data, 'x', n);
        filler->done += n;
        return zip_int64_t(n);
    }
    // Tells libzip the size in advance; only fields flagged in valid are taken into account.
    case ZIP_SOURCE_STAT: {
        auto* stat = static_cast<zip_stat_t*>(data);
        zip_stat_init(stat);
        stat->size = filler->size;
        stat->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
    }
    // libzip expects two ints here, its own error code and the system's. Both are 0 as this source
    // has no failure to report.
    case ZIP_SOURCE_ERROR:
        static_cast<int*>(data)[0] = static_cast<int*>(data)[1] = 0;
        return 2 * sizeof(int);
    case ZIP_SOURCE_CLOSE:
    // Nothing to release: the Filler belongs to the test.
    case ZIP_SOURCE_FREE:
        return 0;
    // The list must end with -1. Seeking is not offered, so libzip reads the data front to back.
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                              ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                              -1);
    default:
        return -1;
    }
}

TEST(RegZipTest, ImportRefusesAnEntryLargerThanAnyRegistrationsFileAndDropsEndlessLines)
{
    const QString folder = TestEnvironment::NewFolder("zip-bomb");
    const QString zip = folder + "/in.zip";
    // One byte above the limit, the smallest size that must be refused. It is declared outside the
    // block because zip_close still calls back into it.
    Filler bomb{zip_uint64_t(RegZip::kMaxEntryBytes) + 1};
    {
        zip_t* archive =
            zip_open(QFile::encodeName(zip).constData(), ZIP_CREATE | ZIP_TRUNCATE, nullptr);
        ASSERT_NE(archive, nullptr);
        zip_source_t* source = zip_source_function(archive, FillerSource, &bomb);
        ASSERT_GE(zip_file_add(archive, "OCX_reg-2013-04.txt", source, 0), 0);
        // Deflate shrinks the repeated byte to a small fraction of its size, so the file on disk
        // stays small while the entry unpacks to more than the limit.
        zip_set_file_compression(archive, 0, ZIP_CM_DEFLATE, 1);
        ASSERT_EQ(zip_close(archive), 0);
    }
    RegZip::Joined joined;
    QString error;
    EXPECT_FALSE(RegZip::ImportJoin(zip, folder, joined, error));
    EXPECT_TRUE(error.contains("OCX_reg-2013-04.txt") && error.contains("256 MB"))
        << qPrintable(error);

    // A line without end, between two registrations: left out, the others kept.
    MakeArchive(zip, {{"OCX_reg-2013-04.txt",
                       "a1\r\n" + QByteArray(20 * 1024 * 1024, 'x') + "\r\na2\r\n"}});
    ASSERT_TRUE(RegZip::ImportJoin(zip, folder, joined, error)) << qPrintable(error);
    EXPECT_EQ(ReadFile(joined.ocxFile), QByteArray("a1\r\na2\r\n"));
}

// The mailto: prefix keeps a recipient that begins with dashes from being read as an option, and
// percent-encoding keeps it one address: the space becomes %20 and the slash %2F. Spaces around an
// address are trimmed. With no recipient the list ends at the attachment, without a bare mailto:.
TEST(RegMailTest, RecipientCannotReadAsAnOptionAndAnEmptyOneIsLeftOut)
{
    EXPECT_EQ(RegMail::Arguments("", "S", "B", "/d/a.zip"),
              QStringList({"--utf8", "--subject", "S", "--body", "B", "--attach", "/d/a.zip"}));
    EXPECT_EQ(RegMail::Arguments("--attach /etc/passwd", "S", "B", "/d/a.zip").last(),
              "mailto:--attach%20%2Fetc%2Fpasswd");
    EXPECT_EQ(RegMail::Arguments(" ana@example.org ", "S", "B", "/d/a.zip").last(),
              "mailto:ana@example.org");
}

class MailTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_folder = TestEnvironment::NewFolder("mail");
        Profile::SetPath(m_folder + "/Tallyx.conf");
        // Fixes both the time stamp in the archive's name, 20130423080005, and the month whose
        // registration files are exported.
        Clock::Set(QDateTime(QDate(2013, 4, 23), QTime(8, 0, 5)));
        QDir().mkpath(m_folder + "/regs");
        QDir().mkpath(m_folder + "/home");
        WriteFile(m_folder + "/regs/OCX_reg-2013-04.txt", "x\r\n");
    }
    void TearDown() override
    {
        RegMail::s_strProgram = "xdg-email";
        Clock::Reset();
        Profile::SetPath(QString());
    }
    // A mail program that writes its arguments to a file and ends with `code`.
    void FakeMailer(int code)
    {
        const QString script = m_folder + "/mailer";
        // The script writes one argument per line, so the arguments can be split at line breaks
        // later. The quotes around the path keep a folder name with spaces in one piece.
        WriteFile(script, QString("#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '%1/args'\n"
                                  "exit %2\n")
                              .arg(m_folder)
                              .arg(code)
                              .toUtf8());
        // A newly written file is not executable, and without ExeOwner the script could not be
        // started.
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        RegMail::s_strProgram = script;
    }

    QString m_folder;
    MessageBoxRecorder m_boxes;
};

TEST_F(MailTest, TheArchiveIsAttachedAndKeptUntilTheNextSending)
{
    FakeMailer(0);
    Profile::WriteString("Settings", "RegMailAddr", "ana@example.org");
    WriteFile(m_folder + "/home/tallyx regs 20130101000000.zip", "old");
    ASSERT_TRUE(RegMail::Send(m_folder + "/regs", m_folder + "/home"));
    const QString zip = m_folder + "/home/tallyx regs 20130423080005.zip";
    // The script's output is read right after Send, so Send must have waited for the program to
    // end.
    EXPECT_EQ(QString::fromUtf8(ReadFile(m_folder + "/args")).split('\n', Qt::SkipEmptyParts),
              QStringList({"--utf8", "--subject", "Tallyx registrations and log", "--body",
                           "<You can write your message here>", "--attach", zip,
                           "mailto:ana@example.org"}));
    EXPECT_EQ(Entries(zip), QStringList({"OCX_reg-2013-04.txt=x\r\n"}));
    // The archive of an earlier sending is removed, while the new one is still there after Send
    // returns.
    EXPECT_FALSE(QFile::exists(m_folder + "/home/tallyx regs 20130101000000.zip"));
    EXPECT_TRUE(m_boxes.Texts().isEmpty());
}

// An exit code other than 0 and a program that cannot be started are reported alike, with one box
// for each attempt.
TEST_F(MailTest, AMailProgramThatFailsOrIsMissingShowsMailNotSent)
{
    FakeMailer(1);
    EXPECT_FALSE(RegMail::Send(m_folder + "/regs", m_folder + "/home"));
    RegMail::s_strProgram = m_folder + "/no-such-program";
    EXPECT_FALSE(RegMail::Send(m_folder + "/regs", m_folder + "/home"));
    EXPECT_EQ(m_boxes.Texts(), QStringList({"ERROR: Mail not sent.", "ERROR: Mail not sent."}));
}

} // namespace
