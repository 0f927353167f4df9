// Hosts whose program lives outside the kiosk folder (an interpreter such as
// python, mono or java) and load the library by its full path. The library
// takes the kiosk folder as its base through QUORBEL_HOME or, without it,
// because the library's own folder has the library folder that the host's
// folder lacks: the drivers answer (with the scenario of that kiosk), their
// journals and the log are there, and nothing is written beside the host.
// A host in the kiosk folder is the other end-to-end tests.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

const char* const kScenario =
    R"({"qr_scanner": {"code": "APPT-0042"},
        "id_card": {"card": {"texts": ["LI MEI", "F"]}}})";

std::string libraryFile() {
    return qtest::onWindows() ? "Quorbel.dll" : "libquorbel.so";
}

// The names in a folder, sorted.
std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(fs::u8path(folder))) {
        names.push_back(entry.path().filename().u8string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

void makeFolder(const std::string& folder) {
    fs::create_directories(fs::u8path(folder));
}

// Where the library is loaded from and what QUORBEL_HOME says, relative to
// the case's scratch folder, which holds kiosk/ (a fresh kiosk folder) and
// host/ (the host program alone).
struct Case {
    const char* name;
    const char* library;  // the folder the library is loaded from
    const char* home;     // QUORBEL_HOME; null: unset
    bool hostHasLibraryFolder;
    const char* base;  // the base folder expected
};

const Case kCases[] = {
    // Rule 2: the library's folder has library\, the host's has none.
    {"LibraryInTheKiosk", "kiosk", nullptr, false, "kiosk"},
    // Rule 1 over rule 3: the library alone in a folder, QUORBEL_HOME names the kiosk.
    {"HomeNamesTheKiosk", "lib", "kiosk", false, "kiosk"},
    // Rule 1 over rule 2: QUORBEL_HOME wins over the library's own kiosk.
    {"HomeOverTheLibraryFolder", "elsewhere", "kiosk", false, "kiosk"},
    // A QUORBEL_HOME that names no folder is passed over: rule 2.
    {"MissingHomeFallsThrough", "kiosk", "missing", false, "kiosk"},
    // Rule 3 as it has always been: a host folder with library\ is the base.
    {"HostFolderWithLibraryFolder", "kiosk", nullptr, true, "host"},
};

void PrintTo(const Case& row, std::ostream* out) {
    *out << row.name;
}

class OutsideHost : public testing::TestWithParam<Case> {};

TEST_P(OutsideHost, FindsTheKioskAndWritesNothingBesideItself) {
    const Case& row = GetParam();
    const qtest::KioskFolder kiosk;
    // root() is scratch folder + "kiosk" + separator.
    const std::string scratch = kiosk.root().substr(0, kiosk.root().size() - 6);
    const auto folder = [&](const std::string& name) {
        return scratch + name + qtest::native("\\");
    };
    kiosk.writeScenario(kScenario);

    const std::string host = folder("host");
    makeFolder(host);
    fs::copy_file(fs::u8path(qtest::testsFolder() + qtest::programName("kiosk_host")),
                  fs::u8path(host + qtest::programName("kiosk_host")));
    if (row.hostHasLibraryFolder) {
        makeFolder(host + "library");
    }
    const std::string library = folder(row.library);
    if (library != kiosk.root()) {
        // A copy of the library alone; "elsewhere" is a second kiosk folder,
        // with a library folder but no drivers.
        makeFolder(library);
        fs::copy_file(fs::u8path(kiosk.root() + libraryFile()),
                      fs::u8path(library + libraryFile()));
        if (std::string(row.library) == "elsewhere") {
            makeFolder(library + "library");
        }
    }
    const std::vector<std::string> libraryFolderBefore = namesIn(library);
    qtest::Environment environment;
    if (row.home != nullptr) {
        // Without its separator: the library appends it.
        std::string home = folder(row.home);
        home.pop_back();
        environment.emplace_back("QUORBEL_HOME", home);
    }

    const qtest::Run run = qtest::runProgram(
        host + qtest::programName("kiosk_host"),
        {"@library=" + library + libraryFile(), "QrScan", "5", "--", "ReadIDCard", "0", "5"},
        environment, scratch + "host_output.txt");
    const std::string base = folder(row.base);
    std::string shown;
    for (const std::string& line : run.output) {
        shown += line + "\n";
    }
    ASSERT_EQ(run.exitCode, 0) << shown;
    ASSERT_EQ(run.output.size(), 2u) << shown;

    if (base == kiosk.root()) {
        // The kiosk's drivers answered, with the kiosk's scenario.
        EXPECT_EQ(qtest::withoutDuration(run.output[0]), "QrScan -> 9 \"APPT-0042\" intact");
        // The card's photo is reported under the base folder.
        const std::string photo = qtest::hostEscaped(base + qtest::native("temp\\IDphoto.bmp"));
        EXPECT_EQ(run.output[1].rfind("ReadIDCard -> ", 0), 0u) << run.output[1];
        EXPECT_NE(run.output[1].find("\"LI MEI|F|"), std::string::npos) << run.output[1];
        EXPECT_NE(run.output[1].find(photo + "\" intact"), std::string::npos) << run.output[1];
        EXPECT_FALSE(kiosk.journal("qr_scanner").empty());
        EXPECT_FALSE(kiosk.journal("id_card").empty());
        EXPECT_EQ(namesIn(host), (std::vector<std::string>{qtest::programName("kiosk_host")}));
        if (library != kiosk.root()) {
            EXPECT_EQ(namesIn(library), libraryFolderBefore);
        }
    } else {
        // The host's folder is the base: no drivers there.
        EXPECT_EQ(run.output[0].rfind("QrScan -> -", 0), 0u) << run.output[0];
        EXPECT_FALSE(qtest::fileExists(kiosk.root() + "sim_journal"));
        EXPECT_FALSE(qtest::fileExists(kiosk.root() + "temp"));
        EXPECT_TRUE(qtest::fileExists(host + "temp"));
    }
    const std::string log =
        qtest::readFile(base + qtest::native("library\\quorbel\\hw_common.log"));
    EXPECT_NE(log.find("[Msg] curr url: " + base + qtest::eol()), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Rules, OutsideHost, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& param) {
                             return param.param.name;
                         });

}  // namespace
