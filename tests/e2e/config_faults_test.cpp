// The configuration files when the disk or another program gets in the way:
// a start-up always completes, and the user's settings are never replaced by
// defaults because of a passing fault.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/config_faults.h"
#include "platform/host_platform.h"
#include "platform/platform.h"
#include "support/foreign_handle.h"
#include "support/startup_lines.h"
#include "support/test_support.h"

namespace {

using qtest::Lines;

using qtest::contains;
using qtest::kUserHwIni;
using qtest::strayFiles;

TEST(ConfigFaults, AFolderInPlaceOfAFileDoesNotStopTheStart) {
    struct Case {
        const char* file;
        // The error line of the failed read; hw_common.ini is read before
        // the log is open, so its failure leaves no trace.
        bool errorLine;
    };
    for (const Case& c : {Case{"hw_common.ini", false}, Case{"hw.ini", true}}) {
        SCOPED_TRACE(c.file);
        const qtest::KioskFolder kiosk;
        const std::string path = kiosk.dataFolder() + c.file;
        std::filesystem::create_directories(std::filesystem::u8path(path + "/inside"));

        const qtest::KioskFolder::Run run = kiosk.host({"QrScan", "1"});
        ASSERT_EQ(run.exitCode, 0);
        // The scanner was reached with the default port: its driver answered.
        ASSERT_FALSE(kiosk.journal("qr_scanner").empty());
        EXPECT_EQ(kiosk.journal("qr_scanner")[0], "fnDeviceOpen port=COM5");

        const Lines bodies = kiosk.logBodies();
        ASSERT_GE(bodies.size(), 3u) << "logging stays on";
        EXPECT_EQ(Lines(bodies.begin(), bodies.begin() + 3), qtest::startBanner());
        EXPECT_EQ(contains(bodies,
                           "[Err] can't open file by read: " + tavrel::platform::systemText(path)),
                  c.errorLine);
        EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::u8path(path)));
        EXPECT_TRUE(strayFiles(kiosk).empty());
    }
}

