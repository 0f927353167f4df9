// kioskctl certify's system part on Windows.

#include <windows.h>
// After windows.h, which they need.
#include <psapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/wide_text_win.h"
#include "tools/certify/certify_platform.h"

// The thunk every driver call goes through in the 32-bit build:
//   std::uint32_t quorbelCertifyThunk(void* function, const std::uint32_t* arguments,
//                                     std::uint32_t count, std::int32_t* removed);
// It pushes the arguments (the last first, on a stack aligned to 16 bytes as
// compilers may assume), notes the stack pointer, calls, and stores how many
// bytes the callee removed: 4 x count for a callee-cleans (__stdcall)
// function, 0 for a caller-cleans (__cdecl) one. Its own frame pointer then
// restores the stack whatever the callee did to it, so a function built with
// the wrong convention is measured, not suffered.
#if defined(__i386__)
extern "C" std::uint32_t quorbelCertifyThunk(void* function, const std::uint32_t* arguments,
                                             std::uint32_t count, std::int32_t* removed);
asm(R"(
    .text
    .globl _quorbelCertifyThunk
    .def _quorbelCertifyThunk; .scl 2; .type 32; .endef
_quorbelCertifyThunk:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl 12(%ebp), %esi
    movl 16(%ebp), %ecx
    leal (,%ecx,4), %eax
    subl %eax, %esp
    andl $-16, %esp
    addl %eax, %esp
1:  testl %ecx, %ecx
    jz 2f
    decl %ecx
    pushl (%esi,%ecx,4)
    jmp 1b
2:  movl %esp, %ebx
    call *8(%ebp)
    movl %esp, %ecx
    subl %ebx, %ecx
    movl 20(%ebp), %edx
    movl %ecx, (%edx)
    leal -12(%ebp), %esp
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret
)");
#endif

