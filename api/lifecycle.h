#pragma once

#include <string>

// The library's name: it names its data folder, library\quorbel\.
constexpr const char* LibraryName = "quorbel";

// Start-up, on the thread that loads the library: folders, hw_common.ini, the
// log, the start banner. Never fails; every step is tried whatever the
// earlier ones gave.
void start(const std::string& libraryName);
// Shut-down, on the thread that unloads the library: the drivers are
// released, then the end banner is written.
void stop();

// What the platform's load and unload notifications run. Nothing here waits
// for another thread: on Windows this runs under the loader lock.
void onLibraryAttach() noexcept;
void onLibraryDetach() noexcept;