// hw.ini held open by another program while the library starts: whether the
// read or only the write-back fails, the user's file stays as it is, the
// failure is logged, and no temporary file is left beside it.
TEST(ConfigFaults, AFileHeldByAnotherProgramIsLeftAsItIs) {
    if (!qtest::ForeignHandle::sharingIsEnforced()) {
        GTEST_SKIP() << "nothing keeps a file from being read or replaced here";
    }
    struct Case {
        const char* name;
        qtest::ForeignHandle::Sharing sharing;
        // The port the scanner opens on: the user's when the file was read.
        const char* port;
        // The start of the error line, before the file's path.
        const char* error;
        // What follows the path: all of the line, or its start.
        const char* afterPath;
        bool wholeLine;
    };
    const Case cases[] = {
        // The handle lets a write through, as an in-place rewrite would; the
        // system refuses to rename over an open file, so the file can only
        // change by being written where it is.
        {"no read sharing", qtest::ForeignHandle::Sharing::NoReading, "COM5",
         "[Err] can't open file by read: ", "", true},
        // Others may read and write it, not replace it: the write-back's
        // rename over it fails.
        {"an editor's sharing", qtest::ForeignHandle::Sharing::ReadWrite, "COM9",
         "[Err] can't write all file(", ") content, ", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qtest::KioskFolder kiosk;
        const std::string path = kiosk.dataFolder() + "hw.ini";
        qtest::writeFile(path, kUserHwIni);
        {
            const qtest::ForeignHandle held(path, c.sharing);
            ASSERT_TRUE(held.isOpen());
            ASSERT_EQ(kiosk.host({"QrScan", "1"}).exitCode, 0);
        }
        ASSERT_FALSE(kiosk.journal("qr_scanner").empty());
        EXPECT_EQ(kiosk.journal("qr_scanner")[0], std::string("fnDeviceOpen port=") + c.port);
        const Lines bodies = kiosk.logBodies();
        const std::string error = c.error + tavrel::platform::systemText(path) + c.afterPath;
        EXPECT_TRUE(std::any_of(bodies.begin(), bodies.end(),
                                [&](const std::string& line) {
                                    return c.wholeLine ? line == error : line.rfind(error, 0) == 0;
                                }))
            << "no line " << (c.wholeLine ? "" : "starting ") << error;
        EXPECT_EQ(qtest::readFile(path), kUserHwIni);
        EXPECT_TRUE(strayFiles(kiosk).empty());
    }
}

TEST(ConfigFaults, SimultaneousStartsKeepTheUserSettings) {
    // The kiosk application and a technician's kioskctl starting at the same
    // moment: each reads while the other may be writing back.
    const int pairs = qtest::onWindows() ? 20 : 200;
    const qtest::KioskFolder kiosk;
    const std::string hwIni = kiosk.dataFolder() + "hw.ini";
    const std::string commonIni = kiosk.dataFolder() + "hw_common.ini";
    const std::string host = kiosk.root() + qtest::programName("kiosk_host");
    ASSERT_EQ(kiosk.host({}).exitCode, 0);  // the drivers' settings in place
    int lost = 0;
    for (int pair = 0; pair < pairs; ++pair) {
        qtest::writeFile(hwIni, kUserHwIni);
        qtest::writeFile(commonIni, "[log]\nis_enable=false\n");
        int exitCodes[2] = {-1, -1};
        std::thread other([&] {
            exitCodes[1] = tavrel::platform::runProgram({host}, kiosk.root() + "second.txt");
        });
        exitCodes[0] = tavrel::platform::runProgram({host}, kiosk.root() + "first.txt");
        other.join();
        ASSERT_EQ(exitCodes[0], 0);
        ASSERT_EQ(exitCodes[1], 0);
        if (qtest::readFile(hwIni) != qtest::hwIniAsWritten("COM9", "2") ||
            qtest::readFile(commonIni) != qtest::commonIniAsWritten("false")) {
            ++lost;
        }
    }
    std::cout << "simultaneous starts: " << pairs << " pairs, " << lost << " settings lost, "
              << "0 crashes" << std::endl;
    EXPECT_EQ(lost, 0) << "of " << pairs << " pairs";
    EXPECT_TRUE(strayFiles(kiosk).empty());
}

// hw.ini as editors and technicians leave it.

// text (ASCII) as UTF-16 with its byte-order mark.
std::string utf16(const std::string& text, bool littleEndian) {
    std::string bytes = littleEndian ? "\xFF\xFE" : "\xFE\xFF";
    for (const char c : text) {
        bytes += littleEndian ? std::string{c, '\0'} : std::string{'\0', c};
    }
    return bytes;
}

bool keptCopyExists(const qtest::KioskFolder& kiosk, const char* file) {
    return qtest::fileExists(kiosk.dataFolder() + file + ".orig");
}

TEST(IniAsEditorsSave, Utf16FilesAreReadAndWrittenBackAsTheLibraryWritesThem) {
    const std::string text = "[scanner]\r\nport_name=COM3\r\n[laser_printer]\r\ntray_size=2\r\n";
    for (const bool little : {true, false}) {
        SCOPED_TRACE(little ? "little endian" : "big endian");
        const qtest::KioskFolder kiosk;
        const std::string path = kiosk.dataFolder() + "hw.ini";
        qtest::writeFile(path, utf16(text, little));
        qtest::writeFile(kiosk.dataFolder() + "hw_common.ini",
                         utf16("[log]\r\nis_enable=true\r\n", little));

        ASSERT_EQ(kiosk.host({"QrScan", "1"}).exitCode, 0);
        ASSERT_FALSE(kiosk.journal("qr_scanner").empty());
        EXPECT_EQ(kiosk.journal("qr_scanner")[0], "fnDeviceOpen port=COM3");
        EXPECT_EQ(qtest::readFile(path), qtest::hwIniAsWritten("COM3", "2"));
        EXPECT_EQ(qtest::readFile(kiosk.dataFolder() + "hw_common.ini"),
                  qtest::commonIniAsWritten("true"));
        const Lines bodies = kiosk.logBodies();
        const Lines listing = qtest::hwListing("COM3", "2");
        EXPECT_NE(std::search(bodies.begin(), bodies.end(), listing.begin(), listing.end()),
                  bodies.end());
        // Nothing the technician wrote was lost: no copy is kept.
        EXPECT_FALSE(keptCopyExists(kiosk, "hw.ini"));
        EXPECT_FALSE(keptCopyExists(kiosk, "hw_common.ini"));
    }
}

TEST(IniAsEditorsSave, AReadOnlyFileIsLeftAsItIs) {
    const qtest::KioskFolder kiosk;
    const std::string path = kiosk.dataFolder() + "hw.ini";
    qtest::writeFile(path, kUserHwIni);
    const auto file = std::filesystem::u8path(path);
    std::filesystem::permissions(file,
                                 std::filesystem::perms::owner_write |
                                     std::filesystem::perms::group_write |
                                     std::filesystem::perms::others_write,
                                 std::filesystem::perm_options::remove);
    const qtest::KioskFolder::Run run = kiosk.host({"QrScan", "1"});
    const auto permissions = std::filesystem::status(file).permissions();
    std::filesystem::permissions(file, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_EQ(permissions & std::filesystem::perms::owner_write, std::filesystem::perms::none)
        << "the protection was lost";
    EXPECT_EQ(qtest::readFile(path), kUserHwIni);
    EXPECT_TRUE(contains(kiosk.logBodies(),
                         "[Err] can't open file by write: " + tavrel::platform::systemText(path)));
    ASSERT_FALSE(kiosk.journal("qr_scanner").empty());
    EXPECT_EQ(kiosk.journal("qr_scanner")[0], "fnDeviceOpen port=COM9");
    EXPECT_TRUE(strayFiles(kiosk).empty());
}

TEST(IniAsEditorsSave, EveryEditTheWriteBackChangesIsKeptBesideTheFile) {
    struct Case {
        const char* file;
        // The technician's edits, one before each start; the write-back drops
        // or changes lines of each.
        std::vector<std::string> edits;
        std::string written;  // the file after each start
    };
    const Case cases[] = {
        {"hw.ini",
         {"; kiosk 12, ground floor\n[scanner]\nport_name=COM3\nbaud=9600\n[laser_printer]\n"
          "Tray_Size=2\ntray_size = 2\n[printer]\nmodel=x\n",
          "[scanner]\n; moved to COM3 on 2 May\nport_name=COM3\n",
          "[scanner]\nport_name=COM3\nspare=COM4\n", "[scanner]\nport_name=COM3\nbaud=1\n"},
         qtest::hwIniAsWritten("COM3", "3")},
        {"hw_common.ini",
         {"[log]\nis_enable=false\nlevel=debug\n", "[log]\nis_enable=false\n; off: disk full\n",
          "[log]\nis_enable=false\nlevel=info\n", "[log]\nis_enable=false\nkeep=7\n"},
         qtest::commonIniAsWritten("false")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const qtest::KioskFolder kiosk;
        const std::string path = kiosk.dataFolder() + c.file;
        // The copies beside the file, newest first.
        const auto keptCopies = [&] {
            std::vector<std::string> kept;
            for (const char* suffix : {".orig", ".orig.1", ".orig.2", ".orig.3"}) {
                if (qtest::fileExists(path + suffix)) {
                    kept.push_back(qtest::readFile(path + suffix));
                }
            }
            return kept;
        };
        qtest::writeFile(path, c.edits[0]);
        ASSERT_EQ(kiosk.host({}).exitCode, 0);
        EXPECT_EQ(qtest::readFile(path), c.written);
        EXPECT_EQ(keptCopies(), std::vector<std::string>{c.edits[0]});
        // A start without an edit in between changes nothing.
        ASSERT_EQ(kiosk.host({}).exitCode, 0);
        EXPECT_EQ(keptCopies(), std::vector<std::string>{c.edits[0]});
        // A second edit is kept as well, the first one beside it.
        qtest::writeFile(path, c.edits[1]);
        ASSERT_EQ(kiosk.host({}).exitCode, 0);
        EXPECT_EQ(qtest::readFile(path), c.written);
        EXPECT_EQ(keptCopies(), (std::vector<std::string>{c.edits[1], c.edits[0]}));
        // Only the newest three stay.
        for (std::size_t edit = 2; edit < c.edits.size(); ++edit) {
            qtest::writeFile(path, c.edits[edit]);
            ASSERT_EQ(kiosk.host({}).exitCode, 0);
        }
        EXPECT_EQ(qtest::readFile(path), c.written);
        EXPECT_EQ(keptCopies(), (std::vector<std::string>{c.edits[3], c.edits[2], c.edits[1]}));
        for (const std::string& line : kiosk.logBodies()) {
            EXPECT_EQ(line.find(".orig"), std::string::npos) << line;
        }
        EXPECT_TRUE(strayFiles(kiosk).empty());
    }
}

// "\\.\COM7-" and two characters that neither the C locale nor code page
// 1252 holds (U+2460 CIRCLED DIGIT ONE, U+2192 RIGHTWARDS ARROW), as a
// UTF-16 (little endian) hw.ini.
std::string utf16HwIniOutsideTheCodePage() {
    const std::u16string text =
        u"[scanner]\r\nport_name=\\\\.\\COM7-\u2460\u2192\r\n"
        u"[laser_printer]\r\ntray_size=2\r\n";
    std::string bytes = "\xFF\xFE";
    for (const char16_t unit : text) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    return bytes;
}

TEST(IniAsEditorsSave, AUtf16ValueTheCodePageCannotHoldIsKeptAndMarked) {
    qtest::Environment environment;
    if (qtest::onWindows()) {
        // Wine's code page comes from the locale the tests run in.
        if (qtest::systemCodePage() != 1252) {
            GTEST_SKIP() << "code page " << qtest::systemCodePage() << ", not 1252";
        }
    } else {
        environment = {{"LC_ALL", "C"}};
    }
    const qtest::KioskFolder kiosk;
    const std::string path = kiosk.dataFolder() + "hw.ini";
    const std::string file = utf16HwIniOutsideTheCodePage();
    qtest::writeFile(path, file);

    const qtest::KioskFolder::Run run = kiosk.program("kiosk_host", {"QrScan", "1"}, environment);
    ASSERT_EQ(run.exitCode, 0);
    // The driver gets what the code page makes of the value.
    ASSERT_FALSE(kiosk.journal("qr_scanner").empty());
    EXPECT_EQ(kiosk.journal("qr_scanner")[0], "fnDeviceOpen port=\\\\.\\COM7-??");
    EXPECT_EQ(qtest::readFile(path), qtest::hwIniAsWritten("\\\\.\\COM7-??", "2"));
    // What the technician wrote is kept, and the log shows what went astray.
    ASSERT_TRUE(keptCopyExists(kiosk, "hw.ini"));
    EXPECT_EQ(qtest::readFile(path + ".orig"), file);
    EXPECT_TRUE(
        contains(kiosk.logBodies(), "[Msg] [scanner] port_name = \\\\.\\COM7-\\u2460\\u2192"));
    // kioskctl doctor names the line.
    const qtest::KioskFolder::Run doctor = kiosk.kioskctl({"doctor"}, environment);
    const std::string named =
        "lines the library did not understand: line 2 "
        "(port_name=\\\\.\\COM7-\\u2460\\u2192)";
    EXPECT_TRUE(
        std::any_of(doctor.output.begin(), doctor.output.end(),
                    [&](const std::string& line) { return line.find(named) != std::string::npos; }))
        << "no finding names " << named;
}

TEST(IniAsEditorsSave, ANulInAValueIsLoggedAsAnEscape) {
    const qtest::KioskFolder kiosk;
    const std::string path = kiosk.dataFolder() + "hw.ini";
    const std::string port("CO\0M7", 5);
    qtest::writeFile(path, "[scanner]\nport_name=" + port + "\n[laser_printer]\ntray_size=2\n");
    ASSERT_EQ(kiosk.host({"QrScan", "1"}).exitCode, 0);
    EXPECT_TRUE(contains(kiosk.logBodies(), "[Msg] [scanner] port_name = CO\\x00M7"));
    // The file keeps the value whole; the driver takes a C text.
    EXPECT_EQ(qtest::readFile(path), qtest::hwIniAsWritten(port, "2"));
    ASSERT_FALSE(kiosk.journal("qr_scanner").empty());
    EXPECT_EQ(kiosk.journal("qr_scanner")[0], "fnDeviceOpen port=CO");
}

// The "load: N us, M kB" line of the test host's "@load-usage".
struct LoadUsage {
    long long micros = -1;
    long long memoryKb = -1;
};
LoadUsage loadUsage(const qtest::KioskFolder::Run& run) {
    LoadUsage usage;
    for (const std::string& line : run.output) {
        if (line.rfind("load: ", 0) == 0) {
            std::sscanf(line.c_str(), "load: %lld us, %lld kB", &usage.micros, &usage.memoryKb);
        }
    }
    return usage;
}

TEST(IniAsEditorsSave, AnIniFileFarTooLargeIsNotRead) {
    struct Case {
        const char* file;
        bool errorLine;  // hw_common.ini is read before the log is open
    };
    constexpr std::uintmax_t size = 100u * 1024 * 1024;
    for (const Case& c : {Case{"hw.ini", true}, Case{"hw_common.ini", false}}) {
        SCOPED_TRACE(c.file);
        const qtest::KioskFolder kiosk;
        const std::string path = kiosk.dataFolder() + c.file;
        // A start with the files in place, to compare with.
        ASSERT_EQ(kiosk.host({}).exitCode, 0);
        const LoadUsage normal = loadUsage(kiosk.host({"@load-usage"}));
        ASSERT_GE(normal.micros, 0);

        // Settings at its start, then nothing but zero bytes (a sparse file).
        const std::string start = std::string(c.file) == "hw.ini" ? "[scanner]\nport_name=COM3\n"
                                                                  : "[log]\nis_enable=false\n";
        qtest::writeFile(path, start);
        std::filesystem::resize_file(std::filesystem::u8path(path), size);
        std::filesystem::remove(std::filesystem::u8path(kiosk.dataFolder() + "hw_common.log"));
        const qtest::KioskFolder::Run run = kiosk.host({"@load-usage", "--", "QrScan", "1"});
        ASSERT_EQ(run.exitCode, 0);
        const LoadUsage big = loadUsage(run);
        ASSERT_GE(big.micros, 0);
        // Reading the file would hold it: the memory decides, not the time
        // of the load, which a busy machine stretches (the benchmarks time
        // the start-up).
        EXPECT_LE(big.memoryKb, normal.memoryKb + 10 * 1024) << "the load holds the file";

        // The defaults, the file untouched and no copy of it.
        ASSERT_FALSE(kiosk.journal("qr_scanner").empty());
        EXPECT_EQ(kiosk.journal("qr_scanner")[0], "fnDeviceOpen port=COM5");
        const Lines bodies = kiosk.logBodies();
        EXPECT_FALSE(bodies.empty()) << "logging is off";
        EXPECT_EQ(contains(bodies,
                           "[Err] can't open file by read: " + tavrel::platform::systemText(path)),
                  c.errorLine);
        EXPECT_EQ(std::filesystem::file_size(std::filesystem::u8path(path)), size);
        std::ifstream kept(std::filesystem::u8path(path), std::ios::binary);
        std::string head(start.size(), '\0');
        kept.read(&head[0], static_cast<std::streamsize>(head.size()));
        EXPECT_EQ(head, start);
        EXPECT_FALSE(keptCopyExists(kiosk, c.file));
        EXPECT_TRUE(strayFiles(kiosk).empty());
    }
}

TEST(IniAsEditorsSave, UnchangedFilesAreNotWrittenAgain) {
    const qtest::KioskFolder kiosk;
    ASSERT_EQ(kiosk.host({}).exitCode, 0);
    // A time no write-back leaves, as the file system stores it: any write
    // shows.
    const char* const files[] = {"hw.ini", "hw_common.ini"};
    std::vector<std::filesystem::file_time_type> old;
    for (const char* file : files) {
        const auto path = std::filesystem::u8path(kiosk.dataFolder() + file);
        std::filesystem::last_write_time(
            path, std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 400));
        old.push_back(std::filesystem::last_write_time(path));
    }
    ASSERT_EQ(kiosk.host({}).exitCode, 0);
    for (std::size_t i = 0; i < old.size(); ++i) {
        const char* const file = files[i];
        SCOPED_TRACE(file);
        const auto path = std::filesystem::u8path(kiosk.dataFolder() + file);
        EXPECT_TRUE(std::filesystem::last_write_time(path) == old[i]) << "written again";
        EXPECT_FALSE(keptCopyExists(kiosk, file));
    }
}

}  // namespace
