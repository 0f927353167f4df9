#include "tools/commands.h"

#include <cstdint>
#include <exception>
#include <iostream>
#include <map>
#include <string>

namespace kiosk {

namespace {

struct Command {
    int (*run)(const CommandLine&);
    Syntax syntax;
    const char* usage;
    const char* summary;
};

// Shared by read-id and scan, so that both take the same range. The limit is the largest 32-bit
// count, the 2147483647 named in their help texts, which have to be changed along with it.
const OptionSpec TimeoutOption{"--timeout", OptionValue::Count, INT32_MAX};
// The limit is a day in milliseconds: 24 * 3600 * 1000 = 86400000, as the help texts say. The LL
// makes the product a long long from its first factor on.
const OptionSpec CancelAfterOption{"--cancel-after", OptionValue::Count, 24LL * 3600 * 1000};
// Shared by the commands that can print JSON; each of them says in its own details what the JSON
// holds.
const OptionSpec JsonOption{"--json", OptionValue::None};

const std::map<std::string, Command>& commands() {
    // The values are checked in the order given here: read-id reports a bad
    // --timeout before a bad --type.
    static const std::map<std::string, Command> table{
        {"call",
         {runCall,
          {{{"--show", OptionValue::None}}, Operands::Any},
          "call NAME [ARGS...] [--show]",
          "call one of the eleven exports and show its status and output"}},
        {"read-id",
         {runReadId,
          {{TimeoutOption,
            CancelAfterOption,
            {"--type", OptionValue::Int32},
            {"--show", OptionValue::None}}},
          "read-id [--type N] [--timeout S] [--show] [--cancel-after MS]",
          "read an ID card; Ctrl-C stops the read (EndOper)"}},
        {"scan",
         {runScan,
          {{TimeoutOption, CancelAfterOption}},
          "scan [--timeout S] [--cancel-after MS]",
          "scan a QR code; Ctrl-C stops the scan (EndQrScan)"}},
        {"status",
         {runStatus,
          {{JsonOption, {"--bill", OptionValue::Text}, {"--laser", OptionValue::Text}}},
          "status [--json] [--bill NAME] [--laser NAME]",
          "both printers' statuses and what they mean"}},
        {"doctor",
         {runDoctor,
          {{JsonOption}},
          "doctor [--json]",
          "check the kiosk folder: drivers, their functions, hw.ini, the log"}},
        {"log",
         {runLog,
          {{{"--summary", OptionValue::None}, {"--follow", OptionValue::None}, JsonOption},
           Operands::Words},
          "log [--summary] [--follow] [--json] [FILE...]",
          "read hw_common.log (and its backup): calls, statuses, errors"}},
        {"record",
         {runRecord,
          {{{"--codes", OptionValue::None}, JsonOption}, Operands::Words},
          "record start [--codes] | stop | status [--json]",
          "record the kiosk's driver traffic from the next start of the library"}},
        {"replay",
         {runReplay,
          {{{"--speed", OptionValue::Text}, JsonOption}, Operands::Words},
          "replay RECORDING [--speed N] [--json]",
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

int runCommand(const std::string& name, const Command& command, const Arguments& arguments) {
    try {
        const CommandLine line = parseCommandLine(arguments, command.syntax);
        if (line.help) {
            std::cout << "usage: kioskctl " << command.usage << "\n  " << command.summary << "\n";
            return 0;
        }
        return command.run(line);
    } catch (const UsageError& error) {
        std::cerr << "kioskctl " << name << ": " << error.what() << "\nusage: kioskctl "
                  << (error.usage().empty() ? command.usage : error.usage()) << "\n";
        return 2;
    }
}

}  // namespace

int runKioskctl(const Arguments& arguments) {
    if (arguments.empty() || arguments[0] == "--help" || arguments[0] == "-h") {
        usage(arguments.empty() ? std::cerr : std::cout);
        return arguments.empty() ? 2 : 0;
    }
    const auto found = commands().find(arguments[0]);
    if (found == commands().end()) {
        std::cerr << "kioskctl: unknown command '" << arguments[0] << "'\n\n";
        usage(std::cerr);
        return 2;
    }
    try {
        return runCommand(found->first, found->second,
                          Arguments(arguments.begin() + 1, arguments.end()));
    } catch (const std::exception& error) {
        std::cerr << "kioskctl: " << error.what() << "\n";
        return 1;
    }
}

}  // namespace kiosk
