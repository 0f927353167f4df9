#pragma once

#include <string>

#include "support/test_support.h"

namespace config_test {

// lfText as a file written in text mode holds it: every "\n" becomes the
// platform's line end.
inline std::string withPlatformEol(const std::string& lfText) {
    std::string text;
    for (char c : lfText) {
        if (c == '\n') {
            text += qtest::eol();
        } else {
            text += c;
        }
    }
    return text;
}

}  // namespace config_test
