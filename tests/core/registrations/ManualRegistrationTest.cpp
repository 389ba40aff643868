#include "core/app/C_ZelComm2Doc.h"
#include "core/app/RegistrationImport.h"
#include "core/log/CF_LogMain.h"
#include "core/registrations/ManRegFile.h"
#include "core/registrations/ManualRegLists.h"
#include "core/targets/TimingValues.h"
#include "platform/Clock.h"
#include "platform/DbConnection.h"
#include "platform/Profile.h"
#include "tests/core/DocumentFixture.h"
#include "tests/core/EmployeeListTables.h"
#include "tests/core/FakeAppUi.h"
#include "tests/core/LogTestSupport.h"
#include "tests/core/OnlineSqliteTarget.h"
#include "tests/core/RecordingWriter.h"
#include "tests/support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <gtest/gtest.h>

#include <iostream>

namespace {

// A file that cannot be opened gives the same empty result as an empty file.
QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Opened without text mode, so the CR and LF bytes that the import tests depend on arrive
// unchanged. The file is closed when the helper returns, before an import opens it.
void WriteFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
}

// Builds a registration with the same terminal 99 and port 255 that ParseLine gives to a line read
// back. SetFromText puts its own name for the action into m_strActionTran, so the wanted text has
// to be assigned after it.
C_Registration Manual(const QString& card, const QString& date, const QString& time,
                      const QString& action)
{
    C_Registration reg;
    reg.SetFromText(card, date, time, "999", "99", 255);
    reg.m_strActionTran = action;
    reg.m_bTranGiven = true;
    return reg;
}

