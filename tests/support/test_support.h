#pragma once

// Helpers shared by the tests: files, log lines, scratch folders and fresh
// kiosk folders laid out from the build's kiosk template.

#include <ctime>
#include <string>
#include <utility>
#include <vector>

namespace qtest {

// Whether this is the Windows build: paths use "\\" and text files CR LF.
bool onWindows();
// The line end that text-mode files get on this platform.
std::string eol();
// A path written with "\\" in the platform's form.
std::string native(const std::string& path);

// The folder of the test program (build/NAME/tests/), with a separator.
std::string testsFolder();
// build/NAME/kiosk/, the kiosk folder laid out by the build.
std::string kioskTemplate();
// The simulated driver of device that lacks function (a build variant).
std::string simVariant(const std::string& device, const std::string& function,
                       const std::string& file);
// The name of a program file on this platform ("name" or "name.exe").
std::string programName(const std::string& name);

// File paths here are UTF-8, whatever the system's code page.
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& content);
bool fileExists(const std::string& path);
// Lines of a text, without their line ends (LF or CR LF).
std::vector<std::string> splitLines(const std::string& text);
// What follows the date, time and thread id of a log line ("[Msg] ..."); a
// line without that prefix (a banner) as it is.
std::string lineBody(const std::string& line);
// The thread id of a prefixed log line, empty for raw lines.
std::string lineThread(const std::string& line);
// The bodies (lineBody) of the lines of the log file at path, in order; none
// when it cannot be read.
std::vector<std::string> logBodies(const std::string& path);
// The local date and time "YYYY-MM-DD HH:MM:SS" of each second from first to
// last, formatted here by the C library's strftime, so that a test of the
// log's stamps does not take them from the code it tests.
std::vector<std::string> localStamps(std::time_t first, std::time_t last);
// Whether line is, byte for byte, a log line of one of stamps, thread and
// body ("[Msg] text"): "<stamp> _<thread> <body>".
bool isLineOf(const std::string& line, const std::vector<std::string>& stamps,
              const std::string& thread, const std::string& body);

// The test host's arguments for a list of calls: the calls joined by "--".
std::vector<std::string> calls(const std::vector<std::vector<std::string>>& list);
// A line of the test host's output ("Name -> status" and what follows)
// without the duration that a reading call's line ends with.
std::string withoutDuration(const std::string& line);
// Bytes as the test host shows the text of a reading call: printable ASCII
// as it is, any other byte, "\\" and "\"" as \xNN.
std::string hostEscaped(const std::string& bytes);

// An empty folder for the running test: tests/scratch/<Suite>.<Test>/.
std::string scratchFolder();

// The system code page that the library's log texts are in (GetACP) on
// Windows; 0 elsewhere, where paths and texts are bytes.
unsigned systemCodePage();

// Environment variables set for a program run (an empty value unsets one).
using Environment = std::vector<std::pair<std::string, std::string>>;

// A program's exit status and output lines.
struct Run {
    int exitCode = -1;
    std::vector<std::string> output;
};
// Runs program with arguments and environment; its output goes through the
// file outputPath. The simulated drivers' QUORBEL_SIM_SCENARIO and
// QUORBEL_SIM_JOURNAL_DIR and the library's QUORBEL_HOME are unset unless
// environment sets them, so that the test's own environment does not leak
// in; all are unset again afterwards.
Run runProgram(const std::string& program, const std::vector<std::string>& arguments,
               const Environment& environment, const std::string& outputPath);

// A fresh copy of the kiosk folder for the running test, with the test host
// program copied in beside the library.
class KioskFolder {
  public:
    // Laid out as scratchFolder()/kiosk/.
    KioskFolder();
    // Laid out as scratchFolder()/folderName/ (UTF-8), a name such as the
    // installer of a hospital's kiosk chooses.
    explicit KioskFolder(const std::string& folderName);

    // The kiosk folder, with a separator.
    const std::string& root() const { return root_; }
    // library/quorbel/ under the kiosk folder.
    std::string dataFolder() const;
    std::string logPath() const;
    std::string logText() const;
    // The bodies (lineBody) of the log's lines.
    std::vector<std::string> logBodies() const;
    // The journal lines of one simulated driver ("bill_printer", ...).
    std::vector<std::string> journal(const std::string& device) const;

    void writeScenario(const std::string& json) const;
    // Puts file (a build variant, say) at the kiosk path relative (written
    // with "\\"), or removes the kiosk's file when file is empty.
    void replaceFile(const std::string& relative, const std::string& file) const;

    using Run = qtest::Run;
    // Runs the test host in the kiosk folder with the given arguments.
    Run host(const std::vector<std::string>& arguments) const;
    // Runs the kiosk's own kioskctl with the given arguments.
    Run kioskctl(const std::vector<std::string>& arguments,
                 const Environment& environment = {}) const;
    // Runs a program of the kiosk folder (its name without ".exe").
    Run program(const std::string& name, const std::vector<std::string>& arguments,
                const Environment& environment = {}) const;

  private:
    std::string root_;
};

}  // namespace qtest
