#pragma once

// What the child's checks share: writing a finding, and the checks
// themselves by name (child_checks.cpp, child_runs.cpp).

#include <string>

#include "tools/certify/device_script.h"

namespace kiosk::certify {

// One finding line of the child's report.
void finding(Level level, const std::string& text);
// The findings of the answers, if any; true when there were some.
bool findingsOf(const std::vector<Answer>& answers);
// One function's call times (milliseconds) as a timing line.
void timingLine(const std::string& function, std::vector<double> times);

void checkFile(DriverUnderTest& driver);
void checkConvention(DriverUnderTest& driver);
void checkAnswers(DriverUnderTest& driver);
void checkTiming(DriverUnderTest& driver, int calls);
void checkThreads(DriverUnderTest& driver);
void checkCycles(DriverUnderTest& driver);
void checkStop(DriverUnderTest& driver);

}  // namespace kiosk::certify
