// The library's version, from project(VERSION) to the file (a version
// resource in the DLL, a note in the shared object) and back out through
// kioskctl doctor, which reads it without loading the library.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/test_support.h"
#include "tools/doctor/library_version.h"
#include "tools/exports/host_library.h"

namespace {

using nlohmann::json;
using qtest::KioskFolder;

std::string libraryFile() {
    // As a host loads it (on Linux the soname).
    return kiosk::libraryFileName();
}

std::string versionSource() {
    return qtest::onWindows() ? "version resource" : "version note";
}

// The doctor's findings about the library file, as "level: message".
std::vector<std::string> libraryFindings(const KioskFolder& kiosk) {
    const KioskFolder::Run run = kiosk.kioskctl({"doctor", "--json"});
    std::string text;
    for (const std::string& line : run.output) {
        text += line + "\n";
    }
    const json report = json::parse(text);
    std::vector<std::string> found;
    for (const json& finding : report.at("findings")) {
        if (finding.at("subject") == libraryFile()) {
            found.push_back(finding.at("level").get<std::string>() + ": " +
                            finding.at("message").get<std::string>());
        }
    }
    return found;
}

TEST(LibraryVersion, TheDoctorReportsTheBuildsVersion) {
    const KioskFolder kiosk;
    const std::vector<std::string> found = libraryFindings(kiosk);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[1], "ok: version " QUORBEL_VERSION " (its " + versionSource() + ")");
}

// A library file without a version (a driver put in its place): a warning,
// and the architecture check before it still says ok.
TEST(LibraryVersion, AFileWithoutOneIsAWarning) {
    const KioskFolder kiosk;
    kiosk.replaceFile(libraryFile(), kiosk.root() + qtest::native("library\\LaserPrinter\\") +
                                         "LaserPrinter_TV.dll");
    const std::vector<std::string> found = libraryFindings(kiosk);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].rfind("ok: is a ", 0), 0u) << found[0];
    EXPECT_EQ(found[1], "warning: states no version: it has no " + versionSource());
}

// The reader on the built library, whole and cut short: the version, or a
// reason, never a read past the end.
TEST(LibraryVersion, TheReaderTakesOnlyWhatTheFileHolds) {
    const std::string bytes = qtest::readFile(KioskFolder().root() + libraryFile());
    ASSERT_GT(bytes.size(), 4096u);
    const kiosk::FileVersion whole = kiosk::fileVersionOf(bytes);
    EXPECT_EQ(whole.version, QUORBEL_VERSION);
    EXPECT_EQ(whole.source, versionSource());
    EXPECT_EQ(whole.fault, "");

    struct Case {
        const char* name;
        std::string bytes;
        const char* fault;
    };
    const std::vector<Case> cases{
        {"empty", "", "it is neither a PE nor an ELF file"},
        {"text", "hello, kiosk", "it is neither a PE nor an ELF file"},
        {"first 64 bytes", bytes.substr(0, 64), nullptr},
        {"first 4 KiB", bytes.substr(0, 4096), nullptr},
        {"all but the last 4 KiB", bytes.substr(0, bytes.size() - 4096), nullptr},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const kiosk::FileVersion cut = kiosk::fileVersionOf(row.bytes);
        if (row.fault != nullptr) {
            EXPECT_EQ(cut.fault, row.fault);
        }
        // Whatever the cut leaves, no version is made up.
        EXPECT_TRUE(cut.version.empty() || cut.version == QUORBEL_VERSION) << cut.version;
        EXPECT_EQ(cut.version.empty(), !cut.fault.empty());
    }
}

// Read from the disk, where only the pages the headers point at are read,
// a file gives what its bytes in memory give, cut short or not.
TEST(LibraryVersion, TheFileOnDiskReadsAsItsBytes) {
    const KioskFolder kiosk;
    const std::string bytes = qtest::readFile(kiosk.root() + libraryFile());
    ASSERT_GT(bytes.size(), 8192u);
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"whole", bytes},
        {"empty", ""},
        {"first 64 bytes", bytes.substr(0, 64)},
        {"first 4 KiB and one byte", bytes.substr(0, 4097)},
        {"all but the last 4 KiB", bytes.substr(0, bytes.size() - 4096)},
        {"all but the last byte", bytes.substr(0, bytes.size() - 1)},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const std::string path = kiosk.root() + "cut.bin";
        qtest::writeFile(path, row.bytes);
        const kiosk::FileVersion fromDisk = kiosk::readFileVersion(path);
        const kiosk::FileVersion inMemory = kiosk::fileVersionOf(row.bytes);
        EXPECT_EQ(fromDisk.version, inMemory.version);
        EXPECT_EQ(fromDisk.source, inMemory.source);
        EXPECT_EQ(fromDisk.fault, inMemory.fault);
    }
    EXPECT_EQ(kiosk::readFileVersion(kiosk.root() + libraryFile()).version, QUORBEL_VERSION);
    EXPECT_EQ(kiosk::readFileVersion(kiosk.root() + "no such file").fault, "it cannot be read");
}

// kioskctl --version names its version; kioskctl.exe carries it in a version
// resource as the DLL does.
TEST(LibraryVersion, KioskctlGivesItsVersion) {
    const KioskFolder kiosk;
    const qtest::Run run = kiosk.kioskctl({"--version"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, std::vector<std::string>{std::string("kioskctl ") + QUORBEL_VERSION});
    if (qtest::onWindows()) {
        const kiosk::FileVersion program =
            kiosk::fileVersionOf(qtest::readFile(kiosk.root() + "kioskctl.exe"));
        EXPECT_EQ(program.version, QUORBEL_VERSION) << program.fault;
    }
}

}  // namespace
