#pragma once

#include <string>

// The library's name: it names its data folder, library\quorbel\.
constexpr const char* LibraryName = "quorbel";

// Start-up, on the thread that loads the library: folders, hw_common.ini, the
// log, the start banner. Never fails; every step is tried whatever the
// earlier ones gave.
void start(const std::string& libraryName);
// Shut-down, on the thread that unloads the library: running reads are
// stopped, the drivers are released (one with a driver call still inside it
// is kept), then the end banner is written and the log closed. othersGone:
// the process's other threads have ended already, so nothing is waited for.
void stop(bool othersGone);

// What the platform's load and unload notifications run. Nothing here starts
// or joins a thread: on Windows this runs under the loader lock. The unload
// waits at most a second for host threads still in calls.
void onLibraryAttach() noexcept;
void onLibraryDetach(bool othersGone) noexcept;
