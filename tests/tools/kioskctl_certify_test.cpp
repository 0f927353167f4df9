// kioskctl certify against the faulty fixture drivers (each caught by the
// check that names its fault, and by no other) and the simulated drivers
// (every check passes, within 30 s with the default number of calls), its
// lines and its certificate page in a real browser.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/platform.h"
#include "support/browser.h"
#include "support/png_image.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using qtest::KioskFolder;

// The check ids in the order that both the JSON certificate and the printed lines must give them.
// Two tests compare whole vectors with this array, so a check that is added, dropped or moved
// fails them until the array follows.
const char* const CheckIds[] = {"file",    "convention", "answers", "timing",
                                "threads", "cycles",     "stop"};

// Ends every line with a newline, the last one too. The result serves both as the text that
// certify() parses and as the message of a failed expectation.
std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    return text;
}

// Nothing is put between testsFolder() and the rest, so testsFolder() has to end in a separator.
// For "leaks" and "a.dll" the tail is certify-fixtures, leaks and a.dll, with the separators that
// native() gives.
std::string fixturePath(const std::string& fixture, const std::string& file) {
    return qtest::testsFolder() + qtest::native("..\\certify-fixtures\\" + fixture + "\\" + file);
}

// One run with --json. The certificate is only usable when is_object() holds, so tests assert that
// before they call at() on it; output keeps the raw text for their messages.
struct Certified {
    int exitCode = -1;
    json certificate;
    std::string output;
};

// The arguments are taken by value because they are edited here: {"id_card", "--calls", "5"} is
// run as certify id_card --calls 5 --json.
Certified certify(const KioskFolder& kiosk, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "certify");
    arguments.push_back("--json");
    const KioskFolder::Run run = kiosk.kioskctl(arguments);
    Certified certified;
    certified.exitCode = run.exitCode;
    certified.output = joined(run.output);
    // With exceptions turned off, text that is not JSON gives a discarded value instead of a
    // throw, and is_object() is then false. The whole output is parsed, so even one stray line
    // before or after the JSON has that effect.
    certified.certificate = json::parse(certified.output, nullptr, false);
    return certified;
}

// Each check's level, by id, in the certificate's order.
std::vector<std::pair<std::string, std::string>> levels(const json& certificate) {
    std::vector<std::pair<std::string, std::string>> found;
    for (const json& check : certificate.at("checks")) {
        // at() throws when a check lacks its id or level, and so does the conversion to string
        // when either is not text. A malformed certificate therefore fails the test instead of
        // yielding an empty level.
        found.emplace_back(check.at("id"), check.at("level"));
    }
    return found;
}

// A check's findings, "level: text" a line; only those of level when it is
// given.
std::string evidenceOf(const json& certificate, const std::string& id,
                       const std::string& level = "") {
    std::string text;
    for (const json& check : certificate.at("checks")) {
        if (check.at("id") == id) {
            for (const json& finding : check.at("evidence")) {
                // An empty level keeps all findings, which suits failure messages. A given level
                // must match exactly, so "fail" leaves out a warning even if its text reads the
                // same.
                if (!level.empty() && finding.at("level") != level) {
                    continue;
                }
                text += finding.at("level").get<std::string>() + ": " +
                        finding.at("text").get<std::string>() + "\n";
            }
        }
    }
    return text;
}

// One faulty driver and what certify must say of it. The evidence is searched for as a part of the
// findings, so a row can leave out text that varies, such as the number of handles leaked before
// "over 1000 opens and closes".
struct FixtureRow {
    const char* name;
    const char* device;
    std::string path;
    bool windowsOnly;  // a fault only the 32-bit Windows build can have
    // 2 when the driver could be loaded but failed a check, 3 when it could not be run at all.
    // With 3 the test expects every check but the named one to be "n/a".
    int exitCode;
    const char* check;     // the one check that fails
    const char* evidence;  // in that check's evidence
};

