#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

// The stop flags the host raises from another thread (EndOper, EndQrScan) to
// end a running card read or code scan. Each is written by one thread and
// read by another, and carries nothing but its own value. A read that pauses
// between attempts waits on its flag, so that a stop ends the pause at once.
struct StopRequests {
    std::atomic<bool> idCard{false};
    std::atomic<bool> qrScan{false};
    std::atomic<bool> socialCard{false};
    std::atomic<bool> medicalCard{false};

    // Raises flag and wakes a read that waits for it.
    void raise(std::atomic<bool>& flag);
    // Waits until flag is raised or limit has passed; whether it was raised.
    bool waitFor(const std::atomic<bool>& flag, std::chrono::milliseconds limit);

  private:
    std::mutex mutex_;
    std::condition_variable raised_;
};

StopRequests& stopRequests();
