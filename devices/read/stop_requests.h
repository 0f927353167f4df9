#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

// The stop flags the host raises from another thread (EndOper, EndQrScan) to
// end a running card read or code scan. Each is written by one thread and
// read by another, and carries nothing but its own value.
//
// Reads also wait here: a pause between attempts, a driver call that runs on
// the device's driver thread, a read waiting for its device. Everything that
// ends such a wait (a stop, a driver call that returns, a device that becomes
// free) goes through notify(), so that one lock and one condition serve them
// all and a stop ends every wait at once.
struct StopRequests {
    std::atomic<bool> idCard{false};
    std::atomic<bool> qrScan{false};
    std::atomic<bool> socialCard{false};
    std::atomic<bool> medicalCard{false};

    // Raises flag, and the stop of every read of flag's kind that is running
    // or waiting for its device now, and wakes them.
    void raise(std::atomic<bool>& flag);
    // Raises all four (the library is being unloaded).
    void raiseAll();
    // In the child of a fork: no read of the parent runs there, and the lock
    // may have been held by a thread that is not there. All flags down, no
    // ticket, a fresh lock.
    void forgetInChild() noexcept;
    // Waits until flag is raised or limit has passed; whether it was raised.
    bool waitFor(const std::atomic<bool>& flag, std::chrono::milliseconds limit);

    // Waits until done() holds or deadline has passed; whether it holds.
    template <class Done>
    bool waitUntil(Done&& done, std::chrono::steady_clock::time_point deadline) {
        std::unique_lock<std::mutex> lock(mutex_);
        return raised_.wait_until(lock, deadline, done);
    }
    template <class Done>
    void wait(Done&& done) {
        std::unique_lock<std::mutex> lock(mutex_);
        raised_.wait(lock, done);
    }
    // Changes what a waiter tests (under the lock, so that no waiter misses
    // it between its test and its sleep) and wakes the waiters.
    template <class Change>
    void notify(Change&& change) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            change();
        }
        raised_.notify_all();
    }

  private:
    friend class StopTicket;

    std::mutex mutex_;
    std::condition_variable raised_;
    std::vector<class StopTicket*> tickets_;
};

StopRequests& stopRequests();

// The stop of one read, for as long as the read's exported call runs. It
// clears the kind's flag when it is taken and again when it goes, so that a
// stop sent while no read runs never reaches the next read; in between,
// every stop of its kind raises it, whichever read of that kind cleared the
// flag since. With no kind (a call that is not a read) it never rises.
class StopTicket {
  public:
    StopTicket(StopRequests& requests, std::atomic<bool>* kind);
    ~StopTicket();
    StopTicket(const StopTicket&) = delete;
    StopTicket& operator=(const StopTicket&) = delete;

    std::atomic<bool> stopped{false};

  private:
    friend struct StopRequests;

    StopRequests& requests_;
    std::atomic<bool>* const kind_;
};