std::vector<FixtureRow> fixtureRows() {
    return {
        {"wrong calling convention", "bill_printer", fixturePath("wrong_convention", "Quorbel.dll"),
         true, 2, "convention",
         "IsPrintOK removed 0 bytes of its 8 bytes of arguments: built __cdecl (the caller "
         "removes the arguments), while the library calls it __stdcall"},
        {"overrun of a few bytes", "laser_printer",
         fixturePath("overrun_few", "LaserPrinter_TV.dll"), false, 2, "answers",
         "fnGetPrinterStatus wrote 4 bytes past the end of its 256-byte brief buffer (call 1)"},
        {"overrun of a page", "id_card", fixturePath("overrun_page", "IDCardReader_TV.dll"), false,
         2, "answers",
         "fnIDCardRead wrote 4112 bytes past the end of its 256-byte text 1 buffer (call 1)"},
        {"report without its terminator", "qr_scanner",
         fixturePath("unterminated", "QRCodeScanner_TV.dll"), false, 2, "answers",
         "fnDeviceOpen's report text has no terminating zero within 4096 UTF-16 units (call 1)"},
        {"thread-affine", "id_card", fixturePath("thread_affine", "IDCardReader_TV.dll"), false, 2,
         "threads",
         "fnIDCardRead answered \"report: reader not open\" on a thread other than the one that "
         "opened it"},
        {"a handle leaked per open", "qr_scanner", fixturePath("leaks", "QRCodeScanner_TV.dll"),
         false, 2, "cycles", "over 1000 opens and closes (bound: 10 more)"},
        {"sticks on every 20th call", "bill_printer", fixturePath("sticks", "Quorbel.dll"), false,
         2, "timing", "IsPrintOK, call 20 did not return within 10 s (stuck)"},
        {"crashes on the 10th call", "laser_printer", fixturePath("crashes", "LaserPrinter_TV.dll"),
         false, 2, "timing", "crashed in fnGetPrinterStatus, call 10: "},
        {"a missing export", "id_card",
         qtest::simVariant("id_card_reader", "fnIDCardRead", "IDCardReader_TV.dll"), false, 2,
         "file", "fnIDCardRead is not exported: the library calls it"},
        {"an import that is nowhere", "bill_printer", fixturePath("missing_import", "Quorbel.dll"),
         false, 3, "file", "the driver does not load: system error"},
        {"a 64-bit build", "bill_printer", fixturePath("wrong_architecture", "Quorbel.dll"), false,
         3, "file", "is a 64-bit"},
    };
}

TEST(KioskctlCertify, EachFixtureIsCaughtByTheCheckThatNamesItsFaultAndNoOther) {
    const KioskFolder kiosk;
    for (const FixtureRow& row : fixtureRows()) {
        SCOPED_TRACE(row.name);
        // Skips this row alone and leaves a note in the output, since the test as a whole can
        // still pass without it.
        if (row.windowsOnly && !qtest::onWindows()) {
            std::cerr << "[   NOTE   ] " << row.name << ": only the 32-bit Windows build has it\n";
            continue;
        }
        // An assertion, unlike the expectations below, ends the whole test: the rows after an
        // unbuilt fixture are not run.
        ASSERT_TRUE(qtest::fileExists(row.path)) << row.path << " was not built";
        const Certified run = certify(kiosk, {row.device, "--driver", row.path});
        ASSERT_TRUE(run.certificate.is_object()) << run.output;
        EXPECT_EQ(run.exitCode, row.exitCode) << run.output;
        // The certificate repeats the exit status of the process, and the two must agree.
        EXPECT_EQ(run.certificate.at("exit_status"), row.exitCode);
        for (const auto& [id, level] : levels(run.certificate)) {
            SCOPED_TRACE(id);
            // The named check must fail, and for the stated reason. The others must be "n/a" after
            // exit status 3, and "pass" or "n/a" otherwise, so a mere "warn" on another check
            // breaks the "no other" rule too.
            if (id == row.check) {
                EXPECT_EQ(level, "fail") << evidenceOf(run.certificate, id);
                // Only findings of level "fail" are searched: the expected text in a passing or
                // warning finding would not show that it caused the failure.
                EXPECT_NE(evidenceOf(run.certificate, id, "fail").find(row.evidence),
                          std::string::npos)
                    << evidenceOf(run.certificate, id);
            } else if (row.exitCode == 3) {
                EXPECT_EQ(level, "n/a") << evidenceOf(run.certificate, id);
            } else {
                EXPECT_TRUE(level == "pass" || level == "n/a") << level << "\n"
                                                               << evidenceOf(run.certificate, id);
            }
        }
    }
}

