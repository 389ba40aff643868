/*
 * Checks over loopback that CBlockingSocket reports a refused, unanswered or cancelled connection
 * and a lost peer as an exception carrying the operation and errno. Thrown turns that exception
 * into a pair that can be compared, and Blackhole supplies a port where a connection stays
 * pending, so that waiting times can be measured.
 */
#include "platform/CBlockingSocket.h"

#include "platform/CBlockingSocketException.h"
#include "platform/TcpServerSocket.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace {

constexpr std::uint32_t kLoopback = 0x7F000001;

// The size includes the terminating zero: 13 leaves room for the 12 characters "Tallyx: SOCK", and
// 1 for an empty string. Error code 0 selects the shorter wording without a code.
TEST(CBlockingSocketExceptionTest, MessageNamesTheOperationAndFitsTheCallersBuffer)
{
    const struct
    {
        CBlockingSocketException e;
        std::size_t size;
        const char* text;
    } cases[] = {
        {{"Connect", 111}, 200, "Tallyx: SOCKET ERROR function 'Connect()' Error code: 111"},
        {{"Send timeout", 0}, 200, "Tallyx: SOCKET ERROR Send timeout error"},
        {{"Send", 32}, 13, "Tallyx: SOCK"},
        {{"Send", 32}, 1, ""},
    };
    for (const auto& c : cases) {
        char buffer[200];
        // Filling the buffer first makes a missing terminator show up in the comparison.
        std::memset(buffer, 'x', sizeof buffer);
        EXPECT_TRUE(c.e.GetErrorMessage(buffer, c.size));
        EXPECT_STREQ(buffer, c.text);
    }
}

// A listener whose queue is full, so that a connection to it is never completed.
struct Blackhole
{
    Blackhole()
    {
        // Linux still queues one connection with a backlog of 0. The filler takes that place and
        // nobody accepts it, so both members must live as long as the port is to stay blocked.
        server.Listen(0, 0);
        filler.Create();
        filler.Connect(kLoopback, server.Port(), 1000);
    }
    TcpServerSocket server;
    CBlockingSocket filler;
};

// The operation and errno of what the call threw; "" when it threw nothing.
template <class F>
std::pair<QString, int> Thrown(F call)
{
    try {
        call();
    } catch (const CBlockingSocketException& e) {
        return {e.m_strOperation, e.m_nError};
    }
    return {QString(), 0};
}

TEST(CBlockingSocketTest, ConnectFailsAtOnceWhenRefusedAndAtItsTimeOutWhenNotAnswered)
{
    TcpServerSocket closed;
    closed.Listen(0, 1);
    const std::uint16_t port = closed.Port();
    // Port 0 let the system choose a free port; once closed, nothing listens there and a
    // connection is refused at once.
    closed.Close();
    CBlockingSocket socket;
    socket.Create();
    EXPECT_EQ(Thrown([&] { socket.Connect(kLoopback, port, 1000); }),
              std::pair(QString("Connect"), ECONNREFUSED));

    Blackhole hole;
    socket.Create();
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(Thrown([&] { socket.Connect(kLoopback, hole.server.Port(), 300); }),
              std::pair(QString("Connect"), ETIMEDOUT));
    // The lower bound is a little under the 300 ms time-out to allow for timer rounding.
    EXPECT_GE(timer.elapsed(), 250);
    EXPECT_LT(timer.elapsed(), 1000);
}

TEST(CBlockingSocketTest, CancelEndsAWaitingConnect)
{
    Blackhole hole;
    std::atomic<bool> cancel{false};
    CBlockingSocket socket;
    socket.SetCancel(&cancel);
    socket.Create();
    // The connect's own time-out is 60 seconds, so an end within one second can only come from the
    // flag set here after 100 ms.
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        cancel = true;
    });
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(Thrown([&] { socket.Connect(kLoopback, hole.server.Port(), 60000); }),
              std::pair(QString("Connect"), ECANCELED));
    EXPECT_LT(timer.elapsed(), 1000);
    canceller.join();
}

TEST(CBlockingSocketTest, SendToAPeerThatWentAwayThrowsInsteadOfRaisingSigpipe)
{
    TcpServerSocket server;
    server.Listen(0, 1);
    CBlockingSocket socket;
    socket.Create();
    socket.Connect(kLoopback, server.Port(), 1000);
    server.Close(); // the queued connection is reset
    const QByteArray chunk(65536, 'x');
    // The first sends may still be taken by the kernel's buffer before the reset is noticed, so up
    // to 64 blocks of 64 KiB are tried. An unhandled SIGPIPE would end the whole test process.
    const auto thrown = Thrown([&] {
        for (int i = 0; i < 64; ++i)
            socket.Send(chunk.constData(), int(chunk.size()), 1);
    });
    EXPECT_TRUE(thrown.first == "Send" || thrown.first == "Send timeout")
        << thrown.first.toStdString();
}

} // namespace
