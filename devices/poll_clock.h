#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

struct StopRequests;

// The time a card read or code scan polls by: the clock its time limit is
// measured on and the pause that paces its attempts. The product's is
// SteadyPollClock; tests hand in a fake one, so that time limits, pacing and
// stops are tested without waiting.
class PollClock {
  public:
    virtual ~PollClock() = default;

    // A monotonic reading in nanoseconds; only differences mean anything.
    virtual std::int64_t now() = 0;
    // Waits until stopFlag is raised or limit has passed, ending at once when
    // the flag is up already or goes up meanwhile; whether it was raised.
    virtual bool pause(const std::atomic<bool>& stopFlag, std::chrono::milliseconds limit) = 0;
};

// The steady clock, and the wait on a stop flag of requests, which
// StopRequests::raise cuts short.
class SteadyPollClock final : public PollClock {
  public:
    explicit SteadyPollClock(StopRequests& requests) noexcept : requests_(requests) {}

    std::int64_t now() override;
    bool pause(const std::atomic<bool>& stopFlag, std::chrono::milliseconds limit) override;

  private:
    StopRequests& requests_;
};
