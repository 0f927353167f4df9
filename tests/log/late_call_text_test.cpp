// The lines of a driver call that a read left behind: what the read path
// writes, the tools read back the same.

#include <gtest/gtest.h>

#include <string>

#include "log/late_call_text.h"

namespace {

using tavrel::log::LateCallText;

// Each row runs through the writer and then the parser. Comparing the text as well pins the exact
// wording, so writer and parser cannot change together unnoticed.
TEST(LateCallText, WrittenLinesReadBack) {
    const struct {
        const char* function;
        const char* call;
        // Whole tenths of a second: 3 is written as 0.3 s and 1234 as 123.4 s. Since 0 is a valid
        // delay, the other form needs a negative value.
        long long tenths;  // -1: the "still running" line
        const char* text;
    } cases[] = {
        {"fnIDCardRead", "ReadIDCard", -1,
         "fnIDCardRead still running, ReadIDCard ends without it"},
        {"fnReadCode", "QrScan", 0, "fnReadCode returned 0.0 s after QrScan ended"},
        {"fnReadCode", "QrScan", 3, "fnReadCode returned 0.3 s after QrScan ended"},
        {"fnIDCardRead", "ReadIDCard", 60, "fnIDCardRead returned 6.0 s after ReadIDCard ended"},
        {"fnDeviceOpen", "ReadIDCard", 1234,
         "fnDeviceOpen returned 123.4 s after ReadIDCard ended"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string written =
            c.tenths < 0 ? tavrel::log::stillRunningText(c.function, c.call)
                         : tavrel::log::returnedLateText(c.function, c.call, c.tenths);
        EXPECT_EQ(written, c.text);
        LateCallText read;
        // The fields compared below mean something only after a successful parse, so a failure
        // ends the test here.
        ASSERT_TRUE(tavrel::log::parseLateCallText(written, read));
        EXPECT_EQ(read.function, c.function);
        EXPECT_EQ(read.call, c.call);
        EXPECT_EQ(read.tenths, c.tenths);
    }
}

// Each text departs from the accepted form in one place, such as two decimals, no decimal, a
// letter for the seconds, an empty function name or a missing last word. The last one is an
// unrelated line.
TEST(LateCallText, OtherLinesAreNone) {
    for (const char* text :
         {"fnReadCode returned 0.25 s after QrScan ended",
          "fnReadCode returned 1 s after QrScan ended",
          "fnReadCode returned x.1 s after QrScan ended", " returned 0.3 s after QrScan ended",
          "fnReadCode returned 0.3 s after QrScan", "fnReadCode still running, QrScan ends",
          "read card timout caused by request stop"}) {
        SCOPED_TRACE(text);
        LateCallText read;
        EXPECT_FALSE(tavrel::log::parseLateCallText(text, read));
    }
}

}  // namespace
