/*
 * Turns the raw bytes of an INI file into sections of key and value pairs, and finds what a
 * write-back would lose. Bytes go from readWholeFile through decodeText, which converts UTF-16
 * first and then takes off a byte-order mark, to splitLines and parseLines. marksOfValues walks
 * the decoded text a second time to place unconvertible characters within values, so its line and
 * header rules have to stay in step with those two. linesNotUnderstood starts again from the raw
 * bytes and applies its own, stricter line rules. The functions share no changing state; results
 * travel through return values and reference parameters.
 */
#include "config/ini_text.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "config/ini_value.h"
#include "platform/platform.h"

namespace tavrel::utility::ini {

namespace {

bool startsWith(const std::string& text, std::size_t start, std::size_t length,
                const std::string& prefix) {
    // The length test keeps a prefix from matching across the line end into the next line, since
    // compare() sees the whole content.
    return prefix.size() <= length && text.compare(start, prefix.size(), prefix) == 0;
}

// Lines of one or two bytes cannot hold "[x]" or "k=v" and are dropped
// whatever they hold, as are comment lines.
bool isKeptLine(const std::string& content, std::size_t start, std::size_t length,
                const std::string& commentPrefix) {
    // The length test comes first, so content[start] is read only inside the line. Leading blanks
    // are not skipped: " ;a=1" is kept and later gives the key " ;a".
    return length >= 3 && content[start] != ';' && content[start] != '#' &&
           !startsWith(content, start, length, commentPrefix);
}

// A true result means at least two characters, as one character cannot be both brackets; callers
// rely on it for substr(1, size - 2). "[]" is a header with an empty name, while "[log] " with a
// trailing blank is none.
bool isHeader(const std::string& line) {
    return !line.empty() && line.front() == '[' && line.back() == ']';
}

}  // namespace

// Gives either every byte of the announced size or an error, never a partial content. An empty
// file is a success with an empty string.
FileContentResult readWholeFile(const std::string& url) {
    if (url.empty()) {
        return FileContentResult::ofError("data ini file url is empty");
    }
    const std::string shown = platform::systemText(url);
    platform::File file;
    // Anything but a regular file (a folder, a FIFO, a device) is refused by
    // the open: reading it would fail, wait or never end.
    if (file.open(url, platform::File::Mode::Read) != platform::File::Opened::Yes) {
        return FileContentResult::ofError("can't open file by read: " + shown);
    }
    const std::int64_t total = file.size();
    // Has to precede the cast to size_t below, which would turn a negative size into a huge
    // allocation.
    if (total < 0) {
        return FileContentResult::ofError("can't get file size by read: " + shown);
    }
    // No one writes an INI file this large by hand: it is not read at all,
    // so that it costs a start neither the time nor the memory.
    if (total > MaxFileBytes) {
        return FileContentResult::ofError("can't open file by read: " + shown);
    }
    // Up to the announced size; a failed read ends the copy like the end of
    // the file does, and the count tells the caller.
    std::string content(static_cast<std::size_t>(total), '\0');
    std::size_t copied = 0;
    // One read may deliver fewer bytes than asked for, so the loop goes on from copied until the
    // buffer is full.
    while (copied < content.size()) {
        const long long got = file.read(&content[copied], content.size() - copied);
        if (got <= 0) {
            break;
        }
        copied += static_cast<std::size_t>(got);
    }
    // Catches a file that shrank after size() as well as a failed read. Bytes appended after
    // size() are not read.
    if (copied != static_cast<std::uint64_t>(total)) {
        return FileContentResult::ofError("can't read all file(" + shown + ") content, total has " +
                                          std::to_string(total) + ", curr only" +
                                          std::to_string(copied));
    }
    return FileContentResult::ofValue(std::move(content));
}

// For "hw.ini", age 0 gives "hw.ini.orig" and age 2 gives "hw.ini.orig.2".
std::string keptCopyPath(const std::string& url, int age) {
    return url + ".orig" + (age > 0 ? "." + std::to_string(age) : std::string());
}

// The first table entry of this codec whose mark is no longer than the content decides; entries
// after it are not looked at.
void removeBom(std::string& content, std::string& bom, const BomTable& table, std::int32_t codec) {
    for (const auto& [entryCodec, mark] : table) {
        if (entryCodec != codec || mark.size() > content.size()) {
            continue;
        }
        // Only this entry is tried, whether or not the content starts with it.
        bom.clear();
        // bom ends up holding the whole mark or nothing. On a mismatch the function leaves before
        // the erase, so content keeps all its bytes.
        for (std::size_t i = 0; i < mark.size(); ++i) {
            if (content[i] != mark[i]) {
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
    // CR LF becomes two line ends with an empty line between them, which isKeptLine drops for its
    // length; a lone CR ends a line too.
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
        start = end + 1;
    }
    return lines;
}

// Pairs before the first header are dropped. A section that appears again adds to its first entry,
// and repeated keys all stay in file order: "[log]", "is_enable=0", "[x]", "[log]", "is_enable=1"
// give one section "log" with two items. Callers that let the last value win depend on this order.
std::vector<ParsedSection> parseLines(const std::vector<std::string>& lines) {
    std::vector<ParsedSection> sections;
    bool inSection = false;
    std::string name;
    // Index of the current section's entry in sections, found when its first
    // pair arrives, so that a header without pairs leaves no trace.
    std::size_t current = std::string::npos;
    for (const std::string& line : lines) {
        // Tested before the search for "=", so "[a=b]" opens a section and is not taken as a pair.
        if (isHeader(line)) {
            inSection = true;
            name = line.substr(1, line.size() - 2);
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
            // When nothing is found, this index equals the present size, which is where push_back
            // puts the new section. An index also survives the reallocation that would invalidate
            // an iterator.
            current = static_cast<std::size_t>(found - sections.begin());
            if (found == sections.end()) {
                sections.push_back(ParsedSection{name, {}});
            }
        }
        // Only the first "=" splits: "a=b=c" gives key "a" and value "b=c". Blanks stay, so "a =
        // b" gives key "a " and value " b".
        sections[current].items.emplace_back(line.substr(0, equals), line.substr(equals + 1));
    }
    return sections;
}

const BomTable& builtInBomTable() {
    static const BomTable table{{0, "\xEF\xBB\xBF"}, {1, "\xEF\xBB\xBF"}};
    return table;
}

// Acts only on content that starts with a UTF-16 byte-order mark; otherwise it returns false and
// leaves both arguments alone. On success content becomes text in the code page, without the mark.
bool decodeUtf16(std::string& content, std::vector<platform::UnconvertedChar>* unconverted) {
    if (content.size() < 2) {
        return false;
    }
    // Plain char may be signed, and 0xFF would then compare as -1; the cast also keeps the shift
    // below free of sign bits.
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
        // Little-endian bytes 41 00 and big-endian bytes 00 41 both give low 0x41 and high 0x00,
        // so the unit 0x0041.
        const unsigned low = little ? byte(at) : byte(at + 1);
        const unsigned high = little ? byte(at + 1) : byte(at);
        units.push_back(static_cast<platform::DriverChar>(high << 8 | low));
    }
    content = platform::toMultibyteText(units.data(), units.size(), unconverted);
    return true;
}

std::vector<platform::UnconvertedChar> decodeText(std::string& content, std::string& bom,
                                                  const BomTable& table, std::int32_t codec) {
    std::vector<platform::UnconvertedChar> unconverted;
    // Runs before removeBom, because the table's marks are compared with the converted bytes, and
    // the places in unconverted refer to the converted text.
    decodeUtf16(content, &unconverted);
    const std::size_t before = content.size();
    removeBom(content, bom, table, codec);
    const std::size_t removed = before - content.size();
    std::vector<platform::UnconvertedChar> kept;
    for (const platform::UnconvertedChar& mark : unconverted) {
        // Places move back by the bytes removed: with 3 removed, a mark at 10 moves to 7. The test
        // also keeps the unsigned subtraction from wrapping.
        if (mark.at >= removed) {
            kept.push_back(platform::UnconvertedChar{mark.at - removed, mark.code});
        }
    }
    return kept;
}

std::string shownText(const std::string& text,
                      const std::vector<platform::UnconvertedChar>& marks) {
    std::string shown;
    shown.reserve(text.size());
    auto mark = marks.begin();
    for (std::size_t i = 0; i < text.size(); ++i) {
        while (mark != marks.end() && mark->at < i) {
            ++mark;
        }
        char escape[16];
        if (mark != marks.end() && mark->at == i) {
            const unsigned long code = mark->code;
            // The longest form is "\U" with eight digits, ten characters and the terminator, which
            // fits the buffer.
            std::snprintf(escape, sizeof escape, code > 0xFFFF ? "\\U%08lX" : "\\u%04lX", code);
            shown += escape;
        } else if (text[i] == '\0') {
            shown += "\\x00";
        } else {
            shown.push_back(text[i]);
        }
    }
    return shown;
}

// unconverted holds places in text; the result holds places counted from the start of each value.
// Pairs without marks are listed too: DataIni::keepMarks takes the last pair of a key, so a later
// clean duplicate must be there to override an earlier marked one.
std::vector<ValueMarks> marksOfValues(const std::string& text,
                                      const std::vector<platform::UnconvertedChar>& unconverted,
                                      const std::string& commentPrefix) {
    std::vector<ValueMarks> found;
    if (unconverted.empty()) {
        return found;
    }
    // The walk of splitLines and parseLines, with places kept.
    bool inSection = false;
    std::string name;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::size_t length = end - start;
        const std::size_t lineStart = start;
        // Moved on before the checks, so that each continue below still advances the walk.
        start = end + 1;
        if (!isKeptLine(text, lineStart, length, commentPrefix)) {
            continue;
        }
        const std::string line = text.substr(lineStart, length);
        if (isHeader(line)) {
            inSection = true;
            name = line.substr(1, line.size() - 2);
            continue;
        }
        const std::size_t equals = line.find('=');
        if (!inSection || equals == std::string::npos) {
            continue;
        }
        ValueMarks pair{name, line.substr(0, equals), {}};
        // For "k=a?" starting at 10, the value starts at 12 and a mark at 13 is stored as 1. Marks
        // inside the key fall below valueStart and are left out.
        const std::size_t valueStart = lineStart + equals + 1;
        for (const platform::UnconvertedChar& mark : unconverted) {
            if (mark.at >= valueStart && mark.at < end) {
                pair.marks.push_back(platform::UnconvertedChar{mark.at - valueStart, mark.code});
            }
        }
        found.push_back(std::move(pair));
    }
    return found;
}

// Takes the bytes as read from the file, before any decoding, and decodes its own copy with the
// built-in table and the default codec. Unlike splitLines it looks at short lines and at ";" and
// "#" lines as well, since a write-back rebuilds the file from the bound keys alone.
std::vector<NumberedLine> linesNotUnderstood(std::string content, const std::vector<BoundKey>& keys,
                                             const std::string& commentPrefix) {
    std::string bom;
    const std::vector<platform::UnconvertedChar> unconverted =
        decodeText(content, bom, builtInBomTable(), DataIniOption().codec);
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
        // The characters of this line the code page could not hold.
        std::vector<platform::UnconvertedChar> marks;
        for (const platform::UnconvertedChar& mark : unconverted) {
            if (mark.at >= start && mark.at < end) {
                marks.push_back(platform::UnconvertedChar{mark.at - start, mark.code});
            }
        }
        // CR LF is one line end, as an editor counts.
        start = end + (content.compare(end, 2, "\r\n") == 0 ? 2 : 1);
        // Counted before blank lines are skipped, so the numbers agree with an editor's.
        ++number;
        if (line.find_first_not_of(" \t") == std::string::npos) {
            continue;
        }
        bool understood = false;
        if (!marks.empty()) {
            // The write-back would store "?" where the file holds a character.
        } else if (isHeader(line)) {
            // Set for unknown sections as well, so the pairs below such a header match no bound
            // key and are reported too.
            section = line.substr(1, line.size() - 2);
            understood = std::any_of(keys.begin(), keys.end(),
                                     [&](const BoundKey& key) { return key.section == section; });
        } else if (!commentPrefix.empty() &&
                   line.compare(0, commentPrefix.size(), commentPrefix) == 0) {
            // A comment counts as understood only when it equals a bound comment byte for byte.
            // DataIni::boundKeys passes empty comments when comments are not written, so every
            // comment line is then reported.
            const std::string comment = line.substr(commentPrefix.size());
            understood = std::any_of(keys.begin(), keys.end(), [&](const BoundKey& key) {
                return !key.comment.empty() && key.comment == comment;
            });
        } else if (const std::size_t equals = line.find('='); equals != std::string::npos) {
            const std::string name = line.substr(0, equals);
            const std::string value = line.substr(equals + 1);
            // A known key whose value does not decode is reported, because the write-back puts the
            // field's current value in its place.
            understood = std::any_of(keys.begin(), keys.end(), [&](const BoundKey& key) {
                return key.section == section && key.key == name && decodes(key.type, value);
            });
        }
        if (!understood) {
            found.push_back(NumberedLine{number, shownText(line, marks)});
        }
    }
    return found;
}

// The path from raw bytes to sections in one call, for callers that need no marks: the list
// decodeText returns is discarded.
std::vector<ParsedSection> parseContent(std::string content, std::string& bom,
                                        const BomTable& table, std::int32_t codec,
                                        const std::string& commentPrefix) {
    decodeText(content, bom, table, codec);
    return parseLines(splitLines(std::move(content), commentPrefix));
}

// Keeps duplicates in file order, which valueAfterRead needs for its last decodable value to win.
// A missing section or key gives an empty list.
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
                values.push_back(value);
            }
        }
        break;
    }
    return values;
}

}  // namespace tavrel::utility::ini
