#pragma once

// The scenario file's schema. Every driver checks the whole file, so that
// all four report the same fault, and runs on its defaults when it is bad.

#include <string>

#include <nlohmann/json.hpp>

namespace sim {

// Empty when scenario is a valid scenario, else the first fault found, naming
// the key by its path ("id_card.card.after_ms must be an integer").
std::string scenarioFault(const nlohmann::json& scenario);

// The scenario file's content parsed into scenario, and the fault of the file
// as the drivers report it: "not valid JSON" when it does not parse, else
// scenarioFault(scenario). Never throws on any content.
std::string parseScenario(const std::string& content, nlohmann::json& scenario);

}  // namespace sim
