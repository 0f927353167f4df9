#pragma once

#include <atomic>
#include <streambuf>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace tavrel::log {

// The stream buffer under the log's stream: it gathers one line in memory and
// hands it to the file in one write when the stream is flushed, so that a
// line is never split between system calls, however long it is, and lines of
// other processes appending to the same file never land inside it. "\n" is
// stored as the platform's text line end.
class LineSink : public std::streambuf {
  public:
    LineSink();

    platform::File file;

    // Whether the last write could not write its line (the line is lost).
    bool writeFailed() const { return writeFailed_; }
    // Drops what was gathered and forgets a failed write.
    void reset();
    // Writes a whole line made elsewhere, its line ends already stored as the
    // platform's; any thread, as long as the file stays open meanwhile.
    void writeLine(const char* data, std::size_t size);

  protected:
    int_type overflow(int_type c) override;
    int sync() override;

  private:
    std::vector<char> line_;
    // The line with its line ends widened, where the platform's is CR LF.
    std::string widened_;
    const bool widens_;
    std::atomic<bool> writeFailed_{false};
};

}  // namespace tavrel::log
