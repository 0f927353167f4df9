// kioskctl doctor in kiosk folders broken on purpose, one fault per case:
// what it reports about the fault, that everything else stays "ok", and its
// exit status. It runs as a technician runs it, the kiosk's own kioskctl in
// a fresh copy of the kiosk folder.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/doctor_findings.h"
#include "support/driver_headers.h"
#include "support/test_support.h"
#include "tools/exports/host_library.h"

namespace {

using nlohmann::json;
using qtest::headerWithoutBody;
using qtest::KioskFolder;
using qtest::sixtyFourBitDll;
using qtest::thirtyTwoBitSharedObject;

// These paths are written with backslashes on both platforms. replaceFile and the expected
// findings take them as they stand. Code that opens a file itself or compares exact text passes
// them through qtest::native first.
const char* const kIdCardReader = "library\\IDCardReader\\IDCardReader_TV.dll";
const char* const kQrScanner = "library\\QRCodeScanner\\QRCodeScanner_TV.dll";
const char* const kBillPrinter = "library\\quorbel\\printer\\Tavrel_TV4410Q\\Quorbel.dll";
const char* const kLaserPrinter = "library\\LaserPrinter\\LaserPrinter_TV.dll";
const char* const kHwIni = "library\\quorbel\\hw.ini";
const char* const kCommonIni = "library\\quorbel\\hw_common.ini";

// hw.ini as a technician would leave it; the cases change one thing.
std::string hwIni(const std::string& portLine, const std::string& trayLine) {
    return "[scanner]\n" + portLine + "\n\n[laser_printer]\n" + trayLine + "\n";
}
// The baseline for the cases below: both keys are set to values the doctor accepts, so hw.ini adds
// no finding of its own to a case about a driver.
const std::string kGoodHwIni = hwIni("port_name=COM3", "tray_size=3");

std::string libraryFile() {
    // As a host loads it (on Linux the soname).
    return kiosk::libraryFileName();
}

// replaceFile copies from a file rather than from memory, so the bytes first go into
// replacement.bin in the kiosk's root. An empty source path given to replaceFile directly means
// something else: the cases use it to take the file away.
void writeDriver(const KioskFolder& kiosk, const char* path, const std::string& bytes) {
    const std::string file = kiosk.root() + "replacement.bin";
    qtest::writeFile(file, bytes);
    kiosk.replaceFile(path, file);
}

using qtest::describe;
using qtest::Finding;
using qtest::matches;

// Runs the doctor once and hands back both results, the exit status through the reference. The
// output lines are joined again because the JSON spans several of them. Any stray text makes
// json::parse throw, which fails the calling test.
json doctorReport(const KioskFolder& kiosk, int& exitCode) {
    const KioskFolder::Run run = kiosk.kioskctl({"doctor", "--json"});
    exitCode = run.exitCode;
    std::string text;
    for (const std::string& line : run.output) {
        text += line + "\n";
    }
    // Nothing but the report, on either stream.
    return json::parse(text);
}

// One fault and what the doctor must say about it. breakKiosk gets a kiosk that already has a good
// hw.ini, and its changes are made on disk, where the separate kioskctl process will see them.
struct Case {
    const char* name;
    std::function<void(const KioskFolder&)> breakKiosk;
    // 1 as soon as one finding is an error, 0 when there are warnings at most: tray_size=7 is a
    // warning and gives 0, tray_size=x is an error and gives 1.
    int exitCode;
    // Listed in the order the doctor reports them, since the test compares the two lists position
    // by position.
    std::vector<Finding> faults;  // every finding that is not "ok"
};

// On the Linux build drivers are ELF shared objects, on Windows PE DLLs.
const std::string kPeHereMessage =
    qtest::onWindows() ? "is a 64-bit DLL; the kiosk is 32-bit and cannot load it"
                       : "is a 64-bit Windows DLL (x86-64), not a loadable library for this "
                         "platform: the kiosk here loads ELF shared objects";
// The mirror image of kPeHereMessage. The Windows kiosk is 32-bit and the Linux one 64-bit, so
// each of the two files has the right format but the wrong width on one platform, and the wrong
// format altogether on the other. The doctor words these two faults differently.
const std::string kElfHereMessage =
    qtest::onWindows() ? "is a 32-bit ELF shared object (i386), not a loadable library for this "
                         "platform: the kiosk here loads Windows DLLs (PE)"
                       : "is a 32-bit shared object; the kiosk is 64-bit and cannot load it";

// The table is a local static, built once on the first call. It copies the two platform messages,
// so they have to stay defined above it in this file.
const std::vector<Case>& cases() {
    static const std::vector<Case> table{
        {"MissingDriver",
         [](const KioskFolder& kiosk) { kiosk.replaceFile(kLaserPrinter, ""); },
         1,
         {{"error", kLaserPrinter, "missing"}}},
        {"ScannerDriverLackingAFunction",
         [](const KioskFolder& kiosk) {
             // This replacement is a real library that loads, so the file checks pass and the
             // fault shows up when the functions are looked up. The message must name the missing
             // one and say how many the library needs from this driver.
             kiosk.replaceFile(kQrScanner, qtest::simVariant("qr_code_scanner", "fnReadCode",
                                                             "QRCodeScanner_TV.dll"));
         },
         1,
         {{"error", kQrScanner,
           "loads, but lacks fnReadCode (of the 5 functions the library uses)"}}},
        {"BillPrinterDriverLackingAFunction",
         [](const KioskFolder& kiosk) {
             kiosk.replaceFile(kBillPrinter,
                               qtest::simVariant("bill_printer", "ClearPrinterJob", "Quorbel.dll"));
         },
         1,
         {{"error", kBillPrinter,
           "loads, but lacks ClearPrinterJob (of the 5 functions the library uses)"}}},
        {"SixtyFourBitDll",
         [](const KioskFolder& kiosk) { writeDriver(kiosk, kIdCardReader, sixtyFourBitDll()); },
         1,
         {{"error", kIdCardReader, kPeHereMessage}}},
        {"SharedObjectOfTheOtherClass",
         [](const KioskFolder& kiosk) {
             // Together with the case before it, this covers both formats on both platforms:
             // whichever system runs the tests, one of the two files fails by its width and the
             // other by its format.
             writeDriver(kiosk, kIdCardReader, thirtyTwoBitSharedObject());
         },
         1,
         {{"error", kIdCardReader, kElfHereMessage}}},
        {"NotALibraryAtAll",
         [](const KioskFolder& kiosk) { writeDriver(kiosk, kQrScanner, "not a library\n"); },
         1,
         {{"error", kQrScanner,
           "is not a library: its header is neither a Windows DLL's (PE) nor a shared "
           "object's (ELF)"}}},
        {"DriverCutShort",
         // A damaged copy: the right header, most of the file missing. (The
         // Linux loader would fault on it rather than refuse it.)
         [](const KioskFolder& kiosk) {
             // substr keeps the first 4096 bytes, so the headers still describe the whole driver
             // while the rest is gone. This needs a driver larger than that: a smaller one would
             // come back unchanged and there would be no fault to find.
             writeDriver(
                 kiosk, kLaserPrinter,
                 qtest::readFile(kiosk.root() + qtest::native(kLaserPrinter)).substr(0, 4096));
         },
         1,
         {{"error", kLaserPrinter, "is cut short: its headers describe ..."}}},
        {"DriverTheLoaderRefuses",
         [](const KioskFolder& kiosk) { writeDriver(kiosk, kLaserPrinter, headerWithoutBody()); },
         1,
         {{"error", kLaserPrinter, "does not load: system error ..."}}},
        {"MissingLibrary",
         [](const KioskFolder& kiosk) { kiosk.replaceFile(libraryFile(), ""); },
         1,
         {{"error", libraryFile(), "missing: the kiosk application has no library to load"}}},
        {"TraySizeNotTwoOrThree",
         [](const KioskFolder& kiosk) {
             // 7 is a number, just not 2 or 3, so the library can still carry on with 3 and the
             // doctor only warns. The next case ends up with 3 trays as well, but its value is no
             // number at all and counts as an error.
             qtest::writeFile(kiosk.dataFolder() + "hw.ini",
                              hwIni("port_name=COM3", "tray_size=7"));
         },
         0,
         {{"warning", kHwIni,
           "tray_size = 7 (line 5): a laser printer here has 2 or 3 trays; the library treats it "
           "as 3"}}},
        {"TraySizeNotANumber",
         [](const KioskFolder& kiosk) {
             qtest::writeFile(kiosk.dataFolder() + "hw.ini",
                              hwIni("port_name=COM3", "tray_size=x"));
         },
         1,
         {{"error", kHwIni,
           "tray_size=x (line 5) is not a number; the library ignores it and uses 3"}}},
        {"EmptyPortName",
         [](const KioskFolder& kiosk) {
             // A key that is present but empty is not the same as an absent one: the library does
             // not fall back to COM5, so there is no port left and this is an error. The tray size
             // of 2 is valid and adds no finding.
             qtest::writeFile(kiosk.dataFolder() + "hw.ini", hwIni("port_name=", "tray_size=2"));
         },
         1,
         {{"error", kHwIni,
           "port_name is empty (line 2): the QR scanner has no serial port to open"}}},
        {"BlanksAroundTheEqualsSign",
         // The library takes "port_name " for the key, so the port stays COM5.
         [](const KioskFolder& kiosk) {
             // One edit gives two findings: first the line that is ignored, then its consequence,
             // that port_name counts as not set. Both are warnings, so the exit status stays 0.
             qtest::writeFile(kiosk.dataFolder() + "hw.ini",
                              hwIni("port_name = COM3", "tray_size=3"));
         },
         0,
         {{"warning", kHwIni,
           "line 2: the library reads no key 'port_name ' in [scanner] and ignores the line; "
           "write port_name=value without blanks around '='"},
          {"warning", kHwIni, "port_name is not set in [scanner]; the library uses COM5"}}},
        {"HwIniMissing",
         [](const KioskFolder& kiosk) { kiosk.replaceFile(kHwIni, ""); },
         0,
         {{"warning", kHwIni,
           "missing; at its next start the library writes it with port_name=COM5 and "
           "tray_size=3"}}},
        {"HwIniCannotBeRead",
         // Like a file the library cannot read: it keeps its defaults and does
         // not write the file back.
         [](const KioskFolder& kiosk) {
             // The good hw.ini has to go first, because a folder cannot be created under a name
             // that a regular file still holds. A folder of that name is there but cannot be read
             // as a file, which needs no change of access rights.
             kiosk.replaceFile(kHwIni, "");
             std::filesystem::create_directories(
                 std::filesystem::u8path(kiosk.dataFolder() + "hw.ini"));
         },
         0,
         {{"warning", kHwIni, "is a folder, not a file (..."}}},
        {"LogSwitchedOff",
         [](const KioskFolder& kiosk) {
             // hw_common.ini gets a finding here because logging is off. In a healthy kiosk it has
             // none, not even an "ok": the list of subjects in FindsAHealthyKioskHealthy leaves it
             // out.
             qtest::writeFile(kiosk.dataFolder() + "hw_common.ini", "[log]\nis_enable=false\n");
         },
         0,
         {{"warning", kCommonIni, "is_enable is false: the library writes no log"}}},
        {"HwIniRewrittenWithoutTheTechniciansLines",
         // The library's start rewrote it and kept the technician's file.
         [](const KioskFolder& kiosk) {
             qtest::writeFile(kiosk.dataFolder() + "hw.ini",
                              "[scanner]\n; kiosk 12\nport_name=COM3\nbaud=9600\n"
                              "[laser_printer]\ntray_size=2\n");
             // A host run without any calls is enough for the library to start and rewrite the
             // file. A failing ASSERT leaves just this lambda, not the test, so the checks that
             // follow still run and may fail as well.
             ASSERT_EQ(kiosk.host({}).exitCode, 0);
         },
         0,
         {{"warning", "library\\quorbel\\hw.ini.orig",
           "the file as the technician left it, kept when the library rewrote " +
               qtest::native(kHwIni) +
               "; lines the library did not understand: line 2 (; kiosk 12), line 4 "
               "(baud=9600)"}}},
        {"HwIniEditedAgainAfterARewrite",
         // Each edit the library rewrote is kept, the newest first.
         [](const KioskFolder& kiosk) {
             qtest::writeFile(kiosk.dataFolder() + "hw.ini",
                              "[scanner]\nport_name=COM3\nbaud=9600\n[laser_printer]\n"
                              "tray_size=2\n");
             ASSERT_EQ(kiosk.host({}).exitCode, 0);
             // Written over the file the library has just rewritten, as a second edit by the
             // technician. After the next start hw.ini.orig holds this edit, and the earlier one
             // is found in hw.ini.orig.1.
             qtest::writeFile(kiosk.dataFolder() + "hw.ini",
                              "[scanner]\n; kiosk 12\nport_name=COM3\n[laser_printer]\n"
                              "tray_size=2\n");
             ASSERT_EQ(kiosk.host({}).exitCode, 0);
         },
         0,
         {{"warning", "library\\quorbel\\hw.ini.orig",
           "the file as the technician left it, kept when the library rewrote " +
               qtest::native(kHwIni) +
               "; lines the library did not understand: line 2 (; kiosk 12)"},
          {"warning", "library\\quorbel\\hw.ini.orig.1",
           "an earlier file as the technician left it, kept when the library rewrote " +
               qtest::native(kHwIni) +
               "; lines the library did not understand: line 3 (baud=9600)"}}},
    };
    return table;
}

class DoctorFinds : public testing::TestWithParam<Case> {};

TEST_P(DoctorFinds, TheFaultAndNothingElse) {
    const Case& fault = GetParam();
    const KioskFolder kiosk;
    // Without this file each case would also get the warning that hw.ini is missing. It is written
    // before breakKiosk so that a case can overwrite it, remove it or put a folder in its place.
    qtest::writeFile(kiosk.dataFolder() + "hw.ini", kGoodHwIni);
    fault.breakKiosk(kiosk);

    int exitCode = -1;
    const json report = doctorReport(kiosk, exitCode);
    EXPECT_EQ(exitCode, fault.exitCode);
    // "ok" in the report and the exit status must tell the same story, so a kiosk with nothing
    // worse than warnings still counts as ok.
    EXPECT_EQ(report.at("ok"), fault.exitCode == 0);
    std::vector<json> notOk;
    for (const json& finding : report.at("findings")) {
        if (finding.at("level") != "ok") {
            notOk.push_back(finding);
        }
    }
    // An ASSERT, because the loop below uses one index for both lists. It is also the check that
    // nothing else was reported: one extra warning makes the sizes differ, and the whole report is
    // printed.
    ASSERT_EQ(notOk.size(), fault.faults.size()) << report.dump(2);
    for (std::size_t i = 0; i < notOk.size(); ++i) {
        EXPECT_TRUE(matches(notOk[i], fault.faults[i]))
            << "expected " << describe(fault.faults[i]) << "\n   found " << notOk[i].dump();
    }
}

INSTANTIATE_TEST_SUITE_P(BrokenKiosk, DoctorFinds, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& param) {
                             // The case name becomes the last part of the test's name, as in
                             // BrokenKiosk/DoctorFinds.TheFaultAndNothingElse/MissingDriver.
                             // GoogleTest wants these names unique and made of letters, digits and
                             // underscores.
                             return param.param.name;
                         });