namespace kiosk::certify {

namespace {

constexpr unsigned char GuardPattern = 0xA5;
constexpr int GuardPages = 2;

std::size_t pageSize() {
    static const std::size_t size = [] {
        SYSTEM_INFO info{};
        GetSystemInfo(&info);
        return static_cast<std::size_t>(info.dwPageSize);
    }();
    return size;
}

struct GuardSlot {
    std::atomic<char*> guard{nullptr};
    std::atomic<int> opened{0};
    std::atomic<std::size_t> firstTouch{0};
};
constexpr int GuardSlots = 64;
GuardSlot guardSlots[GuardSlots];

struct CrashSlot {
    std::atomic<DWORD> thread{0};
    char line[512] = {};
};
constexpr int CrashSlots = 32;
CrashSlot crashSlots[CrashSlots];
std::mutex slotMutex;

void writeAll(const char* text, std::size_t size) {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    while (size > 0) {
        DWORD written = 0;
        if (!WriteFile(out, text, static_cast<DWORD>(size), &written, nullptr) || written == 0) {
            return;
        }
        text += written;
        size -= written;
    }
}

const char* exceptionName(DWORD code) {
    switch (code) {
        case EXCEPTION_ACCESS_VIOLATION:
            return "access violation";
        case EXCEPTION_ILLEGAL_INSTRUCTION:
            return "illegal instruction";
        case EXCEPTION_PRIV_INSTRUCTION:
            return "privileged instruction";
        case EXCEPTION_INT_DIVIDE_BY_ZERO:
            return "division by zero";
        case EXCEPTION_STACK_OVERFLOW:
            return "stack overflow";
        case EXCEPTION_IN_PAGE_ERROR:
            return "in-page error";
        case EXCEPTION_DATATYPE_MISALIGNMENT:
            return "misaligned access";
        case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
            return "array bounds exceeded";
        case EXCEPTION_FLT_DIVIDE_BY_ZERO:
        case EXCEPTION_FLT_INVALID_OPERATION:
        case EXCEPTION_FLT_OVERFLOW:
        case EXCEPTION_FLT_STACK_CHECK:
            return "floating-point fault";
        default:
            return nullptr;
    }
}

void writeHex(char* out, std::uintptr_t value) {
    static const char digits[] = "0123456789abcdef";
    out[0] = '0';
    out[1] = 'x';
    const int count = static_cast<int>(sizeof value * 2);
    for (int i = 0; i < count; ++i) {
        out[2 + i] = digits[(value >> (4 * (count - 1 - i))) & 0xF];
    }
    out[2 + count] = 0;
}

LONG CALLBACK onException(EXCEPTION_POINTERS* pointers) {
    const EXCEPTION_RECORD& record = *pointers->ExceptionRecord;
    const DWORD code = record.ExceptionCode;
    char* address = code == EXCEPTION_ACCESS_VIOLATION && record.NumberParameters >= 2
                        ? reinterpret_cast<char*>(record.ExceptionInformation[1])
                        : nullptr;
    if (address != nullptr) {
        for (GuardSlot& slot : guardSlots) {
            char* guard = slot.guard.load();
            if (guard == nullptr || address < guard || address >= guard + GuardPages * pageSize()) {
                continue;
            }
            const std::size_t offset = static_cast<std::size_t>(address - guard);
            const int page = static_cast<int>(offset / pageSize());
            if (slot.opened.load() == 0) {
                slot.firstTouch.store(offset);
            }
            slot.opened.fetch_or(1 << page);
            DWORD old = 0;
            VirtualProtect(guard + page * pageSize(), pageSize(), PAGE_READWRITE, &old);
            return EXCEPTION_CONTINUE_EXECUTION;
        }
    }
    const char* name = exceptionName(code);
    if (name == nullptr) {
        return EXCEPTION_CONTINUE_SEARCH;  // not a crash (a debug message, say)
    }
    const DWORD self = GetCurrentThreadId();
    for (const CrashSlot& slot : crashSlots) {
        if (slot.thread.load() == self) {
            writeAll(slot.line, std::strlen(slot.line));
            writeAll(",\"what\":\"", 9);
            writeAll(name, std::strlen(name));
            if (code == EXCEPTION_ACCESS_VIOLATION) {
                char hex[24];
                writeHex(hex, reinterpret_cast<std::uintptr_t>(address));
                writeAll(" at ", 4);
                writeAll(hex, std::strlen(hex));
            }
            writeAll("\"}\n", 3);
            break;
        }
    }
    // Ended here rather than by the system, which might start a debugger
    // and wait for it.
    TerminateProcess(GetCurrentProcess(), code);
    return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

std::size_t guardBytes() {
    return GuardPages * pageSize();
}

GuardedBuffer::GuardedBuffer(std::size_t size) : size_(size) {
    const std::size_t page = pageSize();
    const std::size_t dataPages = (size + page - 1) / page;
    mapped_ = (dataPages + GuardPages) * page;
    base_ = static_cast<char*>(
        VirtualAlloc(nullptr, mapped_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    if (base_ == nullptr) {
        throw std::bad_alloc();
    }
    char* guard = base_ + dataPages * page;
    data_ = guard - size;
    std::memset(guard, GuardPattern, GuardPages * page);
    DWORD old = 0;
    VirtualProtect(guard, GuardPages * page, PAGE_NOACCESS, &old);
    std::lock_guard<std::mutex> lock(slotMutex);
    for (int i = 0; i < GuardSlots; ++i) {
        char* expected = nullptr;
        if (guardSlots[i].guard.compare_exchange_strong(expected, guard)) {
            slot_ = i;
            break;
        }
    }
    clear();
}

GuardedBuffer::~GuardedBuffer() {
    if (slot_ >= 0) {
        guardSlots[slot_].opened.store(0);
        guardSlots[slot_].guard.store(nullptr);
    }
    VirtualFree(base_, 0, MEM_RELEASE);
}

void GuardedBuffer::clear() {
    std::memset(data_, 0, size_);
}

Overrun GuardedBuffer::rearm() {
    if (slot_ < 0) {
        return {};
    }
    GuardSlot& slot = guardSlots[slot_];
    const int opened = slot.opened.exchange(0);
    if (opened == 0) {
        return {};
    }
    const std::size_t page = pageSize();
    char* guard = data_ + size_;
    std::size_t farthest = 0;
    for (int p = 0; p < GuardPages; ++p) {
        if ((opened & (1 << p)) == 0) {
            continue;
        }
        const unsigned char* bytes = reinterpret_cast<unsigned char*>(guard + p * page);
        for (std::size_t i = page; i > 0; --i) {
            if (bytes[i - 1] != GuardPattern) {
                farthest = std::max(farthest, p * page + i);
                break;
            }
        }
        std::memset(guard + p * page, GuardPattern, page);
        DWORD old = 0;
        VirtualProtect(guard + p * page, page, PAGE_NOACCESS, &old);
    }
    if (farthest > 0) {
        return {farthest, true};
    }
    return {slot.firstTouch.load() + 1, false};
}

void installFaultHandler() {
    AddVectoredExceptionHandler(1, onException);
}

void setCrashLine(const std::string& jsonPrefix) {
    const DWORD self = GetCurrentThreadId();
    std::lock_guard<std::mutex> lock(slotMutex);
    CrashSlot* mine = nullptr;
    for (CrashSlot& slot : crashSlots) {
        if (slot.thread.load() == self) {
            mine = &slot;
            break;
        }
    }
    for (CrashSlot& slot : crashSlots) {
        if (mine == nullptr && slot.thread.load() == 0) {
            mine = &slot;
        }
    }
    if (mine == nullptr) {
        mine = &crashSlots[CrashSlots - 1];
    }
    mine->thread.store(0);
    const std::size_t size = std::min(jsonPrefix.size(), sizeof mine->line - 1);
    std::memcpy(mine->line, jsonPrefix.data(), size);
    mine->line[size] = 0;
    mine->thread.store(self);
}

void writeOutputNow(const char* text, std::size_t size) {
    writeAll(text, size);
}

RawCall callFunction(void* address, const std::vector<std::uintptr_t>& arguments) {
    RawCall call;
#if defined(__i386__)
    std::uint32_t words[MaxArguments] = {};
    const std::size_t count = std::min(arguments.size(), MaxArguments);
    for (std::size_t i = 0; i < count; ++i) {
        words[i] = static_cast<std::uint32_t>(arguments[i]);
    }
    std::int32_t removed = 0;
    call.value = quorbelCertifyThunk(address, words, static_cast<std::uint32_t>(count), &removed);
    call.removed = removed;
#else
    // x64 Windows has one convention, and the caller cleans.
    using Any = std::uintptr_t (*)(std::uintptr_t, std::uintptr_t, std::uintptr_t, std::uintptr_t,
                                   std::uintptr_t, std::uintptr_t, std::uintptr_t, std::uintptr_t,
                                   std::uintptr_t, std::uintptr_t, std::uintptr_t, std::uintptr_t,
                                   std::uintptr_t);
    std::uintptr_t a[MaxArguments] = {};
    for (std::size_t i = 0; i < arguments.size() && i < MaxArguments; ++i) {
        a[i] = arguments[i];
    }
    call.value = reinterpret_cast<Any>(address)(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7],
                                                a[8], a[9], a[10], a[11], a[12]);
#endif
    return call;
}

bool measuresStack() {
#if defined(__i386__)
    return true;
#else
    return false;
#endif
}

const char* oneConvention() {
    return "the x64 convention";
}

namespace {

// One argument quoted the way the runtime's command-line parser splits it.
std::string quoteArgument(const std::string& argument) {
    if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) {
        return argument;
    }
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(2 * backslashes, '\\');
    quoted += '"';
    return quoted;
}

std::string exitDescription(DWORD code) {
    char hex[24];
    writeHex(hex, code);
    if (const char* name = exceptionName(code)) {
        return std::string("exception ") + hex + " (" + name + ")";
    }
    if (code >= 0xC0000000u) {
        return std::string("exception ") + hex;
    }
    return "exit status " + std::to_string(code);
}

}  // namespace

ChildEnd runChild(const std::vector<std::string>& arguments, const std::string& outputPath,
                  int seconds) {
    using tavrel::platform::wide;
    ChildEnd end;
    if (arguments.empty()) {
        return end;
    }
    std::string commandLine;
    for (const std::string& argument : arguments) {
        commandLine += (commandLine.empty() ? "" : " ") + quoteArgument(argument);
    }
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE output =
        CreateFileW(wide(outputPath).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (output == INVALID_HANDLE_VALUE) {
        return end;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = output;
    startup.hStdError = output;
    PROCESS_INFORMATION process{};
    std::wstring wideCommandLine = wide(commandLine);
    wideCommandLine.push_back(L'\0');
    const BOOL started = CreateProcessW(wide(arguments[0]).c_str(), &wideCommandLine[0], nullptr,
                                        nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
    CloseHandle(output);
    if (!started) {
        return end;
    }
    end.started = true;
    const DWORD waited = WaitForSingleObject(process.hProcess, static_cast<DWORD>(seconds) * 1000u);
    if (waited != WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, 1);
        WaitForSingleObject(process.hProcess, INFINITE);
        end.how = "killed after " + std::to_string(seconds) + " s";
    } else {
        DWORD exitCode = 0;
        GetExitCodeProcess(process.hProcess, &exitCode);
        end.finished = true;
        end.exitCode = static_cast<int>(exitCode);
        end.how = exitDescription(exitCode);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return end;
}

void quietCrashes() {
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
}

namespace {

// The handles this process holds, counted one by one where the system does
// not count them (Wine answers 0): handle values are multiples of 4, and
// GetHandleInformation succeeds for each one that is open.
long long probedHandles() {
    long long count = 0;
    for (std::uintptr_t value = 4; value < 4 * 32768; value += 4) {
        DWORD flags = 0;
        count += GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags) ? 1 : 0;
    }
    return count;
}

}  // namespace

Holdings currentHoldings() {
    Holdings holdings;
    DWORD handles = 0;
    if (GetProcessHandleCount(GetCurrentProcess(), &handles) && handles > 0) {
        holdings.handles = handles;
    } else {
        holdings.handles = probedHandles();
    }
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot != INVALID_HANDLE_VALUE) {
        THREADENTRY32 entry{};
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
    memory.cb = sizeof memory;
    if (GetProcessMemoryInfo(GetCurrentProcess(),
                             reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory), sizeof memory)) {
        // Wine gives no private usage; the working set then.
        const SIZE_T bytes = memory.PrivateUsage > 0 ? memory.PrivateUsage : memory.WorkingSetSize;
        holdings.memoryKb = static_cast<long long>(bytes / 1024);
    }
    // user32 only when asked: a console tool need not load it otherwise.
    using GuiResources = DWORD(WINAPI*)(HANDLE, DWORD);
    if (HMODULE user32 = LoadLibraryW(L"user32.dll")) {
        if (auto count = reinterpret_cast<GuiResources>(
                reinterpret_cast<void*>(GetProcAddress(user32, "GetGuiResources")))) {
            holdings.gdiObjects = count(GetCurrentProcess(), 0 /* GR_GDIOBJECTS */);
            holdings.userObjects = count(GetCurrentProcess(), 1 /* GR_USEROBJECTS */);
        }
    }
    return holdings;
}

long long handlesKeptPerLoad() {
    return 5;
}

std::string machineDescription() {
    std::string text = "Windows";
    using RtlGetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
    using WineVersion = const char*(CDECL*)();
    if (HMODULE ntdll = GetModuleHandleW(L"ntdll.dll")) {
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
        if (auto wine = reinterpret_cast<WineVersion>(
                reinterpret_cast<void*>(GetProcAddress(ntdll, "wine_get_version")))) {
            text += std::string(" (Wine ") + wine() + ")";
        }
    }
    SYSTEM_INFO info{};
    GetNativeSystemInfo(&info);
    text += info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ? ", x64 processor"
                                                                        : ", x86 processor";
    return text + ", " + std::to_string(info.dwNumberOfProcessors) + " processors";
}

}  // namespace kiosk::certify
