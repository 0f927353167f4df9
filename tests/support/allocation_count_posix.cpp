#include "support/allocation_count.h"
#include "support/allocation_tally.h"

#include <atomic>
#include <cstddef>

// The sanitizers bring allocators of their own, which this would bypass.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QTEST_COUNTS_ALLOCATIONS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define QTEST_COUNTS_ALLOCATIONS 0
#endif
#endif
#ifndef QTEST_COUNTS_ALLOCATIONS
#define QTEST_COUNTS_ALLOCATIONS 1
#endif

namespace {

using qtest::tally::count;

}  // namespace

#if QTEST_COUNTS_ALLOCATIONS
// glibc's allocator under its own names; what it hands out, its free takes
// back, so free stays glibc's.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);

void* malloc(std::size_t size) {
    count();
    return __libc_malloc(size);
}
void* calloc(std::size_t number, std::size_t size) {
    count();
    return __libc_calloc(number, size);
}
void* realloc(void* block, std::size_t size) {
    count();
    return __libc_realloc(block, size);
}
void* memalign(std::size_t alignment, std::size_t size) {
    count();
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) {
    count();
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** block, std::size_t alignment, std::size_t size) {
    count();
    *block = __libc_memalign(alignment, size);
    return *block != nullptr ? 0 : 12;  // ENOMEM
}
}
#endif

namespace qtest {

bool countAllocationsOf(const void*) {
    return QTEST_COUNTS_ALLOCATIONS != 0;
}

}  // namespace qtest
