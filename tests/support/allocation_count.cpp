/*
 * Switches the shared tally on and off; starting zeroes the count first, and stopping leaves the
 * last total readable.
 */
#include "support/allocation_count.h"

#include "support/allocation_tally.h"

namespace qtest {

void startCountingAllocations() {
    tally::allocations = 0;
    tally::counting = true;
}

std::uint64_t allocationsSoFar() {
    return tally::allocations.load();
}

std::uint64_t stopCountingAllocations() {
    tally::counting = false;
    return tally::allocations.load();
}

}  // namespace qtest
