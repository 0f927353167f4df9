#pragma once

// The two lines of a driver call that a read left behind, written by the
// read path and read back by kioskctl (the summary, the report, the replay's
// comparison); the format and its parser stay together here:
//   "fnIDCardRead still running, ReadIDCard ends without it" as the read ends,
//   "fnIDCardRead returned 6.0 s after ReadIDCard ended" once the call returns
// (whole seconds and tenths, written without the host's locale).

#include <algorithm>
#include <string>

#include "log/log_texts.h"

namespace tavrel::log {

struct LateCallText {
    std::string function;   // "fnIDCardRead"
    std::string call;       // "ReadIDCard"
    long long tenths = -1;  // how late it returned; -1 in the "still running" line
};

inline std::string stillRunningText(const std::string& function, const std::string& call) {
    return function + texts::StillRunning + call + texts::EndsWithoutIt;
}

inline std::string returnedLateText(const std::string& function, const std::string& call,
                                    long long tenths) {
    tenths = std::max(0LL, tenths);
    return function + texts::ReturnedLate + std::to_string(tenths / 10) + "." +
           std::to_string(tenths % 10) + texts::SecondsAfter + call + texts::Ended;
}

// Whether message (the line's text after its tag) is one of the two lines;
// late then holds what it says.
inline bool parseLateCallText(const std::string& message, LateCallText& late) {
    const auto endsWith = [&](const std::string& end) {
        return message.size() > end.size() &&
               message.compare(message.size() - end.size(), end.size(), end) == 0;
    };
    const std::string still = texts::StillRunning;
    const std::string without = texts::EndsWithoutIt;
    const std::string returned = texts::ReturnedLate;
    const std::string after = texts::SecondsAfter;
    const std::string ended = texts::Ended;
    const std::size_t stillAt = message.find(still);
    if (stillAt != std::string::npos && endsWith(without)) {
        const std::size_t from = stillAt + still.size();
        late = {message.substr(0, stillAt),
                message.substr(from, message.size() - without.size() - from), -1};
        return !late.function.empty() && !late.call.empty();
    }
    const std::size_t returnedAt = message.find(returned);
    const std::size_t afterAt = message.find(after);
    if (returnedAt == std::string::npos || afterAt == std::string::npos || returnedAt > afterAt ||
        !endsWith(ended)) {
        return false;
    }
    const std::size_t from = returnedAt + returned.size();
    const std::string seconds = message.substr(from, afterAt - from);
    const std::size_t point = seconds.find('.');
    const auto digits = [](const std::string& text) {
        return !text.empty() && text.size() <= 9 &&
               std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (point == std::string::npos || !digits(seconds.substr(0, point)) ||
        seconds.size() != point + 2 || !digits(seconds.substr(point + 1))) {
        return false;
    }
    const std::size_t callFrom = afterAt + after.size();
    late.function = message.substr(0, returnedAt);
    late.call = message.substr(callFrom, message.size() - ended.size() - callFrom);
    late.tenths = std::stoll(seconds.substr(0, point)) * 10 + (seconds[point + 1] - '0');
    return !late.function.empty() && !late.call.empty();
}

}  // namespace tavrel::log
