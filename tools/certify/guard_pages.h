#pragma once

// The guarded memory's shared part and the few page calls it needs from
// each system (certify_posix.cpp, certify_win.cpp): the tables the fault
// handler reads, and what it does with a touch of a guard page; and the
// driver call where there is one calling convention. The tables
// are fixed arrays, since the handler may not allocate.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kiosk::certify::pages {

constexpr unsigned char GuardPattern = 0xA5;
constexpr int GuardPages = 2;

// --- From the system --------------------------------------------------------
std::size_t pageSize();
// Read-write pages, null when there are none to be had.
char* reserve(std::size_t bytes);
void release(char* base, std::size_t bytes);
void closePages(char* at, std::size_t bytes);  // no access
void openPages(char* at, std::size_t bytes);   // read and write
// The calling thread's number, as the system gives it.
unsigned long threadNumber();

// --- Shared -----------------------------------------------------------------
// In the fault handler: when address lies in a guard page, opens that page,
// notes the touch and returns true (the instruction may then run again).
bool openGuardPageAt(const char* address);
// Calls address with arguments where the system has one calling convention
// in which the caller removes what it passed (Linux, x64 Windows): a
// function that takes fewer arguments than are passed ignores the rest.
std::uintptr_t callWithOneConvention(void* address, const std::vector<std::uintptr_t>& arguments);

// In the fault handler: the calling thread's crash line (setCrashLine), or
// null when it set none.
const char* crashLineOfThisThread();

}  // namespace kiosk::certify::pages
