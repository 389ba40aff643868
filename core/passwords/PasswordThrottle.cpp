/*
 * Tracks wrong passwords in a row and the moment the next attempt may be checked. RecordFailure
 * moves both on and RecordSuccess clears them. Remaining only reports, so the caller has to ask it
 * before checking a password.
 */
#include "core/passwords/PasswordThrottle.h"

#include <algorithm>

PasswordThrottle& PasswordThrottle::Instance()
{
    static PasswordThrottle throttle;
    return throttle;
}

PasswordThrottle::Milliseconds PasswordThrottle::DefaultPolicy(int failures)
{
    // Misses 1 to 5 give 1, 2, 4, 8 and 16 s; from the sixth on, 32 s is cut to 30. The clamp also
    // keeps the shift in range.
    const int doublings = std::clamp(failures - 1, 0, 5);
    return std::min(Milliseconds(1000) * (1 << doublings), Milliseconds(30000));
}

PasswordThrottle::Milliseconds PasswordThrottle::RecordFailure()
{
    // Stops the counter far below int overflow.
    if (m_failures < 1000000)
        ++m_failures;
    const Milliseconds wait = m_policy ? m_policy(m_failures) : DefaultPolicy(m_failures);
    m_nextAttempt = std::chrono::steady_clock::now() + wait;
    return wait;
}

void PasswordThrottle::RecordSuccess()
{
    m_failures = 0;
    m_nextAttempt = {};
}

PasswordThrottle::Milliseconds PasswordThrottle::Remaining() const
{
    const auto left = m_nextAttempt - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero())
        return Milliseconds(0);
    // Rounded up, so that a timer of this length ends after the wait, not just before it.
    return std::chrono::ceil<Milliseconds>(left);
}

void PasswordThrottle::SetPolicy(Policy policy)
{
    m_policy = std::move(policy);
    RecordSuccess();
}
