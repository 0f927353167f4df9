/*
 * Turns the raw bytes of an INI file into sections of key/value pairs. parseContent runs the steps
 * in order: UTF-16 is converted, the byte-order mark taken off, lines cut and filtered, pairs
 * grouped by section; valuesOf then looks up keys in the result. The mark has to go before the
 * lines are judged, since a header behind it would no longer start with "[". linesNotUnderstood
 * walks the text itself instead of calling splitLines, because it must number and judge lines that
 * splitLines drops.
 */
#include "config/ini_text.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "config/ini_value.h"
#include "platform/platform.h"

namespace tavrel::utility::ini {

namespace {

bool startsWith(const std::string& text, std::size_t start, std::size_t length,
                const std::string& prefix) {
    // The length test keeps the comparison from running past the end of a line shorter than the
    // prefix.
    return prefix.size() <= length && text.compare(start, prefix.size(), prefix) == 0;
}

// Lines of one or two bytes cannot hold "[x]" or "k=v" and are dropped
// whatever they hold, as are comment lines.
bool isKeptLine(const std::string& content, std::size_t start, std::size_t length,
                const std::string& commentPrefix) {
    // Only the very first byte marks a comment: " ;x=1" is kept, and parseLines makes it the key "
    // ;x" with value "1".
    return length >= 3 && content[start] != ';' && content[start] != '#' &&
           !startsWith(content, start, length, commentPrefix);
}

// A line that passes has at least two bytes, as one byte cannot be both brackets, so the size() -
// 2 of the callers cannot wrap around.
bool isHeader(const std::string& line) {
    return !line.empty() && line.front() == '[' && line.back() == ']';
}

}  // namespace

FileContentResult readWholeFile(const std::string& url) {
    if (url.empty()) {
        return FileContentResult::ofError("data ini file url is empty");
    }
    const std::string shown = platform::systemText(url);
    platform::File file;
    // Anything but a plain file (a folder, a device) is refused: reading it
    // would fail or never end.
    if (file.open(url, platform::File::Mode::Read) != platform::File::Opened::Yes ||
        !file.isRegular()) {
        return FileContentResult::ofError("can't open file by read: " + shown);
    }
    const std::int64_t total = file.size();
    if (total < 0) {
        return FileContentResult::ofError("can't get file size by read: " + shown);
    }
    // Up to the announced size; a failed read ends the copy like the end of
    // the file does, and the count tells the caller.
    std::string content;
    // When the resize throws, content stays empty, the loop below reads nothing and the count
    // check reports the shortfall as an ordinary error.
    try {
        content.resize(static_cast<std::size_t>(total));
    } catch (const std::exception&) {
        // Not an INI file anyone wrote by hand; no memory for it.
    }
    std::size_t copied = 0;
    while (copied < content.size()) {
        // A read may deliver less than asked for, so the next one goes on behind the bytes already
        // copied.
        const long long got = file.read(&content[copied], content.size() - copied);
        if (got <= 0) {
            break;
        }
        copied += static_cast<std::size_t>(got);
    }
    // Only a shortfall is an error. A file that grew after size() was asked passes with its first
    // total bytes, and an empty file gives an empty string.
    if (copied != static_cast<std::uint64_t>(total)) {
        return FileContentResult::ofError("can't read all file(" + shown + ") content, total has " +
                                          std::to_string(total) + ", curr only" +
                                          std::to_string(copied));
    }
    return FileContentResult::ofValue(std::move(content));
}

void removeBom(std::string& content, std::string& bom, const BomTable& table, std::int32_t codec) {
    for (const auto& [entryCodec, mark] : table) {
        if (entryCodec != codec || mark.size() > content.size()) {
            continue;
        }
        // Only this entry is tried, whether or not the content starts with it.
        bom.clear();
        for (std::size_t i = 0; i < mark.size(); ++i) {
            if (content[i] != mark[i]) {
                // Drops the bytes that did match before this one, so that bom holds either the
                // whole mark or nothing.
                bom.clear();
                return;
            }
            bom.push_back(mark[i]);
        }
        content.erase(0, mark.size());
        return;
    }
}

std::vector<std::string> splitLines(std::string content, const std::string& commentPrefix) {
    // CR LF turns into two line ends here; the empty line between them then falls to the length
    // test of isKeptLine.
    std::replace(content.begin(), content.end(), '\r', '\n');
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < content.size()) {
        std::size_t end = content.find('\n', start);
        if (end == std::string::npos) {
            end = content.size();
        }
        const std::size_t length = end - start;
        if (isKeptLine(content, start, length, commentPrefix)) {
            lines.emplace_back(content, start, length);
        }
        // For a last line without a line end this is one past the size, which ends the loop.
        start = end + 1;
    }
    return lines;
}

std::vector<ParsedSection> parseLines(const std::vector<std::string>& lines) {
    std::vector<ParsedSection> sections;
    bool inSection = false;
    std::string name;
    // Index of the current section's entry in sections, found when its first
    // pair arrives, so that a header without pairs leaves no trace.
    std::size_t current = std::string::npos;
    for (const std::string& line : lines) {
        // Tested before the search for "=", so "[a=b]" opens a section named "a=b" and is not
        // taken for a pair.
        if (isHeader(line)) {
            inSection = true;
            name = line.substr(1, line.size() - 2);
            // Forces a new lookup by name at the next pair, which is how a repeated header finds
            // its earlier entry.
            current = std::string::npos;
            continue;
        }
        const std::size_t equals = line.find('=');
        if (!inSection || equals == std::string::npos) {
            continue;
        }
        if (current == std::string::npos) {
            const auto found = std::find_if(
                sections.begin(), sections.end(),
                [&name](const ParsedSection& section) { return section.name == name; });
            // Without a match this is the old size, the very index that the push_back below gives
            // the new entry. It is worked out first because push_back may invalidate the
            // iterators, and an index stays good when the entries move.
            current = static_cast<std::size_t>(found - sections.begin());
            if (found == sections.end()) {
                sections.push_back(ParsedSection{name, {}});
            }
        }
        sections[current].items.emplace_back(line.substr(0, equals), line.substr(equals + 1));
    }
    return sections;
}

