#pragma once

// The scenario file's schema. Every driver checks the whole file, so that
// all four report the same fault, and runs on its defaults when it is bad.

#include <string>

#include <nlohmann/json.hpp>

namespace sim {

// Empty when scenario is a valid scenario, else the first fault found, naming
// the key by its path ("id_card.card.after_ms must be an integer").
std::string scenarioFault(const nlohmann::json& scenario);

}  // namespace sim
