// The host samples of examples/ run as an integrator runs them: from a
// folder of their own (or python and mono from wherever they are installed),
// loading the library of a fresh kiosk folder by its full path or through
// QUORBEL_HOME, with a scenario for the simulated drivers. Their output shows the
// printers' statuses, the card read (masked), the code scanned and the read
// stopped from a second thread.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

// Statuses that are not the defaults (so the sample must pass the driver's
// answer on), a card that comes after two seconds (long enough for the
// stopped read to be stopped before it arrives) and a code.
const char* const kScenario = R"({
  "bill_printer": {"IsPrintOK": {"ret": 3}, "GetPrinterStatus": {"ret": 7}},
  "laser_printer": {"empty_trays": [2]},
  "id_card": {"card": {"after_ms": 2000,
    "texts": ["LI MEI", "F", "Han", "19920314", "8 Harbour Street",
              "110101199203140028", "Demo City Police", "20190601", "20390601"]}},
  "qr_scanner": {"code": "APPT-0042", "empty_reads": 2}})";

const char* const kCardTexts =
    "LI MEI|F|Han|19920314|8 Harbour Street|110101199203140028|Demo City Police|20190601|"
    "20390601";

std::string libraryFile() {
    return qtest::onWindows() ? "Quorbel.dll" : "libquorbel.so";
}

enum class Sample { Cpp, Python, CSharp };

struct Case {
    const char* name;
    Sample sample;
    bool throughHome;  // QUORBEL_HOME names the kiosk; no library path given
};

const Case kCases[] = {
    {"CppByFullPath", Sample::Cpp, false},       {"PythonByFullPath", Sample::Python, false},
    {"PythonThroughHome", Sample::Python, true}, {"CSharpByFullPath", Sample::CSharp, false},
    {"CSharpThroughHome", Sample::CSharp, true},
};

void PrintTo(const Case& row, std::ostream* out) {
    *out << row.name;
}

class HostSample : public testing::TestWithParam<Case> {};

TEST_P(HostSample, ShowsStatusesCardCodeAndStoppedRead) {
    const Case& row = GetParam();
    if (row.sample == Sample::Python && qtest::onWindows()) {
        GTEST_SKIP() << "no Windows Python here: the Python sample runs natively only";
    }
    if (row.sample == Sample::Python && std::string(QUORBEL_PYTHON3).empty()) {
        GTEST_SKIP() << "no python3 for this build: none was found, or the library is "
                        "built with a sanitizer, whose runtime python cannot load";
    }
    if (row.sample == Sample::CSharp && qtest::onWindows()) {
        GTEST_SKIP() << "no .NET under Wine: the C# sample runs natively (mono) only";
    }
    if (row.sample == Sample::CSharp && std::string(QUORBEL_MONO).empty()) {
        if (QUORBEL_MONO_MISSING == 0) {
            GTEST_SKIP() << "the library is built with a sanitizer, whose runtime mono cannot load";
        }
        const char* ci = std::getenv("CI");
        if (ci != nullptr && *ci != '\0') {
            FAIL() << "mcs or mono was not found at configure time; CI must run the C# "
                      "sample (scripts/install-deps.sh installs mono-mcs and mono-runtime)";
        }
        GTEST_SKIP() << "THE C# SAMPLE IS NOT TESTED: mcs or mono was not found at configure "
                        "time (Debian: mono-mcs, mono-runtime; scripts/install-deps.sh)";
    }
    const qtest::KioskFolder kiosk;
    kiosk.writeScenario(kScenario);
    // root() is the scratch folder + "kiosk" + separator.
    const std::string scratch = kiosk.root().substr(0, kiosk.root().size() - 6);

    std::string program;
    std::vector<std::string> arguments;
    if (row.sample == Sample::Cpp) {
        // The C++ sample in a folder of its own, outside the kiosk folder.
        const std::string host = scratch + qtest::native("host\\");
        fs::create_directories(fs::u8path(host));
        program = host + qtest::programName("kiosk_demo");
        fs::copy_file(fs::u8path(qtest::testsFolder() + qtest::programName("kiosk_demo")),
                      fs::u8path(program));
    } else if (row.sample == Sample::CSharp) {
        // The assembly in a folder of its own too, so that its fallback (the
        // library beside it) finds nothing; mono is the host program.
        const std::string host = scratch + qtest::native("host\\");
        fs::create_directories(fs::u8path(host));
        program = QUORBEL_MONO;
        arguments.push_back(host + "KioskDemo.exe");
        fs::copy_file(fs::u8path(QUORBEL_CSHARP_SAMPLE), fs::u8path(arguments.back()));
        // Its library map (the name "quorbel" to the SONAME) goes beside it.
        fs::copy_file(fs::u8path(std::string(QUORBEL_CSHARP_SAMPLE) + ".config"),
                      fs::u8path(arguments.back() + ".config"));
    } else {
        program = QUORBEL_PYTHON3;
        arguments.push_back(QUORBEL_PYTHON_SAMPLE);
    }
    qtest::Environment environment;
    if (row.throughHome) {
        std::string home = kiosk.root();
        home.pop_back();
        environment.emplace_back("QUORBEL_HOME", home);
    } else {
        arguments.push_back(kiosk.root() + libraryFile());
    }

    const qtest::Run run =
        qtest::runProgram(program, arguments, environment, scratch + "sample_output.txt");
    std::string shown;
    for (const std::string& line : run.output) {
        shown += line + "\n";
    }
    ASSERT_EQ(run.exitCode, 0) << shown;
    const std::string photo = kiosk.root() + qtest::native("temp\\IDphoto.bmp");
    const std::string cardText = std::string(kCardTexts) + "|N|||||" + photo;
    const std::vector<std::string> expected{
        "bill printer: IsPrintOK 3 (driver's answer), GetPrinterStatus 7 (driver's answer)",
        "laser printer: IsPrintOK 25 (tray 2 empty), GetPrinterStatus 25 (tray 2 empty)",
        "ID card: " + std::to_string(cardText.size()) +
            " bytes, name L*****, ID number 1*****************, photo " + photo,
        "QR code: 9 bytes, APPT-0042",
        "cancelled read: -10 (stopped)",
    };
    EXPECT_EQ(run.output, expected) << shown;
    // The kiosk's drivers answered: two card reads, one scan.
    EXPECT_FALSE(kiosk.journal("id_card").empty());
    EXPECT_FALSE(kiosk.journal("qr_scanner").empty());
    const std::string log = kiosk.logText();
    EXPECT_NE(log.find("[Msg] curr url: " + kiosk.root() + qtest::eol()), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Samples, HostSample, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& param) {
                             return std::string(param.param.name);
                         });

}  // namespace