TEST(KioskctlCertify, SimulatedDriversPassEveryCheckWithinThirtySeconds) {
    const KioskFolder kiosk;
    for (const char* device : {"bill_printer", "laser_printer", "id_card", "qr_scanner"}) {
        SCOPED_TRACE(device);
        // Timed around the whole run, including the start of the process. The 30 s limit holds for
        // each device by itself, not for the four together.
        const auto started = std::chrono::steady_clock::now();
        const Certified run = certify(kiosk, {device});
        const auto took = std::chrono::steady_clock::now() - started;
        ASSERT_TRUE(run.certificate.is_object()) << run.output;
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_LT(took, std::chrono::seconds(30));
        // No --calls was given, so this pins the default that the time limit and the counts below
        // rest on.
        EXPECT_EQ(run.certificate.at("calls"), 200);
        std::vector<std::string> ids;
        for (const auto& [id, level] : levels(run.certificate)) {
            ids.push_back(id);
            // Where a check cannot apply it says so; it never passes blind.
            const bool applies = !(id == "convention" && !qtest::onWindows()) &&
                                 !(id == "stop" && (std::string(device) == "bill_printer" ||
                                                    std::string(device) == "laser_printer"));
            // Off Windows, bill_printer must show "n/a" for convention and stop and "pass" for the
            // other five; on Windows, id_card must pass all seven.
            EXPECT_EQ(level, applies ? "pass" : "n/a") << id << "\n"
                                                       << evidenceOf(run.certificate, id);
        }
        // Compared as a vector, so a repeated check or a changed order fails as well as a lost
        // one.
        EXPECT_EQ(ids, std::vector<std::string>(std::begin(CheckIds), std::end(CheckIds)));
        // Every function the library calls was timed 200 times (fnReadMode
        // twice a read: on before the attempt, off after it).
        std::set<std::string> timed;
        for (const json& timing : run.certificate.at("timings")) {
            EXPECT_EQ(timing.at("calls"), timing.at("function") == "fnReadMode" ? 400 : 200);
            // The times depend on the machine, so only their order is checked. Equal values are
            // allowed, as when nearly all calls take the same time.
            EXPECT_LE(timing.at("p50_ms").get<double>(), timing.at("p99_ms").get<double>());
            EXPECT_LE(timing.at("p99_ms").get<double>(), timing.at("max_ms").get<double>());
            timed.insert(timing.at("function"));
        }
        const std::map<std::string, std::set<std::string>> called{
            {"bill_printer",
             {"TicketNumScan", "IsPrintOK", "GetPrinterStatus", "ClearPrinterJob", "PaperMove"}},
            {"laser_printer", {"fnDeviceOpen", "fnDeviceClose", "fnGetPrinterStatus"}},
            {"id_card", {"fnDeviceOpen", "fnDeviceClose", "fnIDCardRead"}},
            {"qr_scanner", {"fnDeviceOpen", "fnDeviceClose", "fnReadMode", "fnReadCode"}},
        };
        // Compared as sets: the order of the timings is free, but a function that is missing or
        // one too many fails.
        EXPECT_EQ(timed, called.at(device));
        // A SHA-256 is 32 bytes, which is 64 characters in hexadecimal.
        EXPECT_EQ(run.certificate.at("driver").at("sha256").get<std::string>().size(), 64u);
    }
}

