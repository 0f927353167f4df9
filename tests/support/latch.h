#pragma once

// A latch for tests that hold a thread at a point until the test lets it go:
// opened once, and every wait ends at the opening, or after ten seconds, so
// that a fault fails the test instead of hanging it.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace qtest {

class Latch {
  public:
    void open() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            open_ = true;
        }
        opened_.notify_all();
    }
    // False when ten seconds went by unopened.
    bool wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        return opened_.wait_for(lock, std::chrono::seconds(10), [this] { return open_; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

}  // namespace qtest
