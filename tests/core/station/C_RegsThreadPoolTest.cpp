/*
 * Runs the thread pool that passes registrations on to subscribed stations, against local servers
 * that record what they receive. Broadcast and StopAll only hand work over and the messages leave
 * on the pool's threads, so the tests wait for messages to arrive, and call Settle before claiming
 * that none came. The clock and the send time-out are shared by the whole process; PoolTest sets
 * both before each test and resets them after it.
 */
#include "core/station/C_RegsThreadPool.h"

#include "core/app/C_ZelComm2Doc.h"
#include "core/registrations/C_Registration.h"
#include "core/station/CTH_SendRegs.h"
#include "platform/CBlockingSocket.h"
#include "platform/Clock.h"
#include "platform/TcpServerSocket.h"
#include "tests/core/StationPeer.h"
#include "tests/core/TraceRecorder.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace {

constexpr std::uint32_t kLoopback = 0x7F000001;

C_Registration Reg(const QString& card, int minute, int comPort = 3)
{
    C_Registration reg;
    reg.SetFromText(card, "23.04.13", QString::asprintf("10:%02d", minute), "2", "1",
                    std::uint8_t(comPort));
    return reg;
}

// The length 33 is the text after REG and its flag: 8 for the card, 8 for the date, 8 for the
// time, 2 and 2, four commas and the closing dot. The card must therefore be given with all eight
// characters.
QByteArray Message(const char* card, int minute, int fresh)
{
    return QString::asprintf("VaTr 1 0000033 Tqyx 3 REG%d %s,23.04.13,10:%02d:00,02,01.", fresh,
                             card, minute)
        .toLatin1();
}

// A station whose connection queue is full: a connection to it is never completed.
class HangingStation
{
public:
    HangingStation()
    {
        // The filler occupies the only place in the queue and is never accepted, so a later
        // connection stays pending until its time-out.
        m_server.Listen(0, 0);
        m_filler.Create();
        m_filler.Connect(kLoopback, m_server.Port(), 1000);
    }
    std::uint16_t Port() const { return m_server.Port(); }

private:
    TcpServerSocket m_server;
    CBlockingSocket m_filler;
};

class PoolTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // At 10:16 a registration of 10:15 or 10:16 is sent as fresh (REG1), and one of 10:13 as
        // REG0.
        Clock::Set(QDateTime(QDate(2013, 4, 23), QTime(10, 16)));
        CTH_SendRegs::SetTimeoutMs(1000);
    }
    void TearDown() override
    {
        CTH_SendRegs::SetTimeoutMs(5000);
        Clock::Reset();
    }

    // Time for a message that must not come.
    static void Settle() { QThread::msleep(200); }
};

TEST_F(PoolTest, EveryStationGetsEveryRegistrationInOrderOnAConnectionEach)
{
    StationPeer::Server first, second;
    C_RegsThreadPool pool;
    pool.Add(kLoopback, first.Port());
    pool.Add(kLoopback, second.Port());
    EXPECT_EQ(pool.Broadcast(Reg("A1B2C3", 15)), 0);
    pool.Broadcast(Reg("A1B2C3D4", 13));

    // The six-character card arrives with two zeros in front. The older registration was broadcast
    // second and stays second: order is that of the broadcasts, not of the times.
    const QList<QByteArray> expected = {Message("00A1B2C3", 15, 1), Message("A1B2C3D4", 13, 0)};
    ASSERT_TRUE(first.WaitForMessages(2));
    ASSERT_TRUE(second.WaitForMessages(2));
    EXPECT_EQ(first.Messages(), expected);
    EXPECT_EQ(second.Messages(), expected);
}

TEST_F(PoolTest, StopAllSendsQuitWithTheProgramsPortAndTheThreadGoesOn)
{
    // The port is a global that the QUIT message reports, so it is saved here and put back at the
    // end for later tests.
    const std::uint16_t saved = g_nTcpPort;
    g_nTcpPort = 15031;
    StationPeer::Server station;
    C_RegsThreadPool pool;
    pool.Add(kLoopback, station.Port());
    EXPECT_EQ(pool.StopAll(), 1);
    ASSERT_TRUE(station.WaitForMessages(1));
    EXPECT_EQ(station.Messages(), QList<QByteArray>({"VaTr 1 QUIT 15031."}));

    pool.Broadcast(Reg("A1B2C3D4", 16));
    ASSERT_TRUE(station.WaitForMessages(2));
    EXPECT_EQ(station.Messages().last(), Message("A1B2C3D4", 16, 1));
    g_nTcpPort = saved;
}

