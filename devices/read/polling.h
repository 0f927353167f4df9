#pragma once

#include <atomic>
#include <cstdint>

#include "devices/read/stopwatch.h"
#include "devices/ret_code.h"

// What the card read and the code scan share: their poll loop.

enum class PollEnd {
    Stopped,   // the stop flag was raised
    Finished,  // an attempt gave a status other than "nothing yet"
    TimedOut,  // the time limit passed
};

// Repeats attempt() while it gives "nothing yet" (-5): checks, in this order,
// the stop flag, the last status and the time limit (secTimeout seconds from
// the stopwatch's start, on its clock; none when it is 0 or less) before each
// new attempt.
// status holds the first attempt's result on entry and the last on return.
template <class Attempt>
PollEnd poll(const std::atomic<bool>& stopFlag, std::int32_t secTimeout, const Stopwatch& watch,
             std::int32_t& status, Attempt&& attempt) {
    const std::int64_t limitMs = static_cast<std::int64_t>(secTimeout) * 1000;
    for (;;) {
        if (stopFlag) {
            return PollEnd::Stopped;
        }
        if (status != toStatus(RetCode::Err_NoData)) {
            return PollEnd::Finished;
        }
        if (secTimeout > 0 && watch.isExpired(limitMs)) {
            return PollEnd::TimedOut;
        }
        status = attempt();
    }
}
