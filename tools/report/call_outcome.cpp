/*
 * Sorts one logged call into a lane, an outcome, a short status text and a sentence of meaning,
 * from the fields of its CallLine alone. An empty end means that the call is still open, so end is
 * tested before hasStatus, and hasStatus before status is read. The order of these tests decides
 * which answer wins when several would fit.
 */
#include "tools/report/call_outcome.h"

#include "tools/exports/export_table.h"
#include "tools/exports/status_meaning.h"

namespace kiosk::report {

namespace contract = tavrel::contract;

bool isStatusCall(const std::string& name) {
    return name == "IsPrintOK" || name == "GetPrinterStatus";
}

int laneOf(const CallLine& call) {
    const char* const device = deviceOfCall(call.name, call.hasPrinterType, call.printerType);
    for (int lane = 0; lane < LaneCount; ++lane) {
        if (device != nullptr && std::string(device) == Lanes[lane]->key) {
            return lane;
        }
    }
    return NoLane;
}

const OutcomeStyle& styleOf(Outcome outcome) {
    static const OutcomeStyle styles[] = {
        {"success", "ok", "#2e7d32"},
        {"not ready", "nr", "#ef6c00"},
        {"time limit or stop", "st", "#1565c0"},
        {"error", "er", "#c62828"},
        {"still open", "op", "#6d4c41"},
    };
    // Indexed by the enum's value, so the rows above must stay in the order of Outcome: NotReady
    // is 1 and finds "nr".
    return styles[static_cast<int>(outcome)];
}

Outcome outcomeOf(const CallLine& call) {
    if (call.end.empty()) {
        return Outcome::Open;
    }
    if (!call.hasStatus) {
        return Outcome::Error;
    }
    if (call.status == contract::TimedOut) {
        // A hung driver's read is a fault, not a patient's cancel.
        return call.driverLeftBehind ? Outcome::Error : Outcome::Stopped;
    }
    if (call.status < 0) {
        return Outcome::Error;
    }
    if (isStatusCall(call.name) && call.status != 0) {
        return Outcome::NotReady;
    }
    // A positive status from a call that is no status call lands here: 18 from a read is a
    // success, while 18 from GetPrinterStatus is not ready.
    return Outcome::Success;
}

std::string statusText(const CallLine& call) {
    return call.end.empty() ? "open" : call.hasStatus ? std::to_string(call.status) : "none";
}

std::string markKey(const CallLine& call) {
    return statusText(call) + (call.driverLeftBehind ? " driver still running" : "");
}

std::string meaningOf(const CallLine& call) {
    if (call.end.empty()) {
        return "still running at the end of the log";
    }
    if (!call.hasStatus) {
        return "its end line gives no status";
    }
    // Tested before the status, so that a hung driver is named whatever status the call ended
    // with.
    if (call.driverLeftBehind) {
        return "ended without its driver call, which was still running (a hung driver?)";
    }
    return statusMeaning(call.name, call.status, call.printerType);
}

}  // namespace kiosk::report
