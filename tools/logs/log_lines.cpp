/*
 * Takes single log lines apart and tells their kinds, keeping no state between calls. A prefixed
 * line goes through parsePrefix first; the call name, the labelled numbers and the end status are
 * then read from the body it yields. The banner and raw-line tests take the whole line instead,
 * because such lines have no prefix to strip. Labelled numbers pass through numberAfter to
 * parseNumber, so one parser decides what counts as a number.
 */
#include "tools/logs/log_lines.h"

#include <algorithm>
#include <string_view>

#include "log/call_end_text.h"
#include "log/line_format.h"
#include "log/log_texts.h"

namespace kiosk {

namespace {

namespace texts = tavrel::log::texts;

// A banner's middle line: ">>   Lib Start   <<".
bool isBanner(const std::string& line, const char* title) {
    // The blanks on both sides keep the title from matching inside a longer word.
    return startsWith(line, ">>") && line.find(" " + std::string(title) + " ") != std::string::npos;
}

}  // namespace

bool parsePrefix(const std::string& line, Prefixed& out) {
    tavrel::log::line::Fields fields;
    if (!tavrel::log::line::splitLine(line, fields)) {
        return false;
    }
    // Assigned, not built: a Prefixed used again keeps its strings' room.
    out.time.assign(fields.stamp.data(), fields.stamp.size());
    out.thread.assign(fields.thread.data(), fields.thread.size());
    out.tag.assign(fields.tag.data(), fields.tag.size());
    out.body.assign(fields.message.data(), fields.message.size());
    return true;
}

bool startsWith(const std::string& text, std::string_view start) {
    // substr cuts at the text's end, so a text shorter than start compares unequal instead of
    // throwing; an empty start matches every text.
    return std::string_view(text).substr(0, start.size()) == start;
}

bool parseNumber(const std::string& text, std::int32_t& value) {
    return tavrel::log::parseStatus(text, value);
}

bool numberAfter(const std::string& body, std::string_view label, std::int32_t& value) {
    const std::size_t at = body.find(label);
    if (at == std::string::npos) {
        return false;
    }
    // With label "a = " and body "F a = 12, b = 3", at is 2, from 6 and the comma 8, so "12" is
    // parsed. Without a separator, npos as the count takes the rest of the body. The label's first
    // occurrence decides.
    const std::size_t from = at + label.size();
    const std::size_t comma = body.find_first_of(",;", from);
    return parseNumber(body.substr(from, comma == std::string::npos ? comma : comma - from), value);
}

std::string callName(const std::string& body) {
    const auto inName = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '_';
    };
    // A body made of name characters alone is returned whole; one that starts with another
    // character gives an empty name.
    return body.substr(0, static_cast<std::size_t>(
                              std::find_if_not(body.begin(), body.end(), inName) - body.begin()));
}

bool printerTypeIn(const std::string& body, std::int32_t& printerType) {
    return numberAfter(body, texts::PrinterTypeLabel, printerType);
}

bool timeLimitIn(const std::string& body, std::int32_t& seconds) {
    return numberAfter(body, texts::TimeLimitLabel, seconds);
}

bool endStatusIn(const std::string& body, std::string& text, std::int32_t& status) {
    std::string_view returned;
    if (!tavrel::log::returnedText(body, returned)) {
        text.clear();
        return false;
    }
    // Set before the number is parsed, so a caller still has the text when the result is false
    // because it is no 32-bit number.
    text = std::string(returned);
    return tavrel::log::parseStatus(returned, status);
}

bool isStartBanner(const std::string& line) {
    return isBanner(line, texts::StartBannerTitle);
}

bool isEndBanner(const std::string& line) {
    return isBanner(line, texts::EndBannerTitle);
}

bool isBannerRow(const std::string& line) {
    // The test for empty comes first because find_first_not_of returns npos for an empty line too,
    // which would make it a row.
    return !line.empty() && (line.find_first_not_of('>') == std::string::npos ||
                             line.find_first_not_of('<') == std::string::npos);
}

bool isLibraryRawLine(const std::string& line) {
    if (line.empty()) {
        return true;
    }
    if (line.find_first_not_of('>') == std::string::npos ||
        line.find_first_not_of('<') == std::string::npos) {
        return true;
    }
    if (startsWith(line, ">>") && line.size() >= 4 && line.compare(line.size() - 2, 2, "<<") == 0) {
        return true;
    }
    for (const char* start : texts::LaserStateLines) {
        if (startsWith(line, start)) {
            return true;
        }
    }
    return false;
}

bool isHwIniReadError(const std::string& body) {
    const std::string read = "can't open file by read: ";
    const std::string name = "hw.ini";
    // The strict size comparison leaves room for at least one character between the two texts, so
    // the index before the name stays inside the path. That character must be a separator: a path
    // ending in "/hw.ini" matches, one ending in "/xhw.ini" does not.
    return startsWith(body, read) && body.size() > read.size() + name.size() &&
           body.compare(body.size() - name.size(), name.size(), name) == 0 &&
           (body[body.size() - name.size() - 1] == '/' ||
            body[body.size() - name.size() - 1] == '\\');
}

}  // namespace kiosk