// A kiosk that has started once, as the library left it: nothing to report.
TEST(Doctor, FindsAHealthyKioskHealthy) {
    const KioskFolder kiosk;
    // This start makes the library write hw.ini with its defaults. Without it the doctor would
    // warn that the file is missing and the kiosk would not be all "ok".
    ASSERT_EQ(kiosk.host({"IsPrintOK", "A", "0"}).exitCode, 0);

    int exitCode = -1;
    const json report = doctorReport(kiosk, exitCode);
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(report.at("ok"), true);
    std::vector<std::string> subjects;
    for (const json& finding : report.at("findings")) {
        EXPECT_EQ(finding.at("level"), "ok") << finding.dump();
        const std::string subject = finding.at("subject");
        // Several findings in a row about one subject, such as the port and the tray size of
        // hw.ini, count once. A subject that came back later, after another one, would be listed
        // twice and fail the comparison.
        if (subjects.empty() || subjects.back() != subject) {
            subjects.push_back(subject);
        }
    }
    // The order is part of the check: the base folder, the library, the four drivers, the
    // configuration, then the folder the library writes to. A new check in the doctor that reports
    // another subject needs its place here.
    const std::vector<std::string> expected{"base folder",
                                            libraryFile(),
                                            qtest::native(kIdCardReader),
                                            qtest::native(kQrScanner),
                                            qtest::native(kBillPrinter),
                                            qtest::native(kLaserPrinter),
                                            qtest::native(kHwIni),
                                            qtest::native("library\\quorbel\\")};
    EXPECT_EQ(subjects, expected);
}

