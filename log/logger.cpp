/*
 * Puts text out as whole log lines. A public writer passes its on/off switch and measured text to
 * writeLine, which drops the line when the switch is off and swallows any exception. The base
 * putLine then locks mutex, fetches the stream, writes the text and finishes the line. As mutex is
 * not recursive, code that already holds it must use the stream operations with finishLine or
 * endLine, not another write call.
 */
#include "log/logger.h"

#include <cstring>

#include "core/singleton.h"
#include "log/file_logger.h"

namespace tavrel::log {

bool Logger::open(const FileLoggerConfig&) {
    return isOpen();
}
void Logger::setMaxSize(const std::int64_t&) {}
void Logger::setCheckEvery(std::int32_t) {}

void finishLine(std::ostream& stream) {
    stream.put(stream.widen('\n'));
    stream.flush();
}

void endLine(std::ostream& stream, std::string text) {
    stream << text;
    finishLine(stream);
}

void Logger::putLine(const char* tag, const char* text, std::size_t size) {
    std::lock_guard<std::mutex> lock(mutex);
    std::ostream& stream = tag != nullptr ? tagStream(tag) : rawStream();
    // Unformatted output: size alone sets the length, so zero bytes inside text are written too.
    stream.write(text, static_cast<std::streamsize>(size));
    finishLine(stream);
}

void Logger::putLine(const char* tag, LineText& text) {
    putLine(tag, text.data(), text.size());
}

void Logger::writeLine(bool on, const char* tag, const char* text, std::size_t length) noexcept {
    if (!on) {
        return;
    }
    try {
        putLine(tag, text, length);
    } catch (...) {
        // Logging never fails a caller; the line is lost.
    }
}

namespace {

std::size_t lengthOf(const char* text) {
    // A null text counts as length 0 and so gives an empty line.
    return text != nullptr ? std::strlen(text) : 0;
}

}  // namespace

void Logger::writeRaw(const char* text) {
    writeLine(rawLinesOn(), nullptr, text, lengthOf(text));
}

void Logger::writeRaw(const std::string& text) {
    writeLine(rawLinesOn(), nullptr, text.data(), text.size());
}

void Logger::writeMsg(const char* text) {
    writeLine(msgLinesOn(), "Msg", text, lengthOf(text));
}

void Logger::writeError(const std::string& text) {
    // The whole text, zero bytes included: a driver's message may hold one.
    writeLine(errLinesOn(), "Err", text.data(), text.size());
}

Logger& processLogger() {
    static Lasting<FileLogger> logger;
    return logger.get();
}

}  // namespace tavrel::log
