#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "api/call_frame.h"
#include "log/logger.h"
#include "support/test_support.h"

namespace {

TEST(CallFrame, WritesBothLinesAndNeverLetsAnExceptionOut) {
    const std::string path = qtest::scratchFolder() + "frame.log";
    tavrel::log::FileLoggerConfig config;
    config.path = path;
    ASSERT_TRUE(tavrel::log::processLogger().open(config));
    const std::int32_t ok = runExport([] { return 7; }, "Good", " n = ", 1);
    const std::int32_t failed = runExport(
        []() -> std::int32_t { throw std::runtime_error("out of memory"); }, "Bad", " n = ", 2);
    const std::int32_t odd = runExport([]() -> std::int32_t { throw 42; }, "Odd");
    tavrel::log::processLogger().close();

    EXPECT_EQ(ok, 7);
    EXPECT_EQ(failed, -12);
    EXPECT_EQ(odd, -12);
    EXPECT_EQ(qtest::logBodies(path),
              (std::vector<std::string>{
                  "[C_S] Good n = 1", "[C_E] Good n = 1; ret = 7", "[C_S] Bad n = 2",
                  "[Err] internal error: out of memory", "[C_E] Bad n = 2; ret = -12", "[C_S] Odd",
                  "[Err] internal error: unknown exception", "[C_E] Odd; ret = -12"}));
}

// Once the shut-down has begun, a call answers -1 (its driver is about to
// go, or gone) at once, does nothing and writes no line: the end banner
// stays the log's last line.
TEST(CallFrame, CallsAfterTheShutDownBeganAnswerMinusOneAndWriteNothing) {
    const std::string path = qtest::scratchFolder() + "frame.log";
    tavrel::log::FileLoggerConfig config;
    config.path = path;
    ASSERT_TRUE(tavrel::log::processLogger().open(config));
    libraryStopped = true;
    int worked = 0;
    const std::int32_t plain = runExport(
        [&worked] {
            ++worked;
            return 0;
        },
        "IsPrintOK");
    const std::int32_t device = runDeviceExport([] { return DeviceCall{}; },
                                                [&worked] {
                                                    ++worked;
                                                    return 0;
                                                },
                                                "GetPrinterStatus");
    libraryStopped = false;
    const std::int32_t after = runExport([] { return 5; }, "Again");
    tavrel::log::processLogger().close();

    EXPECT_EQ(plain, -1);
    EXPECT_EQ(device, -1);
    EXPECT_EQ(worked, 0);
    EXPECT_EQ(after, 5);
    EXPECT_EQ(qtest::logBodies(path),
              (std::vector<std::string>{"[C_S] Again", "[C_E] Again; ret = 5"}));
}

// A device frame whose device cannot be had (the selector or the lock
// throws) makes no call, lets nothing out and still writes both lines.
TEST(CallFrame, DeviceThatCannotBeHadIsAnInternalError) {
    const std::string path = qtest::scratchFolder() + "frame.log";
    tavrel::log::FileLoggerConfig config;
    config.path = path;
    ASSERT_TRUE(tavrel::log::processLogger().open(config));
    bool worked = false;
    const std::int32_t status = runDeviceExport(
        []() -> DeviceCall {
            throw std::system_error(std::make_error_code(std::errc::device_or_resource_busy));
        },
        [&worked] {
            worked = true;
            return 0;
        },
        "Busy");
    tavrel::log::processLogger().close();

    EXPECT_EQ(status, -12);
    EXPECT_FALSE(worked);
    EXPECT_EQ(
        qtest::logBodies(path),
        (std::vector<std::string>{"[C_S] Busy", "[Err] internal error: read stop not available",
                                  "[C_E] Busy; ret = -12"}));
}

// A read's frame clears its stop flag before the work and again after it,
// however the work ends: a stop left from before the call never reaches it,
// and one raised during it never reaches the next.
TEST(CallFrame, ClearsTheReadsStopFlagBeforeAndAfterTheWork) {
    const std::string path = qtest::scratchFolder() + "frame.log";
    tavrel::log::FileLoggerConfig config;
    config.path = path;
    ASSERT_TRUE(tavrel::log::processLogger().open(config));
    std::mutex lock;
    std::atomic<bool> flag{false};
    for (const bool throws : {false, true}) {
        SCOPED_TRACE(throws ? "work throws" : "work returns");
        flag = true;
        bool upDuringWork = true;
        const std::int32_t status = runDeviceExport(
            [&]() -> DeviceCall {
                return {&lock, &flag};
            },
            [&]() -> std::int32_t {
                upDuringWork = flag;
                flag = true;  // a stop that arrives while the work runs
                if (throws) {
                    throw std::runtime_error("gone");
                }
                return -10;
            },
            "Read");
        EXPECT_EQ(status, throws ? -12 : -10);
        EXPECT_FALSE(upDuringWork);
        EXPECT_FALSE(flag);
    }
    tavrel::log::processLogger().close();
}

}  // namespace
