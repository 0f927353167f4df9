// What the statically linked C++ runtime of a DLL keeps when the DLL is
// unloaded, given back.
//
// Every module of ours carries its own copy of mingw-w64's threading runtime
// (winpthreads) and of libstdc++, so that it runs on a bare Windows. That
// copy of winpthreads takes a TLS index at its first use and never frees it,
// and libstdc++ keeps its emergency exception pool (about 19 KB) until the
// process ends. A host that loads and unloads the DLL, say once per patient,
// would lose an index and the pool at each cycle; Windows has 1,088 indexes a
// process, and when they are gone winpthreads aborts the process at the next
// load. So when one of our DLLs is unloaded while the process goes on, its
// last act gives both back. Programs, and DLLs at process exit, keep them:
// the system takes everything then.

#include <windows.h>
// After windows.h, which it needs.
#include <pthread.h>

#include <cstdlib>

// libstdc++'s release of what it keeps for the life of the process (the
// call that leak checkers make at exit).
namespace __gnu_cxx {
void __freeres() noexcept;
}

// winpthreads' record of a thread, which it stores in its TLS index for every
// thread that has used it: the one value that tells its index from others.
extern "C" void* __pth_gpointer_locked(pthread_t id);

namespace {

// Windows' TLS indexes: TLS_MINIMUM_AVAILABLE slots in the thread block and
// 1,024 more in its expansion.
constexpr DWORD TlsIndexCount = TLS_MINIMUM_AVAILABLE + 1024;

HMODULE ownModule() {
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                           GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&ownModule), &module);
    return module;
}

bool processIsExiting() {
    using Query = BOOLEAN(WINAPI*)();
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    const auto query = ntdll != nullptr ? reinterpret_cast<Query>(reinterpret_cast<void (*)()>(
                                              GetProcAddress(ntdll, "RtlDllShutdownInProgress")))
                                        : nullptr;
    return query != nullptr && query() != FALSE;
}

// The index is found by its content: this module's winpthreads holds its
// record of the calling thread there (making it first if the thread is new
// to it), and no other index holds that address.
void freeThreadingIndex() {
    const void* own = __pth_gpointer_locked(pthread_self());
    if (own == nullptr) {
        return;
    }
    for (DWORD index = 0; index < TlsIndexCount; ++index) {
        if (TlsGetValue(index) == own) {
            TlsFree(index);
            return;
        }
    }
}

void releaseRuntime() {
    const HMODULE module = ownModule();
    if (module == nullptr || module == GetModuleHandleW(nullptr) || processIsExiting()) {
        return;
    }
    freeThreadingIndex();
    __gnu_cxx::__freeres();
}

// Registered before any static object of the module is made, so that it runs
// after all of them are destroyed: nothing of the module runs after it.
__attribute__((constructor(101))) void registerRuntimeRelease() {
    std::atexit(releaseRuntime);
}

}  // namespace
