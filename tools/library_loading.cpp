/*
 * Wraps HostLibrary for the commands, turning each failure into a message on stderr and leaving
 * the caller to decide whether to go on.
 */
#include "tools/library_loading.h"

#include <iostream>

namespace kiosk {

bool loadLibrary(HostLibrary& library) {
    if (library.load()) {
        return true;
    }
    std::cerr << "kioskctl: " << library.error() << "\n"
              << "kioskctl: it loads " << libraryFileName()
              << " from its own folder, which must be the kiosk folder\n";
    return false;
}

bool hasExport(bool bound, const char* name) {
    if (!bound) {
        std::cerr << "kioskctl: the library lacks the export " << name << "\n";
    }
    return bound;
}

void unloadLibrary(HostLibrary& library) {
    // With nothing loaded, unload() returns true and this prints nothing.
    if (!library.unload()) {
        std::cerr << "kioskctl: the system refused to unload the library\n";
    }
}

}  // namespace kiosk
