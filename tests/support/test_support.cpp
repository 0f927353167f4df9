#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <set>
#include <sstream>

#include "log/line_format.h"
#include "platform/host_platform.h"
#include "platform/platform.h"
#include "tools/exports/escaped_bytes.h"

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

// The scratch folders made for the running test program. A case's folder is
// removed when the case passes, so that a run leaves no copies of kiosk
// folders behind; a failed case keeps its folder, and its path is printed.
class ScratchKeeper : public testing::EmptyTestEventListener {
  public:
    void made(const fs::path& folder) {
        std::lock_guard<std::mutex> lock(mutex_);
        made_.insert(folder);
    }

  private:
    void OnTestEnd(const testing::TestInfo& test) override {
        std::set<fs::path> folders;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            folders.swap(made_);
        }
        const bool passed = !test.result()->Failed();
        for (const fs::path& folder : folders) {
            if (!passed) {
                std::cout << "[ scratch  ] kept for a look: " << folder.u8string() << std::endl;
                continue;
            }
            std::error_code failure;
            fs::remove_all(folder, failure);
            if (failure) {
                std::cout << "[ scratch  ] can't remove " << folder.u8string() << ": "
                          << failure.message() << std::endl;
            }
        }
    }

    void OnTestProgramEnd(const testing::UnitTest&) override {
        // The program's own scratch folder and tests/scratch/, once empty.
        const fs::path root = folderPath(testsFolder() + native("scratch"));
        const std::string program = tavrel::platform::getEnvironment("QUORBEL_TEST_SCRATCH");
        std::error_code ignored;  // a folder that still holds a kept case stays
        if (!program.empty()) {
            fs::remove(root / fs::u8path(program), ignored);
        }
        fs::remove(root, ignored);
    }

    std::mutex mutex_;
    std::set<fs::path> made_;
};

ScratchKeeper& scratchKeeper() {
    // Owned by GoogleTest's listener list once appended.
    static ScratchKeeper* const keeper = [] {
        auto* made = new ScratchKeeper;
        testing::UnitTest::GetInstance()->listeners().Append(made);
        return made;
    }();
    return *keeper;
}

// A kiosk file that no case changes in place: the programs and libraries,
// which a case replaces (replaceFile) but never writes into.
bool isProgramFile(const fs::path& path) {
    const std::string extension = path.extension().u8string();
    if (extension == ".dll" || extension == ".so" || extension == ".exe") {
        return true;
    }
    std::error_code failure;
    const fs::perms perms = fs::status(path, failure).permissions();
    return !failure && (perms & fs::perms::owner_exec) != fs::perms::none;
}

// A hard link to from at to, where the file system has them: a kiosk folder
// then costs a few directory entries instead of the build's binaries again.
// The Windows build copies: Wine keeps a file's "loaded as an image" state
// per inode, across processes, so a linked driver that another test's host
// has loaded could be neither replaced nor removed (and linking a running
// program fails); its folders are removed as the cases pass all the same.
void linkOrCopy(const fs::path& from, const fs::path& to) {
    if (!onWindows()) {
        std::error_code failure;
        fs::create_hard_link(from, to, failure);
        if (!failure) {
            return;
        }
    }
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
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

std::vector<std::string> localStamps(std::time_t first, std::time_t last) {
    std::vector<std::string> stamps;
    for (std::time_t t = first; t <= last; ++t) {
        const std::tm* local = std::localtime(&t);
        char text[32];
        if (local != nullptr && std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", local) > 0) {
            stamps.emplace_back(text);
        }
    }
    return stamps;
}

bool isLineOf(const std::string& line, const std::vector<std::string>& stamps,
              const std::string& thread, const std::string& body) {
    for (const std::string& stamp : stamps) {
        if (line == stamp + " _" + thread + " " + body) {
            return true;
        }
    }
    return false;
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
    // Cases of one program run as processes of their own, side by side: one
    // that ends removes the program's folder once it is empty, which can
    // happen between this case's creating that folder and its own below it.
    std::error_code failure;
    for (int attempt = 0; attempt < 5; ++attempt) {
        fs::create_directories(folder, failure);
        if (!failure) {
            break;
        }
    }
    if (failure) {
        throw fs::filesystem_error("can't make the scratch folder", folder, failure);
    }
    scratchKeeper().made(folder);
    return folder.u8string() + tavrel::platform::pathSeparator();
}

KioskFolder::KioskFolder() : KioskFolder("kiosk") {}

KioskFolder::KioskFolder(const std::string& folderName)
    : root_(scratchFolder() + folderName + tavrel::platform::pathSeparator()) {
    // Whatever a run in the build's own kiosk folder left there is left out:
    // each case starts as a kiosk that was never started. The programs and
    // libraries are linked, the rest (scenarios) copied.
    std::set<fs::path> left;
    for (const char* name :
         {"library\\quorbel\\hw_common.ini", "library\\quorbel\\hw.ini",
          "library\\quorbel\\hw_common.log", "library\\quorbel\\hw_common_bak.log",
          "sim_scenario.json", "sim_journal", "temp"}) {
        left.insert(fs::u8path(native(name)));
    }
    const fs::path from = folderPath(kioskTemplate());
    const fs::path to = folderPath(root_);
    fs::create_directories(to);
    for (auto entry = fs::recursive_directory_iterator(from);
         entry != fs::recursive_directory_iterator(); ++entry) {
        // Lexically: fs::relative follows links, and would name a link by
        // the file it points to.
        const fs::path relative = entry->path().lexically_relative(from);
        if (left.count(relative) != 0) {
            entry.disable_recursion_pending();
            continue;
        }
        if (entry->is_symlink()) {
            // Links as links (the shared object's libquorbel.so and
            // libquorbel.so.0), as a kiosk holds them.
            fs::copy_symlink(entry->path(), to / relative);
        } else if (entry->is_directory()) {
            fs::create_directories(to / relative);
        } else if (isProgramFile(entry->path())) {
            linkOrCopy(entry->path(), to / relative);
        } else {
            fs::copy_file(entry->path(), to / relative);
        }
    }
    linkOrCopy(fs::u8path(testsFolder() + programName("kiosk_host")),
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
        // Replaced, never written into: the build's file may be linked.
        linkOrCopy(fs::u8path(file), target);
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
