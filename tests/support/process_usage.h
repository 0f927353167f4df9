#pragma once

// What the running process holds of the system, as cheaply as the system
// tells it; the reload test compares these between two moments. A figure the
// system does not give is -1.

#include <cstdint>

namespace qtest {

struct ProcessUsage {
    std::int64_t memoryKb = -1;   // resident set (Linux), working set (Windows)
    std::int64_t heapBytes = -1;  // allocated from the heaps and not freed
    std::int64_t files = -1;      // open descriptors (Linux), handles (Windows)
    std::int64_t threads = -1;
    std::int64_t mappings = -1;  // mapped regions (Linux), committed regions (Windows)
    // The lowest free TLS index (Windows): it climbs when modules take
    // indexes and do not give them back.
    std::int64_t tlsIndex = -1;
};

ProcessUsage processUsage();

}  // namespace qtest
