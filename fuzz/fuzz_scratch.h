#pragma once

// A scratch folder of one fuzzer process, for the targets that go through
// real files: in memory (/dev/shm) where the system has it, since the INI
// write-back flushes every file to the disk. Removed when the process exits.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

namespace fuzz {

inline const std::string& scratchFolder() {
    // Never destroyed, so that the removal at exit can still name it.
    static const std::string* const folder = [] {
        std::string base = "/dev/shm";
        if (access(base.c_str(), W_OK) != 0) {
            const char* temp = std::getenv("TMPDIR");
            base = temp != nullptr && *temp != '\0' ? temp : "/tmp";
        }
        std::string pattern = base + "/quorbel_fuzz_XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(scratchFolder(), ignored);
        });
        return new std::string(pattern);
    }();
    return *folder;
}

inline std::string scratchPath(const char* name) {
    return scratchFolder() + "/" + name;
}

inline void writeBytes(const std::string& path, const std::string& bytes,
                       std::ios::openmode mode = std::ios::trunc) {
    std::ofstream file(path, std::ios::binary | mode);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string readBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

}  // namespace fuzz
