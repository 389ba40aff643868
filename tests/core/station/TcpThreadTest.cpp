#include "core/station/TcpThread.h"

#include "core/station/Messages.h"
#include "core/targets/CDB_Buffer.h"
#include "core/targets/CDB_Desktop.h"
#include "core/targets/C_ZelComm2Thread.h"
#include "core/targets/RegJournal.h"
#include "core/targets/TimingValues.h"
#include "platform/DbConnection.h"
#include "platform/NamedMutex.h"
#include "tests/core/ListenerFixture.h"
#include "tests/core/PrintQt.h"
#include "tests/core/ReportingDatabase.h"
#include "tests/core/SqliteTestTarget.h"
#include "tests/core/ThrowawayCluster.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QMutex>
#include <QScopeGuard>
#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// A pushed message: three bytes the listener skips, then the raw record of 1 June (year digit
// 3), 12:05, action 2, card A1B2C3D4, terminal 1.
const QByteArray kRecord = "0106312052A1B2C3D41";
const QByteArray kPush = "PSH" + kRecord;

// The cards in the buffer database's journal, read as another run would.
QStringList JournalCards()
{
    RegJournal journal;
    EXPECT_TRUE(journal.Open(CDB_Buffer::ConnectionText()));
    QStringList cards;
    for (const RegJournal::Entry& entry : journal.Pending())
        cards << entry.reg.m_strCard;
    return cards;
}

TEST_F(ListenerTest, ProbeIsAnsweredOkAndNothingElse)
{
    EXPECT_EQ(Exchange("?"), "OK");
    EXPECT_EQ(Counts(), std::pair(0, 0));
}

TEST_F(ListenerTest, PushFromTheNetworkTerminalIsFiledStoredCountedListedAndShown)
{
    QStringList writes;
    m_doc.SetWriterForTest(0, std::make_unique<RecordingWriter>("desktop", writes));
    m_doc.SetWriterForTest(4, std::make_unique<RecordingWriter>("user", writes));
    FakeTermSheet sheet(m_doc);
    m_doc.SetTermSheet(&sheet);
    m_doc.SetPictureShow(true);

    EXPECT_EQ(Exchange(kPush), "ACK");
    ASSERT_TRUE(TestEnvironment::WaitFor([&] { return m_doc.List().rowCount() == 1; }));

    EXPECT_EQ(OcxLines(), kRecord + " 20130601120000\r\n");
    EXPECT_EQ(writes, QStringList({"desktop:A1B2C3D4", "user:A1B2C3D4"}));
    EXPECT_EQ(Counts(), std::pair(1, 0));
    // The list shows the alternative action code the terminal pushed.
    EXPECT_EQ(m_doc.List().Row(0),
              QStringList({"A1B2C3D4", "2013-06-01", "12:05:00", "  2", "  1"}));
    EXPECT_EQ(sheet.shown, QStringList({"Gate:A1B2C3D4"}));
    EXPECT_EQ(m_ui.pictures, QStringList({"A1B2C3D4"}));
}

TEST_F(ListenerTest, AWriterThatCannotTakeAPushLeavesItHeldWhileTheOthersStore)
{
    MessageBoxRecorder boxes;
    QStringList writes;
    m_doc.SetWriterForTest(0, std::make_unique<RecordingWriter>("desktop", writes, false));
    m_doc.SetWriterForTest(1, std::make_unique<RecordingWriter>("sql", writes));

    EXPECT_EQ(Exchange(kPush), "ACK");
    ASSERT_TRUE(TestEnvironment::WaitFor([&] { return writes.size() == 2; }));
    EXPECT_EQ(writes, QStringList({"desktop:A1B2C3D4", "sql:A1B2C3D4"}));
    // The next start writes it again; nothing stops the program for it.
    EXPECT_EQ(JournalCards(), QStringList({"A1B2C3D4"}));
    EXPECT_TRUE(boxes.Texts().isEmpty());
    EXPECT_FALSE(m_ui.calls.contains("PostQuit"));
}

TEST_F(ListenerTest, ShortPushIsReadWithNulsAndStillFiledAsFarAsItGoes)
{
    // Fewer than 27 bytes, so a push: the record ends after the card.
    EXPECT_EQ(Exchange("PSH0106312052A1B2C3D4"), "ACK");
    ASSERT_TRUE(TestEnvironment::WaitFor([&] { return m_doc.List().rowCount() == 1; }));
    EXPECT_EQ(OcxLines(), "0106312052A1B2C3D4 20130601120000\r\n");
    EXPECT_EQ(m_doc.List().Row(0)[4], "208"); // NUL - '0' as a byte
}

TEST_F(ListenerTest, PushWaitsForTheRegistrationsFileMutexAfterItsAck)
{
    NamedMutex mutex(kRegMutexName);
    mutex.lock();
    // The answer comes while the mutex is still held by someone else.
    auto pending = StationPeer::Start(m_port, {kPush}, false, 5000, 3);
    EXPECT_EQ(StationPeer::Finish(pending).bytes, "ACK");
    QThread::msleep(200);
    EXPECT_EQ(OcxLines(), "");
    mutex.unlock();
    ASSERT_TRUE(TestEnvironment::WaitFor([&] { return m_doc.List().rowCount() == 1; }));
    EXPECT_EQ(OcxLines(), kRecord + " 20130601120000\r\n");
}