// The base folder that the library beside kioskctl chooses, and the rule
// that chose it. (The library's own folder, rule 2, never differs from
// kioskctl's: the library it loads is beside it.)
TEST(Doctor, SaysWhichRuleChoseTheBaseFolder) {
    const KioskFolder kiosk;
    qtest::writeFile(kiosk.dataFolder() + "hw.ini", kGoodHwIni);
    // root() ends with a separator. QUORBEL_HOME is given without one, while the expected finding
    // has it, so the row also checks that the folder is completed with its separator.
    std::string kioskWithoutSeparator = kiosk.root();
    kioskWithoutSeparator.pop_back();
    const std::string bare = kiosk.root() + qtest::native("bare\\");
    std::filesystem::create_directories(std::filesystem::u8path(bare));
    struct Row {
        const char* name;
        std::string home;  // QUORBEL_HOME; empty: unset
        Finding expected;
        bool kioskFiles;            // the base holds the kiosk's drivers
        std::vector<Finding> also;  // other findings the row must give
    };
    const std::vector<Row> rows{
        {"NoHome",
         "",
         {"ok", "base folder", kiosk.root() + ", chosen by the program's folder"},
         true,
         {}},
        {"HomeNamesTheKiosk",
         kioskWithoutSeparator,
         {"ok", "base folder", kiosk.root() + ", chosen by QUORBEL_HOME"},
         true,
         {}},
        // Said, not silently ignored.
        {"HomeNamesNoFolder",
         kiosk.root() + "missing",
         {"ok", "base folder", kiosk.root() + ", chosen by the program's folder"},
         true,
         {{"warning", "QUORBEL_HOME",
           kiosk.root() +
               "missing does not exist: the library ignores it and takes the program's folder"}}},
        // An empty folder: the library makes its folders there, which the
        // doctor does not call impossible.
        {"HomeWithoutLibraryFolder",
         bare,
         {"warning", "base folder",
          bare + ", chosen by QUORBEL_HOME, has no library folder: the library finds no "
                 "drivers there and makes its folders and files in it"},
         false,
         {{"ok", "library\\quorbel\\",
           "not there yet: the library makes it at its next start (" + bare +
               " takes new files)"}}},
    };
    // The rows share one kiosk folder, which works because the doctor leaves the folder as it
    // found it. Only the environment differs from row to row.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        qtest::Environment environment;
        if (!row.home.empty()) {
            environment.emplace_back("QUORBEL_HOME", row.home);
        }
        // Run directly rather than through doctorReport, which has no way to pass an environment.
        // The joined text is also needed further down.
        const KioskFolder::Run run = kiosk.kioskctl({"doctor", "--json"}, environment);
        std::string text;
        for (const std::string& line : run.output) {
            text += line + "\n";
        }
        const json report = json::parse(text);
        ASSERT_FALSE(report.at("findings").empty());
        // The base folder must be the first finding, so it is compared by position. The row's
        // other findings may stand anywhere in the report and are searched for.
        EXPECT_TRUE(matches(report.at("findings").at(0), row.expected))
            << "expected " << describe(row.expected) << "\n   found "
            << report.at("findings").at(0).dump();
        // The other checks look at the base folder: a base without the
        // kiosk's files fails them.
        EXPECT_EQ(run.exitCode, row.kioskFiles ? 0 : 1);
        // Shows that the driver checks follow the chosen base. In the bare folder the ID card
        // reader's driver must be reported missing, although the kiosk beside kioskctl has it; in
        // the other rows it must not be.
        const Finding missingDriver{"error", kIdCardReader, "missing"};
        const bool driverMissing =
            std::any_of(report.at("findings").begin(), report.at("findings").end(),
                        [&](const json& found) { return matches(found, missingDriver); });
        EXPECT_EQ(driverMissing, !row.kioskFiles) << report.dump(2);
        for (const Finding& also : row.also) {
            EXPECT_TRUE(std::any_of(report.at("findings").begin(), report.at("findings").end(),
                                    [&](const json& found) { return matches(found, also); }))
                << describe(also) << "\n"
                << report.dump(2);
        }
        const bool cannotCreate = text.find("no file can be created") != std::string::npos;
        EXPECT_FALSE(cannotCreate) << report.dump(2);
    }
}