// The file is chosen by the moment of writing and not by the date of the registration; PathFor
// does not even get the registration. At 23:59 on 30 April the line goes to 2013-04, and one
// minute later to 2013-05.
TEST(ManRegFileTest, LineAndMonthlyFileOfTheMomentOfWriting)
{
    const C_Registration reg = Manual("0051A3C2", "23.04.13", "07:58", "12");
    EXPECT_EQ(ManRegFile::Line(reg), QByteArray("23.04.13 07:58 0051A3C2 12\r\n"));

    struct Case
    {
        QDateTime when;
        const char* file;
    };
    const Case cases[] = {
        {QDateTime(QDate(2013, 4, 23), QTime(7, 58)), "/regs/MAN_reg-2013-04.txt"},
        {QDateTime(QDate(2013, 4, 30), QTime(23, 59)), "/regs/MAN_reg-2013-04.txt"},
        {QDateTime(QDate(2013, 5, 1), QTime(0, 0)), "/regs/MAN_reg-2013-05.txt"},
        {QDateTime(QDate(2013, 12, 31), QTime(23, 59)), "/regs/MAN_reg-2013-12.txt"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ManRegFile::PathFor("/regs", c.when), QString::fromLatin1(c.file));
}

// Append returns 0 on success and 1 on failure, and adds to a file that is already there. It does
// not create a missing folder.
TEST(ManRegFileTest, AppendsLinesAndReportsAFolderThatCannotHoldTheFile)
{
    const QString folder = TestEnvironment::NewFolder("manfile");
    const QDateTime when(QDate(2013, 4, 23), QTime(7, 58));
    QString error;
    EXPECT_EQ(ManRegFile::Append(folder, Manual("A1", "23.04.13", "07:58", "12"), when, error), 0);
    EXPECT_EQ(ManRegFile::Append(folder, Manual("B2", "23.04.13", "07:59", "3"), when, error), 0);
    EXPECT_EQ(ReadFile(folder + "/MAN_reg-2013-04.txt"),
              QByteArray("23.04.13 07:58 A1 12\r\n23.04.13 07:59 B2 3\r\n"));

    EXPECT_EQ(ManRegFile::Append(folder + "/missing", Manual("A1", "23.04.13", "07:58", "12"), when,
                                 error),
              1);
    EXPECT_TRUE(error.startsWith(folder + "/missing/MAN_reg-2013-04.txt:\n\n"))
        << qPrintable(error);
    // Some reason must follow the path; its wording is left open because it comes from the system.
    EXPECT_GT(error.size(), (folder + "/missing/MAN_reg-2013-04.txt:\n\n").size());
}

// Date and time have fixed widths, so 23.4.13 and 7:58 are refused, and so is 31.02.13, which has
// the right form but is no date. A line without an action is refused as well.
TEST(ManRegFileTest, ReadsBackItsOwnLinesAndRefusesLinesTooShortOrMalformed)
{
    C_Registration reg;
    ASSERT_TRUE(ManRegFile::ParseLine("23.04.13 07:58 0051A3C2 12\r\n", reg));
    EXPECT_EQ(reg.m_strCard, "0051A3C2");
    EXPECT_EQ(reg.m_strActionTran, "12");
    EXPECT_TRUE(reg.m_bTranGiven);
    EXPECT_EQ(reg.DateTime(), QDateTime(QDate(2013, 4, 23), QTime(7, 58)));
    EXPECT_EQ(reg.m_nTermNo, 99);
    EXPECT_EQ(reg.m_nComPort, 255);

    // A card text with a blank in it, as a user database may hold one.
    ASSERT_TRUE(ManRegFile::ParseLine(
        QString::fromLatin1(ManRegFile::Line(Manual("AB 12", "23.04.13", "07:58", "T2"))), reg));
    EXPECT_EQ(reg.m_strCard, "AB 12");
    EXPECT_EQ(reg.m_strActionTran, "T2");

    for (const char* bad :
         {"", "23.04.13", "23.04.13 07:58", "23.04.13 07:58 0051A3C2", "23.4.13 07:58 A 1",
          "23.04.13 7:58 A 1", "31.02.13 07:58 A 1", "xx.04.13 07:58 A 1"})
        EXPECT_FALSE(ManRegFile::ParseLine(bad, reg)) << bad;

    // The hour the clocks skip is read like any other.
    const ScopedTimeZone zone("Europe/Belgrade");
    ASSERT_TRUE(ManRegFile::ParseLine("26.03.23 02:30 0051A3C2 12\r\n", reg));
    EXPECT_EQ(reg.WallClock(), QDateTime(QDate(2023, 3, 26), QTime(2, 30), Qt::UTC));
}

// Of a 16-character badge, positions 7 to 14 counted from 0 are kept, so 0000000a1b2c3d4e loses
// its seven zeros and the final e. Eight characters remain as they are after trimming, in upper
// case, and the ten-character text gives only X. The activity code is the number before the dash
// in a signed byte, so 200 becomes 200 - 256 = -56.
TEST(ManualRegListsTest, BadgesAndUserActivityCodes)
{
    EXPECT_EQ(ManualRegLists::Badge7x("0000000a1b2c3d4e"), QString("A1B2C3D4"));
    EXPECT_EQ(ManualRegLists::Badge7x(" 00a1b2c3 "), QString("00A1B2C3"));
    EXPECT_EQ(ManualRegLists::Badge7x("0123456789"), QString("XXXXXXXX"));
    EXPECT_EQ(ManualRegLists::UserActivityCode("005-Break"), 5);
    EXPECT_EQ(ManualRegLists::UserActivityCode("200-Trip"), -56);
    EXPECT_EQ(ManualRegLists::UserActivityCode("-x"), 0);
}

// Gives each test a new SQLite database that holds the tables of several target kinds at once, so
// the target number alone decides which table is read.
class ListsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Profile::SetPath(TestEnvironment::NewFolder("lists") + "/Tallyx.conf");
        m_text = "Provider=SQLite;Data Source=" + TestEnvironment::NewFolder("lists") + "/emp.db";
        ASSERT_TRUE(m_db.Open(m_text, DbConnection::Create::Yes));
        for (const char* sql : kEmployeeListTables)
            ASSERT_TRUE(m_db.Exec(sql)) << sql << m_db.LastError().description.toStdString();
        // The rows go in out of order, Zoran before Ana and Zec before Abel, so a sorted result
        // must come from ReadEmployees. Blanks, small letters and a badge of unfit length are
        // there for the badge conversion.
        for (const char* sql : {
                 "INSERT INTO tblEmployees VALUES (7, ' 00ab12cd ', 'Zoran', 'Babic'), "
                 "(8, '00000001', 'Ana', 'Maric')",
                 "INSERT INTO viewMediaIDActive VALUES (2, 'Peric', 'Pera', '0000000a1b2c3d4e'), "
                 "(1, 'Peric', 'Pera', '0123456789')",
                 "INSERT INTO tblAct VALUES ('T1', 'Arrival'), ('T2', 'Departure')",
                 "INSERT INTO LogickaAktivnost VALUES (12, 'Work', 0), (13, 'Holiday', 1)",
                 "CREATE TABLE people (card TEXT, sur TEXT, given TEXT, num INTEGER)",
                 "INSERT INTO people VALUES ('C2', 'Zec', 'Iva', 41), ('C1', 'Abel', 'Ivo', 40)",
             })
            ASSERT_TRUE(m_db.Exec(sql)) << sql << m_db.LastError().description.toStdString();
        // The people table stands for a user's own database, whose table and column names come
        // from this mapping: given is the first name and sur the last name.
        m_mapping = {"people", "given", "sur", "card", "num", true};
    }
    void TearDown() override { Profile::SetPath(QString()); }

    // Joins each employee into one text, so that a test can compare order and content together.
    // The callback has already delivered the earlier rows when the reading fails, so the list can
    // be filled although ok is false.
    QStringList Employees(int target, bool* ok = nullptr)
    {
        QStringList out;
        const bool read = ManualRegLists::ReadEmployees(
            m_db, target, m_mapping, [&](const ManualRegLists::Employee& e) {
                out << QStringList({e.lastName, e.firstName, e.badge, e.emplId}).join('|');
            });
        if (ok)
            *ok = read;
        return out;
    }

    DbConnection m_db;
    QString m_text;
    ManualRegLists::UserMapping m_mapping;
};