TEST(KioskctlCertify, PrintsOneLinePerCheckAndTheVerdict) {
    const KioskFolder kiosk;
    // Run without --json, so the output is the lines meant for people.
    const KioskFolder::Run run =
        kiosk.kioskctl({"certify", "id_card", "--driver",
                        fixturePath("thread_affine", "IDCardReader_TV.dll"), "--calls", "5"});
    EXPECT_EQ(run.exitCode, 2) << joined(run.output);
    std::vector<std::string> checks;
    for (const std::string& line : run.output) {
        for (const char* level : {"pass  ", "warn  ", "fail  ", "n/a   "}) {
            // rfind with position 0 matches only at the start of the line, so a level word further
            // along does not count as a check.
            if (line.rfind(level, 0) == 0) {
                // Each level is padded to six characters, so the id starts at index 6. In "fail
                // threads  ..." the next space is at 13, and 13 - 6 gives the seven letters of
                // "threads". Without a later space the length is huge and substr stops at the end
                // of the line.
                checks.push_back(line.substr(6, line.find(' ', 6) - 6));
            }
        }
    }
    EXPECT_EQ(checks, std::vector<std::string>(std::begin(CheckIds), std::end(CheckIds)))
        << joined(run.output);
    // back() on an empty vector is undefined, so the test has to end here if nothing was printed.
    ASSERT_FALSE(run.output.empty());
    EXPECT_EQ(run.output.back(), "verdict: not certified: failed threads");
}

TEST(KioskctlCertify, RefusesAnUnknownDeviceAndNoCalls) {
    const KioskFolder kiosk;
    // No device, an unknown device, and a number of calls below one. These share exit status 2
    // with a failed check.
    const std::vector<std::vector<std::string>> cases{
        {"certify"}, {"certify", "printer"}, {"certify", "id_card", "--calls", "0"}};
    for (const std::vector<std::string>& arguments : cases) {
        SCOPED_TRACE(arguments.back());
        EXPECT_EQ(kiosk.kioskctl(arguments).exitCode, 2);
    }
    // A driver that is not there cannot be run at all.
    const Certified missing = certify(kiosk, {"id_card", "--driver", kiosk.root() + "none.dll"});
    EXPECT_EQ(missing.exitCode, 3) << missing.output;
    // A page that cannot be written is no success, even for a driver that
    // passes.
    const KioskFolder::Run unwritten =
        kiosk.kioskctl({"certify", "bill_printer", "--calls", "1", "--out",
                        kiosk.root() + qtest::native("no such folder\\certificate.html")});
    EXPECT_EQ(unwritten.exitCode, 2) << joined(unwritten.output);
}

// ---------------------------------------------------------------------------
// The certificate page in Debian's chromium, headless.

bool browserMissing() {
    if (!qtest::chromiumPath().empty()) {
        return false;
    }
    if (!tavrel::platform::getEnvironment("CI").empty()) {
        ADD_FAILURE() << "chromium not found: scripts/install-deps.sh --test installs it";
    } else {
        std::cerr << "[  SKIPPED ] chromium not found (Debian: chromium; "
                     "scripts/install-deps.sh --test): the page is not opened in a browser\n";
    }
    return true;
}

// The values of attribute in the DOM's tags that carry it, in order.
std::vector<std::string> attributeValues(const std::string& dom, const std::string& attribute) {
    std::vector<std::string> values;
    // The leading space makes the name match whole: looking for "level" does not find data-level.
    // Only values in double quotes are found.
    const std::string key = " " + attribute + "=\"";
    for (std::size_t at = dom.find(key); at != std::string::npos; at = dom.find(key, at + 1)) {
        const std::size_t start = at + key.size();
        // For data-check="file", start is just past the opening quote and the length runs to the
        // closing one, giving "file". Entities in the value are not decoded.
        values.push_back(dom.substr(start, dom.find('"', start) - start));
    }
    return values;
}