// The text form: one line per finding, the same findings as the JSON form.
TEST(Doctor, PrintsOneLinePerFinding) {
    const KioskFolder kiosk;
    // One warning and one error beside the "ok" findings, so that each of the three levels, with
    // its different length, appears in the printed lines.
    qtest::writeFile(kiosk.dataFolder() + "hw.ini", hwIni("port_name=COM3", "tray_size=7"));
    kiosk.replaceFile(kLaserPrinter, "");

    int jsonExitCode = -1;
    const json report = doctorReport(kiosk, jsonExitCode);
    const KioskFolder::Run text = kiosk.kioskctl({"doctor"});
    EXPECT_EQ(text.exitCode, 1);
    EXPECT_EQ(jsonExitCode, 1);
    std::vector<std::string> expected;
    for (const json& finding : report.at("findings")) {
        std::ostringstream line;
        // The level is padded to 7 characters, the length of "warning", and a blank follows. "ok"
        // thus gets six blanks after it and "error" three, and the subjects line up.
        line << std::left << std::setw(7) << finding.at("level").get<std::string>() << " "
             << finding.at("subject").get<std::string>() << ": "
             << finding.at("message").get<std::string>();
        expected.push_back(line.str());
    }
    // The whole output is compared, so a heading or a closing summary line would fail the test
    // too.
    EXPECT_EQ(text.output, expected);
    // Spelled out by hand, because the expected lines above are put together from the doctor's own
    // JSON. This one ties the text to a fault the test made itself.
    const std::string missing = "error   " + qtest::native(kLaserPrinter) + ": missing";
    EXPECT_NE(std::find(text.output.begin(), text.output.end(), missing), text.output.end());
}

