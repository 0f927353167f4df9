/*
 * Checks the text that a device error is turned into and its way to the log. An ErrorInfo joins a
 * group number to a DeviceError, toText() renders the two as one line of named fields, and
 * logError() sends that text to the process logger, which must be open by then.
 */
#include <gtest/gtest.h>

#include <string>

#include "devices/device_error.h"
#include "log/file_logger.h"
#include "support/test_support.h"

namespace {

TEST(ErrorInfo, RendersItsFieldsVerbatim) {
    struct Case {
        int group;
        DeviceError error;
        const char* text;
    };
    // The rows cover zero, positive and negative numbers and empty strings, which still appear as
    // fields.
    const Case cases[] = {
        {0,
         {2, "openDevice", "fail fnDeviceOpen: no device"},
         R"({ "groupId": 0, "code": 2, "brief": "openDevice", "detail": "fail fnDeviceOpen: no device" })"},
        {2,
         {50, "getState", "fail fnGetPrinterStatus: offline"},
         R"({ "groupId": 2, "code": 50, "brief": "getState", "detail": "fail fnGetPrinterStatus: offline" })"},
        {1, {-7, "", ""}, R"({ "groupId": 1, "code": -7, "brief": "", "detail": "" })"},
        // Quotes, backslashes and line breaks are not escaped.
        {-1,
         {1, "a\"b", "c\\d\ne"},
         "{ \"groupId\": -1, \"code\": 1, \"brief\": \"a\"b\", "
         "\"detail\": \"c\\d\ne\" }"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ErrorInfo(c.group, c.error).toText(), c.text);
    }
}

TEST(ErrorInfo, LogErrorWritesOneErrorLine) {
    const std::string path = qtest::scratchFolder() + "errors.log";
    tavrel::log::FileLogger logger;
    tavrel::log::FileLoggerConfig config;
    config.path = path;
    ASSERT_TRUE(logger.open(config));
    // logError goes through the process logger; open it on the same file.
    ASSERT_TRUE(tavrel::log::processLogger().open(config));
    ErrorInfo::logError(ErrorInfo(0, {3, "closeDevice", "fail fnDeviceClose: jammed"}));
    // Closed before the file is read, so that the line is sure to have been written out.
    tavrel::log::processLogger().close();
    const auto lines = qtest::splitLines(qtest::readFile(path));
    // Fatal, because lines[0] is read next.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(
        qtest::lineBody(lines[0]),
        R"([Err] { "groupId": 0, "code": 3, "brief": "closeDevice", "detail": "fail fnDeviceClose: jammed" })");
}

}  // namespace
