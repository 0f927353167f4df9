// A kiosk installed in a folder whose name is not ASCII, as hospitals name
// them (D:\自助机\, C:\Programme\Kiosk-Süd\): the library starts there as
// anywhere else. File names are UTF-8 in the test and in the platform layer;
// the log shows the base folder in the system code page on Windows, so the
// expected log bytes are written out here, and natively the name's bytes
// unchanged. Under Wine each code page is set by the locale the test runs
// with (tests/CMakeLists.txt).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "support/startup_lines.h"
#include "support/test_support.h"

namespace {

using qtest::Lines;

// The names, UTF-8 and as the log shows them in their code page. (A hex
// escape takes every hex digit after it, hence the "d" apart.)
// "Kiosk-Süd": ü is C3 BC in UTF-8, FC in code page 1252.
const std::string kSudUtf8 = std::string("Kiosk-S\xC3\xBC") + "d";
const std::string kSud1252 = std::string("Kiosk-S\xFC") + "d";
// "wé": é is C3 A9 in UTF-8, E9 in code page 1252.
const std::string kWeUtf8 = "w\xC3\xA9";
const std::string kWe1252 = "w\xE9";
// "自助机" ("self-service machine"): three characters of three bytes each in
// UTF-8, of two each in GBK (code page 936).
const std::string kKioskCnUtf8 = "\xE8\x87\xAA\xE5\x8A\xA9\xE6\x9C\xBA";
const std::string kKioskCn936 = "\xD7\xD4\xD6\xFA\xBB\xFA";

struct FolderName {
    const char* name;
    std::string utf8;   // the folder's name as the tests and the platform layer spell it
    std::string inLog;  // the same name as the log shows it
};

// The base folder of a kiosk laid out under name, in the system code page:
// as the log's "curr url: " line shows it.
std::string baseFolderInCodePage(const qtest::KioskFolder& kiosk, const FolderName& name) {
    const std::string& root = kiosk.root();
    // root() is scratch folder + name + separator; the scratch folder is ASCII.
    const std::string parent = root.substr(0, root.size() - name.utf8.size() - 1);
    return parent + name.inLog + root.back();
}

// A first start without hw.ini and without the bill printer driver: the two
// error lines name their files with the base folder as the log shows it.
void expectErrorLinesNamingTheFolder(const FolderName& name) {
    SCOPED_TRACE(name.name);
    qtest::KioskFolder kiosk(name.utf8);
    const std::string driver = "library\\quorbel\\printer\\Tavrel_TV4410Q\\Quorbel.dll";
    kiosk.replaceFile(driver, "");
    const qtest::KioskFolder::Run run = kiosk.host({"IsPrintOK", "BILL01", "0"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, Lines{"IsPrintOK -> -1"});

    const std::string base = baseFolderInCodePage(kiosk, name);
    EXPECT_EQ(
        qtest::masked(kiosk.logBodies()),
        qtest::joined(
            {qtest::startBanner(),
             {qtest::kMakerPrefix + std::string(qtest::kAnyWebAddress), "[Msg] curr url: " + base,
              "[Err] can't LoadLibraryEx " + base + qtest::native(driver) + ", last win err " +
                  qtest::kAnyErrorNumber,
              "[Err] can't open file by read: " + base + qtest::native("library\\quorbel\\hw.ini"),
              "[C_S] IsPrintOK printerName = BILL01, printerType = 0",
              "[C_E] IsPrintOK printerName = BILL01, printerType = 0; ret = -1"},
             qtest::endBanner()}));
    EXPECT_EQ(qtest::readFile(kiosk.dataFolder() + "hw.ini"), qtest::hwIniAsWritten("COM5", "3"));
}

// Starts the library in a kiosk folder named name, makes calls that reach
// each simulated driver, and checks what a working start leaves: the start
// lines with the base folder, no error line (every driver loaded, both
// configuration files read), the drivers' answers and both files written.
void expectAWorkingKiosk(const FolderName& name) {
    SCOPED_TRACE(name.name);
    qtest::KioskFolder kiosk(name.utf8);
    ASSERT_TRUE(qtest::fileExists(kiosk.root() + qtest::programName("kiosk_host")));
    kiosk.writeScenario(R"({"bill_printer": {"IsPrintOK": {"ret": 3}},
        "id_card": {"card": {"texts": ["WANG WU", "F"]}},
        "qr_scanner": {"code": "APPT-0042"}})");
    // Values other than the defaults, so that the listing shows hw.ini read.
    qtest::writeFile(kiosk.dataFolder() + "hw.ini",
                     "[scanner]\nport_name=COM9\n[laser_printer]\ntray_size=2\n");
    qtest::writeFile(kiosk.dataFolder() + "hw_common.ini", "[log]\nis_enable=1\n");

    const qtest::KioskFolder::Run run = kiosk.host(qtest::calls({{"IsPrintOK", "BILL01", "0"},
                                                                 {"GetPrinterStatus", "LASER", "1"},
                                                                 {"ReadIDCard", "1", "5"},
                                                                 {"ReadIDCard", "15", "5"},
                                                                 {"QrScan", "5"}}));
    EXPECT_EQ(run.exitCode, 0);
    Lines output;
    for (const std::string& line : run.output) {
        output.push_back(qtest::withoutDuration(line));
    }
    // Type 15 is the photo path alone: the base folder in the host's code
    // page, as the card texts beside it are.
    const std::string photo =
        baseFolderInCodePage(kiosk, name) + qtest::native("temp\\IDphoto.bmp");
    EXPECT_EQ(output, (Lines{"IsPrintOK -> 3", "GetPrinterStatus -> 0",
                             "ReadIDCard -> 7 \"WANG WU\" intact",
                             "ReadIDCard -> " + std::to_string(photo.size()) + " \"" +
                                 qtest::hostEscaped(photo) + "\" intact",
                             "QrScan -> 9 \"APPT-0042\" intact"}));

    const Lines log = qtest::masked(kiosk.logBodies());
    const Lines start = qtest::joined({qtest::startBanner(),
                                       {qtest::kMakerPrefix + std::string(qtest::kAnyWebAddress),
                                        "[Msg] curr url: " + baseFolderInCodePage(kiosk, name)},
                                       qtest::hwListing("COM9", "2")});
    const std::size_t head = std::min(log.size(), start.size());
    EXPECT_EQ(Lines(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(head)), start);
    const std::size_t tail = std::min(log.size(), qtest::endBanner().size());
    EXPECT_EQ(Lines(log.end() - static_cast<std::ptrdiff_t>(tail), log.end()), qtest::endBanner());
    Lines errors;
    for (const std::string& body : log) {
        if (body.rfind("[Err]", 0) == 0) {
            errors.push_back(body);
        }
    }
    EXPECT_EQ(errors, Lines{});
    EXPECT_NE(std::find(log.begin(), log.end(),
                        "[C_E] IsPrintOK printerName = BILL01, printerType = 0; ret = 3"),
              log.end());

    // Each call came from its driver, the scanner's port and the tray count
    // from hw.ini.
    EXPECT_EQ(kiosk.journal("bill_printer"), Lines{"IsPrintOK printerName=BILL01 printerType=0"});
    EXPECT_EQ(kiosk.journal("laser_printer"),
              (Lines{"fnDeviceOpen name=LASER", "fnGetPrinterStatus traySize=2", "fnDeviceClose"}));
    EXPECT_EQ(kiosk.journal("id_card"), (Lines{"fnDeviceOpen", "fnIDCardRead", "fnDeviceClose",
                                               "fnDeviceOpen", "fnIDCardRead", "fnDeviceClose"}));
    EXPECT_EQ(kiosk.journal("qr_scanner"),
              (Lines{"fnDeviceOpen port=COM9", "fnReadMode mode=0x31", "fnReadCode",
                     "fnReadMode mode=0x30", "fnDeviceClose"}));

    EXPECT_EQ(qtest::readFile(kiosk.dataFolder() + "hw_common.ini"),
              qtest::commonIniAsWritten("true"));
    EXPECT_EQ(qtest::readFile(kiosk.dataFolder() + "hw.ini"), qtest::hwIniAsWritten("COM9", "2"));
}

TEST(KioskFolderName, AccentedUnderCodePage1252) {
    if (!qtest::onWindows()) {
        GTEST_SKIP() << "Windows code pages; natively see Utf8NamesNatively";
    }
    ASSERT_EQ(qtest::systemCodePage(), 1252u) << "run with a Western European locale";
    const FolderName names[] = {
        {"Kiosk-Süd", kSudUtf8, kSud1252},
        {"wé", kWeUtf8, kWe1252},
    };
    for (const FolderName& name : names) {
        expectAWorkingKiosk(name);
        expectErrorLinesNamingTheFolder(name);
    }
}

TEST(KioskFolderName, ChineseUnderCodePage936) {
    if (!qtest::onWindows()) {
        GTEST_SKIP() << "Windows code pages; natively see Utf8NamesNatively";
    }
    ASSERT_EQ(qtest::systemCodePage(), 936u) << "run with a zh_CN locale";
    const FolderName name{"自助机", kKioskCnUtf8, kKioskCn936};
    expectAWorkingKiosk(name);
    expectErrorLinesNamingTheFolder(name);
}

// Linux paths are bytes: the log shows the name as the file system has it.
TEST(KioskFolderName, Utf8NamesNatively) {
    if (qtest::onWindows()) {
        GTEST_SKIP() << "native paths; under Wine see the code page cases";
    }
    const FolderName names[] = {
        {"自助机", kKioskCnUtf8, kKioskCnUtf8},
        {"Kiosk-Süd", kSudUtf8, kSudUtf8},
    };
    for (const FolderName& name : names) {
        expectAWorkingKiosk(name);
        expectErrorLinesNamingTheFolder(name);
    }
}

// A kiosk folder whose files lie deeper than MAX_PATH (260): every path the
// library hands the system is longer than that, the bill printer's driver
// about 290 characters. (The folder and the host program in it stay below
// it: the standard library's file calls that lay out the kiosk for the test,
// and the start of a program, stop there on Windows.) Wine does not enforce
// the limit, so this shows that the long forms work; the forms themselves are
// tested in the platform layer's tests.
TEST(KioskFolderName, FilesDeeperThanMaxPath) {
    const std::size_t scratch = qtest::scratchFolder().size();
    ASSERT_LT(scratch, 200u);
    const qtest::KioskFolder kiosk("kiosk-" + std::string(240 - scratch - 7, 'c'));
    ASSERT_EQ(kiosk.root().size(), 240u);
    // Moved to a short name at the end, the kiosk's files are in reach of
    // the standard library's calls again, which empty the scratch folder at
    // the next run.
    struct MovedAway {
        std::string from;
        std::string to;
        ~MovedAway() {
            std::error_code ignored;
            std::filesystem::rename(std::filesystem::u8path(from), std::filesystem::u8path(to),
                                    ignored);
        }
    } const movedAway{kiosk.root().substr(0, kiosk.root().size() - 1),
                      kiosk.root().substr(0, scratch) + "moved"};
    const std::string driver =
        kiosk.dataFolder() + qtest::native("printer\\Tavrel_TV4410Q\\Quorbel.dll");
    ASSERT_GT(driver.size(), 280u);
    qtest::writeFile(kiosk.dataFolder() + "hw.ini",
                     "[scanner]\nport_name=COM9\n[laser_printer]\ntray_size=2\n");
    kiosk.writeScenario(R"({"bill_printer": {"IsPrintOK": {"ret": 3}},
        "qr_scanner": {"code": "APPT-0042"}})");

