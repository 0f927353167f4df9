// kioskctl: the kiosk in a terminal. Run it from the kiosk folder (it loads
// the library beside it, as the kiosk application does) to call the library,
// read a card or a code, see the printers' state, check the kiosk folder and
// read the log.

#include <cstring>
#include <iostream>
#include <map>
#include <string>

#include "tools/commands.h"

namespace {

struct Command {
    int (*run)(const kiosk::Arguments&);
    const char* usage;
    const char* summary;
};

const std::map<std::string, Command>& commands() {
    static const std::map<std::string, Command> table{
        {"call",
         {kiosk::runCall, "call NAME [ARGS...] [--show]",
          "call one of the eleven exports and show its status and output"}},
        {"read-id",
         {kiosk::runReadId, "read-id [--type N] [--timeout S] [--show] [--cancel-after MS]",
          "read an ID card; Ctrl-C stops the read (EndOper)"}},
        {"scan",
         {kiosk::runScan, "scan [--timeout S] [--cancel-after MS]",
          "scan a QR code; Ctrl-C stops the scan (EndQrScan)"}},
        {"status",
         {kiosk::runStatus, "status [--json] [--bill NAME] [--laser NAME]",
          "both printers' statuses and what they mean"}},
        {"doctor",
         {kiosk::runDoctor, "doctor [--json]",
          "check the kiosk folder: drivers, their functions, hw.ini, the log"}},
        {"log",
         {kiosk::runLog, "log [--summary] [--follow] [--json] [FILE...]",
          "read hw_common.log (and its backup): calls, statuses, errors"}},
        {"record",
         {kiosk::runRecord, "record start [--codes] | stop | status [--json]",
          "record the kiosk's driver traffic from the next start of the library"}},
        {"replay",
         {kiosk::runReplay, "replay RECORDING [--speed N] [--json]",
          "replay a recording (file or folder) against the simulated drivers and compare"}},
    };
    return table;
}

void usage(std::ostream& out) {
    out << "usage: kioskctl COMMAND [OPTIONS]\n\ncommands:\n";
    for (const auto& [name, command] : commands()) {
        out << "  " << command.usage << "\n      " << command.summary << "\n";
    }
    out << "\nRun it in the kiosk folder. 'kioskctl COMMAND --help' tells more.\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        usage(argc < 2 ? std::cerr : std::cout);
        return argc < 2 ? 2 : 0;
    }
    const auto found = commands().find(argv[1]);
    if (found == commands().end()) {
        std::cerr << "kioskctl: unknown command '" << argv[1] << "'\n\n";
        usage(std::cerr);
        return 2;
    }
    const kiosk::Arguments arguments(argv + 2, argv + argc);
    if (kiosk::hasFlag(arguments, "--help") || kiosk::hasFlag(arguments, "-h")) {
        std::cout << "usage: kioskctl " << found->second.usage << "\n  " << found->second.summary
                  << "\n";
        return 0;
    }
    try {
        return found->second.run(arguments);
    } catch (const std::exception& error) {
        std::cerr << "kioskctl: " << error.what() << "\n";
        return 1;
    }
}

namespace kiosk {

bool hasFlag(const Arguments& arguments, const std::string& flag) {
    for (const std::string& argument : arguments) {
        if (argument == flag) {
            return true;
        }
    }
    return false;
}

bool optionValue(const Arguments& arguments, const std::string& option, std::string& value) {
    for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == option) {
            value = arguments[i + 1];
            return true;
        }
    }
    return false;
}

}  // namespace kiosk
