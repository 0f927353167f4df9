#pragma once

// A call as the page shows it: the lane of its device, its outcome and the
// colour that stands for it, its status and what it means.

#include <string>

#include "core/driver_contract.h"
#include "tools/logs/log_summary.h"

namespace kiosk::report {

// The lanes, top to bottom.
inline constexpr const tavrel::contract::Driver* Lanes[] = {
    &tavrel::contract::BillPrinter, &tavrel::contract::LaserPrinter,
    &tavrel::contract::IdCardReader, &tavrel::contract::QrCodeScanner};
constexpr int LaneCount = 4;
constexpr int NoLane = -1;

// The calls that ask a printer for its state.
bool isStatusCall(const std::string& name);

// The lane of the call's device, as the export table decides it for every
// view; a call that reaches no device has none.
int laneOf(const CallLine& call);

enum class Outcome { Success, NotReady, Stopped, Error, Open };

struct OutcomeStyle {
    const char* name;    // data-outcome, and the legend's words
    const char* css;     // its class
    const char* colour;  // its fill, which the page's tests look for
};

const OutcomeStyle& styleOf(Outcome outcome);
Outcome outcomeOf(const CallLine& call);

// "open", "none" (an end line without a status) or the status.
std::string statusText(const CallLine& call);

// What joins a call's mark with its neighbours': its export, its status and
// whether its driver hung.
std::string markKey(const CallLine& call);

std::string meaningOf(const CallLine& call);

}  // namespace kiosk::report
