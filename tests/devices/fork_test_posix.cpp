// A host that forks while a read's driver call is stuck: the child has only
// the forking thread, so no read of the parent holds its reader and no stop
// of the parent's reaches it; its own read works.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "devices/read/stop_requests.h"
#include "driver_fixture.h"
#include "quorbel.h"

namespace {

class ForkTest : public DriverTest {};

// ThreadSanitizer ends a child of a threaded process that starts a thread.
constexpr bool UnderThreadSanitizer =
#if defined(__SANITIZE_THREAD__)
    true;
#else
    false;
#endif

TEST_F(ForkTest, AChildReadsWhileTheParentsReadIsStuck) {
    if (UnderThreadSanitizer) {
        GTEST_SKIP() << "ThreadSanitizer does not let a forked child start threads";
    }
    const std::string release = folder() + "release";
    // Only the parent's first read is held; later reads find the card.
    load(Devices::instance().idCardReader, IdCardPath,
         R"({"id_card": {"card": {"texts": ["CHILD"]}, "script": {"fnIDCardRead": [
                {"report": "no card", "hold_until_file": ")" +
             release + R"("}]}}})");
    std::atomic<std::int32_t> parentStatus{1};
    std::thread parent([&parentStatus] {
        char buffer[4096];
        parentStatus = ReadIDCard(buffer, 1, 0);  // only the stop ends it
    });
    ASSERT_TRUE(waitForCall("id_card", "fnIDCardRead", std::chrono::seconds(10)));

    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        char buffer[4096] = {};
        // With the parent's claim, this would wait out its limit: -10.
        const std::int32_t status = ReadIDCard(buffer, 1, 5);
        _exit(status == 5 && std::string(buffer, 5) == "CHILD" ? 0 : 100 + (status & 0x7f));
    }
    int waited = 0;
    ASSERT_EQ(waitpid(child, &waited, 0), child);
    EXPECT_TRUE(WIFEXITED(waited));
    EXPECT_EQ(WEXITSTATUS(waited), 0) << "the child's read gave " << WEXITSTATUS(waited) - 100;

    EXPECT_EQ(EndOper("ReadIDCard"), 0);
    qtest::writeFile(release, "");
    parent.join();
    EXPECT_EQ(parentStatus.load(), -10);
    (void)Devices::instance().idCardReader.unload();
}

}  // namespace
