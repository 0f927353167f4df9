// kioskctl status [--json] [--bill NAME] [--laser NAME]: both printers'
// IsPrintOK statuses in words. Exit status 0 when both are ready, 1 when
// either is not, 3 when the library cannot be loaded or lacks IsPrintOK (2 is
// a usage error, as for every command). Only a look at the kiosk: its start
// of the library records nothing, so that it takes no room from the kiosk
// application's recording.

#include <chrono>
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/host_platform.h"
#include "record/recording.h"
#include "tools/cli/commands.h"
#include "tools/cli/library_loading.h"
#include "tools/exports/export_table.h"
#include "tools/exports/status_meaning.h"

namespace kiosk {

namespace {

struct PrinterState {
    const char* key;    // in the JSON output
    const char* label;  // in the text output
    std::string name;
    std::int32_t type;
    std::int32_t status = 0;
};

}  // namespace

int runStatus(const CommandLine& line) {
    std::vector<PrinterState> printers{
        {"bill_printer", "bill printer", line.text("--bill", "BILL"), 0},
        {"laser_printer", "laser printer", line.text("--laser", "LASER"), 1},
    };

    tavrel::platform::setEnvironment(tavrel::record::SkipVariable, "1");
    HostLibrary library;
    if (!loadLibrary(library, "status") ||
        !hasExport(library.exports().isPrintOK != nullptr, "IsPrintOK")) {
        if (line.has("--json")) {
            // A script reading the JSON learns why there is no state.
            const nlohmann::json report{
                {"loaded", false},
                {"error", library.error().empty() ? "the library lacks the export IsPrintOK"
                                                  : library.error()}};
            std::cout << report.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
                      << std::endl;
        }
        return StatusNotLoaded;
    }
    bool ready = true;
    const std::chrono::seconds deadline(line.number("--deadline", CallDeadline.count()));
    for (PrinterState& printer : printers) {
        // By value: a call that does not return keeps what it uses.
        const auto isPrintOK = library.exports().isPrintOK;
        const std::string name = printer.name;
        const std::int32_t type = printer.type;
        const std::string what =
            "IsPrintOK(\"" + name + "\", " + std::to_string(type) + ") for the " + printer.label;
        if (!callWithin(
                library, deadline, what, deviceOfCall("IsPrintOK", true, type),
                [isPrintOK, name, type] { return isPrintOK(name.c_str(), type); },
                printer.status)) {
            if (line.has("--json")) {
                const nlohmann::json report{{"loaded", true},
                                            {"error", what + " has not returned after " +
                                                          std::to_string(deadline.count()) + " s"}};
                std::cout << report.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
                          << std::endl;
            }
            giveUp(StatusHung);
        }
        ready = ready && printer.status == 0;
    }
    unloadLibrary(library);

    if (line.has("--json")) {
        nlohmann::json report = nlohmann::json::object();
        for (const PrinterState& printer : printers) {
            report[printer.key] = {
                {"name", printer.name},
                {"status", printer.status},
                {"ready", printer.status == 0},
                {"meaning", statusMeaning("IsPrintOK", printer.status, printer.type)}};
        }
        // A printer name given on the command line need not be UTF-8.
        std::cout << report.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
                  << std::endl;
    } else {
        for (const PrinterState& printer : printers) {
            std::cout << printer.label << " (" << printer.name << "): " << printer.status << " - "
                      << (printer.status == 0 ? "ready" : "not ready") << " - "
                      << statusMeaning("IsPrintOK", printer.status, printer.type) << std::endl;
        }
    }
    return ready ? StatusReady : StatusNotReady;
}

}  // namespace kiosk
