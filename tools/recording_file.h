#pragma once

// A field recording as kioskctl replay reads it (the format is described in
// record/recording.h): checked line by line, so that a malformed file is
// refused naming the line, and turned into the scenario that makes the
// simulated drivers answer as the kiosk's drivers did. A last line cut short
// (the kiosk lost its power while writing it) is dropped with a warning: the
// lines before it are whole.

#include <cstddef>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kiosk {

struct Recording {
    nlohmann::json header;
    std::vector<nlohmann::json> starts;   // exported calls as they started
    std::vector<nlohmann::json> exports;  // as they returned, in the order they started
    std::vector<nlohmann::json> drivers;  // in the order they ended
    std::vector<nlohmann::json> logs;
    std::vector<std::string> warnings;  // "PATH line N: ..." of lines dropped
};

// Reads the recording at path (and its backup first, when path starts after
// a rotation). False with error ("PATH line N: ...") when a line is not what
// a recording holds.
bool readRecording(const std::string& path, Recording& recording, std::string& error);

// The host's stop calls, EndOper and EndQrScan: a replay sends them from a
// thread of their own, as the kiosk application did.
bool isStop(const nlohmann::json& exportCall);
// The recording's stops, in the order they started.
std::vector<nlohmann::json> stopCalls(const Recording& recording);

// For each stop of the recording, in the order they started: the index in
// recording.drivers of the stopped device's call that was under way when the
// stop came, or of the attempt that the read took it in as it went on, or
// NoDriverCall when no read was under way. A driver call can be far
// shorter than the time it takes to send a stop at a given moment, so a
// replay holds such a call until its stop has been sent (stopHoldName)
// rather than aiming at it in time.
constexpr std::size_t NoDriverCall = static_cast<std::size_t>(-1);
std::vector<std::size_t> stopsDuringDriverCalls(const Recording& recording);
// Where a moment (microseconds into the recording) falls among the driver
// calls: how many had begun and ended by then, the length of one under way,
// and when the last one before it ended (-1: none).
struct DriverCallsAt {
    std::size_t begun = 0;
    std::size_t ended = 0;
    long long running = 0;
    long long lastEnd = -1;
};
DriverCallsAt driverCallsAt(const Recording& recording, long long t);

// The file, in the replay's kiosk folder, that releases the driver call held
// for stop number stop; the driver makes NAME.held as it starts holding.
std::string stopHoldName(std::size_t stop);

// The scenario whose scripts answer every driver call of the recording in
// order, with its length and what the driver wrote; a call that a stop came
// in is held until that stop has been sent.
nlohmann::json replayScenario(const Recording& recording, const std::string& source);

// What makes a replay differ from its recording: the first difference in
// time among the exported calls (name, arguments, status), the driver calls
// of each device (function and arguments) and the log lines of each exported
// call and those outside any call (without date, time and thread, the kiosk
// folder's path written as "<kiosk>"). Lines that two threads wrote at once
// may come in either order; what one thread wrote is held to its order. A log
// line's index is its place in the whole log.
struct Difference {
    bool found = false;
    std::string kind;       // "call", "driver call" or "log line"
    std::size_t index = 0;  // from 1
    std::string recorded;
    std::string replayed;
    std::string text() const;
};
Difference compareReplay(const Recording& recorded, const Recording& replayed);

// Where a recording ends when its process stopped in the middle of an
// exported call (killed, crashed, or hung until someone ended it): the
// earliest call that started and never returned, and the driver calls its
// thread made from its start.
struct Ending {
    bool found = false;
    nlohmann::json call;  // its "export_start" line
    std::vector<nlohmann::json> drivers;
    // "the recording ends during ReadIDCard (started 12.4 s in, no return
    // recorded)"
    std::string reason() const;
    // The reason, then one line per driver call, indented.
    std::string text() const;
};
Ending endingOf(const Recording& recording);
// What of the recording came before the ending's call started: what a
// replay can repeat and compare.
Recording beforeEnding(const Recording& recording, const Ending& ending);

// An exported or driver call as the comparison shows it: "IsPrintOK(\"BP\", 1)".
std::string callText(const nlohmann::json& call);
// A driver call with what it returned: "id_card fnIDCardRead(...) -> \"no card\"".
std::string driverCallText(const nlohmann::json& call);

}  // namespace kiosk
