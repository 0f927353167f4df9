#pragma once

// Reading only what the log (hw_common.log and its backup) got since the
// last run of kioskctl metrics, across rotations and clean-ups, by the
// cursors its state keeps.

#include <string>

#include "tools/logs/log_summary.h"
#include "tools/metrics/metrics_state.h"

namespace kiosk {

// Reads what was written since state's cursor into events (state.counts'
// line counts too) and moves the cursor; see log_cursor.cpp for what is new
// after a rotation or a clean-up.
void readSince(const std::string& logPath, MetricsState& state, LogEvents& events);

}  // namespace kiosk
