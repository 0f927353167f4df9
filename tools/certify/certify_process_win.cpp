// kioskctl certify's system part on Windows: the child process, what the
// process holds, the machine.

#include <windows.h>
// After windows.h, which they need.
#include <psapi.h>
#include <tlhelp32.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "tools/certify/certify_platform.h"
#include "tools/certify/crash_names_win.h"

namespace kiosk::certify {

namespace {

// The name is looked up before the range is tested, so a code that exceptionName knows reads as an
// exception even below 0xC0000000. A plain 3 passes both tests and reads "exit status 3".
std::string exitDescription(DWORD code) {
    char hex[24];
    std::snprintf(hex, sizeof hex, "0x%08lx", static_cast<unsigned long>(code));
    if (const char* name = exceptionName(code)) {
        return std::string("exception ") + hex + " (" + name + ")";
    }
    // Status codes of severity "error" have their two top bits set, so they begin at 0xC0000000.
    if (code >= 0xC0000000u) {
        return std::string("exception ") + hex;
    }
    return "exit status " + std::to_string(code);
}

}  // namespace

std::string endMeaning(int exitCode, int) {
    // There is no signal number here: a crash arrives as the exit code, which onException hands to
    // TerminateProcess. The cast undoes the sign, so -1073741819 becomes 0xc0000005 again.
    return exitDescription(static_cast<DWORD>(exitCode));
}

void quietCrashes() {
    // A message box would hold the child until someone clicked it or its time ran out. The mode
    // belongs to the whole process, so it covers the driver's threads too.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
}

namespace {

// The handles this process holds, counted one by one where the system does
// not count them (Wine answers 0): handle values are multiples of 4, and
// GetHandleInformation succeeds for each one that is open.
long long probedHandles() {
    long long count = 0;
    // Tries the values 4 to 131068, that is 32767 of them; a handle with a higher value is not
    // counted.
    for (std::uintptr_t value = 4; value < 4 * 32768; value += 4) {
        DWORD flags = 0;
        // The flags themselves are not used; only whether the call succeeds matters.
        count += GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags) ? 1 : 0;
    }
    return count;
}

}  // namespace

Holdings currentHoldings() {
    Holdings holdings;
    // The handles are counted first, before the thread snapshot below opens one of its own.
    DWORD handles = 0;
    if (GetProcessHandleCount(GetCurrentProcess(), &handles) && handles > 0) {
        holdings.handles = handles;
    } else {
        holdings.handles = probedHandles();
    }
    // A thread snapshot covers the whole system whatever process id it is given, so the loop picks
    // out this process's threads by their owner. If it fails, threads stays at -1, unknown.
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot != INVALID_HANDLE_VALUE) {
        THREADENTRY32 entry{};
        // Thread32First fails unless the size is filled in beforehand.
        entry.dwSize = sizeof entry;
        long long threads = 0;
        const DWORD self = GetCurrentProcessId();
        for (BOOL more = Thread32First(snapshot, &entry); more;
             more = Thread32Next(snapshot, &entry)) {
            threads += entry.th32OwnerProcessID == self ? 1 : 0;
        }
        CloseHandle(snapshot);
        // The snapshot's own handle is closed again before it is counted.
        holdings.threads = threads;
    }
    PROCESS_MEMORY_COUNTERS_EX memory{};
    // The function is declared for the shorter structure; the size tells it that this is the
    // extended one, which has PrivateUsage.
    memory.cb = sizeof memory;
    if (GetProcessMemoryInfo(GetCurrentProcess(),
                             reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory), sizeof memory)) {
        // Wine gives no private usage; the working set then.
        const SIZE_T bytes = memory.PrivateUsage > 0 ? memory.PrivateUsage : memory.WorkingSetSize;
        holdings.memoryKb = static_cast<long long>(bytes / 1024);
    }
    // user32 only when asked: a console tool need not load it otherwise.
    using GuiResources = DWORD(WINAPI*)(HANDLE, DWORD);
    // The library is not freed again, so it stays loaded after the first reading and later
    // readings find it in place. Without it or its function both counts stay at -1.
    if (HMODULE user32 = LoadLibraryW(L"user32.dll")) {
        if (auto count = reinterpret_cast<GuiResources>(
                reinterpret_cast<void*>(GetProcAddress(user32, "GetGuiResources")))) {
            holdings.gdiObjects = count(GetCurrentProcess(), 0 /* GR_GDIOBJECTS */);
            holdings.userObjects = count(GetCurrentProcess(), 1 /* GR_USEROBJECTS */);
        }
    }
    return holdings;
}

std::string loadErrorMeaning(unsigned long number) {
    switch (number) {
        case ERROR_MOD_NOT_FOUND:
            // Windows gives the same number whether the driver itself or one of its imports is
            // missing, so the text has to name both.
            return "the file, or a library it imports, was not found beside it or in the "
                   "system";
        case ERROR_PROC_NOT_FOUND:
            return "a library it imports lacks a function it needs";
        case ERROR_BAD_EXE_FORMAT:
            // The usual case is a 64-bit DLL in a 32-bit process, or the reverse.
            return "not a library for this system";
        case ERROR_DLL_INIT_FAILED:
            return "its start-up (DllMain) failed";
        default:
            return std::string();
    }
}

long long handlesKeptPerLoad() {
    return 5;
}

std::string machineDescription() {
    std::string text = "Windows";
    using RtlGetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
    using WineVersion = const char*(CDECL*)();
    // ntdll is in every Windows process, so its handle is only looked up; it adds no reference
    // that would have to be released.
    if (HMODULE ntdll = GetModuleHandleW(L"ntdll.dll")) {
        // RtlGetVersion gives the real version, where GetVersionEx answers according to what the
        // program's manifest declares.
        if (auto version = reinterpret_cast<RtlGetVersion>(
                reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))) {
            OSVERSIONINFOW info{};
            info.dwOSVersionInfoSize = sizeof info;
            if (version(&info) == 0) {
                text += " " + std::to_string(info.dwMajorVersion) + "." +
                        std::to_string(info.dwMinorVersion) + " build " +
                        std::to_string(info.dwBuildNumber);
            }
        }
        // Only Wine's ntdll exports this name; on Windows the lookup gives null and nothing is
        // added.
        if (auto wine = reinterpret_cast<WineVersion>(
                reinterpret_cast<void*>(GetProcAddress(ntdll, "wine_get_version")))) {
            text += std::string(" (Wine ") + wine() + ")";
        }
    }
    SYSTEM_INFO info{};
    // The native form, because GetSystemInfo would describe an x86 processor to a 32-bit process
    // on x64 Windows.
    GetNativeSystemInfo(&info);
    text += info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ? ", x64 processor"
                                                                        : ", x86 processor";
    return text + ", " + std::to_string(info.dwNumberOfProcessors) + " processors";
}

}  // namespace kiosk::certify
