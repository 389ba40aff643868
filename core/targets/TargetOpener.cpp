#include "core/targets/TargetOpener.h"

TargetOpener::TargetOpener(std::vector<Job> jobs)
    : m_thread([this, jobs = std::move(jobs)] {
          for (const Job& job : jobs) {
              if (m_stop)
                  return;
              job();
          }
      })
{
}

TargetOpener::~TargetOpener()
{
    m_stop = true;
    Wait();
}

void TargetOpener::Wait()
{
    if (m_thread.joinable())
        m_thread.join();
}
