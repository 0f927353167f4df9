#pragma once

// The kinds of line a log holds, each recognised here once for every reader
// of the log (the summary, and through it the report and the metrics): a
// prefixed line's fields, a call's name and the numbers in its items, its end
// line's status, the banners of a start-up and a shut-down, and the raw lines
// the library writes. The layout of a line and the texts are the library's
// own (log/line_format.h, log/log_texts.h, log/call_end_text.h).

#include <cstdint>
#include <string>
#include <string_view>

namespace kiosk {

// The fields of a prefixed line, kept beyond the line.
struct Prefixed {
    std::string time;
    std::string thread;
    std::string tag;
    std::string body;  // the line's text after its tag
};

// False for a line without the prefix, out then unchanged.
bool parsePrefix(const std::string& line, Prefixed& out);

bool startsWith(const std::string& text, std::string_view start);

// A whole decimal number that fits 32 bits, nothing after it.
bool parseNumber(const std::string& text, std::int32_t& value);

// The number after label in a call's items, up to the next "," or ";" or the
// end.
bool numberAfter(const std::string& body, std::string_view label, std::int32_t& value);

// The call's name: up to the first character that cannot be part of one
// (the blank before its arguments, the ";" of an end line without them).
std::string callName(const std::string& body);

// The printer type in a printer call's line ("printerType = N"); false when
// the line has none.
bool printerTypeIn(const std::string& body, std::int32_t& printerType);

// The time limit in a read's line ("secTimeout = N", seconds; 0 or less:
// none); false when the line has none.
bool timeLimitIn(const std::string& body, std::int32_t& seconds);

// An end line's status: what follows its last "; ret = " (text, empty when
// the line has none) and whether that is a 32-bit number (status).
bool endStatusIn(const std::string& body, std::string& text, std::int32_t& status);

// A start-up's and a shut-down's banner (its middle line, ">>   Lib Start
// <<"), and a banner's first or last line (a row of '>' or of '<').
bool isStartBanner(const std::string& line);
bool isEndBanner(const std::string& line);
bool isBannerRow(const std::string& line);

// The lines without a prefix that the library writes: the banners' frames
// and titles, and the laser printer's state, framed by empty lines.
bool isLibraryRawLine(const std::string& line);

// The read error of hw.ini that a start writes when the file is not there
// (it is also what it writes when the file cannot be read).
bool isHwIniReadError(const std::string& body);

}  // namespace kiosk