TEST_F(ListenerTest, AnAcknowledgedPushIsStillFiledAndStoredWhenTheCloseComesDuringTheMutexWait)
{
    QStringList writes;
    m_doc.SetWriterForTest(0, std::make_unique<RecordingWriter>("desktop", writes));
    // Another thread holds the mutex until the listener has been told to shut down, and a
    // few of the listener's looks at it longer.
    std::atomic<bool> locked = false;
    std::thread holder([&] {
        NamedMutex mutex(kRegMutexName);
        mutex.lock();
        locked = true;
        TestEnvironment::WaitFor([&] { return m_doc.ListenSocket().IsShutdown(); }, 20000);
        QThread::msleep(400);
        mutex.unlock();
    });
    ASSERT_TRUE(TestEnvironment::WaitFor([&] { return locked.load(); }));
    auto pending = StationPeer::Start(m_port, {kPush}, false, 5000, 3);
    EXPECT_EQ(StationPeer::Finish(pending).bytes, "ACK");
    m_doc.Cleanup();
    holder.join();
    EXPECT_EQ(OcxLines(), kRecord + " 20130601120000\r\n");
    // The listener's store came after the close had begun: the clean-up wrote it.
    EXPECT_EQ(writes.size(), 1) << writes.join(' ').toStdString();
}

class UnknownSenderTest : public ListenerTest
{
protected:
    QString GateAddress() const override { return QStringLiteral("10.0.0.9"); }
};

TEST_F(UnknownSenderTest, PushFromAnAddressNoNetworkTerminalHasIsRefusedAndCountedBad)
{
    QStringList writes;
    m_doc.SetWriterForTest(0, std::make_unique<RecordingWriter>("desktop", writes));

    EXPECT_EQ(Exchange(kPush), "NAK");
    EXPECT_EQ(Counts(), std::pair(0, 1));
    TestEnvironment::WaitFor([] { return false; }, 100);
    EXPECT_EQ(OcxLines(), "");
    EXPECT_TRUE(writes.isEmpty());
    EXPECT_EQ(m_doc.List().rowCount(), 0);
}

// Puts resolvers of the test's own behind the listener's name check while it lives, noting
// what they were asked.
class FakeLookup
{
public:
    FakeLookup(const QString& name, bool forwardHolds)
    {
        TcpThreadLookup::s_nameFromAddress = [this, name](const QString& address,
                                                          const std::stop_token&) {
            const QMutexLocker lock(&m_mutex);
            m_asked << "reverse " + address;
            return name;
        };
        TcpThreadLookup::s_nameHasAddress = [this, forwardHolds](const QString& host,
                                                                 const QString& address,
                                                                 const std::stop_token&) {
            const QMutexLocker lock(&m_mutex);
            m_asked << "forward " + host + ' ' + address;
            return forwardHolds;
        };
    }
    ~FakeLookup()
    {
        TcpThreadLookup::s_nameFromAddress = m_systemReverse;
        TcpThreadLookup::s_nameHasAddress = m_systemForward;
    }
    QStringList Asked() const
    {
        const QMutexLocker lock(&m_mutex);
        return m_asked;
    }

private:
    const TcpThreadLookup::NameFromAddress m_systemReverse = TcpThreadLookup::s_nameFromAddress;
    const TcpThreadLookup::NameHasAddress m_systemForward = TcpThreadLookup::s_nameHasAddress;
    mutable QMutex m_mutex;
    QStringList m_asked;
};

TEST_F(ListenerTest, SenderConfiguredByItsAddressIsNotLookedUp)
{
    const FakeLookup lookup("GATE", true);
    EXPECT_EQ(Exchange(kPush), "ACK");
    ASSERT_TRUE(TestEnvironment::WaitFor([&] { return m_doc.List().rowCount() == 1; }));
    EXPECT_EQ(lookup.Asked(), QStringList());
}

TEST_F(UnknownSenderTest, NoTerminalConfiguredByNameMeansNoLookup)
{
    const FakeLookup lookup("GATE", true);
    EXPECT_EQ(Exchange(kPush), "NAK");
    EXPECT_EQ(lookup.Asked(), QStringList());
}

class NamedSenderTest : public ListenerTest
{
protected:
    QString GateAddress() const override { return QStringLiteral("TERM1"); }
};

TEST_F(NamedSenderTest, NameCountsOnlyWhenItResolvesBackToThePeer)
{
    struct Case
    {
        QString reverse;
        bool forwardHolds;
        QByteArray reply;
        QStringList asked;
    };
    const Case cases[] = {
        // Anyone can have his address's reverse record carry a terminal's name.
        {"TERM1", false, "NAK", {"reverse 127.0.0.1", "forward TERM1 127.0.0.1"}},
        {"TERM1", true, "ACK", {"reverse 127.0.0.1", "forward TERM1 127.0.0.1"}},
        {"OTHER", true, "NAK", {"reverse 127.0.0.1"}},
        {"", true, "NAK", {"reverse 127.0.0.1"}},
    };
    QStringList writes;
    m_doc.SetWriterForTest(0, std::make_unique<RecordingWriter>("desktop", writes));
    int good = 0;
    int bad = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reverse.toStdString() + (c.forwardHolds ? " holds" : " fails"));
        const FakeLookup lookup(c.reverse, c.forwardHolds);
        EXPECT_EQ(Exchange(kPush), c.reply);
        (c.reply == "ACK" ? good : bad) += 1;
        ASSERT_TRUE(TestEnvironment::WaitFor([&] { return Counts() == std::pair(good, bad); }));
        EXPECT_EQ(lookup.Asked(), c.asked);
    }
    EXPECT_EQ(writes, QStringList({"desktop:A1B2C3D4"}));
    EXPECT_EQ(m_doc.List().rowCount(), 1);
}

