#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "devices/read/driver_thread.h"

// What the reads of one device share: its driver thread, and whether a read
// holds the device (claimed, guarded by the lock of StopRequests, whose
// condition the reads that wait for the device sleep on).
struct ReadLane {
    DriverThread thread;
    bool claimed = false;
    // How long the device's driver calls took, in nanoseconds of the read's
    // clock: the last RecentCalls that it answered in their usual time
    // (guarded by the lock of StopRequests). A driver that is slow by nature
    // is given the time it usually takes.
    static constexpr std::size_t RecentCalls = 16;
    std::array<std::int64_t, RecentCalls> recent{};
    std::size_t nextRecent = 0;

    void noteAnswered(std::int64_t took) {
        recent[nextRecent] = took;
        nextRecent = (nextRecent + 1) % RecentCalls;
    }
    std::int64_t longestRecent() const { return *std::max_element(recent.begin(), recent.end()); }
};
