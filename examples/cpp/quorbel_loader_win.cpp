// Windows: LoadLibraryA and GetProcAddress. Quorbel.dll exports its calls by
// their plain names ("IsPrintOK", not "_IsPrintOK@8"), though they use the
// stdcall convention; the pointer types in kiosk_demo.cpp, taken from
// quorbel.h, carry that convention.

#include <windows.h>

#include <string>

#include "quorbel_loader.h"

namespace demo {

const char* const kLibraryFile = "Quorbel.dll";

LoadedLibrary::LoadedLibrary(const std::string& path) {
    HMODULE module = LoadLibraryA(path.c_str());
    if (module == nullptr) {
        error_ = "LoadLibrary failed with error " + std::to_string(GetLastError());
        return;
    }
    handle_ = module;
}

LoadedLibrary::~LoadedLibrary() {
    if (handle_ != nullptr) {
        FreeLibrary(static_cast<HMODULE>(handle_));
    }
}

void* LoadedLibrary::find(const char* name) const {
    // GetProcAddress gives a FARPROC; the caller casts it to the call's type.
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

}  // namespace demo
