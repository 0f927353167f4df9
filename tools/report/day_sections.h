#pragma once

// The report's sections below the timeline, each a table or list of what
// the summary of the day holds: the calls still open, every error of the
// day, each device's calls and errors, the errors of no one device, the
// start-ups and shut-downs, and a recording's calls.

#include <string>

#include "tools/logs/log_summary.h"
#include "tools/report/day_report.h"
#include "tools/report/timeline.h"

namespace kiosk::report {

void openCallsSection(std::string& out, const LogSummary& summary);
// Every error of the day in one table near the top, with its times, for a
// page read on a touch screen, printed or mailed: nothing needs hovering.
void dayErrorsSection(std::string& out, const LogSummary& summary);
void deviceSections(std::string& out, const LogSummary& summary, const Timeline& timeline);
void otherErrorsSection(std::string& out, const LogSummary& summary);
void startupsSection(std::string& out, const LogSummary& summary);
// With a recording: its exported calls to the microsecond, as the recorder
// wrote them (its masking holds: it keeps no card text, and no code unless
// it was started with --codes; the page shows no call's output at all).
void recordingSection(std::string& out, const ReportInput& input);

}  // namespace kiosk::report
