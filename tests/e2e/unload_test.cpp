// A host that unloads the library while reads it gave up on are still inside
// their drivers: the unload happens once the last of them has left, without
// a deadlock however they leave (two at the same moment, or one a few
// milliseconds before the host's unload), and a later load starts afresh.
// The host (unload_host) waits for the drivers' journal and the library's
// log, never for a time, and a watchdog in it ends a run that hangs.
//
// QUORBEL_UNLOAD_RUNS and QUORBEL_LATE_UNLOAD_RUNS change the number of runs
// (a run takes some 150 ms, most of it the load's durable rewrite of the INI
// files; a long run sets QUORBEL_LATE_UNLOAD_RUNS=1000).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/test_support.h"

namespace {

int fromEnvironment(const char* name, int otherwise) {
    const std::string value = tavrel::platform::getEnvironment(name);
    return value.empty() ? otherwise : std::atoi(value.c_str());
}

qtest::KioskFolder::Run runHost(const qtest::KioskFolder& kiosk,
                                const std::vector<std::string>& arguments) {
    for (const std::string& file :
         {qtest::programName("unload_host"), std::string("loader_lock_holder.dll")}) {
        std::filesystem::copy_file(std::filesystem::u8path(qtest::testsFolder() + file),
                                   std::filesystem::u8path(kiosk.root() + file));
    }
    return kiosk.program("unload_host", arguments);
}

std::string shown(const qtest::KioskFolder::Run& run) {
    std::string text = "exit " + std::to_string(run.exitCode) + ":";
    for (const std::string& line : run.output) {
        text += "\n" + line;
    }
    return text;
}

// Under ThreadSanitizer a driver thread keeps the library loaded to the
// process's end (platform/platform_posix.cpp): no unload to wait for.
constexpr bool UnderThreadSanitizer =
#if defined(__SANITIZE_THREAD__)
    true;
#else
    false;
#endif

TEST(Unload, TwoStuckReadsReleasedTogetherAfterTheHostUnloaded) {
    if (UnderThreadSanitizer) {
        GTEST_SKIP() << "the library stays loaded under ThreadSanitizer";
    }
    const int runs = fromEnvironment("QUORBEL_UNLOAD_RUNS", 50);
    const qtest::KioskFolder kiosk;
    const qtest::KioskFolder::Run run = runHost(kiosk, {"together", std::to_string(runs)});
    EXPECT_EQ(run.exitCode, 0) << shown(run);
    ASSERT_FALSE(run.output.empty());
    EXPECT_EQ(run.output.back(), "runs " + std::to_string(runs)) << shown(run);
}

TEST(Unload, UnloadsJustAfterALeftBehindCallReturned) {
    if (UnderThreadSanitizer) {
        GTEST_SKIP() << "the library stays loaded under ThreadSanitizer";
    }
    const int runs = fromEnvironment("QUORBEL_LATE_UNLOAD_RUNS", qtest::onWindows() ? 130 : 260);
    const qtest::KioskFolder kiosk;
    const qtest::KioskFolder::Run run = runHost(kiosk, {"late", std::to_string(runs)});
    EXPECT_EQ(run.exitCode, 0) << shown(run);
    ASSERT_FALSE(run.output.empty());
    EXPECT_EQ(run.output.back(), "runs " + std::to_string(runs)) << shown(run);
}

}  // namespace
