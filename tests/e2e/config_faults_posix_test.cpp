// The configuration files on a sick disk, made with a preloaded library that
// fails chosen reads and writes, and with start-ups killed at random moments
// as a power cut would end them.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <utility>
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

// A FIFO at a path of the kiosk folder, for as long as the test runs. A
// program that opens it and waits for the other end is let go by the rescue,
// which opens the other end after a wait far longer than any start takes, so
// that such a test fails instead of hanging.
class FifoAt {
  public:
    explicit FifoAt(std::string path) : path_(std::move(path)) {
        std::filesystem::remove(std::filesystem::u8path(path_));
        created_ = ::mkfifo(path_.c_str(), 0600) == 0;
    }
    ~FifoAt() { std::filesystem::remove(std::filesystem::u8path(path_)); }
    FifoAt(const FifoAt&) = delete;
    FifoAt& operator=(const FifoAt&) = delete;

    bool created() const { return created_; }
    bool stillAFifo() const {
        struct stat status {};
        return ::lstat(path_.c_str(), &status) == 0 && S_ISFIFO(status.st_mode);
    }

    // Runs program; rescued tells whether it had to be let go. writes: the
    // program opens it for writing (the library its log), so the rescue's
    // end stays open until the program has ended and takes what it writes;
    // a reader gets the end of the file at once.
    template <class Program>
    qtest::KioskFolder::Run run(Program program, bool writes, bool& rescued) {
        std::mutex mutex;
        std::condition_variable ended;
        bool done = false;
        rescued = false;
        int held = -1;
        std::thread rescue([&] {
            std::unique_lock<std::mutex> lock(mutex);
            if (ended.wait_for(lock, std::chrono::seconds(20), [&] { return done; })) {
                return;
            }
            rescued = true;
            held = ::open(path_.c_str(), O_RDWR | O_NONBLOCK);
            if (!writes && held >= 0) {
                ::close(held);
                held = -1;
            }
        });
        const qtest::KioskFolder::Run result = program();
        {
            const std::lock_guard<std::mutex> lock(mutex);
            done = true;
        }
        ended.notify_one();
        rescue.join();
        if (held >= 0) {
            ::close(held);
        }
        return result;
    }

  private:
    std::string path_;
    bool created_ = false;
};

long long loadMicros(const qtest::KioskFolder::Run& run) {
    long long micros = -1;
    long long memoryKb = -1;
    for (const std::string& line : run.output) {
        if (line.rfind("load: ", 0) == 0) {
            std::sscanf(line.c_str(), "load: %lld us, %lld kB", &micros, &memoryKb);
        }
    }
    return micros;
}

TEST(ConfigFifos, AFifoAtAPathOfTheLibraryHoldsNothingUp) {
    struct Case {
        const char* file;
        bool libraryWrites;  // the library opens it for writing
        // The read error line naming it (hw_common.ini is read before the
        // log is open, the log and the marker have none).
        bool errorLine;
        bool logged;  // whether the log still gets the start's lines
    };
    const Case cases[] = {
        {"hw.ini", false, true, true},
        {"hw_common.ini", false, false, true},
        {"hw_common.log", true, false, false},
        {"record.on", false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const qtest::KioskFolder kiosk;
        // The files in place, so that the start writes none of them.
        qtest::writeFile(kiosk.dataFolder() + "hw.ini", qtest::hwIniAsWritten("COM9", "2"));
        ASSERT_EQ(kiosk.host({}).exitCode, 0);
        const std::string log = kiosk.dataFolder() + "hw_common.log";
        if (c.logged) {
            std::filesystem::remove(std::filesystem::u8path(log));
        }
        const std::string path = kiosk.dataFolder() + c.file;
        FifoAt fifo(path);
        ASSERT_TRUE(fifo.created());

        bool rescued = false;
        const qtest::KioskFolder::Run run = fifo.run(
            [&] {
                return kiosk.host({"@load-usage", "--", "QrScan", "1"});
            },
            c.libraryWrites, rescued);
        EXPECT_FALSE(rescued) << "the load waited for the FIFO's other end";
        ASSERT_EQ(run.exitCode, 0);
        // The rescue decides whether the load waited; its time, which a busy
        // machine stretches, does not.
        EXPECT_GE(loadMicros(run), 0);
        ASSERT_FALSE(kiosk.journal("qr_scanner").empty());
        EXPECT_EQ(kiosk.journal("qr_scanner")[0],
                  std::string("fnDeviceOpen port=") +
                      (std::string(c.file) == "hw.ini" ? "COM5" : "COM9"));
        if (c.logged) {
            const Lines bodies = kiosk.logBodies();
            ASSERT_GE(bodies.size(), 3u);
            EXPECT_EQ(Lines(bodies.begin(), bodies.begin() + 3), qtest::startBanner());
            EXPECT_EQ(contains(bodies, "[Err] can't open file by read: " + path), c.errorLine);
        }
        EXPECT_TRUE(fifo.stillAFifo());
        EXPECT_FALSE(
            std::filesystem::exists(std::filesystem::u8path(kiosk.dataFolder() + "record")))
            << "a FIFO is no marker";

        // kioskctl's reading commands do not wait for it either.
        const std::vector<std::vector<std::string>> commands = {
            {"doctor"}, {"log", "--summary"}, {"metrics"}, {"report"}};
        for (const std::vector<std::string>& command : commands) {
            SCOPED_TRACE(command[0]);
            fifo.run([&] { return kiosk.kioskctl(command); }, false, rescued);
            EXPECT_FALSE(rescued) << "kioskctl waited for the FIFO's other end";
            EXPECT_TRUE(fifo.stillAFifo());
        }
    }
}

}  // namespace