TEST_F(ListsTest, EmployeesOfEachTargetKind)
{
    EXPECT_EQ(Employees(1), QStringList({"Ana|Maric|00000001|8", "Zoran|Babic|00AB12CD|7"}));
    // A badge that cannot be converted is shown as X, but the employee stays in the list.
    EXPECT_EQ(Employees(2), QStringList({"Peric|Pera|XXXXXXXX|1", "Peric|Pera|A1B2C3D4|2"}));
    EXPECT_EQ(Employees(4), QStringList({"Abel|Ivo|C1|40", "Zec|Iva|C2|41"}));
    // Without the employee number in use, the field stays empty and the row is still delivered.
    m_mapping.emplIdUse = false;
    EXPECT_EQ(Employees(0), QStringList({"Abel|Ivo|C1|", "Zec|Iva|C2|"}));
}

// The NULL sits in the row that sorts last, so the two rows before it are delivered and then the
// reading reports failure. A caller that ignores the result would take the short list for the
// whole one.
TEST_F(ListsTest, AFieldWithoutValueOrAMissingTableEndsTheList)
{
    ASSERT_TRUE(m_db.Exec("INSERT INTO people VALUES ('C3', 'Zz', NULL, 42)"));
    bool ok = true;
    EXPECT_EQ(Employees(4, &ok), QStringList({"Abel|Ivo|C1|40", "Zec|Iva|C2|41"}));
    EXPECT_FALSE(ok);
    m_mapping.table = "nosuch";
    EXPECT_TRUE(Employees(4, &ok).isEmpty());
    EXPECT_FALSE(ok);
}

TEST_F(ListsTest, ActivitiesFromTheDatabaseAndFromTheSettings)
{
    QStringList codes, names;
    ASSERT_TRUE(ManualRegLists::ReadActivities(m_db, 1, codes, names));
    EXPECT_EQ(codes, QStringList({"T1", "T2"}));
    EXPECT_EQ(names, QStringList({"Arrival", "Departure"}));
    // The two lists are parallel and are replaced on each call: T1 and T2 from the call before are
    // gone. Activity 13 differs from 12 in its last column, which is 1, and is left out.
    ASSERT_TRUE(ManualRegLists::ReadActivities(m_db, 3, codes, names));
    EXPECT_EQ(codes, QStringList({"12"}));
    EXPECT_EQ(names, QStringList({"Work"}));

    // The blank at the end belongs to the key. The count says 3 but the text has two lines, so
    // both lists are filled up with an empty entry and keep the same length.
    Profile::WriteInt("Databases", "USER MR Activity Num ", 3);
    Profile::WriteString("Databases", "USER MR Activity", "005-Break\n200-Trip");
    ManualRegLists::ActivitiesFromSettings(codes, names);
    EXPECT_EQ(codes, QStringList({"005-Break", "200-Trip", ""}));
    EXPECT_EQ(names, QStringList({"Break", "Trip", ""}));
}

