/*
 * Runs the program's log against real files in a fresh folder and compares the stored bytes, or
 * the text unscrambled from them, with what each call should have left there. The clock stands
 * still at a fixed moment, so whole lines can be compared, stamps included. Opening a log writes a
 * start line and destroying it writes an end line, so the moment at which a test lets go of its
 * log decides what it finds in the file. Lines fill blocks of 32 bytes, which is why the sizes
 * below are sums of 32 and 64. The later fixtures add oversized files to force rotation and a file
 * size limit to make writes fail.
 */
#include "core/log/CF_LogMain.h"
#include "core/log/LogFormat.h"
#include "core/registrations/C_Registration.h"
#include "platform/Clock.h"
#include "tests/core/LogTestSupport.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>
#include <ostream>
#include <sys/resource.h>
#include <thread>
#include <vector>

using namespace LogTestSupport;

namespace {

// Ends in 59 seconds, so that 61 seconds later, as some tests set the clock, it is 14:05:00: a new
// minute and the end of any once-a-minute hold.
const QDateTime kNow(QDate(2026, 12, 17), QTime(14, 3, 59));
// 25 characters with the line end, so it takes one block: a freshly opened log is 32 bytes long.
const QByteArray kStart = "st 17.12.2026. 14:03:59\r\n";
const QByteArray kEnd = "en 17.12.2026. 14:03:59\r\n--------------------------\r\n";

// The expected count line. Both counts are padded on the right to ten characters, so the line
// stays 47 characters, two blocks or 64 bytes, whatever the counts are. Without that fixed length
// it could not be rewritten in place.
QByteArray CountLine(int ok, int bad, const char* date = "17.12.2026.")
{
    return QStringLiteral("rg %1 OK: %2 Bad: %3\r\n")
        .arg(QLatin1String(date))
        .arg(ok, -10)
        .arg(bad, -10)
        .toLatin1();
}

class LogFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Must come before the log is opened, since the start line takes its stamp from this
        // clock.
        Clock::Set(kNow);
        m_folder = TestEnvironment::NewFolder("log");
        m_path = m_folder + "/Tallyx.log";
    }
    void TearDown() override { Clock::Reset(); }

    // The caller owns the log, and its destruction writes the end line. A test that expects no end
    // line has to read the file while it still holds the pointer; OpenLog().reset() gives a run of
    // just the start and end lines. The check is an EXPECT because an ASSERT cannot be used in a
    // function that returns a value.
    std::unique_ptr<CF_LogMain> OpenLog()
    {
        auto log = std::make_unique<CF_LogMain>();
        EXPECT_TRUE(log->m_log.Open(m_path));
        return log;
    }
    QByteArray Stored() const { return ReadFile(m_path); }
    QByteArray Logged() const { return Text(Stored()); }

    QString m_folder;
    QString m_path;
};

// One kind of line: the call that writes it and the text it should give. Both are functions taking
// the folder, because the cases are built before the fixture has made one, and the "ox" line holds
// a path inside it.
struct LineCase
{
    const char* kind;
    std::function<void(CF_LogMain&, const QString& folder)> write;
    std::function<QByteArray(const QString& folder)> expected;
};

// Names the case in the test output instead of a dump of its bytes. GoogleTest finds it through
// the argument's type, so it has to stay in the namespace of LineCase.
void PrintTo(const LineCase& c, std::ostream* os)
{
    *os << c.kind;
}

QByteArray Fixed(const char* text)
{
    return QByteArray(text);
}

class LineKindTest : public LogFileTest, public ::testing::WithParamInterface<LineCase>
{
};

// Each kind's stored bytes: the start line, then exactly the blocks of the line's text.
TEST_P(LineKindTest, StoresTheLineAsScrambledBlocks)
{
    const LineCase& c = GetParam();
    {
        // The log is still open when the file is read, so no end line is expected, and the read
        // also shows that the line reaches the file without waiting for the log to close.
        auto log = OpenLog();
        c.write(*log, m_folder);
        EXPECT_EQ(Plain(Stored()), Blocks(kStart) + Blocks(c.expected(m_folder))) << c.kind;
    }
}

const QDateTime kOld(QDate(2026, 12, 17), QTime(14, 3, 0));
const QDateTime kNew(QDate(2026, 12, 17), QTime(14, 4, 0));
// The log takes this date for a clock that has no value: as the old time it is written "(not
// read)", as the new time "(not written)".
const QDateTime kUnset(QDate(1980, 1, 1), QTime(0, 0, 0));

