#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "devices/read/poll_clock.h"
#include "devices/read/stop_requests.h"

// A clock that stands still until something passes time on it: a pause
// passes its whole limit at once, or nothing when the stop flag is up (the
// product's pause ends at once on a stop), and a test passes what a driver
// call would take with advance(). It starts far from zero, so that only
// differences of its readings can come out right.
//
// Its waits (a read waiting for its driver thread) end when their test holds
// or when advance() has passed their deadline. A driver call on the driver
// thread passes its time in lockstep with the read that waits for it:
// awaitWaiter() (the read is waiting), advance(), settle() (the read has
// looked at the new time), so that what the read does at that moment is
// decided before the call returns.
class FakePollClock final : public PollClock {
  public:
    FakePollClock() = default;
    // Waits notified through requests (the one the read's stops go through).
    explicit FakePollClock(StopRequests& requests) : requests_(&requests) {}

    std::int64_t now() override { return startNs + passedNs_.load(); }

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

    bool waitUntil(Condition done, std::int64_t deadline) override {
        change([this] { ++waiting_; });
        bool held = false;
        const auto test = [&] {
            held = done();
            const bool ends = held || now() >= deadline;
            change([&] {
                seen_ = epoch_;
                lastEnds_ = ends;
            });
            return ends;
        };
        requests().wait(test);
        change([this] { --waiting_; });
        return held;
    }

    void advance(std::chrono::nanoseconds span) {
        change([&] {
            passedNs_ += span.count();
            ++epoch_;
        });
        requests().notify([] {});
    }

    // Returns once a read waits on this clock (at most ten seconds: a test
    // whose read never waits fails instead of hanging).
    void awaitWaiter() {
        std::unique_lock<std::mutex> lock(mutex_);
        (void)changed_.wait_for(lock, std::chrono::seconds(10), [this] { return waiting_ > 0; });
    }
    // Returns once the waiting read has looked at the time last passed and
    // waits on, or has stopped waiting.
    void settle() {
        std::unique_lock<std::mutex> lock(mutex_);
        (void)changed_.wait_for(lock, std::chrono::seconds(10), [this] {
            return waiting_ == 0 || (seen_ == epoch_ && !lastEnds_);
        });
    }
    // Whether a read waits on this clock now.
    bool waited() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return waiting_ > 0;
    }
    // Passes span the way a driver call takes it while its read waits: in
    // steps of at most step, each settled, and no further once the read has
    // stopped waiting (it gave up on the call, or the call is not waited
    // for). Returns the time passed. With firstAwait it passes nothing
    // before the read waits (a call the read is sure to wait for).
    std::chrono::nanoseconds passWhileWaited(std::chrono::nanoseconds span,
                                             std::chrono::nanoseconds step,
                                             bool firstAwait = true) {
        if (firstAwait) {
            awaitWaiter();
        }
        std::chrono::nanoseconds passed{0};
        while (passed < span && waited()) {
            const std::chrono::nanoseconds next = std::min(step, span - passed);
            advance(next);
            passed += next;
            settle();
        }
        return passed;
    }

    // The fake time passed since the clock was made, in milliseconds.
    double passedMs() const { return static_cast<double>(passedNs_.load()) / 1e6; }
    int pauses() const { return pauses_; }

    // Runs at the start of each pause with its number (1 for the first), so
    // that a test can raise a stop during a chosen attempt.
    std::function<void(int)> onPause;

    static constexpr std::int64_t startNs = 7'000'000'000'123;

  private:
    StopRequests& requests() { return requests_ != nullptr ? *requests_ : own_; }
    template <class Change>
    void change(Change&& what) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            what();
        }
        changed_.notify_all();
    }

    StopRequests* requests_ = nullptr;
    StopRequests own_;
    std::atomic<std::int64_t> passedNs_{0};
    std::atomic<int> pauses_{0};
    std::mutex mutex_;
    std::condition_variable changed_;
    int waiting_ = 0;
    long long epoch_ = 0;
    long long seen_ = 0;
    bool lastEnds_ = false;
};