// The document with two online SQLite targets (5.x and 7.x slots) and a log.
class ImportTest : public DocumentFixture
{
protected:
    void SetUp() override
    {
        Profile::SetPath(TestEnvironment::NewFolder("import") + "/Tallyx.conf");
        HoldClock(QDateTime(QDate(2013, 6, 1), QTime(12, 0)));
        m_folder = TestEnvironment::NewFolder("import-files");
        for (int i : {1, 2}) {
            QDir().mkpath(m_folder + QString("/t%1").arg(i));
            m_doc.SetWriterForTest(i, StartOnlineSqliteTarget(m_folder + QString("/t%1").arg(i)));
            ASSERT_TRUE(m_doc.Writer(i));
        }
        m_logPath = m_folder + "/Tallyx.log";
        ASSERT_TRUE(OpenLog(m_logPath));
    }
    QStringList Cards(int target)
    {
        QStringList cards;
        for (const SqliteTestTarget::Row& row :
             SqliteTestTarget::ReadAll(m_folder + QString("/t%1/target.db").arg(target)))
            cards << row.card + ' ' + row.actionTran;
        return cards;
    }
    QString LogText()
    {
        return QString::fromLatin1(LogTestSupport::Text(LogTestSupport::ReadFile(m_logPath)));
    }

    // Names both files without creating them; a test that writes only one of them imports with the
    // other missing. The range covers May 2013 to its last second, and manTarget keeps its default
    // until a test sets it.
    RegistrationImport::Request Request() const
    {
        RegistrationImport::Request r;
        r.ocxPath = m_folder + "/OCX_reg-2013-05.txt";
        r.manPath = m_folder + "/MAN_reg-2013-05.txt";
        r.from = QDateTime(QDate(2013, 5, 1), QTime(0, 0));
        r.to = QDateTime(QDate(2013, 5, 31), QTime(23, 59, 59));
        return r;
    }

    QString m_folder;
    QString m_logPath;
};

// Terminal records "ddmmyhhmmaCCCCCCCCt": 3 May 2013 08:05, action 2, terminal digit.
const QByteArray kOcxFile = "***** start 20130503080000\r\n"
                            "030530805200AB12CD1 20130503080510\r\n"
                            "300430805200AB12CD1 20130430080510\r\n" // before the range
                            "0305308\r\n"                            // cut short
                            "030530806200AB12CE1 20130503080610\r\n"
                            "030530806200AB12CE1 20130503080610\r\n"; // twice in a minute
// The second line has neither card nor action and is skipped. The last two are identical and both
// count, so the file gives three registrations.
const QByteArray kManFile = "03.05.13 09:00 0051A3C2 12\r\n"
                            "03.05.13 09:01\r\n"
                            "03.05.13 09:02 0051A3C3 T2\r\n"
                            "03.05.13 09:02 0051A3C3 T2\r\n";

TEST_F(ImportTest, TerminalLinesInTheRangeReachEveryTargetAndManualLinesTheChosenOne)
{
    WriteFile(Request().ocxPath, kOcxFile);
    WriteFile(Request().manPath, kManFile);
    RegistrationImport importer(m_doc);
    RegistrationImport::Request request = Request();
    request.manTarget = 2;
    EXPECT_EQ(importer.Run(request), RegistrationImport::Result::Done);
    EXPECT_EQ(importer.Count(), 6);

    // A badge presented twice in one minute gives two identical lines, and two registrations.
    EXPECT_EQ(Cards(1).size(), 3);
    EXPECT_EQ(Cards(1).count(Cards(1).last()), 2);
    EXPECT_EQ(Cards(2).size(), 6);
    EXPECT_TRUE(Cards(2).contains("0051A3C2 12"));
    EXPECT_EQ(Cards(2).count("0051A3C3 T2"), 2);
    EXPECT_EQ(m_doc.List().rowCount(), 6);
    EXPECT_EQ(m_doc.List().Row(3),
              QStringList({"0051A3C2", "2013-05-03", "09:00:00", "12", " 99"}));
    EXPECT_EQ(m_doc.LastRegistration().m_strCard, "0051A3C3");

    const QString log = LogText();
    EXPECT_TRUE(log.contains("mr 03.05.2013. 09:00 0051A3C2 12")) << qPrintable(log);
    EXPECT_TRUE(log.contains("im (") && log.contains(") 3 \"" + request.ocxPath + "-temp\""))
        << qPrintable(log);
    EXPECT_FALSE(QFile::exists(request.ocxPath + "-temp"));
    EXPECT_FALSE(QFile::exists(request.manPath + "-temp"));
    EXPECT_TRUE(m_boxes.Texts().isEmpty());
}

