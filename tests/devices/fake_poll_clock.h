#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>

#include "devices/poll_clock.h"

// A clock that stands still until something passes time on it: a pause
// passes its whole limit at once, or nothing when the stop flag is up (the
// product's pause ends at once on a stop), and a test passes what a driver
// call would take with advance(). It starts far from zero, so that only
// differences of its readings can come out right.
class FakePollClock final : public PollClock {
  public:
    std::int64_t now() override { return startNs + passedNs_; }

    bool pause(const std::atomic<bool>& stopFlag, std::chrono::milliseconds limit) override {
        ++pauses_;
        if (onPause) {
            onPause(pauses_);
        }
        if (stopFlag) {
            return true;
        }
        advance(limit);
        return false;
    }

    void advance(std::chrono::nanoseconds span) { passedNs_ += span.count(); }

    // The fake time passed since the clock was made, in milliseconds.
    double passedMs() const { return static_cast<double>(passedNs_) / 1e6; }
    int pauses() const { return pauses_; }

    // Runs at the start of each pause with its number (1 for the first), so
    // that a test can raise a stop during a chosen attempt.
    std::function<void(int)> onPause;

    static constexpr std::int64_t startNs = 7'000'000'000'123;

  private:
    std::int64_t passedNs_ = 0;
    int pauses_ = 0;
};
