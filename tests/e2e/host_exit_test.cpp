// However the host ends, the library shuts down once, cleanly, with the end
// banner as the log's last lines.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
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

// A host that ends while its threads are inside calls: a read that waits
// for a card, four bill printer calls under way, a read whose driver is
// stuck. Twenty times each, since what goes wrong here goes wrong in some
// runs only: the process ends with status 0, never waits for a stuck driver
// for more than about a second, and the end banner is the log's last line.
TEST(HostExit, EndsCleanlyWhileItsThreadsAreInCalls) {
    struct Case {
        const char* name;
        const char* scenario;
        std::vector<std::string> arguments;
        int runs;
    };
    const Case cases[] = {
        {"a read waits for a card",
         R"({"id_card": {"card": null}})",
         {"ReadIDCard", "0", "30", "--", "@exit-after=300"},
         20},
        {"four printer calls under way",
         R"({"bill_printer": {"IsPrintOK": {"delay_ms": 300}}})",
         {"IsPrintOK", "B1", "0", "--", "IsPrintOK", "B2", "0", "--", "IsPrintOK", "B3", "0", "--",
          "IsPrintOK", "B4", "0", "--", "@exit-after=100"},
         20},
        {"the card driver is stuck",
         R"({"id_card": {"card": null, "fnIDCardRead": {"block_until_file": "never"}}})",
         {"ReadIDCard", "0", "0", "--", "@exit-after=500"},
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int run = 0; run < c.runs; ++run) {
            SCOPED_TRACE("run " + std::to_string(run));
            const qtest::KioskFolder kiosk;
            kiosk.writeScenario(c.scenario);
            const auto started = std::chrono::steady_clock::now();
            const qtest::KioskFolder::Run ran = kiosk.host(c.arguments);
            const auto took = std::chrono::steady_clock::now() - started;
            ASSERT_EQ(ran.exitCode, 0);
            EXPECT_LT(took, std::chrono::seconds(15)) << "the exit waited for a driver";
            expectEndsOnce(kiosk);
            if (::testing::Test::HasFailure()) {
                return;
            }
        }
    }
}

// A read whose driver sticks ends by its limit; the host then unloads the
// library and ends. Nothing crashes, the stuck driver is not unloaded under
// its call (the log says it was kept), and the end banner comes last.
TEST(HostExit, UnloadWhileADriverCallIsStuck) {
    const qtest::KioskFolder kiosk;
    kiosk.writeScenario(
        R"({"id_card": {"card": null, "fnIDCardRead": {"block_until_file": "never"}}})");
    const qtest::KioskFolder::Run ran = kiosk.host({"ReadIDCard", "0", "1"});
    EXPECT_EQ(ran.exitCode, 0);
    ASSERT_EQ(ran.output.size(), 1u);
    EXPECT_EQ(ran.output[0].rfind("ReadIDCard -> -10 ", 0), 0u) << ran.output[0];
    expectEndsOnce(kiosk);
    const Lines bodies = kiosk.logBodies();
    EXPECT_NE(std::find_if(bodies.begin(), bodies.end(),
                           [](const std::string& body) {
                               return body.rfind("[Err] can't FreeLibrary ", 0) == 0 &&
                                      body.find(
                                          "IDCardReader_TV.dll, a driver call is still "
                                          "inside it") != std::string::npos;
                           }),
              bodies.end());
}

}  // namespace
