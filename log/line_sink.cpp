#include "log/line_sink.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "log/line_format.h"
#include "record/recording.h"

namespace tavrel::log {

namespace {

// Room for any ordinary line; a longer one grows the buffer.
constexpr std::size_t InitialSize = 64 * 1024;

// Hands the recording each line of what the sink writes, as the replay
// compares it: a prefixed line from its tag on, a raw line whole.
void recordLines(const char* data, std::size_t size) {
    std::vector<std::string> lines;
    line::appendLines(std::string(data, size), lines);
    for (const std::string& text : lines) {
        line::Fields fields;
        record::logLine(line::splitLine(text, fields) ? fields.tagged : std::string_view(text));
    }
}

}  // namespace

LineSink::LineSink()
    : line_(InitialSize), widens_(std::strcmp(platform::textLineEnd(), "\n") != 0) {
    setp(line_.data(), line_.data() + line_.size());
}

void LineSink::reset() {
    setp(line_.data(), line_.data() + line_.size());
    writeFailed_ = false;
}

LineSink::int_type LineSink::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) {
        return traits_type::not_eof(c);
    }
    const std::size_t used = static_cast<std::size_t>(pptr() - pbase());
    line_.resize(line_.size() * 2);
    setp(line_.data(), line_.data() + line_.size());
    pbump(static_cast<int>(used));
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
}

void LineSink::writeLine(const char* data, std::size_t size) {
    // A logger that is not attached swallows its lines.
    if (file.isOpen() && !file.write(data, size)) {
        writeFailed_ = true;
    }
    if (record::isOn() && file.isOpen()) {
        recordLines(data, size);
    }
}

int LineSink::sync() {
    const char* data = pbase();
    std::size_t size = static_cast<std::size_t>(pptr() - pbase());
    if (size == 0) {
        return 0;
    }
    if (widens_) {
        widened_.clear();
        platform::appendText(widened_, data, size);
        data = widened_.data();
        size = widened_.size();
    }
    setp(line_.data(), line_.data() + line_.size());
    writeLine(data, size);
    return writeFailed_ ? -1 : 0;
}

}  // namespace tavrel::log
