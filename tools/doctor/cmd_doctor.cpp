// kioskctl doctor [--json]: one line per finding, "ok", "warning" or
// "error" before the file it is about; exit status 1 when any finding is an
// error. The library itself is never loaded: the checks look at the folder
// as a technician would, and loading the library would start the kiosk.

#include <iomanip>
#include <iostream>
#include <nlohmann/json.hpp>

#include "tools/cli/commands.h"
#include "tools/doctor/doctor.h"
#include "tools/exports/host_library.h"

namespace kiosk {

int runDoctor(const CommandLine& line) {
    const std::string folder = programFolder();
    doctor::Findings findings;
    const std::string base = doctor::checkBaseFolder(findings);
    doctor::checkLibraryFile(folder, findings);
    doctor::checkDrivers(base, findings);
    doctor::checkConfiguration(base, findings);
    doctor::checkLogFolder(base, findings);
    doctor::checkRecording(base, findings);
    doctor::checkScenario(base, findings);

    bool healthy = true;
    for (const doctor::Finding& finding : findings) {
        healthy = healthy && finding.level != doctor::Level::Error;
    }
    if (line.has("--json")) {
        nlohmann::ordered_json report{{"ok", healthy},
                                      {"findings", nlohmann::ordered_json::array()}};
        for (const doctor::Finding& finding : findings) {
            report["findings"].push_back({{"level", doctor::levelName(finding.level)},
                                          {"subject", finding.subject},
                                          {"message", finding.message}});
        }
        // Paths and INI values are bytes of the system's code page, not
        // always UTF-8: replace what JSON cannot carry instead of failing.
        std::cout << report.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    } else {
        for (const doctor::Finding& finding : findings) {
            std::cout << std::left << std::setw(7) << doctor::levelName(finding.level) << " "
                      << finding.subject << ": " << finding.message << "\n";
        }
    }
    return healthy ? 0 : 1;
}

}  // namespace kiosk
