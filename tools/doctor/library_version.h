#pragma once

// The library's version as its file states it, read without loading the
// library: the file version of a DLL's version resource, the "Quorbel"
// version note of a shared object.

#include <string>

namespace kiosk {

struct FileVersion {
    std::string version;  // "0.1.0" (a fourth number only when it is not 0)
    std::string source;   // "version resource" or "version note"
    std::string fault;    // why there is none; empty when version is set
};

// From the file's bytes (the whole file).
FileVersion fileVersionOf(const std::string& bytes);
// From the file at path.
FileVersion readFileVersion(const std::string& path);

}  // namespace kiosk
