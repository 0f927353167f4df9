#pragma once

#include <cstdint>

#include "devices/read/poll_clock.h"

// The start of a poll on the clock it polls by.
class Stopwatch {
  public:
    explicit Stopwatch(PollClock& clock) : clock_(&clock), start_(clock.now()) {}

    // Whether the whole milliseconds elapsed since the start reach limitMs.
    bool isExpired(std::int64_t limitMs) const {
        return (clock_->now() - start_) / 1000000 >= limitMs;
    }

  private:
    PollClock* clock_;
    std::int64_t start_;
};
