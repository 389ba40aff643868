/*
 * Feeds registrations into a document and checks what becomes of them: which writers are called
 * and in what order, the row in the list, the log's count line, the last registration, the picture
 * and the boxes. A writer placed in a slot before the intake notes its name and the card in one
 * shared list, so the order across writers can be compared as plain text. Writers, list limit and
 * picture switch have to be set before the registration is handed in, since the whole pass runs
 * inside that call. Three ways in are covered: the terminal's, the pushed and the manual one.
 */
#include "core/app/C_ZelComm2Doc.h"
#include "core/log/CF_LogMain.h"
#include "core/targets/CDB_Buffer.h"
#include "core/targets/CDB_Virtual.h"
#include "platform/Clock.h"
#include "platform/Profile.h"
#include "tests/core/FakeAppUi.h"
#include "tests/core/LogTestSupport.h"
#include "tests/core/RecordingWriter.h"
#include "tests/core/SqliteTestTarget.h"
#include "tests/support/TestEnvironment.h"

#include <QRegularExpression>

#include <functional>

#include <gtest/gtest.h>

namespace {

class IntakeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Profile::SetPath(TestEnvironment::NewFolder("intake") + "/Tallyx.conf");
        Clock::Set(QDateTime(QDate(2013, 6, 1), QTime(12, 0)));
        m_doc.SetLogForTest(std::make_unique<CF_LogMain>());
        m_logPath = TestEnvironment::NewFolder("intake-log") + "/Tallyx.log";
        // Opened on a path of its own, which Counts() later reads back, so counts from another
        // test cannot mix in.
        ASSERT_TRUE(m_doc.Log()->m_log.Open(m_logPath));
    }
    void TearDown() override
    {
        // Undone in the reverse order of SetUp: the log goes while the test's clock and settings
        // still hold.
        m_doc.SetLogForTest(nullptr);
        Clock::Reset();
        Profile::SetPath(QString());
    }

    // The date is day.month.year with a two-digit year: "23.04.13" is listed as 2013-04-23, and
    // the fixed time 08:05 as 08:05:00.
    static C_Registration Reg(const QString& card, const QString& date = "23.04.13", int action = 2)
    {
        C_Registration r;
        r.SetFromText(card, date, "08:05", QString::number(action), "1", 3);
        return r;
    }

    // OK and Bad of the log's count line.
    std::pair<int, int> Counts()
    {
        const QString text =
            QString::fromLatin1(LogTestSupport::Text(LogTestSupport::ReadFile(m_logPath)));
        const QRegularExpressionMatch m =
            QRegularExpression("rg .* OK: (\\d+) +Bad: (\\d+)").match(text);
        // The first match in the file counts, so a total such as 5 and 0 relies on one running
        // count line; with a line for each registration the first would say 1. A log without the
        // line also gives 0 and 0.
        return m.hasMatch() ? std::pair(m.captured(1).toInt(), m.captured(2).toInt())
                            : std::pair(0, 0);
    }

    FakeAppUi m_ui;
    // Needs m_ui to be built first, so the two must stay in this order.
    C_ZelComm2Doc m_doc{m_ui};
    QString m_logPath;
    QStringList m_calls;
    MessageBoxRecorder m_boxes;
};

TEST_F(IntakeTest, ValidRegistrationGoesToEveryWriterInTargetOrder)
{
    m_doc.SetWriterForTest(0, std::make_unique<RecordingWriter>("mdb", m_calls));
    // Slots 1 and 3 are left without a writer: an empty slot is passed over and is no failure.
    m_doc.SetWriterForTest(2, std::make_unique<RecordingWriter>("sql2", m_calls));
    m_doc.SetWriterForTest(4, std::make_unique<RecordingWriter>("user", m_calls));
    m_doc.SetPictureShow(true);
    C_Registration reg = Reg("A1B2C3D4");
    m_doc.AddRegistration(reg, 0, true, true);
    EXPECT_EQ(m_calls, QStringList({"mdb:A1B2C3D4", "sql2:A1B2C3D4", "user:A1B2C3D4"}));
    EXPECT_EQ(Counts(), std::pair(1, 0));
    EXPECT_EQ(m_doc.List().Row(0),
              QStringList({"A1B2C3D4", "2013-04-23", "08:05:00", "  2", "  1"}));
    EXPECT_EQ(m_doc.LastRegistration().m_strCard, "A1B2C3D4");
    EXPECT_EQ(m_ui.pictures, QStringList({"A1B2C3D4"}));
    EXPECT_TRUE(m_boxes.Texts().isEmpty());
}

