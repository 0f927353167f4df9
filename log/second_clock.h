#pragma once

#include <cstdint>
#include <ctime>

#include "platform/platform.h"

namespace tavrel::log {

// The calendar second, as platform::currentTime() gives it, for a caller
// that asks at every line: the calendar clock is read only when the cheap
// tick says its second may have changed since the last read. After a read
// at M milliseconds into a second, the same second is given while the tick
// has moved less than the rest of that second less Margin, which covers the
// coarse steps of both clocks, so a line never carries an earlier second
// than the calendar clock would have given it. A clock set back or forth
// shows in the stamps within a second. Where the calendar clock is as cheap
// as the tick, it is read at every call. Not thread-safe: one per logger,
// under its lock.
class SecondClock {
  public:
    // Both clocks may step this coarsely; the tick may then be behind the
    // calendar clock by a step, and the calendar clock behind the true time.
    static constexpr std::int64_t Margin = 2 * platform::TickStepMilliseconds + 10;

    std::time_t now() {
        if (cheap_) {
            return platform::currentTime();
        }
        const std::uint64_t tick = platform::tickMilliseconds();
        if (read_ && tick - readAtTick_ < sameFor_) {
            return second_;
        }
        const std::int64_t milliseconds = platform::currentTimeMilliseconds();
        std::int64_t second = milliseconds / 1000;
        std::int64_t into = milliseconds % 1000;
        if (into < 0) {
            second -= 1;
            into += 1000;
        }
        const std::int64_t rest = 1000 - into - Margin;
        second_ = static_cast<std::time_t>(second);
        sameFor_ = rest > 0 ? static_cast<std::uint64_t>(rest) : 0;
        readAtTick_ = tick;
        read_ = true;
        return second_;
    }

    // The next now() reads the calendar clock.
    void forget() { read_ = false; }

  private:
    const bool cheap_ = platform::currentTimeIsCheap();
    bool read_ = false;
    std::time_t second_ = 0;
    std::uint64_t readAtTick_ = 0;
    std::uint64_t sameFor_ = 0;
};

}  // namespace tavrel::log
