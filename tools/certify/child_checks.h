#pragma once

// The certify child process: it loads the driver, runs one check against
// it and writes what it saw as lines of JSON on its standard output, which
// the parent (cmd_certify.cpp) reads whatever way the child ended:
//   {"level": "pass"|"warn"|"fail"|"n/a", "text": "..."}   a finding
//   {"timing": {"function", "calls", "p50", "p99", "max"}}  milliseconds
//   {"fault": "crash"|"stuck", "during": "fnX, call 10", "what": "..."}
//   {"unloadable": "does not load: ..."}
//   {"done": true}                                          the check ended

#include <string>

#include "core/driver_contract.h"

namespace kiosk::certify {

// The checks a child runs, in the order the certificate lists them (the
// file check's header part runs in the parent).
inline constexpr const char* ChildChecks[] = {"file",    "convention", "answers", "timing",
                                              "threads", "cycles",     "stop"};

// Runs check against the driver at path with calls calls of each function
// (timing); returns the child's exit status (0, or 3 when the driver does
// not load). Never returns for a crash or a stuck call.
int runChildCheck(const tavrel::contract::Driver& driver, const std::string& path,
                  const std::string& check, int calls);

}  // namespace kiosk::certify