TEST_F(IntakeTest, InvalidDateIsCountedBadListedWithDashesAndStoredNowhere)
{
    m_doc.SetWriterForTest(1, std::make_unique<RecordingWriter>("sql", m_calls));
    // April has 30 days, so the text parses into numbers but names no real day.
    C_Registration bad = Reg("00000001", "31.04.13");
    m_doc.AddRegistration(bad, 0, true, true);
    EXPECT_TRUE(m_calls.isEmpty());
    EXPECT_EQ(Counts(), std::pair(0, 1));
    EXPECT_EQ(m_doc.List().Row(0), QStringList({"00000001", "--.--.----", "--:--", "  2", "  1"}));
    EXPECT_TRUE(m_ui.pictures.isEmpty()) << "the photograph is off";
    EXPECT_EQ(m_doc.LastRegistration().m_strCard, "00000001");

    // Without validation (the import) the same registration is stored and listed as it is.
    C_Registration imported = Reg("00000002", "31.04.13");
    m_doc.AddRegistration(imported, 0, true, false);
    EXPECT_EQ(m_calls, QStringList({"sql:00000002"}));
    // Row 1, because the refused registration keeps row 0. The date is put together from its
    // parts, not corrected to 1 May.
    EXPECT_EQ(m_doc.List().Row(1)[1], "2013-04-31");
}

TEST_F(IntakeTest, RegistrationInTheHourTheClocksSkipIsStoredAndListed)
{
    const ScopedTimeZone zone("Europe/Belgrade");
    m_doc.SetWriterForTest(1, std::make_unique<RecordingWriter>("sql", m_calls));
    C_Registration reg;
    // On this day Belgrade's clocks go from 02:00 straight to 03:00, so 02:30 never existed there.
    // A check or conversion through local time would refuse it or move it by an hour.
    reg.SetFromText("00000003", "26.03.23", "02:30", "2", "1", 3);
    m_doc.AddRegistration(reg, 0, true, true);
    EXPECT_EQ(m_calls, QStringList({"sql:00000003"}));
    EXPECT_EQ(Counts(), std::pair(1, 0));
    EXPECT_EQ(m_doc.List().Row(0),
              QStringList({"00000003", "2023-03-26", "02:30:00", "  2", "  1"}));
}

// The pass follows the slots and ends at the first writer that fails: 0 and 1 already have the
// registration, 3 and 4 are not asked. This holds for a registration without a journal id; one
// held in the journal goes on to the other writers without a panic.
TEST_F(IntakeTest, WriterThatCannotEvenBufferStopsTheIntakeWithPanic)
{
    m_doc.SetWriterForTest(0, std::make_unique<RecordingWriter>("mdb", m_calls));
    m_doc.SetWriterForTest(1, std::make_unique<RecordingWriter>("sql", m_calls));
    // The false makes the writer report failure; it still notes the call, which is why sql2
    // appears among the calls.
    m_doc.SetWriterForTest(2, std::make_unique<RecordingWriter>("sql2", m_calls, false));
    m_doc.SetWriterForTest(3, std::make_unique<RecordingWriter>("sql3", m_calls));
    m_doc.SetWriterForTest(4, std::make_unique<RecordingWriter>("user", m_calls));
    m_doc.SetPictureShow(true);
    C_Registration reg = Reg("A1B2C3D4");
    m_doc.AddRegistration(reg, 0, true, true);
    EXPECT_EQ(m_calls, QStringList({"mdb:A1B2C3D4", "sql:A1B2C3D4", "sql2:A1B2C3D4"}));
    EXPECT_EQ(m_boxes.Texts(), QStringList({"PANIC !!!!\nRegistration not writen !"}));
    EXPECT_TRUE(m_ui.calls.contains("PostQuit"));
    // Neither good nor bad: counting and listing come only after the writers have taken it.
    EXPECT_EQ(Counts(), std::pair(0, 0));
    EXPECT_EQ(m_doc.List().rowCount(), 0);
    EXPECT_TRUE(m_ui.pictures.isEmpty());
}

