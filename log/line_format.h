#pragma once

// The layout of a log line and the name of the log's backup: written by the
// logger, read back by kioskctl and the tests. Header-only and free of the
// library's other code, so that a program that does not link the library can
// include it.
//
// A prefixed line is
//     "YYYY-MM-DD HH:MM:SS _<thread> [<tag>] <message>"
// (local time, the writing thread's id in decimal); a raw line (a banner, the
// laser printer's state) has no prefix at all.

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel::log::line {

// The date and time; 'd' stands for a decimal digit.
inline constexpr std::string_view StampShape = "dddd-dd-dd dd:dd:dd";
// Between the date and time and the thread id.
inline constexpr std::string_view ThreadMark = " _";
// Around the tag.
inline constexpr std::string_view TagOpen = " [";
inline constexpr std::string_view TagClose = "] ";
// Where the thread id starts.
inline constexpr std::size_t ThreadAt = StampShape.size() + ThreadMark.size();
// Room enough for a formatted stamp, whatever the year.
inline constexpr std::size_t StampRoom = 32;

// The fields of a prefixed line; views into the line split.
struct Fields {
    std::string_view stamp;
    std::string_view thread;
    std::string_view tag;
    std::string_view message;
    // What follows the thread id and its blank: "[<tag>] <message>".
    std::string_view tagged;
};

// The date and time of local into out (StampRoom bytes); its length.
inline std::size_t formatStamp(const std::tm& local, char* out, std::size_t room) {
    const int length =
        std::snprintf(out, room, "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900,
                      local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return length > 0 ? std::min(static_cast<std::size_t>(length), room - 1) : 0;
}

// The seconds a stamp of StampShape stands for, counted from a fixed day
// (for differences between stamps); false when stamp has not that shape.
inline bool parseStamp(std::string_view stamp, long long& seconds) {
    if (stamp.size() < StampShape.size()) {
        return false;
    }
    for (std::size_t i = 0; i < StampShape.size(); ++i) {
        const bool digit = stamp[i] >= '0' && stamp[i] <= '9';
        if (StampShape[i] == 'd' ? !digit : stamp[i] != StampShape[i]) {
            return false;
        }
    }
    const auto number = [&](std::size_t at, std::size_t length) {
        long long value = 0;
        for (std::size_t i = at; i < at + length; ++i) {
            value = value * 10 + (stamp[i] - '0');
        }
        return value;
    };
    // Days from the civil date (the proleptic Gregorian calendar).
    long long year = number(0, 4);
    const long long month = number(5, 2);
    const long long day = number(8, 2);
    year -= month <= 2 ? 1 : 0;
    const long long era = year / 400;
    const long long ofEra = year - era * 400;
    const long long ofYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const long long days = era * 146097 + ofEra * 365 + ofEra / 4 - ofEra / 100 + ofYear;
    seconds = days * 86400 + number(11, 2) * 3600 + number(14, 2) * 60 + number(17, 2);
    return true;
}

// The prefix of a line into out, cut at room bytes; its length.
inline std::size_t formatPrefix(std::string_view stamp, std::string_view thread,
                                std::string_view tag, char* out, std::size_t room) {
    std::size_t used = 0;
    const auto put = [&](std::string_view text) {
        const std::size_t length = std::min(text.size(), room - used);
        std::memcpy(out + used, text.data(), length);
        used += length;
    };
    put(stamp);
    put(ThreadMark);
    put(thread);
    put(TagOpen);
    put(tag);
    put(TagClose);
    return used;
}

// The whole line, without its line end.
inline std::string formatLine(std::string_view stamp, std::string_view thread, std::string_view tag,
                              std::string_view message) {
    std::string text;
    text.reserve(ThreadAt + thread.size() + TagOpen.size() + tag.size() + TagClose.size() +
                 message.size());
    text.append(stamp).append(ThreadMark).append(thread).append(TagOpen).append(tag);
    text.append(TagClose).append(message);
    return text;
}

// Whether text starts with a date and time and the thread mark.
inline bool startsWithStamp(std::string_view text) {
    if (text.size() < ThreadAt) {
        return false;
    }
    for (std::size_t i = 0; i < StampShape.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (StampShape[i] == 'd' ? !digit : text[i] != StampShape[i]) {
            return false;
        }
    }
    return text.substr(StampShape.size(), ThreadMark.size()) == ThreadMark;
}

// Splits a prefixed line into out: the date and time, a thread id of one or
// more digits, the tag up to the first "] " and the rest as the message.
// False for a line without that prefix, out then unchanged.
inline bool splitLine(std::string_view line, Fields& out) {
    if (!startsWithStamp(line)) {
        return false;
    }
    std::size_t at = ThreadAt;
    while (at < line.size() && line[at] >= '0' && line[at] <= '9') {
        ++at;
    }
    if (at == ThreadAt || line.substr(at, TagOpen.size()) != TagOpen) {
        return false;
    }
    const std::size_t tagAt = at + TagOpen.size();
    const std::size_t close = line.find(TagClose, tagAt);
    if (close == std::string_view::npos) {
        return false;
    }
    out.stamp = line.substr(0, StampShape.size());
    out.thread = line.substr(ThreadAt, at - ThreadAt);
    out.tag = line.substr(tagAt, close - tagAt);
    out.message = line.substr(close + TagClose.size());
    out.tagged = line.substr(tagAt - 1);  // from the "["
    return true;
}

// Appends the lines of a file's text to lines, each without its line end
// ("\n", or the "\r\n" of Windows); a last line without an end counts too.
inline void appendLines(const std::string& text, std::vector<std::string>& lines) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(std::move(line));
        start = end + 1;
    }
}

// The name the log receives at rotation: "_bak" in front of the last "." of
// the path, or at its end when it has none.
inline std::string backupPathOf(const std::string& path) {
    std::string backup = path;
    const std::size_t dot = backup.rfind('.');
    if (dot == std::string::npos) {
        backup += "_bak";
    } else {
        backup.insert(dot, "_bak");
    }
    return backup;
}

}  // namespace tavrel::log::line
