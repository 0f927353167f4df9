#include "log/file_logger.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

#include "core/acting_thread.h"
#include "log/line_format.h"
#include "platform/platform.h"

namespace tavrel::log {

namespace {

// The calling thread's id as decimal text, formatted again only when the id
// changes: in the child of a fork, whose thread has an id of its own.
struct ThreadIdText {
    std::uint64_t number = 0;
    char text[24] = {};
    std::size_t length = 0;
};

const ThreadIdText& threadIdText() {
    thread_local ThreadIdText id;
    const std::uint64_t number = platform::currentThreadId();
    if (number != id.number || id.length == 0) {
        id.number = number;
        id.length = static_cast<std::size_t>(std::snprintf(
            id.text, sizeof id.text, "%llu", static_cast<unsigned long long>(number)));
    }
    return id;
}

// At most one report of a rotation that keeps failing in this many seconds.
constexpr std::time_t RotationReportEvery = 3600;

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
    checkSize(clock_.now());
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
    if (!lostHow_.empty() && sink_.file.isOpen()) {
        const std::string how = std::move(lostHow_);
        lostHow_.clear();
        writeOwnError(how);
    }
    return file;
}

std::ostream& FileLogger::prefixed(const char* tag) {
    const std::time_t now = clock_.now();
    checkSize(now);
    fetch();
    putPrefix(tag, now);
    return file;
}

std::size_t FileLogger::formatPrefix(const char* tag, std::time_t now, char* out,
                                     std::size_t room) {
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

void FileLogger::putPrefix(const char* tag, std::time_t now) {
    char prefix[PrefixRoom];
    sink_.sputn(prefix,
                static_cast<std::streamsize>(formatPrefix(tag, now, prefix, sizeof prefix)));
}

void FileLogger::putLine(const char* tag, const char* text, std::size_t size) {
    LineText line;
    line.append(text, size);
    putLine(tag, line);
}

void FileLogger::putLine(const char* tag, LineText& line) {
    // The protocol of the streams, without them: the caller has put the
    // items together already; the lock covers the size check (and a
    // rotation) and the prefix, which goes in front of the items where they
    // lie. Where the platform lets threads append together, the write itself
    // happens after the lock is released, under a shared hold of the handle
    // that rotation and reopening wait for: the file is appended to in one
    // write per line, so lines of concurrent threads never mix, and each is
    // written before the call returns. Elsewhere the write stays under the
    // lock.
    std::shared_lock<std::shared_mutex> handle;
    {
        std::lock_guard<std::mutex> lock(mutex);
        const std::time_t now = clock_.now();
        checkSize(now);
        fetch();
        char prefix[PrefixRoom];
        const std::size_t prefixSize =
            tag != nullptr ? formatPrefix(tag, now, prefix, sizeof prefix) : 0;
        line.makeLine(prefix, prefixSize);
        if (!threadsAppendTogether_) {
            sink_.writeLine(line.lineData(), line.lineSize());
            return;
        }
        handle = std::shared_lock<std::shared_mutex>(handleInUse_);
    }
    sink_.writeLine(line.lineData(), line.lineSize());
}

void FileLogger::checkSize(std::time_t now) {
    const bool sizeDue = ++writeCount >= config.checkEvery;
    if (sizeDue) {
        writeCount = 0;
    }
    if (!attached_) {
        return;
    }
    // Once a second, at the first line of each new second: a log deleted or
    // moved away would otherwise take every line until the next size check
    // with it. Not at the size checks as well: on Windows a check closes and
    // opens the log, which costs far more than the line.
    if (now != identityCheckedAt_) {
        identityCheckedAt_ = now;
        if (!stillTheLog() && !openFile()) {
            return;
        }
    }
    // A handle that another process's rotation left on the backup sees the
    // backup's size, above the limit: rotate() finds the log's path taken by
    // a new file and opens that one.
    if (sizeDue && sink_.file.size() > rotateAbove) {
        rotate();
    }
}

bool FileLogger::stillTheLog() {
    platform::File& log = sink_.file;
    if (!log.isOpen()) {
        return false;
    }
    const platform::File::Deletion deletion = log.deletion();
    if (deletion == platform::File::Deletion::No && log.isFileAt(config.path)) {
        if (!platform::deletionWaitsForClose()) {
            return true;
        }
        // A file marked for deletion may look like the log until its last
        // handle closes: with ours closed, a marked file is gone.
        closeFile();
        if (platform::pathExists(config.path)) {
            return false;  // the same log, which the caller opens again
        }
        lostHow_ = "log file " + platform::systemText(config.path) +
                   " was marked for deletion while in use; a new one is opened";
        return false;
    }
    // Another process's rotation moves the log to its backup: no loss.
    if (deletion == platform::File::Deletion::No && log.isFileAt(backupPath)) {
        return false;
    }
    const char* how = deletion == platform::File::Deletion::Deleted ? "deleted"
                      : deletion == platform::File::Deletion::DeletePending
                          ? "marked for deletion"
                          : "renamed or moved away";
    lostHow_ = "log file " + platform::systemText(config.path) + " was " + how +
               " while in use; a new one is opened";
    return false;
}

void FileLogger::rotate() {
    // One process rotates, the others find the new file at their next check.
    // Where a program can hold the log from moving, the backup is replaced in
    // the same step that the log takes its place, so it is never lost while
    // the log cannot move: then both stay, the log grows, and a later check
    // tries again (platform::rotateFile).
    // Another program holding the lock (a technician's flock, another
    // process rotating) is not waited for: this process appends, and a later
    // check tries again.
    platform::File& log = sink_.file;
    if (!log.tryLock()) {
        return;
    }
    const bool stillDue = log.isFileAt(config.path) && log.size() > rotateAbove;
    const bool moved = stillDue && platform::rotateFile(config.path, backupPath);
    const std::string reason = stillDue && !moved ? platform::lastFileError() : std::string();
    log.unlock();
    if (moved || !stillDue) {
        openFile();
        return;
    }
    // The log goes on growing past its limit: say why, once an hour at most.
    const std::time_t now = platform::currentTime();
    if (!rotationReported_ || now - rotationReportedAt_ >= RotationReportEvery ||
        now < rotationReportedAt_) {
        rotationReported_ = true;
        rotationReportedAt_ = now;
        writeOwnError("can't rotate log file " + platform::systemText(config.path) + " to " +
                      platform::systemText(backupPath) + ": " + reason);
    }
}

void FileLogger::writeOwnError(const std::string& text) {
    LineText line;
    char prefix[PrefixRoom];
    line.append(prefix, formatPrefix("Err", clock_.now(), prefix, sizeof prefix));
    platform::appendText(line, text.data(), text.size());
    platform::appendText(line, "\n", 1);
    sink_.writeLine(line.data(), line.size());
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
    platform::File::Opened opened = sink_.file.open(config.path, platform::File::Mode::Append);
    if (opened == platform::File::Opened::Missing && !lostHow_.empty()) {
        // The lost log's folder went with it (rm -rf of the data folder):
        // made again. A folder that was never there is not the logger's to
        // make.
        std::string message;
        if (platform::createFolders(platform::folderOf(config.path), message)) {
            opened = sink_.file.open(config.path, platform::File::Mode::Append);
        }
    }
    if (opened != platform::File::Opened::Yes) {
        return false;
    }
    // Just opened by its path: it is the log, and the first lines of this
    // second need not look again (on Windows a look closes and opens it).
    identityCheckedAt_ = clock_.now();
    return true;
}

}  // namespace tavrel::log