// Single-digit day, month, hour and minute, to show that the "mr" line pads them: 5, 3, 7 and 9
// come out as 05.03.2026. 07:09.
C_Registration ManualRegistration()
{
    C_Registration r;
    r.m_nDay = 5;
    r.m_nMonth = 3;
    r.m_nFullYear = 2026;
    r.m_nHour = 7;
    r.m_nMinute = 9;
    r.m_strCard = "00012345";
    r.m_strActionTran = "Arrival";
    return r;
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, LineKindTest,
    ::testing::Values(
        LineCase{"rg ok", [](CF_LogMain& l, const QString&) { l.m_log.RegOk(); },
                 [](const QString&) { return CountLine(1, 0); }},
        LineCase{"rg bad", [](CF_LogMain& l, const QString&) { l.m_log.RegBad(); },
                 [](const QString&) { return CountLine(0, 1); }},
        LineCase{"b",
                 [](CF_LogMain& l, const QString&) {
                     // The number is logged as given, 2 as "b2", whereas the terminal line below
                     // counts from one: index 0 becomes "t1".
                     l.m_log.LogDatabase(
                         2, "Driver={PostgreSQL};Server=127.0.0.1;UID=tally;PWD=secret;Database=t");
                 },
                 [](const QString&) {
                     return Fixed("b2 Driver={PostgreSQL};Server=127.0.0.1;UID=tally;PWD=;"
                                  "Database=t\r\n");
                 }},
        LineCase{"t",
                 [](CF_LogMain& l, const QString&) { l.LogTerminal(0, "Serial - COM1, 9600"); },
                 [](const QString&) { return Fixed("t1 \"Serial - COM1, 9600\"\r\n"); }},
        LineCase{"ts all, old clock not read",
                 [](CF_LogMain& l, const QString&) { l.m_log.LogTimeSetAll(kUnset, kNew); },
                 [](const QString&) {
                     return Fixed("ts all (not read) -> (17.12.2026. 14:04:00)\r\n");
                 }},
        LineCase{"ts all, neither",
                 [](CF_LogMain& l, const QString&) { l.m_log.LogTimeSetAll(kUnset, kUnset); },
                 [](const QString&) { return Fixed("ts all (not read) -> (not written)\r\n"); }},
        LineCase{"ts", [](CF_LogMain& l, const QString&) { l.m_log.LogTimeSet(kOld, kNew); },
                 [](const QString&) {
                     return Fixed("ts (17.12.2026. 14:03:00) -> (17.12.2026. 14:04:00)\r\n");
                 }},
        LineCase{
            "ts, new clock not written",
            [](CF_LogMain& l, const QString&) { l.m_log.LogTimeSet(kOld, kUnset); },
            [](const QString&) { return Fixed("ts (17.12.2026. 14:03:00) -> (not written)\r\n"); }},
        LineCase{
            "ts auto", [](CF_LogMain& l, const QString&) { l.m_log.LogTimeSync(12, kOld, kNew); },
            [](const QString&) {
                return Fixed("ts auto COM12 (17.12.2026. 14:03:00) -> (17.12.2026. 14:04:00)\r\n");
            }},
        LineCase{"ss", [](CF_LogMain& l, const QString&) { l.LogStatus("COM1 RT-74 v5.2 ok"); },
                 [](const QString&) { return Fixed("ss COM1 RT-74 v5.2 ok\r\n"); }},
        LineCase{"pk", [](CF_LogMain& l, const QString&) { l.LogPack("COM2 packed 120"); },
                 [](const QString&) { return Fixed("pk 14:03:59 COM2 packed 120\r\n"); }},
        LineCase{"ox",
                 [](CF_LogMain& l, const QString& folder) {
                     l.m_log.OpenOcxFile(folder + "/OCX_reg-2026-12.txt");
                 },
                 [](const QString& folder) {
                     return "ox \"" + (folder + "/OCX_reg-2026-12.txt").toUtf8() + "\"\r\n";
                 }},
        LineCase{"mr",
                 [](CF_LogMain& l, const QString&) { l.m_log.LogManualReg(ManualRegistration()); },
                 [](const QString&) { return Fixed("mr 05.03.2026. 07:09 00012345 Arrival\r\n"); }},
        LineCase{"im",
                 [](CF_LogMain& l, const QString&) {
                     l.m_log.LogImport(QDateTime(QDate(2026, 12, 1), QTime(0, 0)), kNow, 12,
                                       "/data/OCX_reg.txt-temp");
                 },
                 [](const QString&) {
                     return Fixed("im (01.12.2026. 00:00:00) - (17.12.2026. 14:03:59) 12 "
                                  "\"/data/OCX_reg.txt-temp\"\r\n");
                 }},
        LineCase{"im without a period",
                 [](CF_LogMain& l, const QString&) {
                     l.m_log.LogImport(QDateTime(), QDateTime(), 0, "a.txt-temp");
                 },
                 [](const QString&) { return Fixed("im () - () 0 \"a.txt-temp\"\r\n"); }},
        // 32 characters fill one block and store no NUL; 33 spill one byte into a second.
        LineCase{"32 characters",
                 [](CF_LogMain& l, const QString&) { l.LogStatus(QString(27, 'x')); },
                 [](const QString&) { return "ss " + QByteArray(27, 'x') + "\r\n"; }},
        LineCase{"33 characters",
                 [](CF_LogMain& l, const QString&) { l.LogStatus(QString(28, 'x')); },
                 [](const QString&) { return "ss " + QByteArray(28, 'x') + "\r\n"; }}),
    [](const ::testing::TestParamInfo<LineCase>& testInfo) {
        // GoogleTest allows only letters, digits and underscores here, and names must be unique.
        // "ts, new clock not written" becomes "ts__new_clock_not_written", so two kinds that
        // differ in punctuation alone would clash.
        QString name = QString::fromLatin1(testInfo.param.kind);
        name.replace(QRegularExpression("[^A-Za-z0-9]"), "_");
        return name.toStdString();
    });

