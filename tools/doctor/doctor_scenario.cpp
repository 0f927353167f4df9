// The doctor's look at the simulated drivers' scenario: the drivers' own
// reading of it (sim/scenario.h), so that the doctor names the same fault
// the drivers put into their journals.

#include <nlohmann/json.hpp>

#include "sim/scenario.h"
#include "tools/doctor/doctor.h"

namespace kiosk::doctor {

void checkScenario(const std::string& folder, Findings& findings) {
    const sim::ScenarioFile file = sim::scenarioFile(folder);
    nlohmann::json scenario;
    bool present = false;
    const std::string fault = sim::readScenario(file, scenario, present);
    if (!present) {
        return;  // real drivers, or simulated ones as a healthy kiosk
    }
    const bool inKiosk = file.path.compare(0, folder.size(), folder) == 0;
    const std::string subject = inKiosk ? file.path.substr(folder.size()) : file.path;
    const std::string source = file.named ? "the scenario named by QUORBEL_SIM_SCENARIO"
                                          : "the simulated drivers' scenario";
    if (fault.empty()) {
        findings.push_back({Level::Ok, subject, source});
    } else {
        findings.push_back(
            {Level::Warning, subject,
             source + " is bad: " + fault + "; the simulated drivers run on their defaults"});
    }
}

}  // namespace kiosk::doctor
