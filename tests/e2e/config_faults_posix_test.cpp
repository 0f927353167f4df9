// The configuration files on a sick disk, made with a preloaded library that
// fails chosen reads and writes, and with start-ups killed at random moments
// as a power cut would end them.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "e2e/config_faults.h"
#include "support/startup_lines.h"
#include "support/test_support.h"

namespace {

using qtest::Lines;

using qtest::contains;
using qtest::kUserHwIni;
using qtest::strayFiles;

void runWithFault(const qtest::KioskFolder& kiosk, const std::vector<std::string>& arguments,
                  const qtest::Faults& faults) {
    ASSERT_EQ(qtest::runWithFaults(kiosk, arguments, faults).exitCode, 0);
}

TEST(ConfigDiskFaults, ReadFailingAfterTheOpenKeepsTheFile) {
    struct Case {
        const char* file;
        std::string content;
        std::string error;  // the error line, empty when the log is not open yet
        std::string port;   // the port the scanner opens on
    };
    const std::string hwIni = qtest::hwIniAsWritten("COM9", "2");
    const Case cases[] = {
        {"hw.ini", hwIni,
         "can't read all file(<path>) content, total has " + std::to_string(hwIni.size()) +
             ", curr only0",
         "COM5"},
        // Logging was switched off by the user: the defaults switch it on.
        {"hw_common.ini", "[log]\nis_enable=false\n", "", "COM5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const qtest::KioskFolder kiosk;
        const std::string path = kiosk.dataFolder() + c.file;
        qtest::writeFile(path, c.content);
        runWithFault(kiosk, {"QrScan", "1"},
                     {{"QB_FAULT_PATH", path}, {"QB_FAULT_OP", "read"}, {"QB_FAULT_ERRNO", "5"}});
        EXPECT_EQ(qtest::readFile(path), c.content) << "written over after a failed read";
        const Lines bodies = kiosk.logBodies();
        ASSERT_GE(bodies.size(), 3u) << "logging stays on";
        if (!c.error.empty()) {
            std::string error = "[Err] " + c.error;
            error.replace(error.find("<path>"), 6, path);
            EXPECT_TRUE(contains(bodies, error)) << error;
        }
        ASSERT_FALSE(kiosk.journal("qr_scanner").empty());
        EXPECT_EQ(kiosk.journal("qr_scanner")[0], "fnDeviceOpen port=" + c.port);
        EXPECT_TRUE(strayFiles(kiosk).empty());
    }
}

TEST(ConfigDiskFaults, WriteFailingPartWayKeepsTheOldFile) {
    // The disk fills up 20 bytes into the new content (its temporary file).
    const qtest::KioskFolder kiosk;
    const std::string path = kiosk.dataFolder() + "hw.ini";
    qtest::writeFile(path, kUserHwIni);
    runWithFault(kiosk, {"QrScan", "1"},
                 {{"QB_FAULT_PATH", path + "."},
                  {"QB_FAULT_OP", "write"},
                  {"QB_FAULT_ERRNO", "28"},
                  {"QB_FAULT_AFTER", "20"}});
    EXPECT_EQ(qtest::readFile(path), kUserHwIni);
    EXPECT_TRUE(contains(kiosk.logBodies(), "[Err] can't write all file(" + path +
                                                ") content, No space left on device"));
    // The settings were read all the same.
    ASSERT_FALSE(kiosk.journal("qr_scanner").empty());
    EXPECT_EQ(kiosk.journal("qr_scanner")[0], "fnDeviceOpen port=COM9");
    EXPECT_TRUE(strayFiles(kiosk).empty());
}

// Whether the text holds the line exactly (LF or CR LF ends).
bool holdsLine(const std::string& text, const std::string& line) {
    const Lines lines = qtest::splitLines(text);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(ConfigPowerCut, StartsKilledAtRandomMomentsKeepTheUserSettings) {
    const qtest::KioskFolder kiosk;
    const std::string hwIni = kiosk.dataFolder() + "hw.ini";
    qtest::writeFile(hwIni, kUserHwIni);
    setenv("QUORBEL_SIM_SCENARIO", "", 1);
    setenv("QUORBEL_SIM_JOURNAL_DIR", "", 1);
    const std::string host = kiosk.root() + "kiosk_host";

    // Kill moments spread over a whole start and stop of the library.
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(kiosk.host({}).exitCode, 0);
    const auto wholeRun = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - started);
    std::mt19937 random(20261224);
    std::uniform_int_distribution<long> moment(0, wholeRun.count() + wholeRun.count() / 5);

    constexpr int Starts = 200;
    int lost = 0;
    for (int i = 0; i < Starts; ++i) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const int quiet = ::open("/dev/null", O_WRONLY);
            dup2(quiet, 1);
            execl(host.c_str(), host.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        ::usleep(static_cast<useconds_t>(moment(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        const std::string text = qtest::readFile(hwIni);
        if (!holdsLine(text, "port_name=COM9") || !holdsLine(text, "tray_size=2")) {
            ++lost;
            qtest::writeFile(hwIni, kUserHwIni);
        }
    }
    std::cout << "power cut: " << Starts << " starts killed, " << lost
              << " settings lost, 0 crashes" << std::endl;
    EXPECT_EQ(lost, 0) << "of " << Starts << " killed starts";
}

// The counts of the fault library's QB_FAULT_COUNTS file.
std::map<std::string, int> operationCounts(const std::string& path) {
    std::map<std::string, int> counts;
    std::ifstream file(path);
    std::string kind;
    int count = 0;
    while (file >> kind >> count) {
        counts[kind] = count;
    }
    return counts;
}

TEST(IniAsEditorsSave, ASecondStartMakesNoWriteAndNoFlushOfTheFiles) {
    const qtest::KioskFolder kiosk;
    ASSERT_EQ(kiosk.host({}).exitCode, 0);
    const std::string countsPath = kiosk.root() + "fault_counts.txt";
    // Both files and their temporary files, nothing else.
    ASSERT_EQ(qtest::runWithFaults(kiosk, {},
                                   {{"QB_FAULT_PATH", ".ini"}, {"QB_FAULT_COUNTS", countsPath}})
                  .exitCode,
              0);
    std::map<std::string, int> counts = operationCounts(countsPath);
    EXPECT_GE(counts["open"], 2) << "both files read";
    EXPECT_EQ(counts["write"], 0);
    EXPECT_EQ(counts["fsync"], 0);
    EXPECT_EQ(counts["rename"], 0);
}

TEST(IniAsEditorsSave, ALinkIsFollowedAndStays) {
    const qtest::KioskFolder kiosk;
    const std::string link = kiosk.dataFolder() + "hw.ini";
    const std::string targetFolder = kiosk.root() + "settings/";
    std::filesystem::create_directories(targetFolder);
    const std::string target = targetFolder + "kiosk-hw.ini";
    qtest::writeFile(target, kUserHwIni);
    std::filesystem::remove(link);
    // Relative, as a technician makes it: from the link's own folder.
    std::filesystem::create_symlink("../../settings/kiosk-hw.ini", link);

    ASSERT_EQ(kiosk.host({"QrScan", "1"}).exitCode, 0);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(qtest::readFile(target), qtest::hwIniAsWritten("COM9", "2"));
    EXPECT_TRUE(strayFiles(kiosk).empty());
    for (const auto& entry : std::filesystem::directory_iterator(targetFolder)) {
        EXPECT_EQ(entry.path().filename(), "kiosk-hw.ini");
    }
    // An edit of the target is what the next start reads.
    qtest::writeFile(target, qtest::hwIniAsWritten("COM7", "2"));
    ASSERT_EQ(kiosk.host({"QrScan", "1"}).exitCode, 0);
    EXPECT_TRUE(contains(kiosk.journal("qr_scanner"), "fnDeviceOpen port=COM7"));
    EXPECT_TRUE(contains(kiosk.logBodies(), "[Msg] [scanner] port_name = COM7"));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
}

}  // namespace
