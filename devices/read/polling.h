#pragma once

#include <atomic>
#include <cstdint>

#include "devices/read/poll_clock.h"
#include "devices/ret_code.h"

// What the card read and the code scan share: their poll loop.

enum class PollEnd {
    Stopped,   // the stop flag was raised
    Finished,  // an attempt gave a status other than "nothing yet"
    TimedOut,  // the time limit passed
};

// Repeats attempt() while it gives "nothing yet" (-5): checks, in this order,
// the stop flag, the last status and the read's deadline before each new
// attempt.
// status holds the first attempt's result on entry and the last on return.
template <class Attempt>
PollEnd poll(const std::atomic<bool>& stopFlag, const ReadDeadline& deadline, std::int32_t& status,
             Attempt&& attempt) {
    for (;;) {
        if (stopFlag) {
            return PollEnd::Stopped;
        }
        if (status != toStatus(RetCode::Err_NoData)) {
            return PollEnd::Finished;
        }
        if (deadline.passed()) {
            return PollEnd::TimedOut;
        }
        status = attempt();
    }
}
