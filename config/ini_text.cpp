#include "config/ini_text.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "platform/platform.h"

namespace tavrel::utility::ini {

namespace {

bool startsWith(const std::string& text, std::size_t start, std::size_t length,
                const std::string& prefix) {
    return prefix.size() <= length && text.compare(start, prefix.size(), prefix) == 0;
}

// Lines of one or two bytes cannot hold "[x]" or "k=v" and are dropped
// whatever they hold, as are comment lines.
bool isKeptLine(const std::string& content, std::size_t start, std::size_t length,
                const std::string& commentPrefix) {
    return length >= 3 && content[start] != ';' && content[start] != '#' &&
           !startsWith(content, start, length, commentPrefix);
}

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
    try {
        content.resize(static_cast<std::size_t>(total));
    } catch (const std::exception&) {
        // Not an INI file anyone wrote by hand; no memory for it.
    }
    std::size_t copied = 0;
    while (copied < content.size()) {
        const long long got = file.read(&content[copied], content.size() - copied);
        if (got <= 0) {
            break;
        }
        copied += static_cast<std::size_t>(got);
    }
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

std::vector<ParsedSection> parseLines(const std::vector<std::string>& lines) {
    std::vector<ParsedSection> sections;
    bool inSection = false;
    std::string name;
    // Index of the current section's entry in sections, found when its first
    // pair arrives, so that a header without pairs leaves no trace.
    std::size_t current = std::string::npos;
    for (const std::string& line : lines) {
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
    static const BomTable table{{0, "\xEF\xBB\xBF"}, {1, "\xEF\xBB\xBF"}};
    return table;
}

std::vector<ParsedSection> parseContent(std::string content, std::string& bom,
                                        const BomTable& table, std::int32_t codec,
                                        const std::string& commentPrefix) {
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
                values.push_back(value);
            }
        }
        break;
    }
    return values;
}

}  // namespace tavrel::utility::ini