TEST_F(LogFileTest, BlockLayoutAtTheBlockSize)
{
    auto log = OpenLog();
    log->LogStatus(QString(27, 'x'));
    log->LogStatus(QString(28, 'x'));
    // Skips the start line's block. What remains is the first line in bytes 0 to 31 and the second
    // in bytes 32 to 95.
    const QByteArray plain = Plain(Stored()).mid(32);
    ASSERT_EQ(plain.size(), 32 + 64);
    EXPECT_EQ(plain.left(32).indexOf('\0'), -1);
    // The second line has 33 bytes, at offsets 0 to 32 of its two blocks. Offset 33 holds the
    // terminating NUL, and the 30 bytes from 34 to 63 are filled with 0xFF.
    EXPECT_EQ(plain.mid(32 + 33, 1), QByteArray(1, '\0'));
    EXPECT_EQ(plain.mid(32 + 34), QByteArray(30, char(0xFF)));
}

TEST_F(LogFileTest, EndLineClosesTheRun)
{
    OpenLog().reset();
    EXPECT_EQ(Plain(Stored()), Blocks(kStart) + Blocks(kEnd));
}

TEST_F(LogFileTest, OpeningAppendsToAnExistingLog)
{
    // The temporary log lives until the end of the statement, so its end line is in the file
    // before the next log opens the same path.
    OpenLog()->LogStatus("one");
    OpenLog().reset();
    EXPECT_EQ(Logged(), kStart + "ss one\r\n" + kEnd + kStart + kEnd);
}

TEST_F(LogFileTest, PieceOfALineCutShortIsDroppedAtOpening)
{
    OpenLog()->LogStatus("a line of more than one block, whole");
    {
        QFile f(m_path);
        ASSERT_TRUE(f.open(QIODevice::Append));
        // Nine bytes are less than a block. Opening has to cut them off before it appends the
        // start line; otherwise each later block would begin nine bytes off and could not be
        // unscrambled.
        f.write(LogFormat::ScrambleLine("cut short by a crash").left(9));
    }
    OpenLog()->LogStatus("later");
    EXPECT_EQ(Logged(), kStart + "ss a line of more than one block, whole\r\n" + kEnd + kStart +
                            "ss later\r\n" + kEnd);
}

TEST_F(LogFileTest, CountLineIsRewrittenInPlace)
{
    auto log = OpenLog();
    log->m_log.RegOk();
    log->m_log.RegOk();
    log->m_log.RegBad();
    EXPECT_EQ(Logged(), kStart + CountLine(2, 1));
    // One block for the start line and two for a single count line: three registrations have not
    // made the file longer.
    EXPECT_EQ(Stored().size(), 32 + 64);
}

