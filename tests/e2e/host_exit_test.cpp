// However the host ends, the library shuts down once, cleanly, with the end
// banner as the log's last lines.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/startup_lines.h"
#include "support/test_support.h"

namespace {

using qtest::Lines;

// The log ends with the end banner, written once.
void expectEndsOnce(const qtest::KioskFolder& kiosk) {
    const Lines bodies = kiosk.logBodies();
    ASSERT_GE(bodies.size(), 3u);
    EXPECT_EQ(Lines(bodies.end() - 3, bodies.end()), qtest::endBanner());
    const std::string endLine = qtest::endBanner()[1];
    EXPECT_EQ(std::count(bodies.begin(), bodies.end(), endLine), 1);
}

TEST(HostExit, EndsWithTheEndBannerHoweverTheHostEnds) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
    };
    const Case cases[] = {
        {"unloads the library", {"IsPrintOK", "BILL01", "0"}},
        {"returns from main with it loaded", {"IsPrintOK", "BILL01", "0", "--", "@leave-loaded"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qtest::KioskFolder kiosk;
        const qtest::KioskFolder::Run run = kiosk.host(c.arguments);
        EXPECT_EQ(run.exitCode, 0);
        expectEndsOnce(kiosk);
    }
}

TEST(HostExit, EndsWithTheEndBannerInAHostLinkedAgainstIt) {
    const qtest::KioskFolder kiosk;
    std::filesystem::copy_file(
        std::filesystem::u8path(qtest::testsFolder() + qtest::programName("linked_host")),
        std::filesystem::u8path(kiosk.root() + qtest::programName("linked_host")));
    const qtest::KioskFolder::Run run = kiosk.program("linked_host", {});
    EXPECT_EQ(run.exitCode, 0);
    // The call reached the kiosk's bill printer driver.
    EXPECT_EQ(run.output, Lines{"IsPrintOK -> 0"});
    expectEndsOnce(kiosk);
}

}  // namespace
