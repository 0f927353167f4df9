// kioskctl certify's system part on Linux (and other POSIX systems).

#include <dirent.h>
#include <malloc.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

#include "tools/certify/certify_platform.h"
#include "tools/certify/guard_pages.h"

// In a build with AddressSanitizer: its runtime lets the certify child's
// fault handler take the faults of the guard pages (and of a crashing
// driver) instead of reporting them itself, and tells the heap in use.
// Unused without it.
extern "C" const char* __asan_default_options() {
    return "allow_user_segv_handler=1";
}
// Weak, so that a build without the sanitizer's runtime still links: the symbol's address is then
// null, and currentHoldings tests the address before it calls.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

namespace kiosk::certify {

namespace {

// Uses nothing but write, which a signal handler may call. A short write goes on from where it
// stopped and EINTR is tried again; any other error, or a write of nothing, drops the rest, so the
// loop cannot spin.
void writeAll(int fd, const char* text, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, text, size);
        if (written <= 0) {
            if (written < 0 && errno == EINTR) {
                continue;
            }
            return;
        }
        text += written;
        size -= static_cast<std::size_t>(written);
    }
}

// Formats by hand, since the printf family may not be called in a signal handler. out needs 19
// bytes: "0x", 16 digits whatever the value, and the closing zero. For a 64-bit 0x1f the shifts
// from 60 down to 0 give 0x000000000000001f.
void writeHex(char* out, std::uintptr_t value) {
    static const char digits[] = "0123456789abcdef";
    out[0] = '0';
    out[1] = 'x';
    for (int i = 0; i < 16; ++i) {
        out[2 + i] = digits[(value >> (60 - 4 * i)) & 0xF];
    }
    out[18] = 0;
}

// Hands out string literals only, so onFault can use it without allocating; endMeaning puts the
// same words on a child that a signal ended.
const char* signalName(int number) {
    switch (number) {
        case SIGSEGV:
            return "SIGSEGV, a bad memory access";
        case SIGBUS:
            return "SIGBUS, a bad memory access";
        case SIGILL:
            return "SIGILL, an illegal instruction";
        case SIGFPE:
            return "SIGFPE, an arithmetic fault";
        case SIGABRT:
            return "SIGABRT, the driver aborted";
        case SIGKILL:
            return "SIGKILL";
        default:
            return "a signal";
    }
}

void onFault(int number, siginfo_t* info, void*) {
    char* address = static_cast<char*>(info->si_addr);
    // Only the two memory signals carry the address of a bad access in si_addr. For SIGABRT that
    // field holds no address at all, so it is neither looked up here nor printed below.
    if ((number == SIGSEGV || number == SIGBUS) && pages::openGuardPageAt(address)) {
        return;  // the instruction runs again, now on an open page
    }
    if (const char* line = pages::crashLineOfThisThread()) {
        char hex[24];
        writeHex(hex, reinterpret_cast<std::uintptr_t>(address));
        // The crash line is the open beginning of a JSON object. The writes that follow add its
        // last member and close it, so a null pointer read ends the line with "what":"SIGSEGV, a
        // bad memory access at 0x0000000000000000"}.
        writeAll(1, line, std::strlen(line));
        const char* name = signalName(number);
        writeAll(1, ",\"what\":\"", 9);
        writeAll(1, name, std::strlen(name));
        if (number == SIGSEGV || number == SIGBUS) {
            writeAll(1, " at ", 4);
            writeAll(1, hex, std::strlen(hex));
        }
        writeAll(1, "\"}\n", 3);
    }
    // The process ends by the fault itself, as it would have without us.
    signal(number, SIG_DFL);
    // After a hardware fault, returning is enough: the same instruction runs again and now meets
    // the default action. An abort has no instruction to repeat, so its signal is raised again.
    if (number == SIGABRT) {
        raise(number);
    }
}

}  // namespace

