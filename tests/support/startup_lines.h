#pragma once

// What a start of the library leaves behind, as the end-to-end tests expect
// it: the banner and message lines of the log, and the two configuration
// files byte for byte.

#include <initializer_list>
#include <string>
#include <vector>

namespace qtest {

using Lines = std::vector<std::string>;

// The start of the maker line's body; the web address follows it.
extern const char* const kMakerPrefix;
// Stands for the maker's web address in expected log lines.
extern const char* const kAnyWebAddress;
// Stands for the error number (and any system text) of a load failure.
extern const char* const kAnyErrorNumber;

// Replaces every "\n" of lfText by the line end of text-mode files here.
std::string platformLines(const std::string& lfText);

// hw_common.ini exactly as start-up writes it.
std::string commonIniAsWritten(const std::string& isEnable);
// hw.ini exactly as start-up writes it.
std::string hwIniAsWritten(const std::string& portName, const std::string& traySize);

// The three banner lines that open and close a load of the library.
Lines startBanner();
Lines endBanner();
// The listing of hw.ini's values in the log (line bodies).
Lines hwListing(const std::string& portName, const std::string& traySize);

Lines joined(std::initializer_list<Lines> parts);

// Log line bodies with the parts that vary from run to run (the maker's web
// address, a load failure's error number) replaced by the markers above; a
// line whose varying part is malformed stays as it is, so that a comparison
// shows it.
Lines masked(Lines bodies);

}  // namespace qtest
