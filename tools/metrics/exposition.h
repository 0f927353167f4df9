#pragma once

// The metrics kioskctl metrics writes: families of samples made from the
// counts, in the Prometheus text exposition format (0.0.4) or as JSON.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/metrics/metrics_state.h"

namespace kiosk {

// The metrics as families of samples, in the order they are written.
struct Sample {
    std::vector<std::pair<std::string, std::string>> labels;
    std::int64_t value;
};
struct Family {
    std::string name;
    const char* type;
    const char* help;
    std::vector<Sample> samples;
};

// now: the Unix time the metrics are made at (calls overdue by then count).
std::vector<Family> families(const MetricsCounts& counts, const std::string& version,
                             bool recording, bool logEnabled, std::int64_t now);
std::string exposition(const std::vector<Family>& made);
nlohmann::ordered_json asJson(const std::vector<Family>& made);

}  // namespace kiosk
