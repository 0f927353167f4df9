#include "tools/log_reader.h"

#include <filesystem>
#include <fstream>
#include <utility>

#include "log/line_format.h"

namespace kiosk {

namespace {

// Enough of a log's last line (date, time, thread id, text) to tell one file
// from another.
constexpr std::size_t SeenBytes = 512;

std::uint64_t sizeOf(std::ifstream& file) {
    file.clear();
    file.seekg(0, std::ios::end);
    const std::streamoff end = file.tellg();
    return end < 0 ? 0 : static_cast<std::uint64_t>(end);
}

// The bytes [from, to) of the file; fewer when it ends earlier.
std::string bytesOf(std::ifstream& file, std::uint64_t from, std::uint64_t to) {
    std::string bytes(static_cast<std::size_t>(to - from), '\0');
    file.clear();
    file.seekg(static_cast<std::streamoff>(from));
    file.read(&bytes[0], static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(file.gcount()));
    return bytes;
}

void splitInto(const std::string& text, std::vector<std::string>& lines) {
    tavrel::log::line::appendLines(text, lines);
}

bool holdsAt(std::ifstream& file, std::uint64_t end, const std::string& seen) {
    return seen.size() <= end && bytesOf(file, end - seen.size(), end) == seen;
}

}  // namespace

bool readLines(const std::string& path, std::vector<std::string>& lines) {
    std::ifstream file(std::filesystem::u8path(path), std::ios::binary);
    if (!file) {
        return false;
    }
    splitInto(bytesOf(file, 0, sizeOf(file)), lines);
    return true;
}

LogTail::LogTail(std::string path, std::string backupPath)
    : path_(std::move(path)), backupPath_(std::move(backupPath)) {}

std::vector<std::string> LogTail::readNewLines() {
    std::vector<std::string> lines;
    std::ifstream file(std::filesystem::u8path(path_), std::ios::binary);
    if (!file) {
        // Between the logger's rename and its new file, or not written yet.
        return lines;
    }
    const std::uint64_t size = sizeOf(file);
    if (size < offset_ || !holdsAt(file, offset_, seen_)) {
        std::ifstream backup;
        if (!backupPath_.empty() && offset_ > 0) {
            backup.open(std::filesystem::u8path(backupPath_), std::ios::binary);
        }
        if (backup && holdsAt(backup, offset_, seen_)) {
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