TEST(KioskctlCertify, CertificatePageLoadsNothingAndShowsEachCheck) {
    if (browserMissing()) {
        return;
    }
    const KioskFolder kiosk;
    const std::string page = kiosk.root() + "certificate.html";
    // A vendor's new driver, put in the kiosk folder to be checked: the page
    // names it from there, not by the folder's own path.
    const std::string vendor = kiosk.root() + "vendor";
    fs::create_directories(fs::u8path(vendor));
    const std::string driver = vendor + tavrel::platform::pathSeparator() + "IDCardReader_TV.dll";
    fs::copy_file(fs::u8path(fixturePath("thread_affine", "IDCardReader_TV.dll")),
                  fs::u8path(driver));
    const Certified run = certify(kiosk, {"id_card", "--driver", driver, "--out", page});
    // The fixture fails its threads check, so 2 is the right status here, and the page must be
    // written all the same: the rest of the test opens it.
    ASSERT_EQ(run.exitCode, 2) << run.output;
    EXPECT_EQ(run.certificate.at("driver").at("path"),
              qtest::native("vendor\\IDCardReader_TV.dll"));

    // A profile for each run: a second browser on the first one's profile
    // may find it locked.
    const auto browserFolder = [&](const std::string& name) {
        const std::string folder = kiosk.root() + name + tavrel::platform::pathSeparator();
        fs::create_directories(fs::u8path(folder));
        return folder;
    };
    const qtest::BrowserRun opened = qtest::openInBrowser(page, browserFolder("dom"));
    ASSERT_TRUE(opened.finished) << opened.errorOutput;
    // The page has to stand alone: nothing logged to the console, nothing requested, and no script
    // in it.
    EXPECT_EQ(opened.console, std::vector<std::string>{});
    EXPECT_EQ(opened.requests, std::vector<std::string>{});
    EXPECT_EQ(opened.dom.find("<script"), std::string::npos);
    // Each check a row with its level, as the JSON has them.
    std::vector<std::string> expected;
    for (const auto& [id, level] : levels(run.certificate)) {
        expected.push_back(id + "=" + level);
    }
    const std::vector<std::string> ids = attributeValues(opened.dom, "data-check");
    const std::vector<std::string> rowLevels = attributeValues(opened.dom, "data-level");
    // The loop below pairs the two lists by index, so unequal lengths would read past the end of
    // the shorter one.
    ASSERT_EQ(ids.size(), rowLevels.size());
    std::vector<std::string> shown;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        shown.push_back(ids[i] + "=" + rowLevels[i]);
    }
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(attributeValues(opened.dom, "data-exit-status"), std::vector<std::string>{"2"});
    EXPECT_EQ(attributeValues(opened.dom, "data-function").size(),
              run.certificate.at("timings").size());
    EXPECT_NE(opened.dom.find(run.certificate.at("driver").at("sha256").get<std::string>()),
              std::string::npos);

    // On the screen: the verdict's red and each level's colour.
    const std::string png = kiosk.root() + "certificate.png";
    // A second run of the browser on the same page, this time to write a picture, since the DOM
    // does not tell which colours are really drawn.
    const qtest::BrowserRun shot = qtest::openInBrowser(page, browserFolder("shot"), png);
    ASSERT_TRUE(shot.finished) << shot.errorOutput;
    qtest::PngImage image;
    std::string error;
    ASSERT_TRUE(qtest::decodePng(qtest::readFile(png), image, error)) << error;
    std::set<std::string> colours;
    for (const qtest::Rgb& pixel : image.pixels) {
        // The set keeps each distinct colour once. One pixel of the exact colour is enough, so
        // blended pixels at the edges of text do no harm.
        colours.insert(qtest::hexOf(pixel));
    }
    // Each level's colour where a check has it, and the timings' bars.
    const std::map<std::string, std::string> levelColours{
        {"pass", "#2e7d32"}, {"warn", "#ef6c00"}, {"fail", "#c62828"}, {"n/a", "#90a4ae"}};
    std::set<std::string> expectedColours{"#1565c0"};
    for (const auto& [id, level] : levels(run.certificate)) {
        // Only levels that occur are expected, so a level no check has is not looked for. at()
        // throws on a level without a colour in the map.
        expectedColours.insert(levelColours.at(level));
    }
    for (const std::string& colour : expectedColours) {
        EXPECT_EQ(colours.count(colour), 1u) << colour;
    }
    // Kept beside the test programs, for the README. Removed first: mingw's
    // copy_file does not overwrite.
    const fs::path kept =
        fs::u8path(qtest::testsFolder() +
                   (qtest::onWindows() ? "certificate-demo-windows.png" : "certificate-demo.png"));
    // Removing a file that does not exist is no error, so the first run gets past this too.
    fs::remove(kept);
    fs::copy_file(fs::u8path(png), kept);
}

}  // namespace
