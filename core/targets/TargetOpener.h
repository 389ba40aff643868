#pragma once

#include "platform/WorkerThread.h"

#include <functional>
#include <vector>

// Runs the start-up's target openings (the check for the newer procedure, the first connect
// that describes the target and shows its box) one after the other, in target order, on a
// thread of its own: a server that does not answer holds neither the start-up nor the
// terminals. When it goes, the openings not yet begun are left out and the one under way is
// waited for.
class TargetOpener
{
public:
    using Job = std::function<void()>;

    explicit TargetOpener(std::vector<Job> jobs);
    ~TargetOpener();
    TargetOpener(const TargetOpener&) = delete;
    TargetOpener& operator=(const TargetOpener&) = delete;

    // Waits until every job has run.
    void Wait();

private:
    WorkerThread m_thread{QStringLiteral("Target opener")};
};
