// The poll loop that card reads and code scans share, driven with scripted
// attempts on a fake clock: no driver, no real time, so each case counts its
// attempts exactly.

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <vector>

#include "devices/read/polling.h"
#include "fake_poll_clock.h"

namespace {

constexpr std::int32_t NoData = toStatus(RetCode::Err_NoData);

// Attempts that give the scripted statuses in turn, then "nothing yet"; the
// stop flag is raised during the attempt numbered stopDuring (1 is the
// first attempt after the one made before the poll), if any. Each attempt
// takes attemptNs of the clock's time, if it has one.
struct Script {
    std::vector<std::int32_t> statuses;
    int stopDuring = 0;
    std::atomic<bool>* stopFlag = nullptr;
    int made = 0;
    FakePollClock* clock = nullptr;
    std::int64_t attemptNs = 0;

    std::int32_t operator()() {
        ++made;
        if (clock != nullptr) {
            clock->advance(std::chrono::nanoseconds(attemptNs));
        }
        if (made == stopDuring) {
            *stopFlag = true;
        }
        return made <= static_cast<int>(statuses.size())
                   ? statuses[static_cast<std::size_t>(made - 1)]
                   : NoData;
    }
};

const char* endName(PollEnd end) {
    switch (end) {
        case PollEnd::Stopped:
            return "Stopped";
        case PollEnd::Finished:
            return "Finished";
        case PollEnd::TimedOut:
            return "TimedOut";
    }
    return "?";
}

TEST(Poll, AStopOutweighsTheStatusOfTheSameAttempt) {
    struct Case {
        const char* name;
        std::int32_t first;  // the attempt made before the poll
        std::vector<std::int32_t> statuses;
        int stopDuring;
        bool stoppedBefore;  // the flag is up before the poll starts
        PollEnd end;
        std::int32_t status;
        int attempts;
    };
    const Case cases[] = {
        // A card (0) or an error (-2) read in the attempt during which the
        // stop came: the stop wins, whatever the attempt gave.
        {"data with the stop", NoData, {NoData, 0}, 2, false, PollEnd::Stopped, 0, 2},
        {"error with the stop", NoData, {-2}, 1, false, PollEnd::Stopped, -2, 1},
        {"first attempt's data, stop already up", 0, {}, 0, true, PollEnd::Stopped, 0, 0},
        {"stop while nothing came",
         NoData,
         {NoData, NoData},
         2,
         false,
         PollEnd::Stopped,
         NoData,
         2},
        {"data, no stop", NoData, {NoData, 5}, 0, false, PollEnd::Finished, 5, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> stopFlag{c.stoppedBefore};
        Script script{c.statuses, c.stopDuring, &stopFlag};
        std::int32_t status = c.first;
        FakePollClock clock;
        const ReadDeadline deadline(clock, 0);
        const PollEnd end = poll(stopFlag, deadline, status, [&script] { return script(); });
        EXPECT_STREQ(endName(end), endName(c.end));
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(script.made, c.attempts);
    }
}

TEST(Poll, ZeroNegativeAndHugeLimitsNeverExpire) {
    // The limit is secTimeout * 1000 ms; 0 or less means none. Computed in
    // 32 bits, 2147483647 s would come out negative and expire at once.
    for (const std::int32_t secTimeout : {0, -1, -1000, INT_MIN, INT_MAX, INT_MAX / 1000 + 1}) {
        SCOPED_TRACE(secTimeout);
        std::atomic<bool> stopFlag{false};
        Script script{{NoData, NoData, NoData, 7}};
        std::int32_t status = NoData;
        FakePollClock clock;
        const ReadDeadline deadline(clock, secTimeout);
        // Each attempt takes a day: any limit that expires at all would have.
        script.clock = &clock;
        script.attemptNs = 86'400'000'000'000;
        const PollEnd end = poll(stopFlag, deadline, status, [&script] { return script(); });
        EXPECT_STREQ(endName(end), "Finished");
        EXPECT_EQ(status, 7);
        EXPECT_EQ(script.made, 4);
    }
}

TEST(Poll, TheLimitEndsThePollAtTheFirstCheckAtOrPastIt) {
    // The first attempt, made before the poll, took no time here; the limit
    // counts from the deadline's start.
    const struct {
        const char* name;
        std::int32_t secTimeout;
        std::int64_t attemptNs;
        int attempts;
    } cases[] = {
        {"1 s at 200 ms", 1, 200'000'000, 5},
        {"1 s at 300 ms", 1, 300'000'000, 4},
        {"2 s at 220 ms", 2, 220'000'000, 10},
        {"an attempt of exactly the limit", 1, 1'000'000'000, 1},
        // 999.999999 ms: not yet the limit.
        {"an attempt just short of the limit", 1, 999'999'999, 2},
        {"an attempt longer than the limit", 1, 1'200'000'000, 1},
        {"30 s at 100 ms", 30, 100'000'000, 300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> stopFlag{false};
        FakePollClock clock;
        const ReadDeadline deadline(clock, c.secTimeout);
        Script script;
        script.clock = &clock;
        script.attemptNs = c.attemptNs;
        std::int32_t status = NoData;
        const PollEnd end = poll(stopFlag, deadline, status, [&script] { return script(); });
        EXPECT_STREQ(endName(end), "TimedOut");
        EXPECT_EQ(status, NoData);
        EXPECT_EQ(script.made, c.attempts);
    }
}

TEST(Poll, StopAndStatusComeBeforeTheLimit) {
    // The attempt that reaches the limit also brings data or a stop: those
    // win, since the limit is looked at last.
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stop" : "data");
        std::atomic<bool> stopFlag{false};
        FakePollClock clock;
        const ReadDeadline deadline(clock, 1);
        Script script{{NoData, NoData, NoData, NoData, stop ? NoData : 3}};
        script.stopDuring = stop ? 5 : 0;
        script.stopFlag = &stopFlag;
        script.clock = &clock;
        script.attemptNs = 200'000'000;
        std::int32_t status = NoData;
        const PollEnd end = poll(stopFlag, deadline, status, [&script] { return script(); });
        EXPECT_STREQ(endName(end), stop ? "Stopped" : "Finished");
        EXPECT_EQ(script.made, 5);
        EXPECT_EQ(clock.passedMs(), 1000.0);
    }
}

}  // namespace
