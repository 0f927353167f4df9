// Any bytes as the simulated drivers' scenario file: parsing and checking it
// never throws and never crashes; a file that is no JSON object always has a
// fault; and in a valid scenario every text the drivers would hand out (their
// failure reports, the card's texts, the code, the laser printer's texts)
// converts within the drivers' buffers.

#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "fuzz_check.h"
#include "sim/scenario.h"
#include "sim/sim_support.h"

using nlohmann::json;

namespace {

// A report longer than the driver's buffer is cut, and always ends with its
// zero unit within the buffer.
void checkReport(const json& text) {
    static sim::Report report;
    const tavrel::platform::DriverChar* units = report.set(text);
    std::size_t length = 0;
    while (length < 1024 && units[length] != 0) {
        ++length;
    }
    fuzzCheck(length < 1024, "a report ends within the driver's buffer");
}

void checkBytes(const json& text) {
    const std::string bytes = sim::scenarioBytes(text);
    if (text.is_array()) {
        fuzzCheck(bytes.size() == text.size(), "one byte per array item");
    } else if (text.is_string()) {
        fuzzCheck(bytes == text.get_ref<const std::string&>(), "a string is its own bytes");
    }
}

void checkTexts(const json& scenario) {
    for (const auto& [device, section] : scenario.items()) {
        if (!section.is_object()) {
            continue;  // "description"
        }
        for (const auto& [key, value] : section.items()) {
            if (key.size() > 6 && key.compare(key.size() - 6, 6, "_error") == 0) {
                checkReport(value);
            } else if (key == "code" && !value.is_number()) {
                checkBytes(value);
            } else if (key == "brief" || key == "alerts") {
                checkBytes(value);
            } else if (key == "card" && value.is_object()) {
                const auto texts = value.find("texts");
                if (texts != value.end()) {
                    for (const json& text : *texts) {
                        checkBytes(text);
                    }
                }
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string content(reinterpret_cast<const char*>(data), size);
    json scenario;
    const std::string fault = sim::parseScenario(content, scenario);
    if (!scenario.is_object()) {
        fuzzCheck(!fault.empty(), "only an object is a scenario");
        return 0;
    }
    if (fault.empty()) {
        checkTexts(scenario);
    }
    return 0;
}
