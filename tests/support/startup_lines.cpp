/*
 * Builds the expected texts of a start and brings real log lines into a form that can be compared
 * with them. The ini builders write their text with LF and pass it through platformLines for the
 * platform's line ends, while the log builders return lines without line ends, which joined puts
 * in sequence. masked goes over the lines actually logged and puts in the same markers that the
 * expected lines carry.
 */
#include "support/startup_lines.h"

#include <algorithm>
#include <cctype>

#include "support/test_support.h"

namespace qtest {

const char* const kMakerPrefix = "[Msg] power by Tavrel     -- ";
const char* const kAnyWebAddress = "<web address>";
const char* const kAnyErrorNumber = "<number>";

namespace {

// The comments written into the files, GBK (code page 936) bytes.
// "whether to enable the log"
const std::string kIsEnableGbk = "\xCA\xC7\xB7\xF1\xBF\xAA\xC6\xF4\xC8\xD5\xD6\xBE";
// "scanner port name"
const std::string kPortNameGbk = "\xC9\xA8\xC3\xE8\xD2\xC7\xB6\xCB\xBF\xDA\xC3\xFB";
// "number of paper trays of the current laser printer (valid values are 2 or
// 3)": full-width brackets around ASCII digits and blanks.
const std::string kTraySizeGbk =
    "\xB5\xB1\xC7\xB0\xBC\xA4\xB9\xE2\xB4\xF2\xD3\xA1\xBB\xFA\xB5\xC4\xD6\xBD\xB2\xD6\xBF\xE2"
    "\xB8\xF6\xCA\xFD\xA3\xA8\xD3\xD0\xD0\xA7\xD6\xB5\xCE\xAA\x20\x32\x20\xBB\xF2\x20\x33\xA3\xA9";

// Whether tail is what follows ", last win err " in a load failure: the
// error number in decimal; on Linux the loader's own text may follow it.
bool isErrorNumber(const std::string& tail) {
    std::size_t digits = 0;
    // The cast matters: isdigit is undefined for negative values, which a plain char above 0x7F
    // can have.
    while (digits < tail.size() && std::isdigit(static_cast<unsigned char>(tail[digits]))) {
        ++digits;
    }
    if (digits == 0) {
        return false;
    }
    const std::string rest = tail.substr(digits);
    if (rest.empty()) {
        return true;
    }
    // More than three characters means at least one between the brackets: "126 (x)" leaves " (x)",
    // four characters, and passes, while "126 ()" does not.
    return !onWindows() && rest.size() > 3 && rest.compare(0, 2, " (") == 0 && rest.back() == ')';
}

}  // namespace

std::string platformLines(const std::string& lfText) {
    std::string text;
    for (char c : lfText) {
        // The input must have bare LF: on Windows a "\r\n" would come out as "\r\r\n".
        text += c == '\n' ? eol() : std::string(1, c);
    }
    return text;
}

std::string commonIniAsWritten(const std::string& isEnable) {
    return platformLines("[log]\n; " + kIsEnableGbk + "\nis_enable=" + isEnable + "\n");
}

std::string hwIniAsWritten(const std::string& portName, const std::string& traySize) {
    return platformLines("[scanner]\n; " + kPortNameGbk + "\nport_name=" + portName +
                         "\n\n[laser_printer]\n; " + kTraySizeGbk + "\ntray_size=" + traySize +
                         "\n");
}

Lines startBanner() {
    return {std::string(89, '>'),
            ">>" + std::string(38, ' ') + "Lib Start" + std::string(38, ' ') + "<<",
            std::string(89, '<')};
}

Lines endBanner() {
    return {std::string(89, '>'),
            ">>" + std::string(39, ' ') + "Lib End" + std::string(39, ' ') + "<<",
            std::string(89, '<')};
}

Lines hwListing(const std::string& portName, const std::string& traySize) {
    return {"[Msg] ------------ hw.ini ------------", "[Msg] [scanner] port_name = " + portName,
            "[Msg] [laser_printer] tray_size = " + traySize, "[Msg] " + std::string(38, '-')};
}

Lines joined(std::initializer_list<Lines> parts) {
    Lines all;
    for (const Lines& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// Works on its own copy of the lines, whose number and order stay the same.
Lines masked(Lines bodies) {
    const std::string loadError = "[Err] can't LoadLibraryEx ";
    const std::string errorMark = ", last win err ";
    for (std::string& body : bodies) {
        if (body.rfind(kMakerPrefix, 0) == 0) {
            const std::string address = body.substr(std::string(kMakerPrefix).size());
            const bool plain = std::none_of(address.begin(), address.end(), [](char c) {
                return std::isspace(static_cast<unsigned char>(c));
            });
            // An empty address or one with white space in it counts as malformed, and the line is
            // left alone.
            if (!address.empty() && plain) {
                body = kMakerPrefix + std::string(kAnyWebAddress);
            }
        } else if (body.rfind(loadError, 0) == 0) {
            const std::size_t mark = body.find(errorMark);
            if (mark != std::string::npos && isErrorNumber(body.substr(mark + errorMark.size()))) {
                // Keeps everything up to and including the mark, so the library's name is still
                // compared: "[Err] can't LoadLibraryEx a.dll, last win err 126" ends in "last win
                // err <number>", while an ending such as "126x" stays.
                body = body.substr(0, mark + errorMark.size()) + kAnyErrorNumber;
            }
        }
    }
    return bodies;
}

}  // namespace qtest
