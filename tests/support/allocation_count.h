#pragma once

#include <cstdint>

// Counts the heap allocations a loaded library makes, for the benchmarks'
// and tests' figures of a call's allocations. On Linux this program replaces
// malloc and its kin for the whole process (glibc's own do the work), so
// every allocation of the library and of the C++ runtime it uses counts; on
// Windows the library's imports of its C runtime's allocation functions are
// redirected through counters, so what the DLL's own code, its static C++
// runtime and its thread library allocate counts. Only allocations made
// while counting is on count, from any thread.
namespace qtest {

// Readies the count for the library that holds code (the address of one of
// its exports); false where allocations cannot be counted (a sanitizer's
// build, which replaces the allocator itself).
bool countAllocationsOf(const void* code);
void startCountingAllocations();
// The allocations since startCountingAllocations(), counting on.
std::uint64_t allocationsSoFar();
// The allocations since startCountingAllocations(); counting stops.
std::uint64_t stopCountingAllocations();

}  // namespace qtest
