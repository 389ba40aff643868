// A box raised in a pass of the intake runs no event loop there: it comes once the pass is
// through, so neither a clean-up nor another drain runs in the middle of one.
#include "core/app/C_ZelComm2Doc.h"
#include "core/log/CF_LogMain.h"
#include "core/targets/CDB_Buffer.h"
#include "core/targets/CDB_SQLServer2.h"
#include "core/targets/C_ZelComm2Thread.h"
#include "core/targets/RegJournal.h"
#include "platform/Profile.h"
#include "tests/core/FakeAppUi.h"
#include "tests/core/LogTestSupport.h"
#include "tests/core/RecordingWriter.h"
#include "tests/core/ReportingDatabase.h"
#include "tests/core/SiteSettings.h"
#include "tests/support/TestEnvironment.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

C_Registration Reg(int serial)
{
    C_Registration r;
    r.SetFromText(QStringLiteral("B%1").arg(serial, 7, 10, QChar('0')), "23.04.13", "08:05", "2",
                  "1", 3);
    return r;
}

int Rows(ReportingDatabase& target, const char* query)
{
    return target.Rows(QLatin1String(query)).value(0).toInt();
}

// What a box saw of the document when it was shown.
struct Shown
{
    QString text;
    bool passRunning = false;
    int listed = 0;
};

// The desktop target and a reporting target on the PostgreSQL server, each with its worker, as
// the settings give them; and a third writer on the interface thread whose buffer table is
// missing, so that each registration handed to it raises the buffer's database error box.
class IntakeBoxesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!ReportingDatabase::Available(ReportingDatabase::Kind::Postgres))
            GTEST_SKIP() << "no PostgreSQL test server";
        SettingsForOneTerminal("intake-boxes");
        ASSERT_TRUE(m_desktop.Create());
        ASSERT_TRUE(m_reporting.Create());
        m_desktop.UseAs("Access MDB");
        m_reporting.UseAs("SQL Server");
    }
    void TearDown() override
    {
        MessageBox::SetHandler({});
        Profile::SetPath(QString());
    }

    void AddBrokenWriter(C_ZelComm2Doc& doc)
    {
        auto writer = std::make_unique<CDB_SQLServer2>(0);
        writer->m_strConnection = m_reporting.ConnectionText();
        writer->m_pBuffer->m_strTable = QStringLiteral("[Regs_Nowhere]");
        writer->m_pBuffer->Open(CDB_Buffer::ConnectionText(), true);
        doc.SetWriterForTest(2, std::move(writer));
    }

    // Holds `count` registrations from `first` on in the journal, as a page does before the
    // terminal's ACK, and queues them for the drain.
    static void Queue(C_ZelComm2Doc& doc, int first, int count)
    {
        C_ZelComm2Doc::HeldBlock block;
        for (int i = 0; i < count; ++i)
            block.regs.push_back(Reg(first + i));
        const auto ids = doc.Journal()->Hold(block.regs, true);
        ASSERT_TRUE(ids);
        block.ids = *ids;
        doc.QueueHeldBlock(std::move(block));
    }

    // Records every box with what the document looked like then; `inBox` runs in the first.
    void RecordBoxes(C_ZelComm2Doc& doc, const std::function<void()>& inBox = {})
    {
        MessageBox::SetHandler([this, &doc, inBox](const MessageBox::Request& r) {
            m_shown.push_back({r.text, doc.IntakeRunning(), doc.List().rowCount()});
            if (m_shown.size() == 1 && inBox)
                inBox();
            return int(MessageBox::IdOk);
        });
    }

    // The rows the target with the fewer holds.
    int StoredEverywhere()
    {
        return std::min(int(m_desktop.Regs().size()),
                        Rows(m_reporting, "SELECT count(*) FROM calls"));
    }

    // Every card from 1 to `count` once in both targets of `doc`.
    void ExpectEachOnce(C_ZelComm2Doc& doc, int count)
    {
        // What went to a buffer while a worker was not yet online goes across once it is woken.
        ASSERT_TRUE(TestEnvironment::WaitFor(
            [&] {
                for (const int t : {0, 1})
                    doc.Worker(t)->Wake();
                return StoredEverywhere() >= count;
            },
            30000));
        EXPECT_EQ(int(m_desktop.Regs().size()), count) << m_desktop.Regs().join('\n').toStdString();
        EXPECT_EQ(Rows(m_reporting, "SELECT count(*) FROM calls"), count);
        EXPECT_EQ(Rows(m_reporting, "SELECT count(DISTINCT card) FROM calls"), count);
        for (int i = 1; i <= count; ++i)
            EXPECT_EQ(m_desktop.Regs().filter(Reg(i).m_strCard + '|').size(), 1) << i;
    }

    FakeAppUi m_ui;
    ReportingDatabase m_desktop{ReportingDatabase::Kind::Sqlite};
    ReportingDatabase m_reporting{ReportingDatabase::Kind::Postgres};
    std::vector<Shown> m_shown;
};

} // namespace

