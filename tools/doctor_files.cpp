// The doctor's checks of the configuration files and the log folder. The
// INI files are read the way the library reads them: no blanks trimmed, lines
// shorter than 3 bytes and comments (";", "#") skipped, a header is "[name]"
// exactly, a key runs up to the first "=", the last readable value wins.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tools/doctor.h"
#include "tools/host_library.h"

namespace kiosk::doctor {

namespace {

namespace platform = tavrel::platform;

// One key=value line with its blanks kept. Repeated keys stay separate pairs in file order, so
// that the checks can apply the rule that the last one wins.
struct IniPair {
    int line;
    std::string section;
    std::string key;
    std::string value;
};

// readable stays false when the file could not be opened. The faults reach the findings only when
// the caller copies them, as checkHwIni does.
struct IniFile {
    bool readable = false;
    std::vector<IniPair> pairs;
    std::vector<Finding> faults;  // lines the library ignores, as warnings
};

bool readAll(const std::string& path, std::string& content) {
    // Binary mode keeps the line ends as they are in the file; numberedLines deals with them.
    std::ifstream file(std::filesystem::u8path(path), std::ios::binary);
    if (!file) {
        return false;
    }
    std::stringstream text;
    // For an empty file this sets the fail state of text, but str() still gives an empty string
    // and the file counts as read.
    text << file.rdbuf();
    content = text.str();
    return true;
}

// The file's lines, numbered as an editor numbers them (CR LF, CR or LF).
std::vector<std::string> numberedLines(std::string content) {
    // A UTF-8 byte order mark would otherwise stand before the "[" of a first header and hide it.
    if (content.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        content.erase(0, 3);
    }
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 0; i < content.size(); ++i) {
        const char c = content[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(line);
            line.clear();
            // Takes CR LF as one line end: "a\r\n\r\nb" gives "a", "" and "b". Counting both
            // characters would double the line numbers in the messages.
            if (c == '\r' && i + 1 < content.size() && content[i + 1] == '\n') {
                ++i;
            }
        } else {
            line += c;
        }
    }
    // A last line without a line end still counts, while a line end at the end of the file adds no
    // empty line.
    if (!line.empty()) {
        lines.push_back(line);
    }
    return lines;
}

// Used to spot blank lines and near misses; the stored keys and values are not trimmed. Text of
// blanks alone gives an empty string.
std::string trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    const std::size_t last = text.find_last_not_of(" \t");
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

// sections: the sections the library reads from this file.
IniFile readIni(const std::string& path, const std::string& subject,
                const std::vector<std::string>& sections) {
    IniFile ini;
    std::string content;
    if (!readAll(path, content)) {
        return ini;
    }
    ini.readable = true;
    const std::vector<std::string> lines = numberedLines(content);
    std::string section;
    bool seenHeader = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& text = lines[i];
        const int number = static_cast<int>(i) + 1;
        const std::string where = "line " + std::to_string(number) + " (" + text + ")";
        // The comment signs count in the first column only: " ; note" passes this test and is
        // judged as an ordinary line.
        if (trimmed(text).empty() || text[0] == ';' || text[0] == '#') {
            continue;
        }
        // Comes before the header and key tests, so "a=" is reported as too short and does not
        // become a pair with an empty value.
        if (text.size() < 3) {
            ini.faults.push_back({Level::Warning, subject, where + " is too short to be read"});
        } else if (text.front() == '[' && text.back() == ']') {
            // Set for an unknown section as well, so that the keys below it are not counted to the
            // section before.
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
            // A header followed by a blank, "[scanner] ", ends up here too, since it does not end
            // in "]"; the keys below it then stay with the previous section.
            ini.faults.push_back(
                {Level::Warning, subject, where + " is neither [section] nor key=value, ignored"});
        } else if (!seenHeader) {
            ini.faults.push_back(
                {Level::Warning, subject, where + " comes before any [section] and is ignored"});
        } else {
            // Cuts at the first "=" and keeps blanks: "port_name = COM3" gives the key "port_name
            // " and the value " COM3".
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
        // The known key that this one would equal without its blanks, for the hint; "tray_size =2"
        // has the key "tray_size " and sets it to tray_size.
        std::string near;
        for (const auto& [section, key] : known) {
            sectionRead = sectionRead || pair.section == section;
            bound = bound || (pair.section == section && pair.key == key);
            if (pair.section == section && trimmed(pair.key) == key) {
                near = key;
            }
        }
        // Keys of a section not in known get no warning of their own, because readIni has already
        // reported the section's header.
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

// Compares exactly, blanks and case included, and keeps the file's order, so back() is the last
// occurrence.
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

void checkPortName(const IniFile& ini, const std::string& subject, Findings& findings) {
    const std::vector<IniPair> found = occurrences(ini, "scanner", "port_name");
    if (found.empty()) {
        findings.push_back(
            {Level::Warning, subject, "port_name is not set in [scanner]; the library uses COM5"});
    } else if (found.back().value.empty()) {
        // The last line decides even when it is empty; a filled port_name further up does not
        // count.
        findings.push_back({Level::Error, subject,
                            "port_name is empty (line " + std::to_string(found.back().line) +
                                "): the QR scanner has no serial port to open"});
    } else {
        findings.push_back({Level::Ok, subject, "port_name = " + found.back().value});
    }
}

// Reads a number as the library does: stream extraction of a 32-bit integer,
// which skips leading blanks and stops at the first character that does not
// fit. whole tells whether nothing followed the number.
bool readNumber(const std::string& text, int& value, bool& whole) {
    // "3 trays" gives 3 with whole false. "abc", an empty text and a number too large for an int
    // fail, and value and whole then stay as they were.
    std::istringstream stream(text);
    int number = 0;
    stream >> number;
    if (stream.fail() || stream.bad()) {
        return false;
    }
    value = number;
    // Comes after the test for failure, because peek at the end of the stream can itself set the
    // fail state.
    whole = stream.peek() == std::char_traits<char>::eof();
    return true;
}

void checkTraySize(const IniFile& ini, const std::string& subject, Findings& findings) {
    const std::vector<IniPair> found = occurrences(ini, "laser_printer", "tray_size");
    if (found.empty()) {
        findings.push_back({Level::Warning, subject,
                            "tray_size is not set in [laser_printer]; the library uses 3"});
        return;
    }
    // The default named in the message above, kept when no line holds a number.
    int value = 3;
    bool whole = true;
    const IniPair* used = nullptr;
    // The first pass settles the value in use, since the messages of the second pass quote it.
    // With tray_size=2 followed by tray_size=x, value stays 2 and the error for x says that 2 is
    // used.
    for (const IniPair& pair : found) {
        int number = 0;
        bool numberIsWhole = true;
        if (readNumber(pair.value, number, numberIsWhole)) {
            value = number;
            whole = numberIsWhole;
            // Points into found, which must not change while used is needed.
            used = &pair;
        }
    }
    for (const IniPair& pair : found) {
        int ignored = 0;
        bool ignoredWhole = true;
        if (!readNumber(pair.value, ignored, ignoredWhole)) {
            findings.push_back({Level::Error, subject,
                                "tray_size=" + pair.value + " (line " + std::to_string(pair.line) +
                                    ") is not a number; the library ignores it and uses " +
                                    std::to_string(value)});
        }
    }
    // No line was readable, and the loop above has reported them all.
    if (used == nullptr) {
        return;
    }
    const std::string line = " (line " + std::to_string(used->line) + ")";
    // Tested before whole, so "5x" gets the range warning alone. 1 is reported as treated like 2,
    // and 5 like 3.
    if (value != 2 && value != 3) {
        findings.push_back(
            {Level::Warning, subject,
             "tray_size = " + std::to_string(value) + line +
                 ": a laser printer here has 2 or 3 trays; the library treats it as " +
                 (value < 3 ? "2" : "3")});
    } else if (!whole) {
        findings.push_back({Level::Warning, subject,
                            "tray_size=" + used->value + line + " is read as " +
                                std::to_string(value) + "; the rest of the value is ignored"});
    } else {
        findings.push_back({Level::Ok, subject, "tray_size = " + std::to_string(value)});
    }
}

void checkHwIni(const std::string& folder, Findings& findings) {
    const std::string subject = platform::nativePath("library\\quorbel\\hw.ini");
    // The folder and the subject are simply joined, so folder must end in a separator.
    const IniFile ini = readIni(folder + subject, subject, {"scanner", "laser_printer"});
    if (!ini.readable) {
        findings.push_back({Level::Warning, subject,
                            "missing; at its next start the library writes it with "
                            "port_name=COM5 and tray_size=3"});
        return;
    }
    findings.insert(findings.end(), ini.faults.begin(), ini.faults.end());
    // This list and the section names given to readIni belong together: a new key in a new section
    // has to be added to both, or its header is reported as unknown.
    unknownKeys(ini, subject, {{"scanner", "port_name"}, {"laser_printer", "tray_size"}}, findings);
    checkPortName(ini, subject, findings);
    checkTraySize(ini, subject, findings);
}

// Only a switched-off log is worth a word: a missing file means the default,
// which is on.
void checkCommonIni(const std::string& folder, Findings& findings) {
    const std::string subject = platform::nativePath("library\\quorbel\\hw_common.ini");
    const IniFile ini = readIni(folder + subject, subject, {"log"});
    if (!ini.readable) {
        return;
    }
    // On unless a line says otherwise. The last readable value wins: "false" followed by "yes"
    // leaves the log off and adds a warning about "yes".
    bool enabled = true;
    for (const IniPair& pair : occurrences(ini, "log", "is_enable")) {
        if (pair.value == "true" || pair.value == "TRUE" || pair.value == "1") {
            enabled = true;
        } else if (pair.value == "false" || pair.value == "FALSE" || pair.value == "0") {
            enabled = false;
        } else {
            findings.push_back({Level::Warning, subject,
                                "is_enable=" + pair.value + " (line " + std::to_string(pair.line) +
                                    ") is not true/false, 1/0 or TRUE/FALSE; the library "
                                    "ignores it"});
        }
    }
    if (!enabled) {
        findings.push_back(
            {Level::Warning, subject, "is_enable is false: the library writes no log"});
    }
}

}  // namespace

// Returns the path with its findings either way, so the caller can go on to the other checks even
// without a library folder.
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
    return base.path;
}

void checkConfiguration(const std::string& folder, Findings& findings) {
    checkHwIni(folder, findings);
    checkCommonIni(folder, findings);
}

// Finds out by really creating a file, which covers permissions, a missing folder and a full disk
// alike.
void checkLogFolder(const std::string& folder, Findings& findings) {
    const std::string subject = platform::nativePath("library\\quorbel\\");
    const std::string probe = folder + subject + "kioskctl_doctor_probe.tmp";
    bool written = false;
    {
        // trunc replaces a probe file left by an earlier run.
        std::ofstream file(std::filesystem::u8path(probe), std::ios::binary | std::ios::trunc);
        file << "probe\n";
        file.close();
        // Asked after close, because buffered bytes may reach the disk only then. A failed open or
        // write also leaves the stream failed, so this one test covers all three.
        written = !file.fail();
    }
    if (!written) {
        (void)platform::removeFile(probe);
        findings.push_back({Level::Error, subject,
                            "no file can be created here: the library cannot write its log"});
        return;
    }
    // A probe that cannot be deleted is a warning and no error, since the folder has just shown
    // that it takes new files.
    if (!platform::removeFile(probe)) {
        findings.push_back({Level::Warning, subject,
                            "writable, but the test file " + probe + " could not be deleted"});
    } else {
        findings.push_back({Level::Ok, subject, "writable"});
    }
    const std::string log = subject + "hw_common.log";
    // Opening for reading first makes sure that the log exists; opening a missing one for
    // appending would create it. Append mode leaves the existing content as it is.
    if (std::ifstream(std::filesystem::u8path(folder + log), std::ios::binary).is_open() &&
        !std::ofstream(std::filesystem::u8path(folder + log), std::ios::binary | std::ios::app)
             .is_open()) {
        findings.push_back(
            {Level::Error, log, "cannot be opened for writing: the library cannot add to it"});
    }
}

}  // namespace kiosk::doctor
