// The escaping that kioskctl and the test host print library bytes with.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/exports/escaped_bytes.h"

namespace {

struct EscapeCase {
    std::string bytes;
    std::string alsoEscaped;
    std::string shown;
};

TEST(EscapedBytes, PrintableAsciiStaysEverythingElseIsHex) {
    using namespace std::string_literals;
    const std::vector<EscapeCase> cases{
        {"WANG WU ~!", "", "WANG WU ~!"},
        {"H\xe4n", "", "H\\xe4n"},
        {"a\0b"s, "", "a\\x00b"},
        {"\x1b[2J\r\n\x7f", "", "\\x1b[2J\\x0d\\x0a\\x7f"},
        {"\x1f \x20", "", "\\x1f  "},
        // Quotes and backslashes only when asked, as inside a quoted text.
        {"say \"\\\"", "", "say \"\\\""},
        {"say \"\\\"", "\\\"", "say \\x22\\x5c\\x22"},
        {"", "\"", ""},
    };
    for (const EscapeCase& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(kiosk::escapedBytes(c.bytes, c.alsoEscaped), c.shown);
    }
}

}  // namespace