TEST_F(IntakeBoxesTest, ADatabaseErrorInADrainIsShownAfterItAndEveryRegistrationIsStoredOnce)
{
    C_ZelComm2Doc doc(m_ui);
    ASSERT_TRUE(doc.OnNewDocument());
    ASSERT_TRUE(BothWorkersOnline(doc));
    AddBrokenWriter(doc);
    RecordBoxes(doc);
    constexpr int kRows = 4;
    Queue(doc, 1, kRows);
    doc.StoreQueuedBlocks();
    // One box for each registration the broken writer could not take, each after the pass.
    ASSERT_EQ(int(m_shown.size()), kRows);
    for (const Shown& shown : m_shown) {
        EXPECT_TRUE(shown.text.startsWith("DATABASE ERROR!\nClass : CDB_Buffer\nFunction : "
                                          "WriteReg\n"))
            << shown.text.toStdString();
        EXPECT_FALSE(shown.passRunning);
        EXPECT_EQ(shown.listed, kRows);
    }
    ExpectEachOnce(doc, kRows);
    // What the broken writer lacks stays held, told once.
    EXPECT_TRUE(
        TestEnvironment::WaitFor([&] { return int(doc.Journal()->Pending().size()) == kRows; }));
    doc.Cleanup();
    const QString log = QString::fromLatin1(
        LogTestSupport::Text(LogTestSupport::ReadFile(CF_LogMain::DefaultPath())));
    EXPECT_EQ(log.count("Buffer database cannot take registration"), 1) << log.toStdString();
}

// The program's exit chosen while a box held from a drain is shown, before or after the drain of
// a block the terminal was told is taken meanwhile: nothing of either block is lost or doubled.
TEST_F(IntakeBoxesTest, AShutDownInAHeldBoxLosesNothingAcknowledged)
{
    for (const bool drainFirst : {false, true}) {
        SCOPED_TRACE(drainFirst ? "the new block's drain runs in the box" : "the box closes first");
        m_shown.clear();
        ASSERT_TRUE(m_desktop.Exec("DELETE FROM tblReg"));
        ASSERT_TRUE(m_reporting.Exec("DELETE FROM calls"));
        constexpr int kRows = 3;
        {
            C_ZelComm2Doc doc(m_ui);
            ASSERT_TRUE(doc.OnNewDocument());
            ASSERT_TRUE(BothWorkersOnline(doc));
            AddBrokenWriter(doc);
            // The exit comes once the targets have what was drained: a write that the shut-down
            // cuts may be carried out twice, and that is told as a possible double.
            const auto stored = [&](int count) {
                return TestEnvironment::WaitFor([&] { return StoredEverywhere() == count; }, 30000);
            };
            RecordBoxes(doc, [&] {
                if (drainFirst) {
                    Queue(doc, kRows + 1, kRows);
                    EXPECT_TRUE(stored(2 * kRows));
                } else {
                    EXPECT_TRUE(stored(kRows));
                    Queue(doc, kRows + 1, kRows);
                }
                doc.OnCloseDocument();
            });
            Queue(doc, 1, kRows);
            doc.StoreQueuedBlocks();
            // The boxes of the pass, then those of the drain run in the first one.
            ASSERT_EQ(int(m_shown.size()), drainFirst ? 2 * kRows : kRows);
            EXPECT_FALSE(m_shown[0].passRunning);
            EXPECT_EQ(doc.Log(), nullptr) << "the clean-up ran in the box";
            // A drain posted meanwhile finds nothing to do.
            QCoreApplication::processEvents();
            EXPECT_EQ(doc.List().rowCount(), drainFirst ? 2 * kRows : kRows);
        }
        MessageBox::SetHandler({});
        // The next start gives the targets what they lacked, once.
        C_ZelComm2Doc doc(m_ui);
        ASSERT_TRUE(doc.OnNewDocument());
        ASSERT_TRUE(BothWorkersOnline(doc));
        ExpectEachOnce(doc, 2 * kRows);
        ASSERT_TRUE(
            TestEnvironment::WaitFor([&] { return doc.Journal()->Pending().empty(); }, 30000));
        doc.Cleanup();
    }
}

// The quit after a PANIC waits until its box was answered: the program does not end under it.
TEST(IntakeBoxes, ThePanicInAPassPostsTheQuitOnceItsBoxWasAnswered)
{
    const std::function<void(C_ZelComm2Doc&)> intakes[] = {
        [](C_ZelComm2Doc& doc) {
            C_Registration reg = Reg(1);
            EXPECT_FALSE(doc.AddRegistration(reg, 0, true, true));
        },
        [](C_ZelComm2Doc& doc) {
            std::vector<C_ZelComm2Doc::PushedRegistration> pushes{{Reg(1), nullptr, 0}};
            doc.StorePushedBlock(pushes);
        },
        [](C_ZelComm2Doc& doc) {
            C_Registration reg = Reg(1);
            EXPECT_FALSE(doc.StoreManualRegistration(reg, 1));
        },
    };
    for (const auto& intake : intakes) {
        FakeAppUi ui;
        C_ZelComm2Doc doc(ui);
        QStringList calls;
        doc.SetWriterForTest(1, std::make_unique<RecordingWriter>("sql", calls, false));
        QStringList shown;
        MessageBox::SetHandler([&](const MessageBox::Request& r) {
            shown << r.text + (ui.calls.contains("PostQuit") ? " after the quit" : "");
            return int(MessageBox::IdOk);
        });
        intake(doc);
        MessageBox::SetHandler({});
        EXPECT_EQ(shown, QStringList({"PANIC !!!!\nRegistration not writen !"}));
        EXPECT_EQ(ui.calls.count("PostQuit"), 1);
        doc.SetWriterForTest(1, nullptr);
    }
}
