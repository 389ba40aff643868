/*
 * Checks the growing wait after wrong passwords, first the default rule alone, then the shared
 * instance with a policy short enough to wait out.
 */
#include "core/passwords/PasswordThrottle.h"

#include <QThread>

#include <gtest/gtest.h>

namespace {

using std::chrono::milliseconds;

// The wait is 1000 ms doubled per further miss: the fifth gives 16000, and the sixth would give
// 32000 but is cut to 30000. The row with a million misses shows that the doubling does not
// overflow.
TEST(PasswordThrottle, DefaultWaitDoublesFromOneSecondUpToHalfAMinute)
{
    const std::pair<int, int> cases[] = {{1, 1000},  {2, 2000},  {3, 4000},  {4, 8000},
                                         {5, 16000}, {6, 30000}, {7, 30000}, {1000000, 30000}};
    for (const auto& [failures, ms] : cases)
        EXPECT_EQ(PasswordThrottle::DefaultPolicy(failures), milliseconds(ms)) << failures;
}

TEST(PasswordThrottle, WaitsAfterEachMissUntilARightPassword)
{
    PasswordThrottle& throttle = PasswordThrottle::Instance();
    std::vector<int> asked;
    throttle.SetPolicy([&](int failures) {
        asked.push_back(failures);
        return milliseconds(40 * failures);
    });
    EXPECT_EQ(throttle.Remaining(), milliseconds(0));

    EXPECT_EQ(throttle.RecordFailure(), milliseconds(40));
    EXPECT_GT(throttle.Remaining(), milliseconds(0));
    EXPECT_LE(throttle.Remaining(), milliseconds(40));
    // Sleeping past the 40 ms ends the wait but not the count, so the next miss costs 80 ms.
    QThread::msleep(50);
    EXPECT_EQ(throttle.Remaining(), milliseconds(0));
    EXPECT_EQ(throttle.RecordFailure(), milliseconds(80));
    EXPECT_EQ(throttle.Failures(), 2);

    throttle.RecordSuccess();
    EXPECT_EQ(throttle.Remaining(), milliseconds(0));
    EXPECT_EQ(throttle.RecordFailure(), milliseconds(40));
    EXPECT_EQ(asked, (std::vector<int>{1, 2, 1}));
    // The policy refers to a local vector, so it must leave the shared instance before the test
    // ends. This also clears the one miss still counted.
    throttle.SetPolicy({});
    EXPECT_EQ(throttle.Failures(), 0);
}

} // namespace
