// The doctor's checks of the configuration files and the log folder. What
// the library gets from an INI file comes from the library's own reader
// (config/): the same file reading, byte-order mark, line rules, decoding and
// defaults. The doctor's own pass over the lines only numbers them, to say
// where a line is that the library skips or cannot decode: no blanks trimmed,
// lines shorter than 3 bytes and comments (";", "#") skipped, a header is
// "[name]" exactly, a key runs up to the first "=".

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "config/ini_keys.h"
#include "config/ini_text.h"
#include "config/ini_value.h"
#include "platform/platform.h"
#include "tools/doctor/doctor.h"
#include "tools/exports/host_library.h"
#include "tools/replay/record_folder.h"

namespace kiosk::doctor {

namespace {

namespace platform = tavrel::platform;
namespace record = tavrel::record;
namespace ini = tavrel::utility::ini;
using tavrel::utility::DataIniOption;

struct IniPair {
    int line;
    std::string section;
    std::string key;
    std::string value;
};

struct IniFile {
    bool readable = false;
    // Whether the file is there, readable or not.
    bool exists = false;
    // Why it could not be read when the system would not say whether it is
    // there (a folder on its way that this user may not look into).
    std::string failure;
    // What the library reads from it.
    std::vector<tavrel::utility::ParsedSection> sections;
    // The doctor's pass: every pair with its line number.
    std::vector<IniPair> pairs;
    std::vector<Finding> faults;  // lines the library ignores, as warnings
};

// The file's lines, numbered as an editor numbers them (CR LF, CR or LF).
std::vector<std::string> numberedLines(const std::string& content) {
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 0; i < content.size(); ++i) {
        const char c = content[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(line);
            line.clear();
            if (c == '\r' && i + 1 < content.size() && content[i + 1] == '\n') {
                ++i;
            }
        } else {
            line += c;
        }
    }
    if (!line.empty()) {
        lines.push_back(line);
    }
    return lines;
}

std::string trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    const std::size_t last = text.find_last_not_of(" \t");
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

// The text the library writes for value in key's field.
template <class Field, class Default>
std::string written(const ini::Key<Field, Default>& key, const Field& value) {
    bool known = false;
    return ini::encodeValue(key.type, &value, DataIniOption().boolFormat, known);
}

template <class Field, class Default>
std::string writtenDefault(const ini::Key<Field, Default>& key) {
    return written(key, Field(key.defaultValue));
}

// sections: the sections the library reads from this file.
IniFile readIni(const std::string& path, const std::string& subject,
                const std::vector<std::string>& sections) {
    IniFile ini;
    const tavrel::utility::FileContentResult file = ini::readWholeFile(path);
    if (!file.hasValue()) {
        const std::string failure = openFailure(path);
        ini.exists = failure != "missing";
        ini.failure = ini.exists ? failure : std::string();
        return ini;
    }
    ini.readable = true;
    ini.exists = true;
    std::string content = file.getValue();
    std::string bom;
    ini.sections = ini::parseContent(content, bom);
    ini::decodeUtf16(content);
    ini::removeBom(content, bom, ini::builtInBomTable(), DataIniOption().codec);
    const std::vector<std::string> lines = numberedLines(content);
    std::string section;
    bool seenHeader = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& text = lines[i];
        const int number = static_cast<int>(i) + 1;
        const std::string where = "line " + std::to_string(number) + " (" + text + ")";
        if (trimmed(text).empty() || text[0] == ';' || text[0] == '#') {
            continue;
        }
        if (text.size() < 3) {
            ini.faults.push_back({Level::Warning, subject, where + " is too short to be read"});
        } else if (text.front() == '[' && text.back() == ']') {
            section = text.substr(1, text.size() - 2);
            seenHeader = true;
            bool known = false;
            for (const std::string& name : sections) {
                known = known || name == section;
            }
            if (!known) {
                ini.faults.push_back(
                    {Level::Warning, subject,
                     where + ": the library reads no section of that name and ignores it"});
            }
        } else if (text.find('=') == std::string::npos) {
            ini.faults.push_back(
                {Level::Warning, subject, where + " is neither [section] nor key=value, ignored"});
        } else if (!seenHeader) {
            ini.faults.push_back(
                {Level::Warning, subject, where + " comes before any [section] and is ignored"});
        } else {
            const std::size_t equals = text.find('=');
            ini.pairs.push_back({number, section, text.substr(0, equals), text.substr(equals + 1)});
        }
    }
    return ini;
}