    const qtest::KioskFolder::Run run =
        kiosk.host(qtest::calls({{"IsPrintOK", "BILL01", "0"}, {"QrScan", "5"}}));
    EXPECT_EQ(run.exitCode, 0);
    Lines output;
    for (const std::string& line : run.output) {
        output.push_back(qtest::withoutDuration(line));
    }
    EXPECT_EQ(output, (Lines{"IsPrintOK -> 3", "QrScan -> 9 \"APPT-0042\" intact"}));
    const Lines log = qtest::masked(kiosk.logBodies());
    const Lines start = qtest::joined({qtest::startBanner(),
                                       {qtest::kMakerPrefix + std::string(qtest::kAnyWebAddress),
                                        "[Msg] curr url: " + kiosk.root()},
                                       qtest::hwListing("COM9", "2")});
    ASSERT_GE(log.size(), start.size());
    EXPECT_EQ(Lines(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(start.size())), start);
    for (const std::string& body : log) {
        EXPECT_NE(body.rfind("[Err]", 0), 0u) << body;
    }
    EXPECT_EQ(qtest::readFile(kiosk.dataFolder() + "hw.ini"), qtest::hwIniAsWritten("COM9", "2"));
    EXPECT_EQ(qtest::readFile(kiosk.dataFolder() + "hw_common.ini"),
              qtest::commonIniAsWritten("true"));
    EXPECT_TRUE(
        std::filesystem::is_directory(std::filesystem::u8path(kiosk.dataFolder() + "temp")));
}

}  // namespace
