#pragma once

// Reading hw_common.log as the library writes it: whole lines, each flushed
// as soon as it ends ("\n", CR LF on Windows), and now and then the file
// renamed to its backup (hw_common_bak.log) and started afresh.

#include <cstdint>
#include <string>
#include <vector>

#include "log/line_format.h"

namespace kiosk {

// The backup's name as the logger makes it.
using tavrel::log::line::backupPathOf;

// All lines of the file, without their line ends; a last line without one
// is kept. False when the file cannot be opened.
bool readLines(const std::string& path, std::vector<std::string>& lines);

// Follows a log file: each call returns the lines completed since the last
// one. A line still being written stays for the next call. The file opens
// only for the time of one call, so the logger can rename it at any time.
class LogTail {
  public:
    // backupPath: where the file goes when the logger replaces it; empty
    // when there is none.
    explicit LogTail(std::string path, std::string backupPath = std::string());

    // The complete lines added since the last call, without their line
    // ends; the first call returns all of them. When the file is no longer
    // the one read so far (it shrank, or its bytes before the read position
    // changed), the logger has replaced it: the lines added to the old file
    // since the last call are read from the backup, when the backup is that
    // old file, and then the new file from its beginning.
    std::vector<std::string> readNewLines();

    // Bytes of the file taken so far.
    std::uint64_t offset() const { return offset_; }

  private:
    std::string path_;
    std::string backupPath_;
    std::uint64_t offset_ = 0;
    // The last bytes taken, ending at offset_: a file holding them just
    // there is the file read so far.
    std::string seen_;
};

}  // namespace kiosk