// Warns about keys of the file's sections that the library does not bind,
// with a hint when blanks around "=" made a known key unknown.
void unknownKeys(const IniFile& ini, const std::string& subject,
                 const std::vector<std::pair<std::string, std::string>>& known,
                 Findings& findings) {
    for (const IniPair& pair : ini.pairs) {
        bool bound = false;
        bool sectionRead = false;
        std::string near;
        for (const auto& [section, key] : known) {
            sectionRead = sectionRead || pair.section == section;
            bound = bound || (pair.section == section && pair.key == key);
            if (pair.section == section && trimmed(pair.key) == key) {
                near = key;
            }
        }
        if (bound || !sectionRead) {
            continue;
        }
        std::string message = "line " + std::to_string(pair.line) + ": the library reads no key '" +
                              pair.key + "' in [" + pair.section + "] and ignores the line";
        if (!near.empty()) {
            message += "; write " + near + "=value without blanks around '='";
        }
        findings.push_back({Level::Warning, subject, message});
    }
}

std::vector<IniPair> occurrences(const IniFile& ini, const std::string& section,
                                 const std::string& key) {
    std::vector<IniPair> found;
    for (const IniPair& pair : ini.pairs) {
        if (pair.section == section && pair.key == key) {
            found.push_back(pair);
        }
    }
    return found;
}

// " (line N)" of the last occurrence the doctor's pass found, if any.
std::string lineOf(const std::vector<IniPair>& found) {
    return found.empty() ? std::string() : " (line " + std::to_string(found.back().line) + ")";
}

void checkPortName(const IniFile& ini, const std::string& subject, Findings& findings) {
    const auto& key = ini::hw::kPortName;
    const std::string value = ini::valueAfterRead(ini.sections, key);
    if (ini::valuesOf(ini.sections, key.section, key.name).empty()) {
        findings.push_back({Level::Warning, subject,
                            std::string(key.name) + " is not set in [" + key.section +
                                "]; the library uses " + value});
    } else if (value.empty()) {
        findings.push_back({Level::Error, subject,
                            std::string(key.name) + " is empty" +
                                lineOf(occurrences(ini, key.section, key.name)) +
                                ": the QR scanner has no serial port to open"});
    } else {
        findings.push_back({Level::Ok, subject, std::string(key.name) + " = " + value});
    }
}

// Whether text holds more than the number the library reads from its start:
// a hint for the technician only; the value itself is the library's.
bool followedByMore(const std::string& text) {
    std::istringstream stream(text);
    std::int32_t number = 0;
    stream >> number;
    return !stream.fail() && stream.peek() != std::char_traits<char>::eof();
}

void checkTraySize(const IniFile& ini, const std::string& subject, Findings& findings) {
    const auto& key = ini::hw::kTraySize;
    const std::vector<std::string> values = ini::valuesOf(ini.sections, key.section, key.name);
    const std::int32_t value = ini::valueAfterRead(ini.sections, key);
    const std::string valueText = written(key, value);
    if (values.empty()) {
        findings.push_back({Level::Warning, subject,
                            std::string(key.name) + " is not set in [" + key.section +
                                "]; the library uses " + valueText});
        return;
    }
    const std::vector<IniPair> found = occurrences(ini, key.section, key.name);
    const IniPair* used = nullptr;
    for (const IniPair& pair : found) {
        if (ini::decodes(key.type, pair.value)) {
            used = &pair;
        } else {
            findings.push_back(
                {Level::Error, subject,
                 std::string(key.name) + "=" + pair.value + " (line " + std::to_string(pair.line) +
                     ") is not a number; the library ignores it and uses " + valueText});
        }
    }
    const bool anyDecodes = std::any_of(values.begin(), values.end(), [&](const std::string& text) {
        return ini::decodes(key.type, text);
    });
    if (!anyDecodes) {
        return;
    }
    const std::string line =
        used == nullptr ? std::string() : " (line " + std::to_string(used->line) + ")";
    if (value != 2 && value != 3) {
        findings.push_back({Level::Warning, subject,
                            std::string(key.name) + " = " + valueText + line +
                                ": a laser printer here has 2 or 3 trays; the library treats it "
                                "as " +
                                (value < 3 ? "2" : "3")});
    } else if (used != nullptr && followedByMore(used->value)) {
        findings.push_back({Level::Warning, subject,
                            std::string(key.name) + "=" + used->value + line + " is read as " +
                                valueText + "; the rest of the value is ignored"});
    } else {
        findings.push_back({Level::Ok, subject, std::string(key.name) + " = " + valueText});
    }
}

