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

// The time limit of one read on its clock, from the read's start: the one
// deadline that its poll checks before each attempt and that the waits on
// its driver thread are measured from (the device behind another read, an
// attempt under way), so that a fake clock drives them all alike.
class ReadDeadline {
  public:
    using Time = std::int64_t;
    static constexpr Time NsPerSecond = 1000000000;

    // No clock and no limit: a read whose driver calls are all made where it
    // runs, and that nothing times.
    ReadDeadline() = default;
    // secTimeout seconds from now on clock; none when it is 0 or less.
    ReadDeadline(PollClock& clock, std::int32_t secTimeout)
        : clock_(&clock),
          at_(secTimeout > 0 ? clock.now() + static_cast<Time>(secTimeout) * NsPerSecond
                             : PollClock::Never) {}

    PollClock& clock() const { return *clock_; }
    bool limited() const { return at_ != PollClock::Never; }
    // The reading the limit falls on; PollClock::Never without one.
    Time at() const { return at_; }
    // Whether the limit has come.
    bool passed() const { return limited() && clock_->now() >= at_; }

  private:
    PollClock* clock_ = nullptr;
    Time at_ = PollClock::Never;
};