TEST_F(PoolTest, SubscribingTwiceKeepsOneThreadAndRemoveEndsIt)
{
    StationPeer::Server station;
    C_RegsThreadPool pool;
    pool.Add(kLoopback, station.Port());
    pool.Add(kLoopback, station.Port());
    EXPECT_EQ(pool.Count(), 1);
    pool.Broadcast(Reg("A1B2C3D4", 16));
    ASSERT_TRUE(station.WaitForMessages(1));
    // The wait above returns at the first message; a duplicate from a second thread could still be
    // on its way.
    Settle();
    EXPECT_EQ(station.Messages().size(), 1);

    pool.Remove(kLoopback, station.Port());
    EXPECT_EQ(pool.Count(), 0);
    pool.Broadcast(Reg("A1B2C3D4", 16));
    Settle();
    EXPECT_EQ(station.Messages().size(), 1);
}

TEST_F(PoolTest, StationThatIsDownIsUnsubscribedAtTheFirstRegistration)
{
    TraceRecorder trace;
    StationPeer::Server up;
    // Nothing listens on this port, so the connection is refused at once, which is error 111 on
    // Linux.
    const quint16 down = StationPeer::FreePort();
    C_RegsThreadPool pool;
    pool.Add(kLoopback, down);
    pool.Add(kLoopback, up.Port());
    pool.Broadcast(Reg("A1B2C3D4", 16));
    // The station is dropped by its own thread after the failed connection, some time after
    // Broadcast has returned, so this has to be polled.
    ASSERT_TRUE(TestEnvironment::WaitFor([&] { return !pool.Contains(kLoopback, down); }));
    EXPECT_TRUE(pool.Contains(kLoopback, up.Port()));
    EXPECT_TRUE(trace.Lines().contains("Tallyx: SOCKET ERROR function 'Connect()' Error code: 111"))
        << trace.Lines().join('\n').toStdString();

    pool.Broadcast(Reg("A1B2C3D4", 17));
    ASSERT_TRUE(up.WaitForMessages(2));
}

// A subscription is found by address and port, which the old and the new thread share. A failing
// old thread must therefore not remove the entry that now belongs to its successor.
TEST_F(PoolTest, AnOldThreadThatFailsLeavesTheStationsNewSubscription)
{
    CTH_SendRegs::SetTimeoutMs(300);
    TraceRecorder trace;
    HangingStation hanging;
    C_RegsThreadPool pool;
    pool.Add(kLoopback, hanging.Port());
    pool.Broadcast(Reg("A1B2C3D4", 16));
    // Subscribed again while the first thread still waits for its connection.
    pool.Add(kLoopback, hanging.Port());
    // The first trace line tells that the old connection has failed. The pause then gives its
    // thread time to unsubscribe, if it were going to, before the check.
    ASSERT_TRUE(TestEnvironment::WaitFor([&] { return !trace.Lines().isEmpty(); }));
    Settle();
    EXPECT_TRUE(pool.Contains(kLoopback, hanging.Port())) << trace.Lines().join('\n').toStdString();
}

TEST_F(PoolTest, StationThatNeverAnswersHoldsUpNeitherBroadcastNorOthersNorTheEnd)
{
    // The QUIT names the port of the last document start-up of the process.
    g_nTcpPort = 15027;
    // Longer than the test: only the pool's end may cut the hanging connection short.
    CTH_SendRegs::SetTimeoutMs(60000);
    HangingStation hanging;
    StationPeer::Server up;
    QElapsedTimer timer;
    {
        C_RegsThreadPool pool;
        pool.Add(kLoopback, hanging.Port());
        pool.Add(kLoopback, up.Port());
        timer.start();
        for (int minute = 10; minute < 15; ++minute)
            pool.Broadcast(Reg("A1B2C3D4", minute));
        pool.StopAll();
        // Five broadcasts and the stop must all return while the hanging station is still
        // connecting.
        EXPECT_LT(timer.elapsed(), 100);
        // Five registrations and the QUIT make six messages.
        ASSERT_TRUE(up.WaitForMessages(6));
        EXPECT_EQ(up.Messages().last(), "VaTr 1 QUIT 15027.");
        EXPECT_TRUE(pool.Contains(kLoopback, hanging.Port()));
        // Restarted as the last step of the block, so that the check below measures only the
        // pool's destructor, which has to cut short a connection with a 60-second time-out.
        timer.restart();
    }
    EXPECT_LT(timer.elapsed(), 1000);
}

} // namespace
