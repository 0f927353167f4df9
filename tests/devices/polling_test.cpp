// The poll loop that card reads and code scans share, driven with scripted
// attempts: no driver, no pause, so each case counts its attempts exactly.

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <vector>

#include "devices/polling.h"

namespace {

constexpr std::int32_t NoData = toStatus(RetCode::Err_NoData);

// Attempts that give the scripted statuses in turn, then "nothing yet"; the
// stop flag is raised during the attempt numbered stopDuring (1 is the
// first attempt after the one made before the poll), if any.
struct Script {
    std::vector<std::int32_t> statuses;
    int stopDuring = 0;
    std::atomic<bool>* stopFlag = nullptr;
    int made = 0;

    std::int32_t operator()() {
        ++made;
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
        const Stopwatch watch;
        const PollEnd end = poll(stopFlag, 0, watch, status, [&script] { return script(); });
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
        const Stopwatch watch;
        const PollEnd end =
            poll(stopFlag, secTimeout, watch, status, [&script] { return script(); });
        EXPECT_STREQ(endName(end), "Finished");
        EXPECT_EQ(status, 7);
        EXPECT_EQ(script.made, 4);
    }
}

}  // namespace
