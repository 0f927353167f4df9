#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

namespace tavrel {

// A count of calls under way that a shut-down waits on until none is left
// or its deadline has come: the wait sleeps on a condition, which the call
// that leaves last wakes once someone has waited. The calls' own path costs
// one atomic load more than a plain count.
//
// The lock and the condition are never destroyed: a call may leave after
// the module's statics are gone (a process that ends while its threads are
// in calls), and finds them whole.
class CallCount {
  public:
    CallCount() noexcept { new (storage_) Waiters; }
    CallCount(const CallCount&) = delete;
    CallCount& operator=(const CallCount&) = delete;

    void enter() noexcept { count_.fetch_add(1); }
    void leave() noexcept {
        if (count_.fetch_sub(1) == 1 && waited_.load()) {
            Waiters& waiters = this->waiters();
            {
                // Taken so that the waiter cannot miss the wake between its
                // test and its sleep.
                const std::lock_guard<std::mutex> lock(waiters.mutex);
            }
            waiters.none.notify_all();
        }
    }
    int load() const noexcept { return count_.load(); }

    // Waits until no call is under way or deadline has come; whether none
    // is. Looks at nothing but the count when it is zero already or the
    // deadline has passed (where other threads may have been ended holding
    // the lock, a process's end on Windows).
    bool waitForNone(std::chrono::steady_clock::time_point deadline) {
        if (count_.load() == 0) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        waited_.store(true);
        Waiters& waiters = this->waiters();
        std::unique_lock<std::mutex> lock(waiters.mutex);
        return waiters.none.wait_until(lock, deadline, [this] { return count_.load() == 0; });
    }

  private:
    struct Waiters {
        std::mutex mutex;
        std::condition_variable none;
    };
    Waiters& waiters() noexcept { return *std::launder(reinterpret_cast<Waiters*>(storage_)); }

    std::atomic<int> count_{0};
    std::atomic<bool> waited_{false};
    alignas(Waiters) unsigned char storage_[sizeof(Waiters)];
};

}  // namespace tavrel