TEST_F(LogFileTest, AnotherLineStartsANewCountLine)
{
    auto log = OpenLog();
    log->m_log.RegOk();
    log->m_log.RegOk();
    // Ends the run of counts. The next registration must not rewrite the line above this one, so
    // it starts a new count line from zero.
    log->LogStatus("COM1");
    log->m_log.RegOk();
    log->m_log.RegBad();
    log->m_log.RegOk();
    EXPECT_EQ(Logged(), kStart + CountLine(2, 0) + "ss COM1\r\n" + CountLine(2, 1));
}

// An empty line still resets the counts, though it adds no bytes. The second registration
// therefore gives another line with 1, not the first one rewritten with 2.
TEST_F(LogFileTest, EmptyNormalLineWritesNothingButEndsTheCountLine)
{
    auto log = OpenLog();
    log->m_log.RegOk();
    log->m_log.WriteLine("", false);
    EXPECT_EQ(log->m_log.m_nOk, 0);
    log->m_log.RegOk();
    EXPECT_EQ(Logged(), kStart + CountLine(1, 0) + CountLine(1, 0));
}

TEST_F(LogFileTest, CheckDateRewritesTheCountLineWithTheNewDate)
{
    auto log = OpenLog();
    // With no count line at the end of the file there is nothing to date anew, so the file stays
    // as it was.
    log->m_log.CheckDate();
    EXPECT_EQ(Logged(), kStart);

    log->m_log.RegOk();
    log->m_log.RegBad();
    Clock::Set(QDateTime(QDate(2026, 12, 18), QTime(0, 0, 5)));
    log->m_log.CheckDate();
    // The counts of the 17th are kept and go on under the 18th, since the same line is rewritten
    // and no second one is added.
    EXPECT_EQ(Logged(), kStart + CountLine(1, 1, "18.12.2026."));
    EXPECT_EQ(log->m_log.m_strDate, "18.12.2026.");

    // After a normal line the new date gets a count line of its own, counting from zero.
    log->LogStatus("COM1");
    Clock::Set(QDateTime(QDate(2026, 12, 19), QTime(0, 0, 5)));
    log->m_log.CheckDate();
    EXPECT_EQ(Logged(), kStart + CountLine(1, 1, "18.12.2026.") + "ss COM1\r\n" +
                            CountLine(0, 0, "19.12.2026."));
}

// Counts belong to one run: the log opened again leaves the earlier count line alone and counts
// from zero, giving 2 and not 3.
TEST_F(LogFileTest, RestartBeginsANewCountLine)
{
    auto log = OpenLog();
    log->m_log.RegOk();
    log.reset();
    log = OpenLog();
    log->m_log.RegOk();
    log->m_log.RegOk();
    log.reset();
    EXPECT_EQ(Logged(), kStart + CountLine(1, 0) + kEnd + kStart + CountLine(2, 0) + kEnd);
}

TEST_F(LogFileTest, CountsFromManyThreadsAllArrive)
{
    auto log = OpenLog();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            // For each thread i is a multiple of 5 fifty times, so four threads give 200 bad and
            // 800 good. A lost update or a second count line would show in the comparison.
            for (int i = 0; i < 250; ++i)
                (i % 5 ? log->m_log.RegOk() : log->m_log.RegBad());
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(Logged(), kStart + CountLine(800, 200));
}

// Only the value of a key named PWD or Password, in any case of letters, is removed; the key and
// the rest of the text stay as given.
TEST_F(LogFileTest, ConnectionTextsLoseTheirPasswordValuesOnly)
{
    struct Case
    {
        const char* given;
        const char* logged;
    };
    // The awkward values are a semicolon inside braces or quotes, which does not end the value,
    // and a doubled closing brace or quote, which stands for one character of it. "Password="
    // inside a file path and the longer key "UserPassword" are not password keys and stay whole.
    const Case cases[] = {
        {"DSN=att;UID=sa;PWD=x1", "DSN=att;UID=sa;PWD="},
        {"Driver={SQL};Server=h;Password=top secret;Database=z",
         "Driver={SQL};Server=h;Password=;Database=z"},
        {"Server=h; password = {a;b}}c} ;UID=u", "Server=h; password =;UID=u"},
        {"Provider=SQLite;Data Source=/a/Password=1.db",
         "Provider=SQLite;Data Source=/a/Password=1.db"},
        {"DSN=x;Pwd=\"q;\"\"r\";", "DSN=x;Pwd=;"},
        {"UserPassword=kept;pwd=", "UserPassword=kept;pwd="},
    };
    auto log = OpenLog();
    QByteArray expected = kStart;
    for (const Case& c : cases) {
        log->m_log.LogDatabase(1, c.given);
        expected += "b1 " + QByteArray(c.logged) + "\r\n";
    }
    EXPECT_EQ(Logged(), expected);
}

