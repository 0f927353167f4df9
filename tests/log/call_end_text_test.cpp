// The status at the end of a call's last line: what the logger writes, as
// the exported calls' frame hands it the items, the tools read back the same.

#include "log/call_end_text.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "log/file_logger.h"
#include "log/line_format.h"
#include "support/test_support.h"

namespace {

namespace line = tavrel::log::line;
namespace texts = tavrel::log::texts;

// The printer name holds "; ret = 7" itself, so the reader has to take the last separator in the
// line: with status -11 the message ends "BILL; ret = 7, printerType = 0; ret = -11" and must give
// -11, not 7.
TEST(CallEndText, WrittenStatusesReadBack) {
    const std::string path = qtest::scratchFolder() + "hw_common.log";
    // Both ends of the 32-bit range are included, as the widest values that must still read back.
    const std::int32_t statuses[] = {0, -11, 161, -10, INT32_MIN, INT32_MAX};
    tavrel::log::FileLogger logger;
    tavrel::log::FileLoggerConfig config;
    config.path = path;
    ASSERT_TRUE(logger.open(config));
    for (const std::int32_t status : statuses) {
        // The frame's end line: the call's items, then the separator and
        // the status.
        logger.writeTagged(texts::CallEndTag, "IsPrintOK", " printerName = ", "BILL; ret = 7",
                           ", printerType = ", 0, texts::ReturnSeparator, status);
    }
    logger.close();

    const std::vector<std::string> lines = qtest::splitLines(qtest::readFile(path));
    // Stops here on a wrong count, since the loop pairs line i with statuses[i].
    ASSERT_EQ(lines.size(), sizeof statuses / sizeof statuses[0]);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        line::Fields fields;
        ASSERT_TRUE(line::splitLine(lines[i], fields));
        std::string_view text;
        ASSERT_TRUE(tavrel::log::returnedText(fields.message, text));
        EXPECT_EQ(text, std::to_string(statuses[i]));
        // 1 is none of the written statuses, so a reader that reports success without storing a
        // value fails below.
        std::int32_t status = 1;
        ASSERT_TRUE(tavrel::log::returnedStatus(fields.message, status));
        EXPECT_EQ(status, statuses[i]);
    }
}

TEST(CallEndText, LinesWithoutA32BitStatus) {
    // Finding the text and reading a number from it are separate steps. 4294967296 is 2^32, which
    // cut to 32 bits would pass for 0, and -2147483649 is one below INT32_MIN: both keep their
    // text but give no status.
    const struct {
        const char* message;
        bool hasText;
        const char* text;
    } cases[] = {
        {"IsPrintOK printerName = BILL, printerType = 0", false, ""},
        {"EndOper; ret = ", true, ""},
        {"TicketNumScan ticket = 1; ret = 4294967296", true, "4294967296"},
        {"TicketNumScan ticket = 1; ret = -2147483649", true, "-2147483649"},
        {"ReadIDCard type = 1; ret = 12x", true, "12x"},
        {"ReadIDCard type = 1; ret 12", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        std::string_view text;
        EXPECT_EQ(tavrel::log::returnedText(c.message, text), c.hasText);
        // Without a separator only the false result counts; what text then holds is left open.
        if (c.hasText) {
            EXPECT_EQ(text, c.text);
        }
        std::int32_t status = 0;
        EXPECT_FALSE(tavrel::log::returnedStatus(c.message, status));
    }
}

}  // namespace
