#pragma once

// The library as the calling commands load it: from kioskctl's own folder,
// saying on stderr what went wrong when it cannot be used.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "tools/exports/host_library.h"

namespace kiosk {

// How long a command waits by default for a call to the library that has no
// time limit of its own (--deadline changes it): long enough that a slow or
// busy machine (a kiosk under Wine, a test run beside builds) is not taken
// for a hung driver, short enough for a technician to wait for.
constexpr std::chrono::seconds CallDeadline{30};

// Makes call (which returns the export's status) on a thread of its own and
// waits for it at most limit: true, with its status, when it returned by
// then. Otherwise says on stderr which call has not returned and which
// driver still has it ("the bill printer's driver"), and leaves the library
// loaded (the stuck driver keeps the call and the library's code with it):
// the command ends without waiting for it.
bool callWithin(HostLibrary& library, std::chrono::milliseconds limit, const std::string& what,
                const char* device, const std::function<std::int32_t()>& call,
                std::int32_t& status);
// Ends kioskctl with exitCode after a call that did not return: what it
// printed goes out, and nothing else runs (no static object is destroyed,
// in kioskctl, the library or a driver, while the hung driver's thread may
// still use them).
[[noreturn]] void giveUp(int exitCode);

// False, with the reason and where kioskctl looked, when it does not load.
// command: kioskctl's command ("status"), which the start-up logs.
bool loadLibrary(HostLibrary& library, const char* command);
// False, naming the export, when the library lacks it.
bool hasExport(bool bound, const char* name);
// Unloads it; a refusal is reported, not fatal, as the command is done.
void unloadLibrary(HostLibrary& library);

}  // namespace kiosk
