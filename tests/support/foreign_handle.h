#pragma once

// A file held open the way another program holds it (a technician's editor,
// a virus scanner), so that tests can show what the library does around it.

#include <cstdint>
#include <string>

namespace qtest {

class ForeignHandle {
  public:
    enum class Sharing {
        // Others may read and write the file, not rename or delete it: an
        // editor, or another program's runtime file stream.
        ReadWrite,
        // Others may not read the file, only write, rename or delete it: a
        // read fails while a write-back would go through.
        NoReading,
    };

    ForeignHandle(const std::string& path, Sharing sharing);
    ~ForeignHandle();
    ForeignHandle(const ForeignHandle&) = delete;
    ForeignHandle& operator=(const ForeignHandle&) = delete;

    bool isOpen() const { return handle_ != -1; }

    // Whether the system enforces the sharing asked for (Windows); elsewhere
    // a handle keeps nobody from anything.
    static bool sharingIsEnforced();

  private:
    std::intptr_t handle_ = -1;
};

}  // namespace qtest
