/*
 * Hands the job list to one worker thread, which tests for a stop only between jobs, never inside
 * one.
 */
#include "core/targets/TargetOpener.h"

TargetOpener::TargetOpener(std::vector<Job> jobs)
{
    m_thread.Start([this, jobs = std::move(jobs)] {
        for (const Job& job : jobs) {
            if (m_thread.Stopping())
                return;
            job();
        }
    });
}

TargetOpener::~TargetOpener()
{
    m_thread.Stop();
}

void TargetOpener::Wait()
{
    m_thread.Join();
}