// The copies the library keeps of a file whose write-back dropped or changed
// lines, newest first, each with the lines it did not understand.
void checkKeptCopies(const std::string& folder, const std::string& subject,
                     const std::vector<tavrel::utility::BoundKey>& keys, Findings& findings) {
    for (int age = 0; age < ini::KeptCopies; ++age) {
        const std::string kept = ini::keptCopyPath(subject, age);
        const tavrel::utility::FileContentResult file = ini::readWholeFile(folder + kept);
        if (!file.hasValue()) {
            continue;
        }
        std::string lines;
        for (const tavrel::utility::NumberedLine& line :
             ini::linesNotUnderstood(file.getValue(), keys, DataIniOption().commentPrefix)) {
            lines += (lines.empty() ? "" : ", ") + std::string("line ") +
                     std::to_string(line.number) + " (" + line.text + ")";
        }
        findings.push_back(
            {Level::Warning, kept,
             std::string(age == 0 ? "the file" : "an earlier file") +
                 " as the technician left it, kept when the library rewrote " + subject +
                 (lines.empty() ? std::string()
                                : "; lines the library did not understand: " + lines)});
    }
}

void checkHwIni(const std::string& folder, Findings& findings) {
    const auto& port = ini::hw::kPortName;
    const auto& tray = ini::hw::kTraySize;
    const std::string subject = platform::nativePath("library\\quorbel\\hw.ini");
    checkKeptCopies(folder, subject, ini::hwIniKeys(), findings);
    const IniFile ini = readIni(folder + subject, subject, {port.section, tray.section});
    const std::string defaults = std::string(port.name) + "=" + writtenDefault(port) + " and " +
                                 tray.name + "=" + writtenDefault(tray);
    if (!ini.readable) {
        findings.push_back(
            {Level::Warning, subject,
             ini.exists ? (ini.failure.empty() ? std::string("cannot be read") : ini.failure) +
                              ": the library keeps " + defaults + " and leaves the file as it is"
                        : "missing; at its next start the library writes it with " + defaults});
        return;
    }
    findings.insert(findings.end(), ini.faults.begin(), ini.faults.end());
    unknownKeys(ini, subject, {{port.section, port.name}, {tray.section, tray.name}}, findings);
    checkPortName(ini, subject, findings);
    checkTraySize(ini, subject, findings);
}

// Only a switched-off log is worth a word: a missing or unreadable file means
// the default, which is on.
void checkCommonIni(const std::string& folder, Findings& findings) {
    const auto& key = ini::common::kIsEnable;
    const std::string subject = platform::nativePath("library\\quorbel\\hw_common.ini");
    checkKeptCopies(folder, subject, ini::commonIniKeys(), findings);
    const IniFile ini = readIni(folder + subject, subject, {key.section});
    if (!ini.readable) {
        return;
    }
    for (const IniPair& pair : occurrences(ini, key.section, key.name)) {
        if (!ini::decodes(key.type, pair.value)) {
            findings.push_back({Level::Warning, subject,
                                std::string(key.name) + "=" + pair.value + " (line " +
                                    std::to_string(pair.line) +
                                    ") is not true/false, 1/0 or TRUE/FALSE; the library "
                                    "ignores it"});
        }
    }
    if (!ini::valueAfterRead(ini.sections, key)) {
        findings.push_back({Level::Warning, subject,
                            std::string(key.name) + " is false: the library writes no log"});
    }
}

}  // namespace

