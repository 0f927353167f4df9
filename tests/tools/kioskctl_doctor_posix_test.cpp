// kioskctl doctor where file modes keep files out of reach (POSIX only).

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/doctor_findings.h"
#include "support/test_support.h"

namespace {

using nlohmann::json;
using qtest::KioskFolder;

using qtest::describe;
using qtest::Finding;
using qtest::matches;

// Files this user may not read: the doctor says what the system said and
// for which path, never "missing", and promises no file the library could
// not write. Run as a user who is not root (root reads any file).
TEST(Doctor, UnreadableFilesSayWhatTheSystemSaid) {
    namespace fs = std::filesystem;
    const std::string driver = "library/IDCardReader/IDCardReader_TV.dll";
    const struct {
        const char* what;
        std::string closed;  // made unreadable (mode 000)
        std::vector<Finding> faults;
    } cases[] = {
        {"a driver file of mode 000",
         driver,
         {{"error", driver, "cannot be opened: Permission denied (..."}}},
        {"an unreadable library/quorbel/",
         "library/quorbel",
         {{"error", "library/quorbel/printer/Tavrel_TV4410Q/Quorbel.dll",
           "cannot be opened: Permission denied (..."},
          {"warning", "library/quorbel/hw.ini", "cannot be opened: Permission denied (..."}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const KioskFolder kiosk;
        // A file of this kiosk's own (the kiosk's are links to the build's).
        const fs::path closed = fs::u8path(kiosk.root() + c.closed);
        qtest::writeFile(kiosk.root() + "library/quorbel/hw.ini",
                         "[scanner]\nport_name=COM3\n\n[laser_printer]\ntray_size=3\n");
        if (fs::is_regular_file(closed)) {
            const std::string bytes = qtest::readFile(closed.u8string());
            fs::remove(closed);
            qtest::writeFile(closed.u8string(), bytes);
        }
        fs::permissions(closed, fs::perms::none);
        std::vector<std::string> command{"doctor", "--json"};
        std::string program = kiosk.root() + "kioskctl";
        if (geteuid() == 0) {
            command.insert(command.begin(),
                           {"--reuid=65534", "--regid=65534", "--clear-groups", "--", program});
            program = "/usr/bin/setpriv";
        }
        const qtest::Run run = qtest::runProgram(program, command, {}, kiosk.root() + "doctor.txt");
        fs::permissions(closed, fs::perms::owner_all);
        std::string text;
        for (const std::string& line : run.output) {
            text += line + "\n";
        }
        const json report = json::parse(text, nullptr, false);
        ASSERT_TRUE(report.is_object()) << text;
        for (const Finding& expected : c.faults) {
            const auto& found = report["findings"];
            EXPECT_TRUE(
                std::any_of(found.begin(), found.end(),
                            [&](const json& finding) { return matches(finding, expected); }))
                << describe(expected) << "\n"
                << text;
        }
        EXPECT_EQ(text.find("missing"), std::string::npos) << text;
        EXPECT_EQ(text.find("the library writes it"), std::string::npos) << text;
    }
}

}  // namespace