std::size_t pages::pageSize() {
    static const std::size_t size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return size;
}

char* pages::reserve(std::size_t bytes) {
    void* mapping =
        ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // mmap reports failure as MAP_FAILED, not as null; callers get null on both platforms.
    return mapping == MAP_FAILED ? nullptr : static_cast<char*>(mapping);
}

void pages::release(char* base, std::size_t bytes) {
    ::munmap(base, bytes);
}

// at must be the start of a page, or mprotect refuses; bytes counts up to the end of the last page
// it touches.
void pages::closePages(char* at, std::size_t bytes) {
    ::mprotect(at, bytes, PROT_NONE);
}

void pages::openPages(char* at, std::size_t bytes) {
    ::mprotect(at, bytes, PROT_READ | PROT_WRITE);
}

unsigned long pages::threadNumber() {
    return static_cast<unsigned long>(syscall(SYS_gettid));
}

void installFaultHandler() {
    struct sigaction action {};
    action.sa_sigaction = onFault;
    // SA_SIGINFO brings onFault the address. SA_NODEFER leaves the signal unblocked while its
    // handler runs, so the raise in onFault takes effect there and then.
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (int number : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) {
        sigaction(number, &action, nullptr);
    }
}

void writeOutputNow(const char* text, std::size_t size) {
    writeAll(1, text, size);
}

RawCall callFunction(void* address, const std::vector<std::uintptr_t>& arguments) {
    RawCall call;
    // removed keeps its -1, which stands for not measured.
    call.value = pages::callWithOneConvention(address, arguments);
    return call;
}

bool measuresStack() {
    return false;
}

const char* oneConvention() {
    return sizeof(void*) == 8 ? "the x86-64 System V convention" : "the System V convention";
}

std::string endMeaning(int exitCode, int signal) {
    // A signal other than 0 wins and exitCode is then ignored: (0, 11) reads "signal 11 (SIGSEGV,
    // a bad memory access)", (2, 0) reads "exit status 2".
    return signal != 0 ? "signal " + std::to_string(signal) + " (" + signalName(signal) + ")"
                       : "exit status " + std::to_string(exitCode);
}

void quietCrashes() {}

namespace {

long long entriesIn(const char* folder) {
    // While /proc/self/fd is read, the descriptor opendir holds is listed too. Every count is
    // therefore one higher, which cancels out when two counts are compared.
    DIR* dir = ::opendir(folder);
    if (dir == nullptr) {
        return -1;
    }
    long long count = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] != '.') {
            ++count;
        }
    }
    ::closedir(dir);
    return count;
}

}  // namespace

Holdings currentHoldings() {
    Holdings holdings;
    holdings.handles = entriesIn("/proc/self/fd");
    holdings.threads = entriesIn("/proc/self/task");
    // The heap in use rather than the resident pages, which a sanitizer's
    // quarantine and the loader's mappings make grow without a leak.
    if (&__sanitizer_get_current_allocated_bytes != nullptr) {
        holdings.memoryKb =
            static_cast<long long>(__sanitizer_get_current_allocated_bytes() / 1024);
    } else {
        const struct mallinfo2 heap = ::mallinfo2();
        // hblkhd adds the blocks malloc mapped one by one; large allocations are among them and do
        // not show in uordblks.
        holdings.memoryKb = static_cast<long long>((heap.uordblks + heap.hblkhd) / 1024);
    }
    return holdings;
}

std::string loadErrorMeaning(unsigned long) {
    return std::string();  // dlerror names the library that is missing
}

long long handlesKeptPerLoad() {
    return 0;
}

std::string machineDescription() {
    struct utsname name {};
    std::string text = "unknown system";
    if (::uname(&name) == 0) {
        text = std::string(name.sysname) + " " + name.release + " (" + name.machine + ")";
    }
    return text + ", " + std::to_string(std::thread::hardware_concurrency()) + " processors";
}

}  // namespace kiosk::certify
