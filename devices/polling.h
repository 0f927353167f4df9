#pragma once

#include <atomic>
#include <cstdint>

#include "devices/ret_code.h"
#include "devices/stopwatch.h"

// What the card read and the code scan share: their stop flag's lifetime and
// their poll loop.

// Clears a stop flag now and again when the operation ends, so that a stop
// raised while nothing runs never reaches the next operation. Declare it
// first in the operation, so that it runs last.
class StopFlagScope {
  public:
    explicit StopFlagScope(std::atomic<bool>& flag) : flag_(flag) { flag_ = false; }
    ~StopFlagScope() { flag_ = false; }
    StopFlagScope(const StopFlagScope&) = delete;
    StopFlagScope& operator=(const StopFlagScope&) = delete;

  private:
    std::atomic<bool>& flag_;
};

enum class PollEnd {
    Stopped,   // the stop flag was raised
    Finished,  // an attempt gave a status other than "nothing yet"
    TimedOut,  // the time limit passed
};

// Repeats attempt() while it gives "nothing yet" (-5): checks, in this order,
// the stop flag, the last status and the time limit (secTimeout seconds from
// the stopwatch's start; none when it is 0 or less) before each new attempt.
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
