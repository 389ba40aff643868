// A process that ends while a thread is inside a watched call on a hung connection, and lets
// that call end only after the process's static objects are gone. Exits 0 unless the call's
// end breaks something.
//   tallyx_callwatch_exit_child

#include "platform/CallWatch.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_server = -1; // the peer that never answers, until the very end
std::atomic<bool> g_inCall{false};
std::atomic<bool> g_callEnded{false};

// Runs after the static objects made later are destroyed: the call ends now.
void EndTheCall()
{
    const char byte = 'x';
    if (::send(g_server, &byte, 1, MSG_NOSIGNAL) != 1)
        std::_Exit(3);
    for (int i = 0; i < 500 && !g_callEnded.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!g_callEnded.load())
        std::_Exit(4);
}

} // namespace

int main()
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 2;
    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    if (client < 0 || ::connect(client, reinterpret_cast<sockaddr*>(&address), length) != 0)
        return 2;
    g_server = ::accept(listener, nullptr, nullptr);
    if (g_server < 0)
        return 2;

    // Before the watch's first use, so that it runs after the watch's statics are destroyed.
    std::atexit(EndTheCall);
    std::thread([client] {
        {
            const CallWatch watch(60000);
            g_inCall = true;
            char byte = 0;
            ::recv(client, &byte, 1, 0);
        }
        g_callEnded = true;
    }).detach();
    while (!g_inCall.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return 0;
}
