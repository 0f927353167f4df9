#pragma once

// The lines of a file of JSON lines (a recording), parsed; lines that are
// not JSON are left out. Header-only.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/test_support.h"

namespace qtest {

inline std::vector<nlohmann::json> parsedLines(const std::string& file) {
    std::vector<nlohmann::json> lines;
    for (const std::string& line : splitLines(readFile(file))) {
        const nlohmann::json parsed = nlohmann::json::parse(line, nullptr, false);
        if (!parsed.is_discarded()) {
            lines.push_back(parsed);
        }
    }
    return lines;
}

}  // namespace qtest
