/*
 * Takes the process's figures from the Windows API: one query each for working set and handles,
 * and walks over heaps, threads and address space. A figure whose query fails stays -1 while the
 * others are still filled in.
 */
#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>
#include <tlhelp32.h>

#include "support/process_usage.h"

namespace qtest {

namespace {

std::int64_t threadCount() {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return -1;
    }
    const DWORD self = GetCurrentProcessId();
    std::int64_t count = 0;
    THREADENTRY32 entry{};
    // Thread32First fails unless the structure's size is set beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        // The snapshot covers the threads of the whole system, so the owner has to be compared.
        count += entry.th32OwnerProcessID == self ? 1 : 0;
    }
    CloseHandle(snapshot);
    return count;
}

// Committed regions of the address space, a loaded module being several.
std::int64_t committedRegions() {
    std::int64_t count = 0;
    MEMORY_BASIC_INFORMATION region{};
    const char* at = nullptr;
    while (VirtualQuery(at, &region, sizeof region) == sizeof region) {
        count += region.State == MEM_COMMIT ? 1 : 0;
        const char* next = static_cast<const char*>(region.BaseAddress) + region.RegionSize;
        // An address that does not grow means the sum wrapped round; going on would loop for ever.
        if (next <= at) {
            break;  // the end of the address space
        }
        at = next;
    }
    return count;
}

// Bytes in use in all of the process's heaps (the C runtime's among them).
std::int64_t heapBytesInUse() {
    HANDLE heaps[256];
    const DWORD count = GetProcessHeaps(256, heaps);
    // With more than 256 heaps the call returns the number needed, not the number stored, so the
    // array can't be used.
    if (count == 0 || count > 256) {
        return -1;
    }
    std::int64_t bytes = 0;
    for (DWORD i = 0; i < count; ++i) {
        // The lock keeps other threads from changing the heap during the walk; a heap that can't
        // be locked is left out of the sum.
        if (!HeapLock(heaps[i])) {
            continue;
        }
        PROCESS_HEAP_ENTRY entry{};
        while (HeapWalk(heaps[i], &entry)) {
            if ((entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0) {
                bytes += entry.cbData;
            }
        }
        HeapUnlock(heaps[i]);
    }
    return bytes;
}

}  // namespace

ProcessUsage processUsage() {
    ProcessUsage usage;
    PROCESS_MEMORY_COUNTERS memory{};
    if (GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory)) {
        usage.memoryKb = static_cast<std::int64_t>(memory.WorkingSetSize / 1024);
    }
    DWORD handles = 0;
    if (GetProcessHandleCount(GetCurrentProcess(), &handles)) {
        usage.files = handles;
    }
    usage.heapBytes = heapBytesInUse();
    usage.threads = threadCount();
    usage.mappings = committedRegions();
    // Taken only to learn its number and given back at once, so that measuring uses up no index.
    const DWORD index = TlsAlloc();
    if (index != TLS_OUT_OF_INDEXES) {
        TlsFree(index);
        usage.tlsIndex = index;
    }
    return usage;
}

}  // namespace qtest
