#include "log/logger.h"

#include <cstring>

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

void Logger::writeLine(bool on, std::ostream& (Logger::*fetch)(), const char* text,
                       std::size_t length) {
    if (!on) {
        return;
    }
    try {
        std::lock_guard<std::mutex> lock(mutex);
        std::ostream& stream = (this->*fetch)();
        stream.write(text, static_cast<std::streamsize>(length));
        finishLine(stream);
    } catch (...) {
        // Logging never fails a caller; the line is lost.
    }
}

namespace {

std::size_t lengthOf(const char* text) {
    return text != nullptr ? std::strlen(text) : 0;
}

}  // namespace

void Logger::writeRaw(const char* text) {
    writeLine(rawLinesOn(), &Logger::rawStream, text, lengthOf(text));
}

void Logger::writeMsg(const char* text) {
    writeLine(msgLinesOn(), &Logger::msgStream, text, lengthOf(text));
}

void Logger::writeError(const std::string& text) {
    // The whole text, zero bytes included: a driver's message may hold one.
    writeLine(errLinesOn(), &Logger::errStream, text.data(), text.size());
}

Logger& processLogger() {
    static FileLogger logger;
    return logger;
}

}  // namespace tavrel::log
