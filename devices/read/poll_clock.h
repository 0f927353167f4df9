#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>

struct StopRequests;

// A test that a wait repeats until it holds, by reference and without an
// allocation: the waits of a read run where nothing may fail.
class Condition {
  public:
    template <class Test>
    Condition(const Test& test)  // NOLINT(google-explicit-constructor): a wait's argument
        : object_(&test),
          test_([](const void* object) { return (*static_cast<const Test*>(object))(); }) {}
    bool operator()() const { return test_(object_); }

  private:
    const void* object_;
    bool (*test_)(const void*);
};

// The time a card read or code scan goes by: the clock its time limit is
// measured on, the pause that paces its attempts, and every wait of the read
// on its driver thread (a driver call, the device behind another read). The
// product's is SteadyPollClock; tests hand in a fake one, so that time
// limits, pacing, stops and the time a slow driver is given are tested
// without waiting.
class PollClock {
  public:
    // A deadline that never comes.
    static constexpr std::int64_t Never = std::numeric_limits<std::int64_t>::max();

    virtual ~PollClock() = default;

    // A monotonic reading in nanoseconds; only differences mean anything.
    virtual std::int64_t now() = 0;
    // Waits until stopFlag is raised or limit has passed, ending at once when
    // the flag is up already or goes up meanwhile; whether it was raised.
    virtual bool pause(const std::atomic<bool>& stopFlag, std::chrono::milliseconds limit) = 0;
    // Waits until done() holds or the reading deadline has come (Never: no
    // deadline); whether done() holds. done() is tested under the lock of
    // the StopRequests that everything ending the wait notifies.
    virtual bool waitUntil(Condition done, std::int64_t deadline) = 0;
};

// The steady clock, and the waits on the condition of requests, which
// StopRequests::raise and notify cut short.
class SteadyPollClock final : public PollClock {
  public:
    explicit SteadyPollClock(StopRequests& requests) noexcept : requests_(requests) {}

    std::int64_t now() override;
    bool pause(const std::atomic<bool>& stopFlag, std::chrono::milliseconds limit) override;
    bool waitUntil(Condition done, std::int64_t deadline) override;

  private:
    StopRequests& requests_;
};

// The product's clock of every read, on stopRequests(): one for the process,
// since a driver call left behind by its read still times itself on it.
PollClock& steadyPollClock();
