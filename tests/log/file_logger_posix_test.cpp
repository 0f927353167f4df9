// What a full disk does to the log, made with the file size limit: a write
// past it fails as a write to a full disk does.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "log/file_logger.h"
#include "platform/platform.h"
#include "support/test_support.h"

namespace {

// Lowers this process's file size limit for its lifetime.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        // Past the limit the system sends SIGXFSZ, which would end the test.
        previous_ = signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = saved_;
        lowered.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        signal(SIGXFSZ, previous_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit saved_{};
    void (*previous_)(int) = nullptr;
};

TEST(FileLoggerFullDisk, LinesComeBackWhenThereIsRoomAgain) {
    const std::string path = qtest::scratchFolder() + "hw_common.log";
    tavrel::log::FileLogger logger;
    tavrel::log::FileLoggerConfig config;
    config.path = path;
    ASSERT_TRUE(logger.open(config));
    logger.writeRaw("before");
    {
        const FileSizeLimit full(7);  // "before" and its line end, nothing more
        for (int i = 0; i < 5; ++i) {
            logger.writeRaw("lost while the disk is full");
        }
    }
    for (int i = 0; i < 3; ++i) {
        logger.writeRaw(("after " + std::to_string(i)).c_str());
    }
    logger.close();
    EXPECT_EQ(qtest::splitLines(qtest::readFile(path)),
              (std::vector<std::string>{"before", "after 0", "after 1", "after 2"}));
}

// A child of fork writes its own thread id, not the one its parent's thread
// had cached.
TEST(FileLoggerFork, TheChildsLinesCarryItsOwnThreadId) {
    const std::string path = qtest::scratchFolder() + "hw_common.log";
    tavrel::log::FileLogger logger;
    tavrel::log::FileLoggerConfig config;
    config.path = path;
    ASSERT_TRUE(logger.open(config));
    logger.writeMsg("parent");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        logger.writeMsg("child");
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    logger.close();
    const std::vector<std::string> lines = qtest::splitLines(qtest::readFile(path));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(qtest::lineThread(lines[0]), std::to_string(tavrel::platform::currentThreadId()));
    // The child's one thread has the process's id.
    EXPECT_EQ(qtest::lineThread(lines[1]), std::to_string(child));
}

}  // namespace
