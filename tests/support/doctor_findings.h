#pragma once

// A finding kioskctl doctor is expected to give, and how its --json output
// is matched against one. Header-only.

#include <string>

#include <nlohmann/json.hpp>

#include "support/test_support.h"

namespace qtest {

struct Finding {
    std::string level;
    std::string subject;  // written with "\\"
    std::string message;  // the whole message, or its start when it ends in "..."
};

inline std::string describe(const Finding& finding) {
    return finding.level + " " + native(finding.subject) + ": " + finding.message;
}

inline bool matches(const nlohmann::json& found, const Finding& expected) {
    std::string message = expected.message;
    const bool prefix = message.size() > 3 && message.compare(message.size() - 3, 3, "...") == 0;
    if (prefix) {
        message.erase(message.size() - 3);
    }
    const std::string text = found.value("message", "");
    return found.value("level", "") == expected.level &&
           found.value("subject", "") == native(expected.subject) &&
           (prefix ? text.compare(0, message.size(), message) == 0 : text == message);
}

}  // namespace qtest
