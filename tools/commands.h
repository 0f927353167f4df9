#pragma once

// kioskctl's commands. Each takes the arguments after its own name and
// returns the program's exit status: 0 success, 1 a finding or a failed
// call, 2 a usage error.

#include <string>
#include <vector>

namespace kiosk {

using Arguments = std::vector<std::string>;

int runCall(const Arguments& arguments);  // call NAME ARGS... [--show]
int runReadId(
    const Arguments& arguments);  // read-id [--type N] [--timeout S] [--show] [--cancel-after MS]
int runScan(const Arguments& arguments);    // scan [--timeout S] [--cancel-after MS]
int runStatus(const Arguments& arguments);  // status [--json] [--bill NAME] [--laser NAME]
int runDoctor(const Arguments& arguments);  // doctor [--json]
int runLog(const Arguments& arguments);     // log [--summary] [--follow] [--json] [FILE]
int runRecord(const Arguments& arguments);  // record start [--codes] | stop | status [--json]
int runReplay(const Arguments& arguments);  // replay RECORDING [--speed N] [--json]

// Whether arguments hold flag, and the value after an option ("--timeout 5").
bool hasFlag(const Arguments& arguments, const std::string& flag);
bool optionValue(const Arguments& arguments, const std::string& option, std::string& value);

}  // namespace kiosk
