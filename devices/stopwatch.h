#pragma once

#include <chrono>
#include <cstdint>

// The start of a poll on the monotonic clock.
class Stopwatch {
  public:
    Stopwatch() : start_(now()) {}

    // Whether the whole milliseconds elapsed since the start reach limitMs.
    bool isExpired(std::int64_t limitMs) const { return (now() - start_) / 1000000 >= limitMs; }

  private:
    static std::int64_t now() {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    std::int64_t start_;
};
