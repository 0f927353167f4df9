#pragma once

// The status at the end of a call's last line, written by the exported
// calls' frame and read back by kioskctl (the summary, the report, the
// metrics, the replay's comparison); the format and its parser stay
// together here. The frame writes the line's items, then ReturnSeparator
// and the status in decimal:
//   "[C_E] IsPrintOK printerName = BILL, printerType = 0; ret = 0"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "log/log_texts.h"

namespace tavrel::log {

// What follows the last ReturnSeparator of message (the line's text after
// its tag) as it stands, a number or not; false when message has none.
inline bool returnedText(std::string_view message, std::string_view& status) {
    const std::string_view separator = texts::ReturnSeparator;
    const std::size_t at = message.rfind(separator);
    if (at == std::string_view::npos) {
        return false;
    }
    status = message.substr(at + separator.size());
    return true;
}

// A whole decimal number that fits 32 bits, nothing after it (as strtoll
// reads one: blanks and a sign before it are taken).
inline bool parseStatus(std::string_view text, std::int32_t& value) {
    if (text.empty()) {
        return false;
    }
    const std::string copy(text);
    char* end = nullptr;
    errno = 0;
    const long long number = std::strtoll(copy.c_str(), &end, 10);
    if (*end != '\0' || errno == ERANGE || number < INT32_MIN || number > INT32_MAX) {
        return false;
    }
    value = static_cast<std::int32_t>(number);
    return true;
}

// The status a call's last line ends with; false when it has none, or what
// follows the separator is no 32-bit number (a driver's answer passed on
// out of range).
inline bool returnedStatus(std::string_view message, std::int32_t& status) {
    std::string_view text;
    return returnedText(message, text) && parseStatus(text, status);
}

}  // namespace tavrel::log
