/*
 * Tests a time limit on blocking socket calls: a CallWatch lives in a scope on the calling thread,
 * and when its limit passes, the socket that the thread is blocked on is shut down so that the
 * call returns. HungPeers supplies silent loopback connections for this. One test uses the
 * SetBeforeCut hook to swap the socket between its discovery and the cut, and the last runs a
 * child program, because process exit cannot be tried inside the test program.
 */
#include "platform/CallWatch.h"

#include "tests/support/TestEnvironment.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A listener on loopback whose accepted peers never answer unless told to.
class HungPeers
{
public:
    HungPeers()
    {
        // The port is left at 0, so the kernel picks a free one, and getsockname writes it back
        // into m_address for Connect to use. A failed step leaves -1, which Ok reports.
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        m_address.sin_family = AF_INET;
        m_address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof m_address;
        if (m_listener < 0 ||
            ::bind(m_listener, reinterpret_cast<sockaddr*>(&m_address), length) != 0 ||
            ::listen(m_listener, 8) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&m_address), &length) != 0)
            m_listener = -1;
    }
    ~HungPeers()
    {
        for (int fd : m_open)
            ::close(fd);
        if (m_listener >= 0)
            ::close(m_listener);
    }
    HungPeers(const HungPeers&) = delete;
    HungPeers& operator=(const HungPeers&) = delete;

    bool Ok() const { return m_listener >= 0; }

    // A connection: the client's descriptor and the peer's; -1 when it fails.
    bool Connect(int& client, int& peer)
    {
        client = ::socket(AF_INET, SOCK_STREAM, 0);
        if (client < 0 ||
            ::connect(client, reinterpret_cast<const sockaddr*>(&m_address), sizeof m_address) != 0)
            return false;
        // The connection already waits in the listen queue, so one thread can connect and then
        // accept without blocking. The peer's descriptor belongs to this object; the client's
        // stays with the caller unless handed over with Keep.
        peer = ::accept(m_listener, nullptr, nullptr);
        if (peer < 0)
            return false;
        m_open.push_back(peer);
        return true;
    }
    void Keep(int fd) { m_open.push_back(fd); }

private:
    int m_listener = -1;
    sockaddr_in m_address = {};
    std::vector<int> m_open;
};

bool SendsAndArrives(int from, int to)
{
    const char out = 'y';
    char in = 0;
    // MSG_NOSIGNAL turns a send on a broken connection into an error; otherwise SIGPIPE would end
    // the test program.
    return ::send(from, &out, 1, MSG_NOSIGNAL) == 1 && ::recv(to, &in, 1, 0) == 1 && in == out;
}

} // namespace

TEST(CallWatchTest, HungCallIsCutAtItsLimit)
{
    HungPeers peers;
    ASSERT_TRUE(peers.Ok());
    int client = -1, peer = -1;
    ASSERT_TRUE(peers.Connect(client, peer));
    peers.Keep(client);
    QElapsedTimer timer;
    timer.start();
    bool cut = false;
    ssize_t got = -2;
    {
        const CallWatch watch(300);
        char byte = 0;
        got = ::recv(client, &byte, 1, 0);
        // Must be read before the watch goes out of scope.
        cut = watch.Cut();
    }
    EXPECT_TRUE(cut);
    EXPECT_EQ(got, 0); // the connection was shut down under the call
    EXPECT_GE(timer.elapsed(), 250);
    EXPECT_LT(timer.elapsed(), 10000);
}

TEST(CallWatchTest, DescriptorClosedAndReusedBeforeTheCutKeepsItsNewSocket)
{
    HungPeers peers;
    ASSERT_TRUE(peers.Ok());
    int hung = -1, hungPeer = -1;
    ASSERT_TRUE(peers.Connect(hung, hungPeer));
    const int number = hung;

    // Between finding the descriptor and cutting it: the hung call gets its answer, its owner
    // closes the socket, and another connection takes the number.
    std::atomic<bool> closed{false};
    int other = -1, otherPeer = -1;
    bool reused = false;
    // Acts once, for the hung descriptor only. The byte ends the recv, and after the close the new
    // socket gets the lowest free number, normally the one just freed.
    CallWatch::SetBeforeCut([&](int fd) {
        if (fd != number || other >= 0)
            return;
        const char byte = 'x';
        ::send(hungPeer, &byte, 1, MSG_NOSIGNAL);
        TestEnvironment::WaitFor([&] { return closed.load(); }, 5000);
        reused = peers.Connect(other, otherPeer) && other == number;
    });
    // The hook refers to local variables, so it must be removed even when an assertion leaves the
    // test early.
    const auto unhook = qScopeGuard([] { CallWatch::SetBeforeCut({}); });

    bool cut = true;
    std::thread call([&] {
        const CallWatch watch(300);
        char byte = 0;
        ::recv(hung, &byte, 1, 0);
        ::close(hung);
        // Set only after the close, so the hook cannot connect while the old number is still in
        // use.
        closed = true;
        // Still inside the watched call: the watch looks at this thread again.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        cut = watch.Cut();
    });
    call.join();
    CallWatch::SetBeforeCut({});
    ASSERT_TRUE(reused) << "the number was not reused; the case did not arise";
    peers.Keep(other);
    EXPECT_FALSE(cut);
    // A shutdown can hit either direction, so a byte is sent each way.
    EXPECT_TRUE(SendsAndArrives(other, otherPeer));
    EXPECT_TRUE(SendsAndArrives(otherPeer, other));
}

TEST(CallWatchTest, CallThatEndsAfterTheProcessStartedEndingDoesNotUseAGoneWatch)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(TestEnvironment::BinDir() + "/tallyx_callwatch_exit_child");
    ASSERT_TRUE(child.waitForFinished(30000));
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << child.readAll().toStdString();
}
