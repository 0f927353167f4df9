// The parts of the platform interface that are the same on every platform,
// written once on top of the standard library and the per-platform calls.

#include <algorithm>
#include <exception>
#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/code_page.h"
#include "platform/platform.h"

namespace tavrel::platform {

std::string folderOf(const std::string& path) {
    const std::size_t cut = path.rfind(pathSeparator());
    return cut == std::string::npos ? nativePath(".\\") : path.substr(0, cut + 1);
}

std::string executableFolder() {
    return folderOf(executablePath());
}

std::string toMultibyte(const DriverChar* text) {
    std::size_t units = 0;
    while (text != nullptr && units < MaxDriverTextUnits && text[units] != 0) {
        ++units;
    }
    const std::size_t limit = 2 * units;
    std::string result;
    for (std::size_t i = 0; i < units;) {
        // One character at a time, so that the text ends at the first one the
        // code page cannot represent instead of carrying a replacement mark.
        std::size_t width = 1;
        if (text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < units && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            width = 2;
        }
        char bytes[detail::MaxCharacterBytes];
        const std::size_t length = detail::toUserCodePage(text + i, width, bytes);
        if (length == 0 || result.size() + length > limit) {
            break;
        }
        result.append(bytes, length);
        i += width;
    }
    return result;
}

std::string toMultibyteText(const DriverChar* text, std::size_t count,
                            std::vector<UnconvertedChar>* unconverted) {
    std::string result;
    result.reserve(count);
    for (std::size_t i = 0; i < count;) {
        const DriverChar unit = text[i];
        if (unit < 0x80) {
            result.push_back(static_cast<char>(unit));
            ++i;
            continue;
        }
        std::size_t width = 1;
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < count && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            width = 2;
        }
        char bytes[detail::MaxCharacterBytes];
        const bool lone = unit >= 0xD800 && unit <= 0xDFFF && width == 1;
        const std::size_t length = lone ? 0 : detail::toUserCodePage(text + i, width, bytes);
        if (length == 0) {
            if (unconverted != nullptr) {
                const char32_t first = static_cast<char32_t>(unit);
                const char32_t code = width == 2 ? 0x10000 + ((first - 0xD800) << 10) +
                                                       (static_cast<char32_t>(text[i + 1]) - 0xDC00)
                                                 : first;
                unconverted->push_back(UnconvertedChar{result.size(), code});
            }
            result.push_back('?');
        } else {
            result.append(bytes, length);
        }
        i += width;
    }
    return result;
}

File::File(File&& other) noexcept : handle_(std::exchange(other.handle_, Closed)) {}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, Closed);
    }
    return *this;
}

std::size_t File::readUpTo(char* data, std::size_t size, bool* failed) {
    std::size_t copied = 0;
    long long got = 0;
    while (copied < size && (got = read(data + copied, size - copied)) > 0) {
        copied += static_cast<std::size_t>(got);
    }
    if (failed != nullptr) {
        *failed = got < 0;
    }
    return copied;
}

bool readFileBytes(const std::string& path, std::string& bytes, std::uint64_t from,
                   std::uint64_t limit) {
    bytes.clear();
    File file;
    if (file.open(path, File::Mode::Read) != File::Opened::Yes) {
        return false;
    }
    const std::int64_t size = file.size();
    if (size < 0) {
        return false;
    }
    const std::uint64_t end = static_cast<std::uint64_t>(size);
    if (from >= end) {
        return true;
    }
    if (!file.seek(static_cast<std::int64_t>(from))) {
        return false;
    }
    const std::uint64_t wanted = std::min(end - from, limit);
    std::string content;
    if (wanted > content.max_size()) {
        return false;
    }
    try {
        content.resize(static_cast<std::size_t>(wanted));
    } catch (const std::exception&) {
        return false;
    }
    bool failed = false;
    content.resize(file.readUpTo(&content[0], content.size(), &failed));
    if (failed) {
        return false;
    }
    bytes = std::move(content);
    return true;
}

Replaced replaceFile(const std::string& path, const std::string& content, std::string& failure) {
    if (path.empty()) {
        return Replaced::NotOpened;
    }
    // A name of this process and thread: two programs writing the same file
    // at once never share a temporary file, and one left by a process that
    // died is reused by the next process that gets its number.
    // The technician's protection of the file is theirs to lift, and a
    // link's target is where the content belongs: the link stays a link.
    const std::string target = linkTarget(path);
    if (isReadOnlyFile(target)) {
        failure = "the file is read-only";
        return Replaced::NotOpened;
    }
    const std::string temporary = target + "." + std::to_string(currentProcessId()) + "-" +
                                  std::to_string(currentThreadId()) + ".tmp";
    File file;
    if (file.open(temporary, File::Mode::Replace) != File::Opened::Yes) {
        failure = lastFileError();
        return Replaced::NotOpened;
    }
    if (!file.write(content.data(), content.size()) || !file.syncToDisk() || !file.close() ||
        !renameFile(temporary, target)) {
        failure = lastFileError();
        file.close();
        // Best effort: failure already tells what went wrong, and a temporary
        // file left behind has this process's and thread's name, so the next
        // write here replaces it.
        (void)removeFile(temporary);
        return Replaced::Failed;
    }
    syncFolderOf(target);
    return Replaced::Yes;
}

}  // namespace tavrel::platform
