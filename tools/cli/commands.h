#pragma once

// kioskctl's commands. Each is handed its command line as the command's
// syntax (in commands.cpp) reads it and returns the program's exit status:
// 0 success, 1 a finding or a failed call, 2 a usage error, which it throws
// as a UsageError before it loads the library, so that a usage error never
// reaches a device.

#include <ostream>
#include <string>

#include "tools/cli/arguments.h"

namespace kiosk {

// call NAME ARGS... [--show]
int runCall(const CommandLine& line);
// read-id [--type N] [--timeout S] [--show] [--cancel-after MS]
int runReadId(const CommandLine& line);
// scan [--timeout S] [--cancel-after MS]
int runScan(const CommandLine& line);
// status [--json] [--bill NAME] [--laser NAME]
int runStatus(const CommandLine& line);
// status's exit statuses besides the usage error's 2.
constexpr int StatusReady = 0;
constexpr int StatusNotReady = 1;   // a printer is not ready
constexpr int StatusNotLoaded = 3;  // the library (or its IsPrintOK) is not there
constexpr int StatusHung = 4;       // a printer's IsPrintOK did not return in time
// doctor [--json]
int runDoctor(const CommandLine& line);
// log [--summary] [--follow] [--json] [FILE...]
int runLog(const CommandLine& line);
// metrics [--textfile DIR] [--json]
int runMetrics(const CommandLine& line);
// record start [--codes] | stop | status [--json]
int runRecord(const CommandLine& line);
// replay RECORDING [--speed N] [--json]
int runReplay(const CommandLine& line);
// report [--day YYYY-MM-DD] [--out FILE] [--recording FILE]
int runReport(const CommandLine& line);

// certify DEVICE [--driver PATH] [--out FILE] [--json] [--calls N]
int runCertify(const CommandLine& line);

// call --help NAME: prints the export's arguments and what each takes;
// false when name is no export.
bool exportHelp(const std::string& name, std::ostream& out);

// kioskctl, handed the arguments after its own name: runs the command they
// name, or prints its help, a usage error or the list of commands; returns
// the exit status.
int runKioskctl(const Arguments& arguments);

}  // namespace kiosk