// A bare CR ends a line as LF and CR LF do; a record never hides behind the one before it.
TEST_F(ImportTest, EveryLineEndEndsALine)
{
    // Five lines with four kinds of ending: a CR, an LF, a CR before a CR LF, and the end of the
    // file. The line with the asterisk is no record and the extra CR gives only an empty line, so
    // four registrations remain, and the two manual lines make six.
    WriteFile(Request().ocxPath, "* 03.05.2013. 08:00:00\r"
                                 "030530805200AB12CD1\r"
                                 "030530806200AB12CE1 20130503080610\n"
                                 "030530807200AB12CF1\r\r\n"
                                 "030530808200AB12D01");
    WriteFile(Request().manPath, "03.05.13 09:00 0051A3C2 12\r03.05.13 09:02 0051A3C3 T2\r");
    RegistrationImport importer(m_doc);
    RegistrationImport::Request request = Request();
    request.manTarget = 2;
    EXPECT_EQ(importer.Run(request), RegistrationImport::Result::Done);
    EXPECT_EQ(importer.Count(), 6);
    const QStringList cards = Cards(1);
    EXPECT_EQ(cards.size(), 4) << qPrintable(cards.join(','));
    for (const char* card : {"00AB12CD", "00AB12CE", "00AB12CF", "00AB12D0"})
        EXPECT_EQ(cards.filter(card).size(), 1) << card;
    EXPECT_EQ(Cards(2).filter("0051A3C").size(), 2);
}

// A reversed range or one with a null end lets no terminal line through, while manual lines are
// not filtered by the range at all.
TEST_F(ImportTest, AnEmptyRangeImportsNoTerminalLineButEveryManualLine)
{
    WriteFile(Request().ocxPath, kOcxFile);
    WriteFile(Request().manPath, "03.05.13 09:00 0051A3C2 12\r\n03.05.13 09:02 0051A3C3 T2\r\n");
    const RegistrationImport::Request valid = Request();
    const std::pair<QDateTime, QDateTime> ranges[] = {
        {valid.to, valid.from},
        {QDateTime(), valid.to},
        {valid.from, QDateTime()},
    };
    // The targets keep their rows between the runs, so the expected number grows by two: 2, 4, 6.
    // The files are written once for all three runs, which means a run must leave its source files
    // in place.
    int imported = 0;
    for (const auto& [from, to] : ranges) {
        SCOPED_TRACE(from.toString().toStdString() + " - " + to.toString().toStdString());
        const int boxes = m_boxes.Texts().size();
        RegistrationImport importer(m_doc);
        RegistrationImport::Request request = valid;
        request.from = from;
        request.to = to;
        request.manTarget = 1;
        EXPECT_EQ(importer.Run(request), RegistrationImport::Result::Done);
        EXPECT_EQ(importer.Count(), 2);
        imported += 2;
        EXPECT_EQ(Cards(1).size(), imported);
        EXPECT_TRUE(Cards(1).filter("00AB12C").isEmpty()) << qPrintable(Cards(1).join(','));
        // Each run shows exactly one message box.
        EXPECT_EQ(m_boxes.Texts().size(), boxes + 1);
        EXPECT_TRUE(LogText().contains(") 0 \"" + request.ocxPath + "-temp\""));
        EXPECT_FALSE(QFile::exists(request.ocxPath + "-temp"));
    }
    EXPECT_TRUE(Cards(2).isEmpty());
}

// A file that cannot be opened costs one message but neither the run nor its result, which is
// still Done. The three manual lines arrive at the chosen target.
TEST_F(ImportTest, AMissingFileIsReportedAndTheOtherFileStillImported)
{
    WriteFile(Request().manPath, kManFile);
    RegistrationImport importer(m_doc);
    RegistrationImport::Request request = Request();
    request.manTarget = 1;
    EXPECT_EQ(importer.Run(request), RegistrationImport::Result::Done);
    ASSERT_EQ(m_boxes.Texts().size(), 1);
    EXPECT_TRUE(m_boxes.Texts()[0].contains("No such file")) << qPrintable(m_boxes.Texts()[0]);
    EXPECT_EQ(Cards(1).size(), 3);
    EXPECT_TRUE(Cards(2).isEmpty());
}

TEST_F(ImportTest, StopEndsTheImportBeforeTheNextLineAndSkipsTheManualFile)
{
    WriteFile(Request().ocxPath, kOcxFile);
    WriteFile(Request().manPath, kManFile);
    RegistrationImport importer(m_doc);
    // The stop is asked for from inside the import's own event processing. The registration at
    // hand is still stored, hence the count of 1, and the next line is no longer taken.
    importer.m_processEvents = [&] { importer.RequestStop(); };
    RegistrationImport::Request request = Request();
    EXPECT_EQ(importer.Run(request), RegistrationImport::Result::Stopped);
    EXPECT_EQ(importer.Count(), 1);
    // This one row is the terminal registration; no manual line was added to it.
    EXPECT_EQ(Cards(2).size(), 1);
    EXPECT_TRUE(LogText().contains(") 1 \"" + request.ocxPath + "-temp\""));
    EXPECT_FALSE(QFile::exists(request.ocxPath + "-temp"));
}