// A lookup that hangs: one that ends when told to stop, and one that does not, as the system's
// resolver until its own time-out.
class HangingLookupTest : public NamedSenderTest, public ::testing::WithParamInterface<bool>
{
};

TEST_P(HangingLookupTest, CleanupStopsTheLookupAndDoesNotWaitForIt)
{
    const bool heedsStop = GetParam();
    struct Gate
    {
        std::mutex lock;
        std::condition_variable_any changed;
        bool asked = false;
        bool released = false;
        bool returned = false;
        bool forwardAsked = false;
    };
    const auto gate = std::make_shared<Gate>();
    const FakeLookup restore("", false);
    TcpThreadLookup::s_nameFromAddress = [gate, heedsStop](const QString&,
                                                           const std::stop_token& stop) {
        std::unique_lock lock(gate->lock);
        gate->asked = true;
        gate->changed.notify_all();
        if (heedsStop)
            gate->changed.wait_for(lock, stop, std::chrono::seconds(30), [] { return false; });
        else
            gate->changed.wait_for(lock, std::chrono::seconds(30), [&] { return gate->released; });
        gate->returned = true;
        gate->changed.notify_all();
        return QStringLiteral("TERM1");
    };
    TcpThreadLookup::s_nameHasAddress = [gate](const QString&, const QString&,
                                               const std::stop_token&) {
        const std::lock_guard lock(gate->lock);
        gate->forwardAsked = true;
        return true;
    };
    auto pending = StationPeer::Start(m_port, {kPush}, false, 5000, 3);
    ASSERT_TRUE(TestEnvironment::WaitFor([&] {
        const std::lock_guard lock(gate->lock);
        return gate->asked;
    }));
    QElapsedTimer timer;
    timer.start();
    m_doc.Cleanup();
    // Far below the lookup's 30 s, with room for a loaded machine.
    EXPECT_LT(timer.elapsed(), 3000);
    {
        // The resolver answers after the listener has gone: a stopped lookup goes no further.
        std::unique_lock lock(gate->lock);
        gate->released = true;
        gate->changed.notify_all();
        EXPECT_TRUE(
            gate->changed.wait_for(lock, std::chrono::seconds(10), [&] { return gate->returned; }));
    }
    TestEnvironment::WaitFor([] { return false; }, 100);
    {
        const std::lock_guard lock(gate->lock);
        EXPECT_FALSE(gate->forwardAsked);
    }
    // Neither answer: the terminal sends the record again.
    const StationPeer::Reply reply = StationPeer::Finish(pending);
    EXPECT_TRUE(reply.bytes.isEmpty());
    EXPECT_EQ(OcxLines(), "");
    EXPECT_EQ(Counts(), std::pair(0, 0));
}

INSTANTIATE_TEST_SUITE_P(Lookups, HangingLookupTest, ::testing::Bool(),
                         [](const testing::TestParamInfo<bool>& lookup) {
                             return lookup.param ? std::string("HeedsItsStop")
                                                 : std::string("IgnoresItsStop");
                         });

