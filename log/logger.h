#pragma once

#include <cstdint>
#include <mutex>
#include <ostream>
#include <string>

#include "log/line_text.h"
#include "log/log_texts.h"  // the texts that tools read back, for the writers

namespace tavrel::log {

// Settings of a file logger; open() copies them.
struct FileLoggerConfig {
    std::string path = "./log.log";
    // Largest size of the log and its backup together; the log rotates above
    // half of it.
    std::int64_t maxSize = 16777216;
    // Stream fetches between two size checks.
    std::int32_t checkEvery = 200;
    // Carried for compatibility with stored configurations; they change
    // nothing. open() resets the first byte and turns a number of 0 or less
    // into 30.
    bool optionBytes[4] = {false, false, false, false};
    std::int32_t optionNumber = 30;
};

// The logger interface and its line protocol. A line is written by locking
// mutex, fetching one stream (which writes the prefix), inserting the items
// and finishing the line (newline, flush). The stream operations never lock:
// the caller holds mutex for the whole line, so lines of concurrent threads
// never mix. The line operations below follow the protocol and never throw;
// they put their items together before they lock and hand the whole text to
// putLine, which a logger may write more directly than through its stream.
class Logger {
  public:
    Logger() = default;
    virtual ~Logger() = default;
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    virtual std::int32_t kind() const = 0;
    virtual bool isOpen() const { return false; }
    [[nodiscard]] virtual bool open(const FileLoggerConfig& config);
    virtual void setMaxSize(const std::int64_t& size);
    virtual void setCheckEvery(std::int32_t count);
    virtual void close() {}
    virtual std::ostream& rawStream() = 0;
    virtual std::ostream& tstStream() = 0;
    virtual std::ostream& usrStream() = 0;
    virtual std::ostream& msgStream() = 0;
    virtual std::ostream& tagStream(const char* tag) = 0;
    virtual std::ostream& wrnStream() = 0;
    virtual std::ostream& errStream() = 0;
    // One whole line under the protocol: tag's prefixed stream (the raw
    // stream when tag is null), then text, then the line's end. Locks.
    virtual void putLine(const char* tag, const char* text, std::size_t size);
    // The same for a text put together in a LineText, which a logger may
    // make the whole line in (LineText::makeLine) and write from there.
    virtual void putLine(const char* tag, LineText& text);

    // Banners: no prefix.
    void writeRaw(const char* text);
    // A block of raw lines in one write, so that other threads' lines never
    // come between them: the whole text, each "\n" in it a line end, and the
    // line end after it.
    void writeRaw(const std::string& text);
    // "Msg" line.
    void writeMsg(const char* text);
    // "Err" line; device errors arrive here already rendered.
    void writeError(const std::string& text);

    // One line under a caller's tag ("C_S", "C_E"): the items are inserted
    // one after another with ordinary stream insertion.
    template <class... Items>
    void writeTagged(const char* tag, const Items&... items) noexcept;
    // The same line with front's text in front of the items: a line that
    // repeats another's items (a call's end line after its start line)
    // puts them together once. front is left as it is.
    template <class... Items>
    void writeTaggedAfter(const char* tag, const LineText& front, const Items&... items) noexcept;

    // Whether lines of each kind are written at all; tested before locking.
    bool rawLinesOn() const { return !muted && enabled; }
    bool msgLinesOn() const { return rawLinesOn() && msgEnabled; }
    bool tagLinesOn() const { return rawLinesOn() && tagEnabled; }
    bool errLinesOn() const { return rawLinesOn() && errEnabled; }

    std::mutex mutex;
    bool muted = false;
    bool enabled = true;
    bool tstEnabled = true;
    bool usrEnabled = true;
    bool msgEnabled = true;
    bool tagEnabled = true;
    bool wrnEnabled = true;
    bool errEnabled = true;

  private:
    void writeLine(bool on, const char* tag, const char* text, std::size_t length) noexcept;
};

// Inserts text, then finishes the line.
void endLine(std::ostream& stream, std::string text);
// Finishes a line: the newline character, widened through the stream, then a
// flush, so that the file is complete up to the last finished line.
void finishLine(std::ostream& stream);

// The process-wide logger, a FileLogger that stays detached (swallowing every
// line) until someone opens it.
Logger& processLogger();

template <class... Items>
void Logger::writeTagged(const char* tag, const Items&... items) noexcept {
    if (!tagLinesOn()) {
        return;
    }
    try {
        LineText text;
        (text.add(items), ...);
        putLine(tag, text);
    } catch (...) {
        // Logging never fails a caller; the line is lost.
    }
}

template <class... Items>
void Logger::writeTaggedAfter(const char* tag, const LineText& front,
                              const Items&... items) noexcept {
    if (!tagLinesOn()) {
        return;
    }
    try {
        LineText text;
        text.append(front.data(), front.size());
        (text.add(items), ...);
        putLine(tag, text);
    } catch (...) {
        // Logging never fails a caller; the line is lost.
    }
}

}  // namespace tavrel::log