// One way for opening to fail. The path function also prepares the obstacle in the folder, so it
// has to run after SetUp; the cause is the last part of the message shown.
struct OpenFailureCase
{
    const char* name;
    std::function<QString(const QString& folder)> path;
    const char* cause;
};

void PrintTo(const OpenFailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class LogOpenFailureTest : public LogFileTest, public ::testing::WithParamInterface<OpenFailureCase>
{
};

TEST_P(LogOpenFailureTest, IsReportedAndLinesAreDropped)
{
    MessageBoxRecorder boxes;
    CF_LogMain log;
    EXPECT_FALSE(log.m_log.Open(GetParam().path(m_folder)));
    EXPECT_FALSE(log.m_log.IsOpen());
    // With no file open these calls must do nothing: the single box expected below is the one from
    // the failed opening, and dropped lines add none.
    log.m_log.RegOk();
    log.LogStatus("dropped");
    EXPECT_EQ(boxes.Texts(),
              QStringList{QStringLiteral("ERROR: Open Log File\n\n") + GetParam().cause});
    EXPECT_EQ(boxes.Boxes().value(0).icon, MessageBox::Icon::Error);
}

INSTANTIATE_TEST_SUITE_P(Causes, LogOpenFailureTest,
                         ::testing::Values(OpenFailureCase{"MissingFolder",
                                                           [](const QString& f) {
                                                               return f + "/none/Tallyx.log";
                                                           },
                                                           "The file could not be located."},
                                           OpenFailureCase{"Folder",
                                                           [](const QString& f) {
                                                               // A folder that already has the log's name: the path
                                                               // exists but cannot be opened for writing.
                                                               QDir(f).mkdir("Tallyx.log");
                                                               return f + "/Tallyx.log";
                                                           },
                                                           "The file could not be accessed."},
                                           OpenFailureCase{"PathThroughAFile",
                                                           [](const QString& f) {
                                                               // A plain file where the path needs a folder. It is
                                                               // created on opening and closed when the function
                                                               // returns.
                                                               QFile file(f + "/plain");
                                                               file.open(QIODevice::WriteOnly);
                                                               return f + "/plain/Tallyx.log";
                                                           },
                                                           "All or part of the path is invalid."}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// The registrations text file that the log holds for the terminal pages and the listener.
TEST_F(LogFileTest, RegistrationsFileGetsItsHeaderAndAppendedRecords)
{
    const QString regs = m_folder + "/OCX_reg.txt";
    {
        QFile f(regs);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("kept\r\n");
    }
    auto log = OpenLog();
    // Before the file is opened a record is refused, not kept for later: it is missing from the
    // contents compared below.
    EXPECT_FALSE(log->AppendOcxLine("before it is open"));
    EXPECT_TRUE(log->m_log.OpenOcxFile(regs));
    // Only the first page after a start opens it and writes the "ox" line.
    EXPECT_FALSE(log->m_log.OpenOcxFile(m_folder + "/other.txt"));
    // The header carries the time of opening, 14:03:59, and the record the time of its own
    // writing, 14:05:00, so the two stamps cannot be mixed up unnoticed.
    Clock::Set(kNow.addSecs(61));
    EXPECT_TRUE(log->AppendOcxLine("1712261405000012345"));
    log.reset();
    EXPECT_EQ(ReadFile(regs),
              "kept\r\n* 17.12.2026. 14:03:59\r\n1712261405000012345 20261217140500\r\n");
    EXPECT_FALSE(QFile::exists(m_folder + "/other.txt"));
    EXPECT_EQ(Logged(), kStart + "ox \"" + regs.toUtf8() + "\"\r\n" +
                            "en 17.12.2026. 14:05:00\r\n--------------------------\r\n");
}

TEST_F(LogFileTest, RegistrationsFileThatCannotBeOpenedIsReported)
{
    MessageBoxRecorder boxes;
    auto log = OpenLog();
    // A failure here concerns the registrations file alone. The log itself is open, and the later
    // append is refused without a second box.
    EXPECT_FALSE(log->m_log.OpenOcxFile(m_folder + "/none/OCX_reg.txt"));
    EXPECT_FALSE(log->AppendOcxLine("1712261405000012345"));
    EXPECT_EQ(boxes.Texts(), QStringList{"ERROR: Open OCX registrations file\n\n"
                                         "The file could not be located."});
}

// Rotation goes by the file's size, with a limit of 500000 bytes, so these tests make files of an
// exact length whose contents do not matter.
class LogRotationTest : public LogFileTest
{
protected:
    void MakeLog(qint64 size)
    {
        QFile f(m_path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(size));
    }
    // The name a full log is moved to on the fixed date. Serial 1 has no suffix; from 2 on the
    // number follows in brackets.
    QString Rotated(int serial = 1) const
    {
        return CF_LogBasic::RotatedPath(m_path, kNow.date(), serial);
    }
};

TEST_F(LogRotationTest, RotatedNameCarriesTheDate)
{
    EXPECT_EQ(Rotated(), m_folder + "/Tallyx 17-12-2026.log");
    EXPECT_EQ(Rotated(2), m_folder + "/Tallyx 17-12-2026 (2).log");
}

TEST_F(LogRotationTest, ExactlyTheLimitStays)
{
    MakeLog(500000);
    auto log = OpenLog();
    // 500000 is a whole number of blocks, 15625, so nothing is trimmed at opening and the start
    // line simply adds 32 bytes.
    EXPECT_EQ(Stored().size(), 500000 + 32);
    EXPECT_FALSE(QFile::exists(Rotated()));
}

TEST_F(LogRotationTest, OneByteMoreStartsANewFile)
{
    MakeLog(500001);
    auto log = OpenLog();
    log->LogStatus("fresh");
    // The old file is moved with its full length: the odd byte, which opening would cut from a log
    // it goes on using, is still there.
    EXPECT_EQ(QFileInfo(Rotated()).size(), 500001);
    EXPECT_EQ(Logged(), kStart + "ss fresh\r\n");
}

TEST_F(LogRotationTest, AnEarlierRotatedFileIsNeverOverwritten)
{
    {
        QFile earlier(Rotated());
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier rotation");
    }
    MakeLog(600000);
    OpenLog().reset();
    EXPECT_EQ(ReadFile(Rotated()), "earlier rotation");
    // The name without a serial is taken, so the full log goes to the one with (2) and the earlier
    // file keeps its contents.
    EXPECT_EQ(QFileInfo(Rotated(2)).size(), 600000);
    EXPECT_EQ(Logged(), kStart + kEnd);
}

// Write failures injected for real: a file size limit makes the write that crosses it partial
// and the next one fail (EFBIG), as a full disk does.
class LogWriteFailureTest : public LogFileTest
{
protected:
    void SetUp() override
    {
        LogFileTest::SetUp();
        // Crossing the limit raises this signal, which by default ends the process. Once it is
        // ignored, the write returns an error that the log can handle.
        std::signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &m_saved), 0);
    }
    void TearDown() override
    {
        // Comes first and runs even when a test stopped at a failed ASSERT; the limit holds for
        // the whole process and would otherwise spoil the tests after it.
        LiftLimit();
        LogFileTest::TearDown();
    }
    void LimitFileSize(qint64 bytes)
    {
        rlimit r = m_saved;
        // Only the soft limit is lowered. The hard one stays as saved, because an ordinary process
        // could not raise it again in LiftLimit.
        r.rlim_cur = rlim_t(bytes);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &r), 0);
    }
    void LiftLimit() { setrlimit(RLIMIT_FSIZE, &m_saved); }

    static QString WriteError()
    {
        return QStringLiteral(
            "ERROR: Write Log file (CF_LogVirtual::WriteStr)\n\nThe disk is full.");
    }

    rlimit m_saved{};
};

