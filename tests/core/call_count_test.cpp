// The count of calls under way that a shut-down waits on.

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "core/call_count.h"

namespace {

using Clock = std::chrono::steady_clock;

TEST(CallCount, NoCallsMeansNoWaitWhateverTheDeadline) {
    tavrel::CallCount calls;
    EXPECT_TRUE(calls.waitForNone(Clock::now() - std::chrono::hours(1)));
    calls.enter();
    calls.leave();
    EXPECT_EQ(calls.load(), 0);
    EXPECT_TRUE(calls.waitForNone(Clock::time_point{}));
}

TEST(CallCount, ACallStillInAtAPassedDeadlineIsNotWaitedFor) {
    tavrel::CallCount calls;
    calls.enter();
    calls.enter();
    calls.leave();
    EXPECT_EQ(calls.load(), 1);
    EXPECT_FALSE(calls.waitForNone(Clock::now() - std::chrono::milliseconds(1)));
    calls.leave();
}

TEST(CallCount, TheLastCallToLeaveEndsTheWait) {
    // The deadline is a minute away: only the last leave can end the wait
    // within the ten seconds the test gives it.
    tavrel::CallCount calls;
    calls.enter();
    calls.enter();
    std::promise<void> waiting;
    std::future<bool> waited = std::async(std::launch::async, [&calls, &waiting] {
        waiting.set_value();
        return calls.waitForNone(Clock::now() + std::chrono::minutes(1));
    });
    waiting.get_future().wait();
    calls.leave();
    EXPECT_EQ(calls.load(), 1);
    calls.leave();
    ASSERT_EQ(waited.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(waited.get());
}

}  // namespace
