// kioskctl certify's system part on Windows: guarded memory and its fault
// handler, and the call of a driver function through the stack-measuring
// thunk.

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

#include "tools/certify/certify_platform.h"
#include "tools/certify/crash_names_win.h"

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

}  // namespace kiosk::certify
