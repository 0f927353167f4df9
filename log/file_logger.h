#pragma once

#include <atomic>
#include <ctime>
#include <ostream>
#include <string>

#include "core/non_copyable.h"
#include "log/line_format.h"
#include "log/line_sink.h"
#include "log/logger.h"
#include "log/second_clock.h"

namespace tavrel::log {

// Writes one prefixed line per entry to a text file and keeps it small by
// rotating it to a single backup file. Every stream fetch counts; every
// checkEvery fetches the file size is examined, and a file larger than
// rotateAbove becomes the backup, replacing the previous one.
//
// Several processes may log into the same file (the kiosk application and a
// technician's kioskctl): the file is always opened for appending and each
// line goes out in one write, so their lines neither overwrite nor tear each
// other, and rotation happens once under a lock between them. A failed write
// (a full disk) loses its line, and a failed open leaves the log closed; the
// next line opens the file again, so the log comes back as soon as the fault
// passes.
class FileLogger : public Logger, private NonCopyable {
  public:
    static constexpr std::int64_t DefaultRotateAbove = 8388608;
    static constexpr std::int32_t DefaultCheckEvery = 200;
    // Room for a thread id's decimal text.
    static constexpr std::size_t ThreadTextRoom = 24;

    FileLogger();
    ~FileLogger() override;

    std::int32_t kind() const override { return 1; }
    bool isOpen() const override { return sink_.file.isOpen(); }
    [[nodiscard]] bool open(const FileLoggerConfig& newConfig) override;
    void setMaxSize(const std::int64_t& size) override;
    void setCheckEvery(std::int32_t count) override;
    void close() override;

    std::ostream& rawStream() override;
    std::ostream& tstStream() override { return prefixed("Tst"); }
    std::ostream& usrStream() override { return prefixed("Usr"); }
    std::ostream& msgStream() override { return prefixed("Msg"); }
    std::ostream& tagStream(const char* tag) override { return prefixed(tag); }
    std::ostream& wrnStream() override { return prefixed("Wrn"); }
    std::ostream& errStream() override { return prefixed("Err"); }
    void putLine(const char* tag, const char* text, std::size_t size) override;
    void putLine(const char* tag, LineText& text) override;

    FileLoggerConfig config;
    std::string backupPath;
    std::int64_t rotateAbove = DefaultRotateAbove;
    std::int32_t writeCount = 0;

  private:
    // Ready for a new line: the stream's error state cleared and, after a
    // failed write or open, the file opened again.
    std::ostream& fetch();
    // The same for a line written without the stream.
    void ready();
    std::ostream& prefixed(const char* tag);
    // The prefix of a line with tag, written in the second now, into out:
    // date, time, thread, tag.
    static constexpr std::size_t PrefixRoom = LineText::FrontRoom;
    std::size_t formatPrefix(const char* tag, std::time_t now, char* out, std::size_t room);
    void putPrefix(const char* tag, std::time_t now);
    // Before each line, written in the second now: every checkEvery lines
    // the size (and a rotation), at each new second the file's identity.
    void checkSize(std::time_t now);
    // Whether the file is still the log at config.path; when it is not,
    // lostHow_ says why, if it is a loss the log reports.
    bool stillTheLog();
    void rotate();
    void closeFile();
    bool openFile();
    // An "Err" line of the logger's own, written at once (under mutex).
    void writeOwnError(const std::string& text);

    LineSink sink_;
    // The lines' writes under way outside mutex; the file is closed or
    // opened (under mutex) only when there are none.
    std::atomic<int> writesUnderway_{0};
    void waitForWrites();
    // Where they may not, the write stays under mutex.
    const bool threadsAppendTogether_ = platform::threadsMayAppendTogether();

  public:
    // The log's stream: lines gathered in sink_.
    std::ostream file{&sink_};

  private:
    // Between open() and close(): the file is reopened when a write failed
    // or it could not be opened, and whenever another process rotated it.
    bool attached_ = false;

    // The second of each line, read once per line.
    SecondClock clock_;
    // The formatted date and time of the last prefix, reused within the same
    // second: formatting it is most of the cost of a prefix.
    std::time_t cachedSecond_ = -1;
    // The second of the last identity check.
    std::time_t identityCheckedAt_ = -1;
    // How the last file was lost, until a new one carries the line.
    std::string lostHow_;
    // When a failed rotation was last reported; whether one was.
    std::time_t rotationReportedAt_ = 0;
    bool rotationReported_ = false;
    // The stamp, then the thread mark.
    char cachedStamp_[line::StampRoom + line::ThreadMark.size()] = {};
    std::size_t cachedStampLength_ = 0;
};

}  // namespace tavrel::log
