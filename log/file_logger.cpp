#include "log/file_logger.h"

#include <cstdio>
#include <string_view>

#include "core/acting_thread.h"
#include "log/line_format.h"
#include "platform/platform.h"

namespace tavrel::log {

namespace {

// The calling thread's id as decimal text, taken once per thread.
struct ThreadIdText {
    ThreadIdText() {
        length = static_cast<std::size_t>(
            std::snprintf(text, sizeof text, "%llu",
                          static_cast<unsigned long long>(platform::currentThreadId())));
    }
    char text[24] = {};
    std::size_t length = 0;
};

const ThreadIdText& threadIdText() {
    thread_local const ThreadIdText id;
    return id;
}

std::int64_t rotationThreshold(std::int64_t maxSize) {
    const std::int64_t half = maxSize / 2;
    return half > 0 ? half : FileLogger::DefaultRotateAbove;
}

}  // namespace

FileLogger::FileLogger() = default;

FileLogger::~FileLogger() {
    closeFile();
}

bool FileLogger::open(const FileLoggerConfig& newConfig) {
    std::lock_guard<std::mutex> lock(mutex);
    closeFile();
    config = newConfig;
    backupPath = line::backupPathOf(config.path);
    rotateAbove = rotationThreshold(config.maxSize);
    if (config.checkEvery <= 0) {
        config.checkEvery = DefaultCheckEvery;
    }
    // The first line after opening examines the size, so a file left too large
    // by an earlier run is rotated before anything is added to it.
    writeCount = config.checkEvery;
    config.optionBytes[0] = false;
    if (config.optionNumber <= 0) {
        config.optionNumber = 30;
    }
    attached_ = true;
    return openFile();
}

void FileLogger::setMaxSize(const std::int64_t& size) {
    rotateAbove = rotationThreshold(size);
    writeCount = config.checkEvery;
}

void FileLogger::setCheckEvery(std::int32_t count) {
    if (count <= 0) {
        count = DefaultCheckEvery;
    }
    config.checkEvery = count;
    writeCount = count;
}

void FileLogger::close() {
    std::lock_guard<std::mutex> lock(mutex);
    attached_ = false;
    closeFile();
}

std::ostream& FileLogger::rawStream() {
    checkSize();
    return fetch();
}

std::ostream& FileLogger::fetch() {
    file.clear();
    if (attached_ && (sink_.writeFailed() || !sink_.file.isOpen())) {
        // The last line could not be written, or the file could not be
        // opened (a full disk, a lost handle, a file held for a moment):
        // start over with a fresh handle, so that this line has its chance.
        openFile();
    }
    return file;
}

std::ostream& FileLogger::prefixed(const char* tag) {
    checkSize();
    fetch();
    putPrefix(tag);
    return file;
}

std::size_t FileLogger::formatPrefix(const char* tag, char* out, std::size_t room) {
    const std::time_t now = platform::currentTime();
    if (now != cachedSecond_) {
        cachedStampLength_ =
            line::formatStamp(platform::localTime(now), cachedStamp_, sizeof cachedStamp_);
        cachedSecond_ = now;
    }
    std::string_view thread;
    char acting[24];
    if (tavrel::actingForThread != 0) {
        // A library thread writing for a host thread's call.
        const int length = std::snprintf(acting, sizeof acting, "%llu",
                                         static_cast<unsigned long long>(tavrel::actingForThread));
        thread = std::string_view(acting, length > 0 ? static_cast<std::size_t>(length) : 0);
    } else {
        const ThreadIdText& id = threadIdText();
        thread = std::string_view(id.text, id.length);
    }
    return line::formatPrefix(std::string_view(cachedStamp_, cachedStampLength_), thread, tag, out,
                              room);
}

void FileLogger::putPrefix(const char* tag) {
    char prefix[PrefixRoom];
    sink_.sputn(prefix, static_cast<std::streamsize>(formatPrefix(tag, prefix, sizeof prefix)));
}

void FileLogger::putLine(const char* tag, const char* text, std::size_t size) {
    // The protocol of the streams, without them: the caller has put the
    // items together already; the lock covers the size check (and a
    // rotation), the prefix and one copy. Where the platform lets threads
    // append together, the write itself happens after the lock is released,
    // under a shared hold of the handle that rotation and reopening wait for:
    // the file is appended to in one write per line, so lines of concurrent
    // threads never mix, and each is written before the call returns.
    // Elsewhere the write stays under the lock.
    LineText line;
    std::shared_lock<std::shared_mutex> handle;
    {
        std::lock_guard<std::mutex> lock(mutex);
        checkSize();
        fetch();
        if (tag != nullptr) {
            char prefix[PrefixRoom];
            line.append(prefix, formatPrefix(tag, prefix, sizeof prefix));
        }
        platform::appendText(line, text, size);
        platform::appendText(line, "\n", 1);
        if (!threadsAppendTogether_) {
            sink_.writeLine(line.data(), line.size());
            return;
        }
        handle = std::shared_lock<std::shared_mutex>(handleInUse_);
    }
    sink_.writeLine(line.data(), line.size());
}

void FileLogger::checkSize() {
    if (++writeCount < config.checkEvery) {
        return;
    }
    writeCount = 0;
    if (!attached_) {
        return;
    }
    // The size that matters is that of the file at the log's path: another
    // process may have rotated it away from under our handle.
    if (!sink_.file.isOpen() || !sink_.file.isFileAt(config.path)) {
        if (!openFile()) {
            return;
        }
    }
    if (sink_.file.size() > rotateAbove) {
        rotate();
    }
}

void FileLogger::rotate() {
    // One process rotates, the others find the new file at their next check.
    // Where a program can hold the log from moving, the backup is replaced in
    // the same step that the log takes its place, so it is never lost while
    // the log cannot move: then both stay, the log grows, and a later check
    // tries again (platform::rotateFile).
    platform::File& log = sink_.file;
    const bool locked = log.lock();
    const bool stillDue = log.isFileAt(config.path) && log.size() > rotateAbove;
    const bool moved = stillDue && platform::rotateFile(config.path, backupPath);
    if (locked) {
        log.unlock();
    }
    if (moved || !stillDue) {
        openFile();
    }
}

void FileLogger::closeFile() {
    const std::unique_lock<std::shared_mutex> handle(handleInUse_);
    sink_.file.close();
    sink_.reset();
}

bool FileLogger::openFile() {
    const std::unique_lock<std::shared_mutex> handle(handleInUse_);
    sink_.file.close();
    sink_.reset();
    return sink_.file.open(config.path, platform::File::Mode::Append) ==
           platform::File::Opened::Yes;
}

}  // namespace tavrel::log
