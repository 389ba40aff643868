#include "core/targets/TargetOpener.h"

TargetOpener::TargetOpener(std::vector<Job> jobs)
    : m_thread([jobs = std::move(jobs)] {
          for (const Job& job : jobs)
              job();
      })
{
}

TargetOpener::~TargetOpener()
{
    Wait();
}

void TargetOpener::Wait()
{
    if (m_thread.joinable())
        m_thread.join();
}
