#pragma once

#include <ctime>
#include <fstream>
#include <memory>

#include "core/non_copyable.h"
#include "log/logger.h"

namespace tavrel::log {

// Writes one prefixed line per entry to a text file and keeps it small by
// rotating it to a single backup file. Every stream fetch counts; every
// checkEvery fetches the file size is examined, and a file larger than
// rotateAbove becomes the backup (the previous backup is deleted).
class FileLogger : public Logger, private NonCopyable {
  public:
    static constexpr std::int64_t DefaultRotateAbove = 8388608;
    static constexpr std::int32_t DefaultCheckEvery = 200;

    FileLogger();
    ~FileLogger() override;

    std::int32_t kind() const override { return 1; }
    bool isOpen() const override { return file.is_open(); }
    bool open(const FileLoggerConfig& newConfig) override;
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

    // The name the log receives at rotation: "_bak" in front of the last "."
    // of the path, or at its end when it has none.
    static std::string backupPathFor(const std::string& path);

    FileLoggerConfig config;
    std::string backupPath;
    std::ofstream file;
    std::int64_t rotateAbove = DefaultRotateAbove;
    std::int32_t writeCount = 0;

  private:
    std::ostream& prefixed(const char* tag);
    void checkSize();
    void rotate();
    void closeFile();
    void openFile(std::ios::openmode mode);

    // The formatted date and time of the last prefix, reused within the same
    // second: formatting it is most of the cost of a prefix.
    std::time_t cachedSecond_ = -1;
    char cachedTime_[32] = {};
    std::size_t cachedTimeLength_ = 0;
    // One write per line even for long lines: the stream's own buffer would be
    // BUFSIZ, which is only 512 bytes with the Windows runtime.
    std::unique_ptr<char[]> buffer_;
};

}  // namespace tavrel::log
