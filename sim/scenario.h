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

// Where the scenario is: the file named by QUORBEL_SIM_SCENARIO, else
// sim_scenario.json in the kiosk folder (with its separator).
struct ScenarioFile {
    std::string path;
    bool named = false;  // by QUORBEL_SIM_SCENARIO
};
ScenarioFile scenarioFile(const std::string& kioskFolder);

// The scenario at file read and parsed into scenario: empty when it is good,
// else its fault as the drivers report it. A file that is named but not
// there, or that is there but cannot be read (a folder in its place, no
// rights), is as much a fault as a malformed one: the kiosk would otherwise
// run healthy without a word. present is false only when no scenario is
// named and the kiosk folder has none, which is a healthy kiosk.
std::string readScenario(const ScenarioFile& file, nlohmann::json& scenario, bool& present);

}  // namespace sim
