#pragma once

#include <QString>

#include <atomic>
#include <functional>
#include <stop_token>

class IStationHost;

// The TCP listener thread's body: serves the station protocol on the document's TCP port, several
// connections at a time, until the document shuts its listening socket down. A push is answered
// on the listener's side and stored on the interface thread afterwards; a station request is
// routed on the interface thread while its connection waits (both through the document's
// m_callUi).
void TcpThread(IStationHost* doc);

// The name lookups behind the check of a pushing terminal configured by host name; tests put
// resolvers of their own here. Called (as copies) on a thread of their own, which the listener
// tells through the token to stop when it shuts down, and does not wait for: a lookup may end
// after the listener, so it must hold nothing of the listener's or the document's.
struct TcpThreadLookup
{
    // The upper-cased host name of a dotted address; empty when it has none.
    using NameFromAddress = std::function<QString(const QString& address, const std::stop_token&)>;
    // Whether the name resolves forward to the dotted address.
    using NameHasAddress =
        std::function<bool(const QString& name, const QString& address, const std::stop_token&)>;
    static NameFromAddress s_nameFromAddress;
    static NameHasAddress s_nameHasAddress;
};

// How long the listener waits before it tries a port that was taken again; tests shorten it.
struct TcpThreadTimes
{
    static std::atomic<int> s_listenRetryMs;
};