TEST_F(ListenerTest, RejectedHeadersGetTheErrorReply)
{
    const struct
    {
        const char* header;
        const char* reply;
    } cases[] = {
        {"VaTx 1 0000000 Tqyx 3 STAT.", "VaTr 1 0000000 ---- 0 0100."},
        {"VaTr 3 0000000 Tqyx 3 STAT.", "VaTr 1 0000000 ---- 0 0200."},
        {"VaTr 1 0000000 Tqyx 3 STAT ", "VaTr 1 0000000 Tqyx 3 0400."},
        {"VaTr 1 0000005 Tqyx 3 gEPR.", "VaTr 1 0000000 Tqyx 3 0400."},
        {"VaTr 1 0000005 Tqyx 3_gEPR ", "VaTr 1 0000000 Tqyx 3 0500."},
        // A payload and its NUL must fit 200000 bytes.
        {"VaTr 1 0200000 Tqyx 3 sIDT ", "VaTr 1 0000000 Tqyx 3 0300."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Exchange(c.header), c.reply) << c.header;
}

TEST_F(ListenerTest, RequestWithoutSheetIsAnsweredNoSuchTerminal)
{
    EXPECT_EQ(Exchange("VaTr 2 0000000 Tqyx ' STAT."), "VaTr 1 0000000 Tqyx 7 1100.");
}

TEST_F(ListenerTest, RequestWithItsPayloadGoesToTheSheet)
{
    FakeTermSheet sheet(m_doc);
    m_doc.SetTermSheet(&sheet);
    QString payload;
    int termNo = -1;
    sheet.onRequest = [&](C_TcpRequest& request) {
        payload = request.m_strPayload;
        termNo = request.m_nTermNo;
        request.SendDataReply("0044,01234", 0);
    };
    // Header and payload in two sends.
    auto pending = StationPeer::Start(m_port, {"VaTr 2 0000005 Tqyx * gEPR ", "0300."});
    EXPECT_EQ(StationPeer::Finish(pending).bytes, "VaTr 1 0000011 Tqyx 10 0000 gEPR 0044,01234.");
    EXPECT_EQ(payload, "0300.");
    EXPECT_EQ(termNo, 10);
    EXPECT_EQ(sheet.requests, QStringList({"VaTr 2 0000005 Tqyx * gEPR 0300."}));
}

TEST_F(ListenerTest, IncompletePayloadGetsTheIncompleteReply)
{
    FakeTermSheet sheet(m_doc);
    m_doc.SetTermSheet(&sheet);
    const struct
    {
        QByteArray payload;
        const char* reply;
    } cases[] = {
        // The station closes its side after four of five bytes.
        {"0300", "VaTr 1 0000000 Tqyx 1 1000., ret = 0, svegaret =4"},
        {"0300X", "VaTr 1 0000000 Tqyx 1 1000., ret = 5, svegaret =5"},
    };
    for (const auto& c : cases) {
        auto pending = StationPeer::Start(m_port, {"VaTr 1 0000005 Tqyx 1 gEPR ", c.payload}, true);
        EXPECT_EQ(StationPeer::Finish(pending).bytes, c.reply) << c.payload.constData();
    }
    EXPECT_TRUE(sheet.requests.isEmpty());
}

TEST_F(ListenerTest, SilentPeerIsDroppedAfterTheTimeOutAndTheNextOneIsServed)
{
    auto silent = StationPeer::Start(m_port, {}, false, 5000);
    QThread::msleep(100);
    auto probe = StationPeer::Start(m_port, {"?"});
    const StationPeer::Reply dropped = StationPeer::Finish(silent);
    EXPECT_TRUE(dropped.closed);
    EXPECT_TRUE(dropped.bytes.isEmpty());
    EXPECT_LT(dropped.elapsedMs, 2000);
    EXPECT_EQ(StationPeer::Finish(probe).bytes, "OK");
}

TEST_F(ListenerTest, PayloadThatTricklesIsCutOffAtTheRequestDeadline)
{
    // Wide enough margins for a loaded machine: a byte every 50 ms against a receive time-out of
    // a second, and the whole (about 3 s) against a deadline of 1.5 s.
    C_TcpRequest::SetTimeouts({1000, 1500, 2000});
    FakeTermSheet sheet(m_doc);
    m_doc.SetTermSheet(&sheet);
    // Each byte comes within the receive time-out, the whole never within the deadline.
    QList<QByteArray> parts = {"VaTr 1 0000060 Tqyx 1 sEPT "};
    for (int i = 0; i < 59; ++i)
        parts << "1";
    auto pending = StationPeer::Start(m_port, parts, false, 5000);
    const StationPeer::Reply reply = StationPeer::Finish(pending);
    EXPECT_TRUE(reply.bytes.startsWith("VaTr 1 0000000 Tqyx 1 1000., ret = -1, svegaret ="))
        << reply.bytes.constData();
    EXPECT_TRUE(sheet.requests.isEmpty());
}

TEST_F(ListenerTest, CleanupEndsTheListenerWhileAPeerIsConnected)
{
    C_TcpRequest::SetTimeouts({30000, 60000, 30000});
    auto silent = StationPeer::Start(m_port, {"VaTr 1 0000009 Tqyx 1 sEPR ", "00"}, false, 10000);
    QThread::msleep(200);
    QElapsedTimer timer;
    timer.start();
    m_doc.Cleanup();
    EXPECT_LT(timer.elapsed(), 1000);
    EXPECT_FALSE(m_doc.ListenSocket().IsOpen());
    const StationPeer::Reply reply = StationPeer::Finish(silent);
    EXPECT_TRUE(reply.closed);
    EXPECT_LT(reply.elapsedMs, 3000);
}

TEST_F(ListenerTest, CleanupAbandonsARequestWaitingForTheInterfaceThread)
{
    FakeTermSheet sheet(m_doc);
    m_doc.SetTermSheet(&sheet);
    // This thread runs no events now, so the hand-off waits until the clean-up abandons it.
    auto pending = StationPeer::Start(m_port, {"VaTr 1 0000000 Tqyx 3 STAT."});
    QThread::msleep(300);
    QElapsedTimer timer;
    timer.start();
    m_doc.Cleanup();
    EXPECT_LT(timer.elapsed(), 1000);
    const StationPeer::Reply reply = StationPeer::Finish(pending);
    EXPECT_TRUE(reply.bytes.isEmpty());
    EXPECT_TRUE(reply.closed);
    // The abandoned call never runs, however many events follow.
    TestEnvironment::WaitFor([] { return false; }, 100);
    EXPECT_TRUE(sheet.requests.isEmpty());
}

TEST_F(ListenerTest, RestartListensAgainOnTheSamePort)
{
    EXPECT_EQ(Exchange("?"), "OK");
    m_doc.Cleanup();
    ASSERT_TRUE(m_doc.OnNewDocument());
    ASSERT_TRUE(TestEnvironment::WaitFor([&] { return m_doc.ListenSocket().IsOpen(); }));
    EXPECT_EQ(Exchange("?"), "OK");
}

TEST_F(ListenerTest, PushIsAnsweredWhileTheInterfaceThreadIsBusyAndStoredAfterwards)
{
    QStringList writes;
    m_doc.SetWriterForTest(0, std::make_unique<RecordingWriter>("desktop", writes));
    // This thread runs no events while it waits: the answer needs nothing of it.
    auto pending = StationPeer::Start(m_port, {kPush}, false, 5000, 3);
    ASSERT_EQ(pending.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(pending.get().bytes, "ACK");
    // Filed right after the answer; still without running this thread's events.
    QDeadlineTimer filed(5000);
    while (OcxLines().isEmpty() && !filed.hasExpired())
        QThread::msleep(10);
    EXPECT_EQ(OcxLines(), kRecord + " 20130601120000\r\n");
    EXPECT_TRUE(writes.isEmpty());
    // Held before its answer, so that a crash now costs it nothing.
    EXPECT_EQ(JournalCards(), QStringList({"A1B2C3D4"}));
    ASSERT_TRUE(TestEnvironment::WaitFor([&] { return m_doc.List().rowCount() == 1; }));
    EXPECT_EQ(writes, QStringList({"desktop:A1B2C3D4"}));
    EXPECT_EQ(JournalCards(), QStringList());
}

TEST_F(ListenerTest, PushThatCannotBeHeldIsNotAnswered)
{
    QStringList writes;
    m_doc.SetWriterForTest(0, std::make_unique<RecordingWriter>("desktop", writes));
    // A journal that was never opened holds nothing.
    m_doc.SetJournalForTest(std::make_unique<RegJournal>());
    const StationPeer::Reply reply = [&] {
        auto pending = StationPeer::Start(m_port, {kPush});
        return StationPeer::Finish(pending);
    }();
    EXPECT_TRUE(reply.bytes.isEmpty());
    EXPECT_TRUE(reply.closed);
    TestEnvironment::WaitFor([] { return false; }, 100);
    EXPECT_EQ(OcxLines(), "");
    EXPECT_TRUE(writes.isEmpty());
    EXPECT_EQ(Counts(), std::pair(0, 0));
}

TEST_F(ListenerTest, AcknowledgedPushesTheInterfaceThreadNeverTookAreStoredByTheCleanup)
{
    QStringList writes;
    m_doc.SetWriterForTest(0, std::make_unique<RecordingWriter>("desktop", writes));
    for (int i = 0; i < 3; ++i) {
        auto pending = StationPeer::Start(m_port, {kPush}, false, 5000, 3);
        ASSERT_EQ(pending.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        EXPECT_EQ(pending.get().bytes, "ACK");
    }
    m_doc.Cleanup();
    EXPECT_EQ(writes, QStringList(3, "desktop:A1B2C3D4"));
    EXPECT_EQ(Counts(), std::pair(3, 0));
    EXPECT_EQ(JournalCards(), QStringList());
}

TEST_F(ListenerTest, ManyPushersAtOnceAreEachAnsweredFiledAndStoredOnce)
{
    QStringList writes;
    m_doc.SetWriterForTest(0, std::make_unique<RecordingWriter>("desktop", writes));
    constexpr int kPushers = 32;
    std::vector<std::future<StationPeer::Reply>> pushers;
    QStringList cards;
    for (int i = 0; i < kPushers; ++i) {
        const QByteArray card = QByteArray::number(10000000 + i);
        cards << "desktop:" + card;
        pushers.push_back(
            StationPeer::Start(m_port, {"PSH0106312052" + card + "1"}, false, 10000, 3));
    }
    for (auto& pusher : pushers)
        EXPECT_EQ(StationPeer::Finish(pusher, 20000).bytes, "ACK");
    ASSERT_TRUE(TestEnvironment::WaitFor([&] { return writes.size() >= kPushers; }));
    TestEnvironment::WaitFor([] { return false; }, 100);
    writes.sort();
    EXPECT_EQ(writes, cards);
    QList<QByteArray> lines = OcxLines().split('\n');
    lines.removeAll("");
    EXPECT_EQ(lines.size(), kPushers);
    EXPECT_EQ(Counts(), std::pair(kPushers, 0));
}

// A burst of pushes that waits for the interface thread is stored as one block: once in the
// healthy target, and once in the target that refuses one of them inside the block, whose
// transaction leaves nothing, so that the refused one is buffered and moved across later.
class PushBlockTest : public ListenerTest,
                      public ::testing::WithParamInterface<ReportingDatabase::Kind>
{
protected:
    // A desktop writer on `db` as the document runs it, online.
    static std::unique_ptr<CDB_Desktop> OnlineWriter(ReportingDatabase& db, const QString& table)
    {
        auto writer = std::make_unique<CDB_Desktop>();
        writer->m_pBuffer->m_strTable = table;
        writer->Open(db.ConnectionText(), false);
        EXPECT_TRUE(writer->m_pBuffer->Open(CDB_Buffer::ConnectionText()));
        C_ZelComm2Thread* worker = writer->StartWorker(QString());
        EXPECT_TRUE(TestEnvironment::WaitFor(
            [&] { return worker->AccessState(C_ZelComm2Thread::ReadOnly) == 0; }, 20000));
        return writer;
    }
    static QStringList Cards(ReportingDatabase& db)
    {
        QStringList cards;
        for (const QString& row : db.Regs())
            cards << row.section('|', 0, 0);
        cards.sort();
        return cards;
    }
    static int CountLines()
    {
        const QString text = QString::fromLatin1(
            LogTestSupport::Text(LogTestSupport::ReadFile(CF_LogMain::DefaultPath())));
        return int(text.count(QRegularExpression("rg .*OK: *\\d+ +Bad: *\\d+")));
    }
};

TEST_P(PushBlockTest, BurstReachesEveryTargetOnceAlsoWhenOneRefusesInsideTheBlock)
{
    if (!ReportingDatabase::Available(GetParam()))
        GTEST_SKIP() << "no PostgreSQL server for the tests";
    const int savedWait = g_nDBTransferWait;
    g_nDBTransferWait = 0;
    const auto restoreWait = qScopeGuard([&] { g_nDBTransferWait = savedWait; });
    ReportingDatabase healthy(ReportingDatabase::Kind::Sqlite);
    ReportingDatabase refusing(GetParam());
    ASSERT_TRUE(healthy.Create());
    ASSERT_TRUE(refusing.Create());
    constexpr int kPushes = 40;
    const QString refused = "10000017";
    ASSERT_TRUE(refusing.Exec("INSERT INTO tblLastReg (CardNo) VALUES (?)", {refused}));
    ASSERT_TRUE(refusing.RefuseLastRegUpdates());
    m_doc.SetWriterForTest(0, OnlineWriter(healthy, "[Regs_MDB]"));
    m_doc.SetWriterForTest(1, OnlineWriter(refusing, "[Regs_SQL]"));
    C_ZelComm2Thread* refusingWorker = m_doc.Writer(1)->m_pThread.get();

    // Answered while this thread runs no events, so that they wait for it together.
    std::vector<std::future<StationPeer::Reply>> pushers;
    QStringList cards;
    for (int i = 0; i < kPushes; ++i) {
        const QByteArray card = QByteArray::number(10000000 + i);
        cards << card;
        pushers.push_back(
            StationPeer::Start(m_port, {"PSH0106312052" + card + "1"}, false, 10000, 3));
    }
    for (auto& pusher : pushers) {
        ASSERT_EQ(pusher.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        EXPECT_EQ(pusher.get().bytes, "ACK");
    }
    // A batch is queued for the interface thread right after its lines are filed.
    QDeadlineTimer filed(20000);
    while (OcxLines().count('\n') < kPushes && !filed.hasExpired())
        QThread::msleep(10);
    ASSERT_EQ(OcxLines().count('\n'), kPushes);
    const int countLines = CountLines();
    ASSERT_TRUE(TestEnvironment::WaitFor([&] { return m_doc.List().rowCount() == kPushes; }));
    // One count line per block, not per push; the last batch may have been queued just after
    // the first block was taken.
    EXPECT_GE(CountLines(), countLines + 1);
    EXPECT_LE(CountLines(), countLines + 2);
    EXPECT_EQ(Counts(), std::pair(kPushes, 0));

    // Each writer stores on its own thread.
    EXPECT_TRUE(TestEnvironment::WaitFor([&] { return Cards(healthy) == cards; }));
    // The ones that came before the refused one went straight in; it and those behind it to the
    // buffer.
    QStringList before;
    for (int row = 0; row < kPushes && m_doc.List().Row(row)[0] != refused; ++row)
        before << m_doc.List().Row(row)[0];
    before.sort();
    EXPECT_TRUE(TestEnvironment::WaitFor([] { return JournalCards().isEmpty(); }));
    EXPECT_EQ(Cards(refusing), before);
    // Every writer has each of them, the refused one in its buffer: nothing is held any more.
    ASSERT_TRUE(TestEnvironment::WaitFor([] { return JournalCards().isEmpty(); }));

    ASSERT_TRUE(refusing.AllowLastRegUpdates());
    refusingWorker->Wake();
    ASSERT_TRUE(TestEnvironment::WaitFor([&] { return Cards(refusing).size() >= kPushes; }, 20000));
    ASSERT_TRUE(TestEnvironment::WaitFor(
        [&] { return refusingWorker->AccessState(C_ZelComm2Thread::ReadOnly) == 0; }, 20000));
    EXPECT_EQ(Cards(refusing), cards);
    EXPECT_EQ(Cards(healthy), cards);
}

INSTANTIATE_TEST_SUITE_P(Targets, PushBlockTest,
                         ::testing::Values(ReportingDatabase::Kind::Sqlite,
                                           ReportingDatabase::Kind::Postgres),
                         [](const auto& testInfo) {
                             return testInfo.param == ReportingDatabase::Kind::Sqlite ? "Sqlite"
                                                                                      : "Postgres";
                         });

// Connects, sends a push and closes at once, reading nothing.
void PushAndGo(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(socket.waitForConnected(5000));
    socket.write(kPush);
    ASSERT_TRUE(socket.waitForBytesWritten(5000));
    socket.close();
}

TEST_F(ListenerTest, NoClosedSilentOrTricklingConnectionHoldsTheOthers)
{
    // The program would wait longer than the misbehaving stations, which give up after 2.5 s:
    // only serving the others beside them passes the margin below.
    C_TcpRequest::SetTimeouts({8000, 16000, 8000});
    FakeTermSheet sheet(m_doc);
    m_doc.SetTermSheet(&sheet);
    QList<QByteArray> trickle = {"VaTr 1 0000060 Tqyx 3 sEPT "};
    for (int i = 0; i < 59; ++i)
        trickle << "1";
    using Held = std::future<StationPeer::Reply>;
    const struct
    {
        const char* name;
        std::function<Held()> misbehave;
    } cases[] = {
        {"a pusher gone before its answer",
         [&] {
             PushAndGo(m_port);
             return Held();
         }},
        {"a silent station", [&] { return StationPeer::Start(m_port, {}, false, 2500); }},
        {"a trickling payload", [&] { return StationPeer::Start(m_port, trickle, false, 2500); }},
        {"a request waiting for the interface thread",
         [&] { return StationPeer::Start(m_port, {"VaTr 1 0000000 Tqyx 3 STAT."}, false, 2500); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Held held = c.misbehave();
        QThread::msleep(100);
        // The test's thread runs no events meanwhile, so a request waits for the interface
        // thread as long as the station lets it.
        auto probe = StationPeer::Start(m_port, {"?"}, false, 5000);
        auto push = StationPeer::Start(m_port, {kPush}, false, 5000, 3);
        ASSERT_EQ(probe.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        ASSERT_EQ(push.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        const StationPeer::Reply probed = probe.get();
        const StationPeer::Reply pushed = push.get();
        EXPECT_EQ(probed.bytes, "OK");
        EXPECT_EQ(pushed.bytes, "ACK");
        EXPECT_LT(qMax(probed.elapsedMs, pushed.elapsedMs), 1500);
        if (held.valid())
            StationPeer::Finish(held);
    }
}

class AllowedStationsTest : public ListenerTest
{
protected:
    // The network terminal pushes from the second loopback address.
    QString GateAddress() const override { return QStringLiteral("127.0.0.2"); }

    void RestartWith(const QString& allowed)
    {
        m_doc.Cleanup();
        Profile::WriteString("Settings", "Allowed Stations", allowed);
        ASSERT_TRUE(m_doc.OnNewDocument());
        ASSERT_TRUE(TestEnvironment::WaitFor([&] { return m_doc.ListenSocket().IsOpen(); }));
    }
    static int RefusalLines()
    {
        return int(LogTestSupport::Text(LogTestSupport::ReadFile(CF_LogMain::DefaultPath()))
                       .count("Station request refused from "));
    }
    QByteArray From(const char* address, const QByteArray& message)
    {
        auto pending = StationPeer::Start(m_port, {message}, false, 5000, 0, QHostAddress(address));
        return StationPeer::Finish(pending).bytes;
    }
};

TEST_F(AllowedStationsTest, OnlyAllowedStationsRunRequestsOrSubscribe)
{
    FakeTermSheet sheet(m_doc);
    sheet.onRequest = [](C_TcpRequest& request) { request.SendDataReply("ran", 0); };
    const QByteArray stat = "VaTr 1 0000000 Tqyx 3 STAT.";
    const QByteArray subscribe = "VaTr 1 0000022 Tqyx 0 rSTR 127.000.000.002,15099.";
    const struct
    {
        const char* allowed;
        const char* from;
        QByteArray message;
        QByteArray reply;
        int subscribed;
    } cases[] = {
        {"", "127.0.0.2", stat, "VaTr 1 0000000 Tqyx 3 1100.", 0},
        {"", "127.0.0.2", subscribe, "VaTr 1 0000000 Tqyx 0 1100.", 0},
        {"10.1.1.1", "127.0.0.2", stat, "VaTr 1 0000000 Tqyx 3 1100.", 0},
        {"", "127.0.0.1", stat, "VaTr 1 0000004 Tqyx 3 0000 STAT ran.", 0},
        {"10.1.1.1, 127.0.0.2", "127.0.0.2", stat, "VaTr 1 0000004 Tqyx 3 0000 STAT ran.", 0},
        {"10.1.1.1;127.0.0.2", "127.0.0.2", subscribe,
         "VaTr 1 0000014 Tqyx 0 0000 rSTR Nije zavrseno.", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.allowed) + " / " + c.from + " / " + c.message.constData());
        RestartWith(c.allowed);
        m_doc.SetTermSheet(&sheet);
        sheet.requests.clear();
        const int before = RefusalLines();
        EXPECT_EQ(From(c.from, c.message), c.reply);
        const bool refused = c.reply.endsWith("1100.");
        EXPECT_EQ(sheet.requests.size(), refused ? 0 : 1);
        EXPECT_EQ(m_doc.RegsPool().Count(), c.subscribed);
        EXPECT_EQ(RefusalLines(), before + (refused ? 1 : 0));
        m_doc.RegsPool().Remove(0x7F000002, 15099);
        m_doc.SetTermSheet(nullptr);
    }
}

TEST_F(AllowedStationsTest, PushesNeedAConfiguredTerminalNotAnAllowedStation)
{
    EXPECT_EQ(From("127.0.0.2", kPush), "ACK");
    EXPECT_EQ(From("127.0.0.1", kPush), "NAK");
    ASSERT_TRUE(TestEnvironment::WaitFor([&] { return m_doc.List().rowCount() == 1; }));
    EXPECT_EQ(From("127.0.0.2", "?"), "OK");
}

TEST_F(ListenerTest, TcpAddressBindsTheListenerToOneAddress)
{
    const struct
    {
        const char* setting;
        QByteArray from1; // through 127.0.0.1
        QByteArray from2; // through 127.0.0.2
    } cases[] = {
        {"127.0.0.1", "OK", ""},
        {"", "OK", "OK"},
        // Not an address: no server rather than one on every address.
        {"127.0.0", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        m_doc.Cleanup();
        Profile::WriteString("Settings", "TCP Address", c.setting);
        ASSERT_TRUE(m_doc.OnNewDocument());
        TestEnvironment::WaitFor([&] { return m_doc.ListenSocket().IsOpen(); }, 2000);
        for (const auto& [host, reply] :
             {std::pair("127.0.0.1", c.from1), {"127.0.0.2", c.from2}}) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress(host), m_port);
            QByteArray got;
            if (socket.waitForConnected(2000)) {
                socket.write("?");
                while (socket.waitForReadyRead(2000))
                    got += socket.readAll();
            }
            EXPECT_EQ(got, reply) << host;
        }
    }
}

} // namespace

// A worker stuck in its transfer on a target that stopped answering, and an interface thread
// that runs no events: the pushes are held in the same buffer file and answered all the same.
TEST_F(ListenerTest, PushesAreAnsweredWhileAWorkerTransfersToAHungTarget)
{
    if (!ThrowawayCluster::Available())
        GTEST_SKIP() << "no PostgreSQL";
    ThrowawayCluster cluster;
    ASSERT_TRUE(cluster.Start());
    {
        DbConnection db;
        ASSERT_TRUE(db.Open(cluster.ConnectionText()));
        ASSERT_TRUE(db.Exec("CREATE TABLE regs (seq SERIAL PRIMARY KEY, card TEXT, day INTEGER, "
                            "month INTEGER, year INTEGER, hour INTEGER, minute INTEGER, "
                            "second INTEGER, action INTEGER, actionTran TEXT, termNo INTEGER, "
                            "comPort INTEGER)"));
    }
    const int savedTimeout = DbConnection::QueryTimeoutSeconds();
    DbConnection::SetQueryTimeoutSeconds(4);
    QThread* const ui = QThread::currentThread();
    std::atomic<int> transferred = 0;
    std::atomic<bool> hung = false;
    const auto restore = qScopeGuard([&] {
        SqliteTestTarget::SetBeforeWrite({});
        cluster.Signal(SIGCONT);
        DbConnection::SetQueryTimeoutSeconds(savedTimeout);
    });

    auto writer = std::make_unique<SqliteTestTarget>();
    writer->m_pBuffer->m_strTable = "[Regs_SQL]";
    writer->Open(cluster.ConnectionText(), false);
    ASSERT_TRUE(writer->m_pBuffer->Open(CDB_Buffer::ConnectionText()));
    C_ZelComm2Thread* worker = writer->StartWorker("SQL Server");
    ASSERT_TRUE(TestEnvironment::WaitFor(
        [&] { return worker->AccessState(C_ZelComm2Thread::ReadOnly) == 0; }, 30000));
    m_doc.SetWriterForTest(1, std::move(writer));
    // Buffered pushes for the worker to move.
    worker->AccessState(C_ZelComm2Thread::Offline);
    for (int i = 0; i < 8; ++i) {
        auto pending = StationPeer::Start(
            m_port, {"PSH0106312052" + QByteArray::number(10000000 + i) + "1"}, false, 5000, 3);
        ASSERT_EQ(StationPeer::Finish(pending).bytes, "ACK");
    }
    ASSERT_TRUE(TestEnvironment::WaitFor([&] { return m_doc.List().rowCount() == 8; }));

    // The server stops answering while the worker writes the third row to it.
    SqliteTestTarget::SetBeforeWrite([&](const C_Registration&) {
        if (QThread::currentThread() != ui && ++transferred == 3)
            hung = cluster.Signal(SIGSTOP);
    });
    worker->Wake();
    ASSERT_TRUE(TestEnvironment::WaitFor([&] { return hung.load(); }, 20000));

    // Past the worker's time-out, so that its whole wait and its cut are covered.
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; timer.elapsed() < (4 + DbConnection::kCutMarginSeconds + 1) * 1000; ++i) {
        auto pending = StationPeer::Start(
            m_port, {"PSH0106312052" + QByteArray::number(20000000 + i) + "1"}, false, 5000, 3);
        pending.wait();
        const StationPeer::Reply reply = pending.get();
        EXPECT_EQ(reply.bytes, "ACK") << i;
        // Far below the hung call's wait, with room for a loaded machine's disk syncs.
        EXPECT_LT(reply.elapsedMs, 2500) << i;
    }
}