TEST_F(IntakeTest, AfterAPanicAndFromTheCleanUpOnEveryIntakeRefusesAtOnce)
{
    const std::function<bool(C_ZelComm2Doc&, C_Registration&)> intakes[] = {
        [](C_ZelComm2Doc& doc, C_Registration& reg) {
            return doc.AddRegistration(reg, 0, true, true);
        },
        [](C_ZelComm2Doc& doc, C_Registration& reg) {
            doc.StorePushedRegistration(reg, nullptr);
            // The pushed intake returns nothing, so a row in the list stands for "taken".
            return doc.List().rowCount() > 0;
        },
        [](C_ZelComm2Doc& doc, C_Registration& reg) { return doc.StoreManualRegistration(reg, 1); },
    };
    // Both closings act on the same document in turn, so the single box expected after the second
    // round also shows that Cleanup raised none.
    const std::function<void()> closings[] = {
        [&] {
            m_doc.SetWriterForTest(1, std::make_unique<RecordingWriter>("sql", m_calls, false));
            C_Registration first = Reg("00000001");
            EXPECT_FALSE(m_doc.AddRegistration(first, 0, true, true));
            EXPECT_EQ(m_boxes.Texts().size(), 1);
        },
        [&] { m_doc.Cleanup(); },
    };
    for (const auto& close : closings) {
        m_calls.clear();
        close();
        EXPECT_TRUE(m_doc.IntakeClosed());
        // Emptied again because the panic itself called the failing writer. The new writer would
        // succeed, so a refusal below can only come from the closed intake.
        m_calls.clear();
        m_doc.SetWriterForTest(1, std::make_unique<RecordingWriter>("sql", m_calls));
        for (const auto& intake : intakes) {
            C_Registration reg = Reg("00000002");
            EXPECT_FALSE(intake(m_doc, reg));
        }
        EXPECT_TRUE(m_calls.isEmpty()) << m_calls.join(' ').toStdString();
        EXPECT_EQ(m_doc.List().rowCount(), 0);
        EXPECT_EQ(m_boxes.Texts().size(), 1) << "one PANIC in all";
        m_doc.SetWriterForTest(1, nullptr);
        m_doc.List().Clear();
    }
}

TEST_F(IntakeTest, RealWriterWithNoTargetAndNoBufferPanics)
{
    // The target file's folder does not exist and the buffer was never opened.
    auto writer = std::make_unique<SqliteTestTarget>();
    writer->m_pBuffer->m_strTable = "[Regs_MDB]";
    writer->Open(SqliteTestTarget::ConnectionFor("/nonexistent/target.db"), false);
    m_doc.SetWriterForTest(0, std::move(writer));
    C_Registration reg = Reg("A1B2C3D4");
    m_doc.AddRegistration(reg, 0, true, true);
    // Looks for the PANIC among the boxes instead of comparing the whole list, as a real writer's
    // buffer can raise a database error box of its own.
    EXPECT_TRUE(m_boxes.Texts().contains("PANIC !!!!\nRegistration not writen !"));
    EXPECT_EQ(m_doc.List().rowCount(), 0);
}

TEST_F(IntakeTest, ListKeepsItsLimitAndDisplayFormatOneRenamesTheAction)
{
    m_doc.SetListMaxRegsForTest(3);
    const QStringList events = {"S1O", "S1C", "S2O", "S2C", "S3O"};
    for (int i = 0; i < 5; ++i) {
        C_Registration reg = Reg(QStringLiteral("0000008%1").arg(i), "23.04.13", 15);
        m_doc.AddRegistration(reg, 1, true, true);
        EXPECT_LE(m_doc.List().rowCount(), 3);
        // The new text is written into the caller's registration. The action stays 15 throughout,
        // yet the five texts differ.
        EXPECT_EQ(reg.m_strActionTran, events[i]);
    }
    // With a limit of 3 the oldest rows give way: cards 80 to 84 leave 82, 83 and 84.
    EXPECT_EQ(m_doc.List().Row(0).first(), "00000082");
    EXPECT_EQ(m_doc.LastRegistration().m_strActionTran, "E4")
        << "the last registration keeps the parser's text";
    // The count is not bound by the list's limit: the two rows dropped still count.
    EXPECT_EQ(Counts(), std::pair(5, 0));
}

TEST_F(IntakeTest, PushedAndManualRegistrationsKeepTheListAtItsLimit)
{
    m_doc.SetListMaxRegsForTest(3);
    const std::function<void(C_Registration&)> intakes[] = {
        [&](C_Registration& reg) { m_doc.StorePushedRegistration(reg, nullptr); },
        [&](C_Registration& reg) { EXPECT_TRUE(m_doc.StoreManualRegistration(reg, 1)); },
    };
    for (const auto& store : intakes) {
        // Each way in starts from an empty list, so rows left by the one before cannot make up the
        // three.
        m_doc.List().Clear();
        for (int i = 1; i <= 5; ++i) {
            C_Registration reg = Reg(QStringLiteral("0000000%1").arg(i));
            store(reg);
            // Checked after each store, so the list may not outgrow the limit even briefly between
            // two registrations.
            EXPECT_LE(m_doc.List().rowCount(), 3);
        }
        ASSERT_EQ(m_doc.List().rowCount(), 3);
        EXPECT_EQ(m_doc.List().Row(0).first(), "00000003");
        EXPECT_EQ(m_doc.List().Row(2).first(), "00000005");
    }
}

} // namespace
