#pragma once

// A recording's replay as a plan of events: each host thread of the kiosk
// makes its calls, in their order, on a thread of its own, and each call
// waits for what had happened on the kiosk before it started (the other
// threads' calls that had returned, each device's driver calls that had
// begun and ended), so that the replay meets the kiosk's threads and
// drivers in the kiosk's order, however fast the machine runs it.
//
// A stop (EndOper, EndQrScan) is an event of the recording too: tied to the
// driver call of the read it stopped during which, or before which, the read
// took it in (its last attempt), it is sent while the replay's driver holds
// that very call (the scenario's hold_until_file), on the thread that sent it
// on the kiosk. A stop is never aimed at a moment in time.

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/replay/recording_file.h"

namespace kiosk {

constexpr std::size_t NoIndex = static_cast<std::size_t>(-1);

struct PlannedCall {
    nlohmann::json call;  // the recorded "export" line
    std::size_t thread = 0;
    long long t = 0;
    // What must have happened in the replay before the call is made: of
    // each other thread, as many calls returned; of each device, as many
    // driver calls begun and ended.
    std::vector<std::size_t> returned;
    std::map<std::string, std::size_t> begun;
    std::map<std::string, std::size_t> ended;
    // A stop: the read it came in (an index into calls), and the driver call
    // held for it, as the ordinal among its device's calls, with how far
    // into that call (µs) it came.
    std::size_t read = NoIndex;
    bool afterRead = false;  // the read ended otherwise: the stop goes after it
    std::string device;
    std::size_t held = NoIndex;
    long long into = 0;
};

struct ReplayPlan {
    std::vector<PlannedCall> calls;                 // by start
    std::vector<std::vector<std::size_t>> threads;  // each thread's calls, in order
    std::vector<unsigned long long> threadIds;      // the kiosk's id of each thread
    // Each device's driver calls (indexes into the recording's drivers) by
    // start, the order its script answers them in.
    std::map<std::string, std::vector<std::size_t>> deviceCalls;
    // Log lines the kiosk wrote before its shut-down began.
    std::size_t logsBeforeShutDown = 0;
};

ReplayPlan planReplay(const Recording& recording);

// The file, in the replay's kiosk folder, that releases the driver call held
// for the stop at calls[call].
std::string holdName(std::size_t call);

// The scenario whose scripts answer every driver call of the recording in
// order, with its length and what the driver wrote; a call that a stop is
// tied to is held until that stop has been sent, and then returns at once
// when the kiosk's read took its answer, or as late as the kiosk's did when
// the read had left it behind.
nlohmann::json replayScenario(const Recording& recording, const ReplayPlan& plan,
                              const std::string& source);

}  // namespace kiosk