const BomTable& builtInBomTable() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const BomTable table{{0, "\xEF\xBB\xBF"}, {1, "\xEF\xBB\xBF"}};
    return table;
}

bool decodeUtf16(std::string& content) {
    if (content.size() < 2) {
        return false;
    }
    // Goes through unsigned char because a signed char holding 0xFF would compare as -1 and the
    // mark would never be recognised.
    const auto byte = [&content](std::size_t at) {
        return static_cast<unsigned char>(content[at]);
    };
    const bool little = byte(0) == 0xFF && byte(1) == 0xFE;
    const bool big = byte(0) == 0xFE && byte(1) == 0xFF;
    if (!little && !big) {
        return false;
    }
    std::vector<platform::DriverChar> units;
    units.reserve(content.size() / 2);
    // A last odd byte is half a character: dropped.
    for (std::size_t at = 2; at + 1 < content.size(); at += 2) {
        // The bytes FF FE 41 00 give low 0x41 and high 0x00, so the unit 0x0041; FE FF 00 41 gives
        // the same unit with the two swapped.
        const unsigned low = little ? byte(at) : byte(at + 1);
        const unsigned high = little ? byte(at + 1) : byte(at);
        units.push_back(static_cast<platform::DriverChar>(high << 8 | low));
    }
    // Replaces content only after the loop, since byte reads from it. The mark was skipped by
    // starting at 2 and does not reach the converted text.
    content = platform::toMultibyteText(units.data(), units.size());
    return true;
}

std::vector<NumberedLine> linesNotUnderstood(std::string content, const std::vector<BoundKey>& keys,
                                             const std::string& commentPrefix) {
    std::string bom;
    // The result can be ignored: content that is not UTF-16 simply goes on as it is.
    decodeUtf16(content);
    removeBom(content, bom, builtInBomTable(), DataIniOption().codec);
    std::vector<NumberedLine> found;
    std::string section;
    int number = 0;
    std::size_t start = 0;
    while (start < content.size()) {
        std::size_t end = content.find_first_of("\r\n", start);
        if (end == std::string::npos) {
            end = content.size();
        }
        const std::string line = content.substr(start, end - start);
        // CR LF is one line end, as an editor counts.
        start = end + (content.compare(end, 2, "\r\n") == 0 ? 2 : 1);
        // Counted before the blank test, because blank lines have numbers in an editor too.
        ++number;
        if (line.find_first_not_of(" \t") == std::string::npos) {
            continue;
        }
        bool understood = false;
        if (isHeader(line)) {
            // Changes for headers that no key belongs to as well; otherwise the pairs below them
            // would be credited to the bound section before.
            section = line.substr(1, line.size() - 2);
            understood = std::any_of(keys.begin(), keys.end(),
                                     [&](const BoundKey& key) { return key.section == section; });
        } else if (!commentPrefix.empty() &&
                   line.compare(0, commentPrefix.size(), commentPrefix) == 0) {
            const std::string comment = line.substr(commentPrefix.size());
            // The section plays no part here: the comment of a bound key is accepted wherever it
            // stands, but it must match byte for byte.
            understood = std::any_of(keys.begin(), keys.end(), [&](const BoundKey& key) {
                return !key.comment.empty() && key.comment == comment;
            });
        } else if (const std::size_t equals = line.find('='); equals != std::string::npos) {
            const std::string name = line.substr(0, equals);
            const std::string value = line.substr(equals + 1);
            // Under "[laser_printer]", "tray_size=3" passes, while "tray_size=x" is reported
            // because it does not decode and "tray_size =3" because the name ends in a blank.
            understood = std::any_of(keys.begin(), keys.end(), [&](const BoundKey& key) {
                return key.section == section && key.key == name && decodes(key.type, value);
            });
        }
        if (!understood) {
            found.push_back(NumberedLine{number, line});
        }
    }
    return found;
}

std::vector<ParsedSection> parseContent(std::string content, std::string& bom,
                                        const BomTable& table, std::int32_t codec,
                                        const std::string& commentPrefix) {
    // Has to come first, as the later steps compare single bytes and UTF-16 puts a zero byte
    // beside each ASCII character.
    decodeUtf16(content);
    removeBom(content, bom, table, codec);
    return parseLines(splitLines(std::move(content), commentPrefix));
}

std::vector<std::string> valuesOf(const std::vector<ParsedSection>& sections,
                                  const std::string& section, const std::string& key) {
    std::vector<std::string> values;
    for (const ParsedSection& found : sections) {
        if (found.name != section) {
            continue;
        }
        // parseLines gives each name one section.
        for (const auto& [foundKey, value] : found.items) {
            if (foundKey == key) {
                // Repeats are all collected: "a=1" and "a=2" give both values, and the choice is
                // left to the caller. valueAfterRead lets the last one that decodes win.
                values.push_back(value);
            }
        }
        break;
    }
    return values;
}

}  // namespace tavrel::utility::ini
