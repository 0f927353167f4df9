// The shared object's load and unload hooks, in place of DllMain.

#include "api/lifecycle.h"

namespace {

__attribute__((constructor)) void libraryLoaded() {
    onLibraryAttach();
}

// Runs at dlclose (or process exit) before the library's statics are
// destroyed, so the end banner goes out through a live logger.
__attribute__((destructor)) void libraryUnloaded() {
    onLibraryDetach();
}

}  // namespace
