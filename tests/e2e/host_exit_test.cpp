// However the host ends, the library shuts down once, cleanly, with the end
// banner as the log's last lines.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/startup_lines.h"
#include "support/test_support.h"

namespace {

using qtest::Lines;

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
        const Lines bodies = kiosk.logBodies();
        ASSERT_GE(bodies.size(), 3u);
        EXPECT_EQ(Lines(bodies.end() - 3, bodies.end()), qtest::endBanner());
        // Shut down exactly once.
        const std::string endLine = qtest::endBanner()[1];
        EXPECT_EQ(std::count(bodies.begin(), bodies.end(), endLine), 1);
    }
}

}  // namespace