TEST_F(LogWriteFailureTest, PartialRegistrationsLineIsCutBack)
{
    const QString regs = m_folder + "/OCX_reg.txt";
    {
        // Larger than the log, so that the limit cuts only the registrations file.
        QFile f(regs);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // 22 bytes times 4096 is 90112 bytes, far more than the few blocks of the log.
        f.write(QByteArray(20, 'k').append("\r\n").repeated(4096));
    }
    auto log = OpenLog();
    ASSERT_TRUE(log->m_log.OpenOcxFile(regs));
    const QByteArray before = ReadFile(regs);
    // Leaves room for 10 of the record's 36 bytes (19 of text, a space, a stamp of 14 and the line
    // end), so a piece of it reaches the file and has to be removed.
    LimitFileSize(before.size() + 10);
    EXPECT_FALSE(log->AppendOcxLine("1712261405000012345"));
    LiftLimit();
    EXPECT_TRUE(log->AppendOcxLine("1712261406000054321"));
    const QByteArray stamp = Clock::Now().toString(QStringLiteral("yyyyMMddhhmmss")).toLatin1();
    log.reset();
    EXPECT_EQ(ReadFile(regs), before + "1712261406000054321 " + stamp + "\r\n");
}

TEST_F(LogWriteFailureTest, PartialNormalLineIsCutBackAndLaterLinesReadBack)
{
    MessageBoxRecorder boxes;
    auto log = OpenLog();
    log->m_log.RegOk();
    // The line needs 64 bytes and 40 fit: one whole block and 8 bytes of the next. Trimming to
    // whole blocks would not be enough, as the first block must go too, back to the 96 bytes from
    // before.
    LimitFileSize(Stored().size() + 40);
    log->LogStatus("this line is longer than one block of the log");
    EXPECT_EQ(Stored().size(), 32 + 64);
    // The lost line did not end the count line: it goes on counting in place.
    log->m_log.RegOk();
    LiftLimit();
    log->LogStatus("after");
    log->m_log.RegBad();
    EXPECT_EQ(Logged(), kStart + CountLine(2, 0) + "ss after\r\n" + CountLine(0, 1));
    EXPECT_EQ(Stored().size() % 32, 0);
    EXPECT_EQ(boxes.Texts(), QStringList{WriteError()});
}