std::string checkBaseFolder(Findings& findings) {
    const tavrel::BaseFolder base = libraryBase();
    const std::string subject = "base folder";
    const std::string chosen = base.path + ", chosen by " + tavrel::baseRuleName(base.rule);
    if (platform::isFolder(base.path + "library")) {
        findings.push_back({Level::Ok, subject, chosen});
    } else {
        findings.push_back({Level::Warning, subject,
                            chosen + ", has no library folder: the library finds no drivers "
                                     "there and makes its folders and files in it"});
    }
    // A QUORBEL_HOME that names no folder is not taken: said, not ignored.
    const std::string home = platform::getEnvironment("QUORBEL_HOME");
    if (!home.empty() && base.rule != tavrel::BaseRule::Home) {
        findings.push_back(
            {Level::Warning, "QUORBEL_HOME",
             home + (platform::pathExists(home) ? " is no folder" : " does not exist") +
                 ": the library ignores it and takes " + tavrel::baseRuleName(base.rule)});
    }
    return base.path;
}

void checkConfiguration(const std::string& folder, Findings& findings) {
    checkHwIni(folder, findings);
    checkCommonIni(folder, findings);
}

// Whether a file can be made in the folder at path (made and removed).
bool takesNewFiles(const std::string& path) {
    const std::string probe = path + "kioskctl_doctor_probe.tmp";
    bool written = false;
    {
        platform::File file;
        written = file.open(probe, platform::File::Mode::Replace) == platform::File::Opened::Yes &&
                  file.write("probe\n", 6);
        written = file.close() && written;
    }
    (void)platform::removeFile(probe);
    return written;
}

void checkLogFolder(const std::string& folder, Findings& findings) {
    const std::string subject = platform::nativePath("library\\quorbel\\");
    if (!platform::isFolder(folder + subject)) {
        // Not there yet: the library makes it at its start, where the
        // nearest folder above it takes new ones.
        std::string above = folder + subject;
        do {
            above.pop_back();
            above = above.substr(0, above.find_last_of(platform::pathSeparator()) + 1);
        } while (above.size() > 1 && !platform::isFolder(above));
        if (takesNewFiles(above)) {
            findings.push_back({Level::Ok, subject,
                                "not there yet: the library makes it at its next start (" + above +
                                    " takes new files)"});
        } else {
            findings.push_back(
                {Level::Error, subject,
                 "not there, and the library cannot make it: " + above + " takes no new files"});
        }
        return;
    }
    const std::string probe = folder + subject + "kioskctl_doctor_probe.tmp";
    bool written = false;
    {
        platform::File file;
        written = file.open(probe, platform::File::Mode::Replace) == platform::File::Opened::Yes &&
                  file.write("probe\n", 6);
        written = file.close() && written;
    }
    if (!written) {
        (void)platform::removeFile(probe);
        findings.push_back({Level::Error, subject,
                            "no file can be created here: the library cannot write its log"});
        return;
    }
    if (!platform::removeFile(probe)) {
        findings.push_back({Level::Warning, subject,
                            "writable, but the test file " + probe + " could not be deleted"});
    } else {
        findings.push_back({Level::Ok, subject, "writable"});
    }
    const std::string log = subject + "hw_common.log";
    // Opened as the library opens it, so a FIFO there holds nothing up.
    const std::string logPath = folder + log;
    if (platform::File().open(logPath, platform::File::Mode::Read) == platform::File::Opened::Yes &&
        platform::File().open(logPath, platform::File::Mode::Append) !=
            platform::File::Opened::Yes) {
        findings.push_back(
            {Level::Error, log, "cannot be opened for writing: the library cannot add to it"});
    }
}

void checkRecording(const std::string& folder, Findings& findings) {
    const RecordFolder state =
        readRecordFolder(folder + platform::nativePath("library\\quorbel\\"));
    if (!state.on) {
        return;
    }
    findings.push_back(
        {Level::Warning, platform::nativePath("library\\quorbel\\") + record::MarkerName,
         std::string("recording is on: each start of the library records its driver traffic") +
             (state.options.codes ? ", QR codes in the clear" : "") + " (" +
             std::to_string(state.files) + " file(s), " + std::to_string(state.bytes) + " bytes; " +
             keptText(state.options) + "); kioskctl record stop ends it"});
}

}  // namespace kiosk::doctor
