#pragma once

// The library as the calling commands load it: from kioskctl's own folder,
// saying on stderr what went wrong when it cannot be used.

#include "tools/host_library.h"

namespace kiosk {

// False, with the reason and where kioskctl looked, when it does not load.
bool loadLibrary(HostLibrary& library);
// False, naming the export, when the library lacks it.
bool hasExport(bool bound, const char* name);
// Unloads it; a refusal is reported, not fatal, as the command is done.
void unloadLibrary(HostLibrary& library);

}  // namespace kiosk
