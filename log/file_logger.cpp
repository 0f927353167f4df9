#include "log/file_logger.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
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
    char text[FileLogger::ThreadTextRoom] = {};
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
    ready();
    return file;
}

void FileLogger::ready() {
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
            line::formatStamp(platform::localTime(now), cachedStamp_, line::StampRoom);
        cachedSecond_ = now;
        // The stamp and the thread mark after it, copied as one.
        std::memcpy(cachedStamp_ + cachedStampLength_, line::ThreadMark.data(),
                    line::ThreadMark.size());
    }
    const char* threadText = nullptr;
    std::size_t threadLength = 0;
    char acting[ThreadTextRoom] = {};
    if (tavrel::actingForThread != 0) {
        // A library thread writing for a host thread's call.
        const int length = std::snprintf(acting, sizeof acting, "%llu",
                                         static_cast<unsigned long long>(tavrel::actingForThread));
        threadText = acting;
        threadLength = length > 0 ? static_cast<std::size_t>(length) : 0;
    } else {
        const ThreadIdText& id = threadIdText();
        threadText = id.text;
        threadLength = id.length;
    }
    const std::size_t tagLength = std::strlen(tag);
    const std::size_t head = cachedStampLength_ + line::ThreadMark.size();
    if (room < sizeof cachedStamp_ || head + ThreadTextRoom > room ||
        head + threadLength + line::TagOpen.size() + tagLength + line::TagClose.size() > room) {
        return line::formatPrefix(std::string_view(cachedStamp_, cachedStampLength_),
                                  std::string_view(threadText, threadLength),
                                  std::string_view(tag, tagLength), out, room);
    }
    // The same bytes as line::formatPrefix, the stamp and the thread id
    // copied whole at their fixed sizes (what follows them is written over):
    // a few moves instead of a copy call for each piece.
    std::memcpy(out, cachedStamp_, sizeof cachedStamp_);
    std::size_t used = head;
    std::memcpy(out + used, threadText, ThreadTextRoom);
    used += threadLength;
    out[used++] = line::TagOpen[0];
    out[used++] = line::TagOpen[1];
    std::memcpy(out + used, tag, tagLength);
    used += tagLength;
    out[used++] = line::TagClose[0];
    out[used++] = line::TagClose[1];
    return used;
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

namespace {

// A write under way outside the logger's lock, counted from its start under
// the lock to its end, also when the recording of its lines throws.
class WriteUnderway {
  public:
    explicit WriteUnderway(std::atomic<int>& count) : count_(count) {
        count_.fetch_add(1, std::memory_order_relaxed);
    }
    ~WriteUnderway() { count_.fetch_sub(1, std::memory_order_release); }
    WriteUnderway(const WriteUnderway&) = delete;
    WriteUnderway& operator=(const WriteUnderway&) = delete;

  private:
    std::atomic<int>& count_;
};

}  // namespace

void FileLogger::putLine(const char* tag, LineText& line) {
    // The protocol of the streams, without them: the caller has put the
    // items together already; the lock covers the size check (and a
    // rotation) and the prefix, which goes in front of the items where they
    // lie. Where the platform lets threads append together, the write itself
    // happens after the lock is released, counted among the writes under
    // way, which closing or opening the file waits for: the file is appended
    // to in one write per line, so lines of concurrent threads never mix, and
    // each is written before the call returns. Elsewhere the write stays
    // under the lock.
    std::optional<WriteUnderway> underway;
    {
        std::lock_guard<std::mutex> lock(mutex);
        const std::time_t now = clock_.now();
        checkSize(now);
        ready();
        char prefix[PrefixRoom];
        const std::size_t prefixSize =
            tag != nullptr ? formatPrefix(tag, now, prefix, sizeof prefix) : 0;
        line.makeLine(prefix, prefixSize);
        if (!threadsAppendTogether_) {
            sink_.writeLine(line.lineData(), line.lineSize());
            return;
        }
        underway.emplace(writesUnderway_);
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

void FileLogger::waitForWrites() {
    // A write registers under mutex, which the caller holds, so none starts
    // meanwhile; each under way ends with its one system call.
    for (int turn = 0; writesUnderway_.load(std::memory_order_acquire) != 0; ++turn) {
        if (turn < 64) {
            std::this_thread::yield();
        } else {
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    }
}

void FileLogger::closeFile() {
    waitForWrites();
    sink_.file.close();
    sink_.reset();
}

bool FileLogger::openFile() {
    waitForWrites();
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
