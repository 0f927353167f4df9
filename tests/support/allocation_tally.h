#pragma once

// The tally that both systems' allocation counters keep (allocation_count_*.cpp
// count into it, allocation_count.cpp reads it). Constant-initialized, so
// that an allocation made before any constructor runs counts as well.

#include <atomic>
#include <cstdint>

namespace qtest::tally {

inline std::atomic<bool> counting{false};
inline std::atomic<std::uint64_t> allocations{0};

inline void count() {
    if (counting.load(std::memory_order_relaxed)) {
        allocations.fetch_add(1, std::memory_order_relaxed);
    }
}

}  // namespace qtest::tally
