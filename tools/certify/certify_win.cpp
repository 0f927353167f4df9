// kioskctl certify's system part on Windows: guarded memory and its fault
// handler, and the call of a driver function through the stack-measuring
// thunk.

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "tools/certify/certify_platform.h"
#include "tools/certify/crash_names_win.h"
#include "tools/certify/guard_pages.h"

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
    if (address != nullptr && pages::openGuardPageAt(address)) {
        return EXCEPTION_CONTINUE_EXECUTION;
    }
    const char* name = exceptionName(code);
    if (name == nullptr) {
        return EXCEPTION_CONTINUE_SEARCH;  // not a crash (a debug message, say)
    }
    if (const char* line = pages::crashLineOfThisThread()) {
        writeAll(line, std::strlen(line));
        writeAll(",\"what\":\"", 9);
        writeAll(name, std::strlen(name));
        if (code == EXCEPTION_ACCESS_VIOLATION) {
            char hex[24];
            writeHex(hex, reinterpret_cast<std::uintptr_t>(address));
            writeAll(" at ", 4);
            writeAll(hex, std::strlen(hex));
        }
        writeAll("\"}\n", 3);
    }
    // Ended here rather than by the system, which might start a debugger
    // and wait for it.
    TerminateProcess(GetCurrentProcess(), code);
    return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

std::size_t pages::pageSize() {
    static const std::size_t size = [] {
        SYSTEM_INFO info{};
        GetSystemInfo(&info);
        return static_cast<std::size_t>(info.dwPageSize);
    }();
    return size;
}

char* pages::reserve(std::size_t bytes) {
    return static_cast<char*>(
        VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
}

void pages::release(char* base, std::size_t) {
    VirtualFree(base, 0, MEM_RELEASE);
}

void pages::closePages(char* at, std::size_t bytes) {
    DWORD old = 0;
    VirtualProtect(at, bytes, PAGE_NOACCESS, &old);
}

void pages::openPages(char* at, std::size_t bytes) {
    DWORD old = 0;
    VirtualProtect(at, bytes, PAGE_READWRITE, &old);
}

unsigned long pages::threadNumber() {
    return GetCurrentThreadId();
}

void installFaultHandler() {
    AddVectoredExceptionHandler(1, onException);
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
    call.value = pages::callWithOneConvention(address, arguments);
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
