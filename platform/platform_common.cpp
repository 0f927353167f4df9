// The parts of the platform interface that the standard library already
// provides the same way on every platform.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/platform.h"

namespace tavrel::platform {

bool createFolders(const std::string& path, std::string& message) {
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::u8path(path), error);
    if (error) {
        message = error.message();
        return false;
    }
    return true;
}

bool renameFile(const std::string& from, const std::string& to) {
    return std::rename(from.c_str(), to.c_str()) == 0;
}

bool removeFile(const std::string& path) {
    return std::remove(path.c_str()) == 0;
}

std::string getEnvironment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

}  // namespace tavrel::platform