TEST_F(ImportTest, ExitDuringTheImportEndsItWithTheCountOfWhatWasStored)
{
    WriteFile(Request().ocxPath, kOcxFile);
    WriteFile(Request().manPath, kManFile);
    // The program's exit runs in the dialog's events before the second line.
    RegistrationImport importer(m_doc);
    int lines = 0;
    importer.m_processEvents = [&] {
        if (++lines == 2)
            m_doc.Cleanup();
    };
    EXPECT_EQ(importer.Run(Request()), RegistrationImport::Result::Stopped);
    EXPECT_EQ(importer.Count(), 1);
    EXPECT_EQ(Cards(1).size(), 1);
    EXPECT_EQ(Cards(2).size(), 1);
    EXPECT_EQ(m_doc.List().rowCount(), 1);
}

TEST_F(ImportTest, PanicOnAManualLineEndsTheImportUncounted)
{
    WriteFile(Request().manPath, kManFile);
    QStringList calls;
    m_doc.SetWriterForTest(3, std::make_unique<RecordingWriter>("sql3", calls, false));
    RegistrationImport importer(m_doc);
    RegistrationImport::Request request = Request();
    request.ocxPath.clear();
    request.manTarget = 3;
    EXPECT_EQ(importer.Run(request), RegistrationImport::Result::Stopped);
    EXPECT_EQ(importer.Count(), 0);
    EXPECT_EQ(calls, QStringList({"sql3:0051A3C2"})) << "the second line is not written";
    EXPECT_EQ(m_boxes.Texts(), QStringList({"PANIC !!!!\nRegistration not writen !"}));
}

TEST_F(ImportTest, AManualRegistrationThatEvenTheBufferRefusesPanicsAndIsStillListed)
{
    QStringList calls;
    m_doc.SetWriterForTest(3, std::make_unique<RecordingWriter>("sql3", calls, false));
    C_Registration reg = Manual("A1", "03.05.13", "09:00", "12");
    EXPECT_FALSE(m_doc.StoreManualRegistration(reg, 3));
    EXPECT_EQ(calls, QStringList({"sql3:A1"}));
    EXPECT_EQ(m_boxes.Texts(), QStringList({"PANIC !!!!\nRegistration not writen !"}));
    EXPECT_TRUE(m_ui.calls.contains("PostQuit"));
    EXPECT_EQ(m_doc.List().rowCount(), 1);
    EXPECT_TRUE(Cards(1).isEmpty());
}

TEST_F(ImportTest, AJunkFileIsReadWhileTheEventsRunAndStopEndsIt)
{
    // 40 MB of bytes of every value, line ends among them.
    QByteArray junk(40 << 20, Qt::Uninitialized);
    quint32 seed = 12345;
    for (char& c : junk) {
        seed = seed * 1103515245u + 12345u;
        c = char(seed >> 24);
    }
    WriteFile(Request().ocxPath, junk);
    RegistrationImport::Request request = Request();
    request.manPath.clear();

    // Events posted meanwhile (a push to store, Stop) run every few milliseconds.
    QElapsedTimer sinceTick;
    qint64 longest = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout,
                     [&] { longest = qMax(longest, sinceTick.restart()); });
    tick.start(20);
    sinceTick.start();
    RegistrationImport importer(m_doc);
    importer.m_whileReading = [] { QCoreApplication::processEvents(); };
    EXPECT_EQ(importer.Run(request), RegistrationImport::Result::Done);
    longest = qMax(longest, sinceTick.elapsed());
    std::cout << "longest wait of the events during a 40 MB junk import: " << longest << " ms\n";
    EXPECT_LT(longest, 1000);

    QElapsedTimer timer;
    timer.start();
    RegistrationImport stopped(m_doc);
    stopped.m_whileReading = [&] {
        if (timer.elapsed() > 200)
            stopped.RequestStop();
    };
    EXPECT_EQ(stopped.Run(request), RegistrationImport::Result::Stopped);
    EXPECT_LT(timer.elapsed(), 3000);
    EXPECT_FALSE(QFile::exists(request.ocxPath + "-temp"));
}

} // namespace