TEST_F(LogWriteFailureTest, FailedCountLineLosesNoCount)
{
    MessageBoxRecorder boxes;
    auto log = OpenLog();
    // Room for 10 of the count line's 64 bytes, so no count line ever gets into the file while the
    // limit is on.
    LimitFileSize(Stored().size() + 10);
    log->m_log.RegOk();
    log->m_log.RegBad();
    EXPECT_EQ(Stored().size(), 32);
    LiftLimit();
    // The two registrations that could not be written were still counted, so this one writes a
    // line with 2 good and 1 bad. Each failed attempt shows its own box.
    log->m_log.RegOk();
    log->LogStatus("after");
    EXPECT_EQ(Logged(), kStart + CountLine(2, 1) + "ss after\r\n");
    EXPECT_EQ(boxes.Texts(), (QStringList{WriteError(), WriteError()}));
}

TEST_F(LogWriteFailureTest, WriteThatFailsWholeLeavesTheFileAsItWas)
{
    MessageBoxRecorder boxes;
    auto log = OpenLog();
    log->m_log.RegOk();
    const QByteArray before = Stored();
    // No room at all, so the first byte already fails. The rewrite of the count line further down
    // still works, because it stays inside the present length of the file.
    LimitFileSize(before.size());
    log->LogStatus("lost");
    EXPECT_EQ(Stored(), before);
    log->m_log.RegOk();
    LiftLimit();
    log.reset();
    EXPECT_EQ(Logged(), kStart + CountLine(2, 0) + kEnd);
}

// The test's own thread plays the interface thread. The worker only posts the box, which appears
// once WaitFor lets events run.
TEST_F(LogWriteFailureTest, WorkerThreadsBoxIsPostedToTheInterfaceThread)
{
    MessageBoxRecorder boxes(0);
    QThread* shownOn = nullptr;
    CF_LogMain* written = nullptr;
    MessageBox::SetHandler([&](const MessageBox::Request&) {
        shownOn = QThread::currentThread();
        // The lock is free while the box is up: the log can be written from here.
        written->LogStatus("from the box");
        return int(MessageBox::IdOk);
    });
    auto log = OpenLog();
    written = log.get();
    LimitFileSize(Stored().size());
    // Joining at once shows that the worker did not wait for the box.
    std::thread worker([&] { log->LogStatus("lost"); });
    worker.join();
    EXPECT_EQ(shownOn, nullptr);
    // Has to precede the wait: the handler writes a line of its own, which would fail under the
    // limit.
    LiftLimit();
    ASSERT_TRUE(TestEnvironment::WaitFor([&] { return shownOn != nullptr; }));
    EXPECT_EQ(shownOn, QThread::currentThread());
    EXPECT_EQ(Logged(), kStart + "ss from the box\r\n");
}

