#include "log/logger.h"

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

void Logger::writeLine(bool on, std::ostream& (Logger::*fetch)(), const char* text) {
    if (!on) {
        return;
    }
    try {
        std::lock_guard<std::mutex> lock(mutex);
        std::ostream& stream = (this->*fetch)();
        stream << (text != nullptr ? text : "");
        finishLine(stream);
    } catch (...) {
        // Logging never fails a caller; the line is lost.
    }
}

void Logger::writeRaw(const char* text) {
    writeLine(rawLinesOn(), &Logger::rawStream, text);
}

void Logger::writeMsg(const char* text) {
    writeLine(msgLinesOn(), &Logger::msgStream, text);
}

void Logger::writeError(const std::string& text) {
    writeLine(errLinesOn(), &Logger::errStream, text.c_str());
}

Logger& processLogger() {
    static FileLogger logger;
    return logger;
}

}  // namespace tavrel::log
