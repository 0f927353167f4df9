#pragma once

// What kioskctl metrics counts of the log's lines: calls by export, device
// and status, errors and late driver calls by device, the printers' last
// states, the calls still open (and overdue), the drivers the kiosk
// application's latest start-up loaded.

#include <memory>
#include <string>

#include "tools/logs/log_summary.h"
#include "tools/metrics/metrics_state.h"

namespace kiosk {

// The device label of calls and errors that reach no one device.
inline constexpr const char* NoDevice = "none";

// The label of a device numbered as tavrel::contract::Drivers lists them;
// NoDevice for any other number.
std::string deviceKey(int device);

// Events that add what the lines say to counts (which must outlive them).
std::unique_ptr<LogEvents> countingInto(MetricsCounts& counts);

}  // namespace kiosk
