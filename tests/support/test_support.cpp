#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "log/line_format.h"
#include "platform/host_platform.h"
#include "platform/platform.h"
#include "tools/escaped_bytes.h"

namespace fs = std::filesystem;

namespace qtest {

namespace {

// A folder path without its trailing separator, which the Windows runtime's
// filesystem functions do not take for a folder.
fs::path folderPath(const std::string& folder) {
    std::string trimmed = folder;
    while (trimmed.size() > 1 && trimmed.back() == tavrel::platform::pathSeparator()) {
        trimmed.pop_back();
    }
    return fs::u8path(trimmed).lexically_normal();
}

}  // namespace

bool onWindows() {
    return tavrel::platform::IsWindows;
}

std::string eol() {
    return onWindows() ? "\r\n" : "\n";
}

std::string native(const std::string& path) {
    return tavrel::platform::nativePath(path);
}

std::string testsFolder() {
    // The program's own folder, whatever QUORBEL_HOME a test sets.
    return tavrel::platform::executableFolder();
}

std::string kioskTemplate() {
    return testsFolder() + native("..\\kiosk\\");
}

std::string simVariant(const std::string& device, const std::string& function,
                       const std::string& file) {
    return testsFolder() +
           native("..\\sim-variants\\" + device + "\\without_" + function + "\\" + file);
}

std::string programName(const std::string& name) {
    return onWindows() ? name + ".exe" : name;
}

// Paths are UTF-8 (as the platform layer takes them) and go to the streams
// as fs::path: a std::string file name would go through the Windows code
// page, which cannot hold every folder name a kiosk may have.
std::string readFile(const std::string& path) {
    std::ifstream file(fs::u8path(path), std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

void writeFile(const std::string& path, const std::string& content) {
    std::ofstream file(fs::u8path(path), std::ios::binary | std::ios::trunc);
    file << content;
}

bool fileExists(const std::string& path) {
    return fs::exists(fs::u8path(path));
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    tavrel::log::line::appendLines(text, lines);
    return lines;
}

std::string lineBody(const std::string& line) {
    tavrel::log::line::Fields fields;
    return tavrel::log::line::splitLine(line, fields) ? std::string(fields.tagged) : line;
}

std::string lineThread(const std::string& line) {
    tavrel::log::line::Fields fields;
    return tavrel::log::line::splitLine(line, fields) ? std::string(fields.thread) : std::string();
}

std::vector<std::string> logBodies(const std::string& path) {
    std::vector<std::string> bodies;
    for (const std::string& line : splitLines(readFile(path))) {
        bodies.push_back(lineBody(line));
    }
    return bodies;
}

std::vector<std::string> calls(const std::vector<std::vector<std::string>>& list) {
    std::vector<std::string> arguments;
    for (const auto& call : list) {
        if (!arguments.empty()) {
            arguments.push_back("--");
        }
        arguments.insert(arguments.end(), call.begin(), call.end());
    }
    return arguments;
}

std::string withoutDuration(const std::string& line) {
    const std::size_t blank = line.rfind(' ');
    return line.size() > 2 && line.compare(line.size() - 2, 2, "ms") == 0 ? line.substr(0, blank)
                                                                          : line;
}

std::string hostEscaped(const std::string& bytes) {
    return kiosk::escapedBytes(bytes, "\\\"");
}

std::string scratchFolder() {
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(test->test_suite_name()) + "." + test->name();
    for (char& c : name) {
        if (c == '/') {
            c = '_';
        }
    }
    // Programs that CTest runs at the same time (a test and its memcheck run)
    // each get their own scratch tree.
    const std::string program = tavrel::platform::getEnvironment("QUORBEL_TEST_SCRATCH");
    const fs::path folder = folderPath(testsFolder() + native("scratch\\") +
                                       (program.empty() ? "" : program + native("\\")) + name);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    fs::create_directories(folder);
    return folder.u8string() + tavrel::platform::pathSeparator();
}

KioskFolder::KioskFolder() : KioskFolder("kiosk") {}

KioskFolder::KioskFolder(const std::string& folderName)
    : root_(scratchFolder() + folderName + tavrel::platform::pathSeparator()) {
    // Links as links (the shared object's libquorbel.so and libquorbel.so.0),
    // as a kiosk holds them.
    fs::copy(folderPath(kioskTemplate()), folderPath(root_),
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    // Whatever a run in the build's own kiosk folder left there: each case
    // starts as a kiosk that was never started.
    for (const char* left :
         {"library\\quorbel\\hw_common.ini", "library\\quorbel\\hw.ini",
          "library\\quorbel\\hw_common.log", "library\\quorbel\\hw_common_bak.log",
          "sim_scenario.json", "sim_journal", "temp"}) {
        fs::remove_all(fs::u8path(root_ + native(left)));
    }
    fs::copy_file(fs::u8path(testsFolder() + programName("kiosk_host")),
                  fs::u8path(root_ + programName("kiosk_host")));
}

std::string KioskFolder::dataFolder() const {
    return root_ + native("library\\quorbel\\");
}

std::string KioskFolder::logPath() const {
    return dataFolder() + "hw_common.log";
}

std::string KioskFolder::logText() const {
    return readFile(logPath());
}

std::vector<std::string> KioskFolder::logBodies() const {
    return qtest::logBodies(logPath());
}

std::vector<std::string> KioskFolder::journal(const std::string& device) const {
    return splitLines(readFile(root_ + native("sim_journal\\") + device + ".log"));
}

void KioskFolder::writeScenario(const std::string& json) const {
    writeFile(root_ + "sim_scenario.json", json);
}

void KioskFolder::replaceFile(const std::string& relative, const std::string& file) const {
    const fs::path target = fs::u8path(root_ + native(relative));
    fs::remove(target);
    if (!file.empty()) {
        fs::copy_file(fs::u8path(file), target);
    }
}

KioskFolder::Run KioskFolder::host(const std::vector<std::string>& arguments) const {
    return program("kiosk_host", arguments);
}

KioskFolder::Run KioskFolder::kioskctl(const std::vector<std::string>& arguments,
                                       const Environment& environment) const {
    return program("kioskctl", arguments, environment);
}

KioskFolder::Run KioskFolder::program(const std::string& name,
                                      const std::vector<std::string>& arguments,
                                      const Environment& environment) const {
    // The drivers find their scenario and journal beside the program.
    return runProgram(root_ + programName(name), arguments, environment,
                      root_ + name + "_output.txt");
}

Run runProgram(const std::string& program, const std::vector<std::string>& arguments,
               const Environment& environment, const std::string& outputPath) {
    static const char* const kCleared[] = {"QUORBEL_SIM_SCENARIO", "QUORBEL_SIM_JOURNAL_DIR",
                                           "QUORBEL_HOME"};
    for (const char* name : kCleared) {
        tavrel::platform::setEnvironment(name, "");
    }
    for (const auto& [name, value] : environment) {
        tavrel::platform::setEnvironment(name.c_str(), value);
    }
    std::vector<std::string> command{program};
    command.insert(command.end(), arguments.begin(), arguments.end());
    Run run;
    run.exitCode = tavrel::platform::runProgram(command, outputPath);
    run.output = splitLines(readFile(outputPath));
    for (const auto& set : environment) {
        tavrel::platform::setEnvironment(set.first.c_str(), "");
    }
    return run;
}

}  // namespace qtest