// On the interface thread the box comes up inside LogStatus itself, before that call returns. The
// handler then writes to the same log, which works only if the lock has been released by then.
TEST_F(LogWriteFailureTest, InterfaceThreadsBoxIsShownAfterTheLockIsReleased)
{
    CF_LogMain* written = nullptr;
    int shown = 0;
    MessageBox::SetHandler([&](const MessageBox::Request& r) {
        ++shown;
        // Done in the handler, since nothing after the failing call runs until the box is closed.
        LiftLimit();
        written->LogStatus("from the box");
        return int(MessageBox::IdOk);
    });
    auto log = OpenLog();
    written = log.get();
    LimitFileSize(Stored().size());
    log->LogStatus("lost");
    // The handler refers to local variables of this test, so it must not stay set after the test
    // ends.
    MessageBox::SetHandler({});
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(Logged(), kStart + "ss from the box\r\n");
}

} // namespace

TEST_F(LogRotationTest, ALogThatGrowsPastTheLimitWhileRunningStartsANewFile)
{
    // 15623 whole blocks. The size is checked before a line is added: 499968 is within the limit,
    // so the count line goes in although it takes the file to 500032.
    MakeLog(499936);
    auto log = OpenLog();
    // The start line brings it to 499968: the first count line still goes in, its rewrite
    // stays in place, and the next line starts the new file.
    log->m_log.RegOk();
    log->m_log.RegOk();
    EXPECT_FALSE(QFile::exists(Rotated()));
    EXPECT_EQ(Stored().size(), 499968 + 64);
    log->LogStatus("next");
    EXPECT_EQ(QFileInfo(Rotated()).size(), 499968 + 64);
    // The file started during a run has no start line of its own; its first line is the one that
    // caused the change.
    EXPECT_EQ(Logged(), "ss next\r\n");
    log.reset();
    EXPECT_EQ(Logged(), "ss next\r\n" + kEnd);
}

// Control characters, including DEL and those from 0x80 up such as 0x85, become \x and two capital
// hex digits. A line break inside a text therefore cannot begin something that reads as a log line
// of its own.
TEST_F(LogFileTest, ControlCharactersOfATextAreWrittenEscaped)
{
    auto log = OpenLog();
    log->LogStatus(QString::fromLatin1("a\r\nss forged\r\n\x1b[2J\x7f") + QChar(0x85) + "ok");
    log->m_log.LogImport({}, {}, 1, "/tmp/x\ny.txt");
    EXPECT_EQ(Logged(), kStart + "ss a\\x0D\\x0Ass forged\\x0D\\x0A\\x1B[2J\\x7F\\x85ok\r\n" +
                            "im () - () 1 \"/tmp/x\\x0Ay.txt\"\r\n");
}

TEST_F(LogFileTest, ALimitedLineGoesInOnceAMinutePerKeyAndTellsTheRepeats)
{
    auto log = OpenLog();
    for (int i = 0; i < 1000; ++i) {
        log->m_log.LogStatusLimited("10.0.0.1 STAT", "refused 10.0.0.1");
        log->m_log.LogStatusLimited("10.0.0.2 STAT", "refused 10.0.0.2");
    }
    // Each key got its first line through; the other 999 calls were only counted.
    EXPECT_EQ(Logged(), kStart + "ss refused 10.0.0.1\r\nss refused 10.0.0.2\r\n");
    Clock::Set(kNow.addSecs(61));
    // The minute is over, so this call is written with the 999 held back, and the one after it is
    // held back again. The other key's repeats stay untold, as it has no new call to carry them.
    log->m_log.LogStatusLimited("10.0.0.1 STAT", "refused 10.0.0.1");
    log->m_log.LogStatusLimited("10.0.0.1 STAT", "refused 10.0.0.1");
    EXPECT_TRUE(
        Logged().endsWith("ss refused 10.0.0.2\r\nss refused 10.0.0.1 (999 more before)\r\n"))
        << Logged().constData();
}

TEST_F(LogFileTest, KeysBeyondTheLimitShareOneLineAMinute)
{
    auto log = OpenLog();
    for (int i = 0; i < LogRepeatLimit::kMaxKeys + 500; ++i)
        log->m_log.LogStatusLimited(QString::number(i), "refused");
    // The first kMaxKeys keys get a line each. The other 500 count as one key together, so one
    // more line is written and 499 calls are held back.
    EXPECT_EQ(Logged().count("ss refused\r\n"), LogRepeatLimit::kMaxKeys + 1);
}
