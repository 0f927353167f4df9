#pragma once

// Loading Quorbel at run time, the way a kiosk application does that must
// start (and report a missing library) even when the file is not there. The
// system calls differ per platform, so each platform has its own small file:
// quorbel_loader_win.cpp (LoadLibrary) and quorbel_loader_posix.cpp (dlopen).
// Copy the one for your platform; the rest of the sample is the same on both.

#include <string>

namespace demo {

// The library's file name here: Quorbel.dll or libquorbel.so.
extern const char* const kLibraryFile;

class LoadedLibrary {
  public:
    // Loads the library file at path (a full path: the library then takes
    // its own folder as the kiosk folder when the program's folder has no
    // library folder, or the folder QUORBEL_HOME names). Loading runs the
    // library's start-up: it reads its INI files and loads the drivers.
    explicit LoadedLibrary(const std::string& path);
    // Unloads it, which releases the drivers. Every call must have returned.
    ~LoadedLibrary();
    LoadedLibrary(const LoadedLibrary&) = delete;
    LoadedLibrary& operator=(const LoadedLibrary&) = delete;

    bool loaded() const { return handle_ != nullptr; }
    // Why loading failed, as the system says it.
    const std::string& error() const { return error_; }
    // The address of an export, or null.
    void* find(const char* name) const;

  private:
    void* handle_ = nullptr;
    std::string error_;
};

}  // namespace demo
