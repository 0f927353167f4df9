// The parts of the platform interface that the standard library already
// provides the same way on every platform.

#include <exception>
#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/platform.h"

namespace tavrel::platform {

bool createFolders(const std::string& path, std::string& message) {
    try {
        std::error_code error;
        // The path form takes UTF-8 and hands the system its own form (UTF-16
        // on Windows), so any folder name works.
        std::filesystem::create_directories(std::filesystem::u8path(path), error);
        if (error) {
            message = error.message();
            return false;
        }
        return true;
    } catch (const std::exception& failure) {
        // A path that is not UTF-8, or no memory left.
        message = failure.what();
        return false;
    }
}

File::File(File&& other) noexcept : handle_(std::exchange(other.handle_, Closed)) {}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, Closed);
    }
    return *this;
}

Replaced replaceFile(const std::string& path, const std::string& content, std::string& failure) {
    if (path.empty()) {
        return Replaced::NotOpened;
    }
    // A name of this process and thread: two programs writing the same file
    // at once never share a temporary file, and one left by a process that
    // died is reused by the next process that gets its number.
    const std::string temporary = path + "." + std::to_string(currentProcessId()) + "-" +
                                  std::to_string(currentThreadId()) + ".tmp";
    File file;
    if (file.open(temporary, File::Mode::Replace) != File::Opened::Yes) {
        failure = lastFileError();
        return Replaced::NotOpened;
    }
    if (!file.write(content.data(), content.size()) || !file.syncToDisk() || !file.close() ||
        !renameFile(temporary, path)) {
        failure = lastFileError();
        file.close();
        removeFile(temporary);
        return Replaced::Failed;
    }
    syncFolderOf(path);
    return Replaced::Yes;
}

}  // namespace tavrel::platform
