#pragma once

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

    // Whether the last flush could not write its line (the line is lost).
    bool writeFailed() const { return writeFailed_; }
    // Drops what was gathered and forgets a failed write.
    void reset();

  protected:
    int_type overflow(int_type c) override;
    int sync() override;

  private:
    std::vector<char> line_;
    // The line with its line ends widened, where the platform's is CR LF.
    std::string widened_;
    const bool widens_;
    bool writeFailed_ = false;
};

}  // namespace tavrel::log