// Checking must not start the kiosk: the library is never loaded, so no log
// and no configuration files appear, and the writing test leaves nothing.
TEST(Doctor, LeavesTheKioskFolderAsItWas) {
    const KioskFolder kiosk;
    // Makes sure the fresh copy has no log to begin with; otherwise finding one afterwards would
    // say nothing about the doctor.
    ASSERT_FALSE(qtest::fileExists(kiosk.logPath()));

    EXPECT_EQ(kiosk.kioskctl({"doctor"}).exitCode, 0);  // hw.ini missing: a warning
    EXPECT_FALSE(qtest::fileExists(kiosk.logPath()));
    EXPECT_FALSE(qtest::fileExists(kiosk.dataFolder() + "hw.ini"));
    EXPECT_FALSE(qtest::fileExists(kiosk.dataFolder() + "hw_common.ini"));
    // The name has to be the one kioskctl uses for its writing test. If it changes there and not
    // here, this check still passes but no longer tells anything.
    EXPECT_FALSE(qtest::fileExists(kiosk.dataFolder() + "kioskctl_doctor_probe.tmp"));
}

TEST(Doctor, RefusesUnknownArguments) {
    const KioskFolder kiosk;
    // 2 is kept apart from the 1 that reports a fault in the kiosk, so a script can tell a
    // mistyped command from a broken kiosk.
    EXPECT_EQ(kiosk.kioskctl({"doctor", "--fix"}).exitCode, 2);
}

}  // namespace
