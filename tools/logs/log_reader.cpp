#include "tools/logs/log_reader.h"

#include <utility>

#include "log/line_format.h"
#include "platform/platform.h"

namespace kiosk {

namespace {

// Enough of a log's last line (date, time, thread id, text) to tell one file
// from another.
constexpr std::size_t SeenBytes = 512;

using tavrel::platform::File;

std::uint64_t sizeOf(const File& file) {
    const std::int64_t size = file.size();
    return size < 0 ? 0 : static_cast<std::uint64_t>(size);
}

// The bytes [from, to) of the file; fewer when it ends earlier.
std::string bytesOf(File& file, std::uint64_t from, std::uint64_t to) {
    std::string bytes(static_cast<std::size_t>(to - from), '\0');
    bytes.resize(file.seek(static_cast<std::int64_t>(from)) && !bytes.empty()
                     ? file.readUpTo(&bytes[0], bytes.size())
                     : 0);
    return bytes;
}

// Opened as the library opens its files: never waiting, regular files only.
bool openLog(File& file, const std::string& path) {
    return file.open(path, File::Mode::Read) == File::Opened::Yes;
}

void splitInto(const std::string& text, std::vector<std::string>& lines) {
    tavrel::log::line::appendLines(text, lines);
}

bool holdsAt(File& file, std::uint64_t end, const std::string& seen) {
    return seen.size() <= end && bytesOf(file, end - seen.size(), end) == seen;
}

}  // namespace

bool readLines(const std::string& path, std::vector<std::string>& lines) {
    File file;
    if (!openLog(file, path)) {
        return false;
    }
    splitInto(bytesOf(file, 0, sizeOf(file)), lines);
    return true;
}

LogTail::LogTail(std::string path, std::string backupPath)
    : path_(std::move(path)), backupPath_(std::move(backupPath)) {}

std::vector<std::string> LogTail::readNewLines() {
    std::vector<std::string> lines;
    File file;
    if (!openLog(file, path_)) {
        // Between the logger's rename and its new file, or not written yet.
        return lines;
    }
    const std::uint64_t size = sizeOf(file);
    if (size < offset_ || !holdsAt(file, offset_, seen_)) {
        File backup;
        if (!backupPath_.empty() && offset_ > 0 && openLog(backup, backupPath_) &&
            holdsAt(backup, offset_, seen_)) {
            // The rest of the old file, written after the last call; the
            // logger writes no more to it, so a last line without its end
            // will not grow.
            splitInto(bytesOf(backup, offset_, sizeOf(backup)), lines);
        }
        offset_ = 0;
        seen_.clear();
    }
    const std::string added = bytesOf(file, offset_, size);
    const std::size_t complete = added.rfind('\n');
    if (complete == std::string::npos) {
        return lines;
    }
    const std::string taken = added.substr(0, complete + 1);
    splitInto(taken, lines);
    offset_ += taken.size();
    seen_ += taken;
    if (seen_.size() > SeenBytes) {
        seen_.erase(0, seen_.size() - SeenBytes);
    }
    return lines;
}

}  // namespace kiosk
