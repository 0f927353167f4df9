#include "devices/stop_requests.h"

StopRequests& stopRequests() {
    static StopRequests requests;
    return requests;
}

void StopRequests::raise(std::atomic<bool>& flag) {
    {
        // Under the lock, so that a waiter cannot test the flag, miss the
        // raise and then sleep through the notification.
        const std::lock_guard<std::mutex> lock(mutex_);
        flag = true;
    }
    raised_.notify_all();
}

bool StopRequests::waitFor(const std::atomic<bool>& flag, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    return raised_.wait_for(lock, limit, [&flag] { return flag.load(); });
}
