#pragma once

// What kioskctl certify needs from the system beyond the platform layer:
// memory with guard pages and the fault handler that watches them, the call
// of a driver function whatever its type (on 32-bit Windows through a thunk
// that measures what the callee removed from the stack), a child process
// with a time limit, and the process's own handles, threads and memory. One
// file per platform (certify_posix.cpp, certify_win.cpp).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kiosk::certify {

// --- Guarded memory -------------------------------------------------------

// How far a driver went past the end of a buffer.
struct Overrun {
    std::size_t bytes = 0;  // 0: it stayed inside
    bool written = false;   // it changed bytes there (else it only read them)
};

// size bytes that end where two guard pages begin. A touch of the guard pages
// is caught by the fault handler, which opens the page and lets the driver go
// on, so that after the call rearm() tells how far past its end the driver
// wrote. A touch beyond both pages is a crash.
class GuardedBuffer {
  public:
    explicit GuardedBuffer(std::size_t size);
    ~GuardedBuffer();
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;

    char* data() const { return data_; }
    std::size_t size() const { return size_; }

    // Fills the buffer with zero bytes (as the library hands it over).
    void clear();
    // How far past the end the driver went since the last rearm(): the
    // number of bytes up to the last one it changed in the guard pages, or,
    // when it changed none but touched them (a read), the offset of the
    // first touch plus one. Closes the guard pages again.
    Overrun rearm();

  private:
    char* base_ = nullptr;  // the whole mapping
    std::size_t mapped_ = 0;
    char* data_ = nullptr;
    std::size_t size_ = 0;
    int slot_ = -1;  // in the fault handler's table
};

// How much the guard pages can tell: an overrun past them is a crash.
std::size_t guardBytes();

// The fault handler: guard pages as above; any other fault writes
// "crashLine" (see setCrashLine) and ends the process as the fault would.
void installFaultHandler();
// What the handler writes on a crash of the calling thread (one line, text
// that needs no formatting at fault time); the fault's kind and address are
// added to it as "what":"...".
void setCrashLine(const std::string& jsonPrefix);

// Writes text to the standard output without the C runtime (for the fault
// handler and the watchdog, where its buffers may be in any state).
void writeOutputNow(const char* text, std::size_t size);

// --- Calling a driver function ---------------------------------------------

struct RawCall {
    std::uintptr_t value = 0;  // the return register (eax/rax)
    // Bytes the function removed from the stack; -1 where the platform has
    // one calling convention and nothing to measure.
    int removed = -1;
};

// Calls address with arguments (pointers and 32-bit integers, each one
// machine word). Up to MaxArguments.
constexpr std::size_t MaxArguments = 13;
RawCall callFunction(void* address, const std::vector<std::uintptr_t>& arguments);

// Whether callFunction measures the stack (32-bit Windows), and the name of
// the platform's one convention where it does not.
bool measuresStack();
const char* oneConvention();

// --- Child processes --------------------------------------------------------

struct ChildEnd {
    bool started = false;
    bool finished = false;  // within the time limit; else it was killed
    int exitCode = -1;      // when it exited
    std::string how;        // how it ended, for people: "exit status 2", "signal 11 (SIGSEGV)"
};

// Runs arguments[0] with the rest, its output into outputPath, and waits at
// most seconds; kills it then.
ChildEnd runChild(const std::vector<std::string>& arguments, const std::string& outputPath,
                  int seconds);
// How a child that finished ended, for people: "exit status 2", "signal 11
// (SIGSEGV, a bad memory access)", "exception 0xc0000005 (...)".
std::string endMeaning(int exitCode, int signal);

// Makes a crash of this process end it at once (no error dialog, no
// debugger), for the child.
void quietCrashes();

// --- What the process holds -------------------------------------------------

struct Holdings {
    long long handles = -1;  // open file descriptors / handles
    long long threads = -1;
    long long memoryKb = -1;    // resident (Linux) or private (Windows) memory
    long long gdiObjects = -1;  // Windows only
    long long userObjects = -1;
};
Holdings currentHoldings();
// Handles that a load and unload of a clean DLL may leave behind: on Windows
// the mingw-w64 threading runtime that a statically linked DLL carries keeps
// its record of the loading thread (some four handles) when it is unloaded;
// none elsewhere.
long long handlesKeptPerLoad();

// What a load's system error number says where the system gives no text of
// its own; empty when there is nothing to add.
std::string loadErrorMeaning(unsigned long number);

// This machine for the certificate: system and version, processor.
std::string machineDescription();

}  // namespace kiosk::certify
