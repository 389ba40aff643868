#pragma once

#include <chrono>
#include <functional>

// Slows down guessing at the password prompt: after a wrong password the next attempt waits,
// longer after each further miss in a row. One state for the whole process, so that closing and
// reopening the prompt does not start the count again. Interface thread only.
class PasswordThrottle
{
public:
    using Milliseconds = std::chrono::milliseconds;
    // The wait after the n-th wrong password in a row (n >= 1).
    using Policy = std::function<Milliseconds(int failures)>;

    static PasswordThrottle& Instance();

    // 1 s after the first miss, doubling up to 30 s.
    static Milliseconds DefaultPolicy(int failures);

    // Counts a wrong password and returns the wait before the next attempt.
    Milliseconds RecordFailure();
    // A right password ends the count.
    void RecordSuccess();
    // Time left before the next attempt may be checked; zero when it may be checked now.
    Milliseconds Remaining() const;
    int Failures() const { return m_failures; }

    // Replaces the policy (tests); an empty policy restores the default. Also ends the count.
    void SetPolicy(Policy policy);

private:
    PasswordThrottle() = default;

    Policy m_policy;
    int m_failures = 0;
    std::chrono::steady_clock::time_point m_nextAttempt{};
};
