// The shared object's load and unload hooks, in place of DllMain.

#include "api/lifecycle.h"

extern "C" int __cxa_atexit(void (*function)(void*), void* argument, void* module);
extern "C" void* __dso_handle;

namespace {

void shutDownAtExit(void*) {
    onLibraryDetach(false);
}

__attribute__((constructor)) void libraryLoaded() {
    onLibraryAttach();
    // Registered after start-up made the library's statics (the logger, the
    // registry), so it runs before their destructors, both at dlclose and at
    // a process exit that never unloaded the library. The destructor hook
    // below alone would run at exit only after them.
    __cxa_atexit(shutDownAtExit, nullptr, &__dso_handle);
}

// At dlclose this runs first; shut-down happens once, whichever comes first.
__attribute__((destructor)) void libraryUnloaded() {
    onLibraryDetach(false);
}

}  // namespace
