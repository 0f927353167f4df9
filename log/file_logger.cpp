#include "log/file_logger.h"

#include <cstdio>

#include "platform/platform.h"

namespace tavrel::log {

namespace {

constexpr std::size_t BufferSize = 64 * 1024;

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

FileLogger::FileLogger() : buffer_(new char[BufferSize]) {
    file.rdbuf()->pubsetbuf(buffer_.get(), BufferSize);
}

FileLogger::~FileLogger() {
    if (file.is_open()) {
        file.close();
    }
}

std::string FileLogger::backupPathFor(const std::string& path) {
    std::string backup = path;
    const std::size_t dot = backup.rfind('.');
    if (dot == std::string::npos) {
        backup += "_bak";
    } else {
        backup.insert(dot, "_bak");
    }
    return backup;
}

bool FileLogger::open(const FileLoggerConfig& newConfig) {
    std::lock_guard<std::mutex> lock(mutex);
    closeFile();
    config = newConfig;
    backupPath = backupPathFor(config.path);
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
    openFile(std::ios::out | std::ios::app);
    return file.is_open();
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
    closeFile();
}

std::ostream& FileLogger::rawStream() {
    checkSize();
    return file;
}

std::ostream& FileLogger::prefixed(const char* tag) {
    checkSize();
    const std::time_t now = std::time(nullptr);
    if (now != cachedSecond_) {
        const std::tm local = platform::localTime(now);
        const int length =
            std::snprintf(cachedTime_, sizeof cachedTime_, "%04d-%02d-%02d %02d:%02d:%02d _",
                          local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                          local.tm_min, local.tm_sec);
        cachedTimeLength_ = length > 0 ? static_cast<std::size_t>(length) : 0;
        cachedSecond_ = now;
    }
    const ThreadIdText& id = threadIdText();
    file.write(cachedTime_, static_cast<std::streamsize>(cachedTimeLength_));
    file.write(id.text, static_cast<std::streamsize>(id.length));
    file.write(" [", 2);
    file << tag;
    file.write("] ", 2);
    return file;
}

void FileLogger::checkSize() {
    if (++writeCount < config.checkEvery) {
        return;
    }
    writeCount = 0;
    file.seekp(0, std::ios::end);
    const std::streamoff position = file.tellp();
    const std::int64_t size = position > 0 ? static_cast<std::int64_t>(position) : 0;
    if (size > rotateAbove) {
        rotate();
    }
}

void FileLogger::rotate() {
    closeFile();
    platform::removeFile(backupPath);
    if (platform::renameFile(config.path, backupPath)) {
        openFile(std::ios::out | std::ios::trunc);
    } else {
        // The log could not become the backup (another process holds it, or
        // the backup's folder is missing): keep writing to it rather than
        // truncating and losing its lines.
        openFile(std::ios::out | std::ios::app);
    }
}

void FileLogger::closeFile() {
    if (file.is_open()) {
        file.close();  // sets the failure bit itself when closing fails
    }
}

void FileLogger::openFile(std::ios::openmode mode) {
    file.open(config.path, mode);
    if (file.is_open()) {
        file.clear();
    }
}

}  // namespace tavrel::log
