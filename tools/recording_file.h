#pragma once

// A field recording as kioskctl replay reads it (the format is described in
// record/recording.h): checked line by line, so that a truncated or
// malformed file is refused naming the line, and turned into the scenario
// that makes the simulated drivers answer as the kiosk's drivers did.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kiosk {

struct Recording {
    nlohmann::json header;
    std::vector<nlohmann::json> exports;  // in the order they started
    std::vector<nlohmann::json> drivers;  // in the order they ended
    std::vector<nlohmann::json> logs;
};

// Reads the recording at path (and its backup first, when path starts after
// a rotation). False with error ("PATH line N: ...") when a line is not what
// a recording holds.
bool readRecording(const std::string& path, Recording& recording, std::string& error);

// The scenario whose scripts answer every driver call of the recording in
// order, with its length and what the driver wrote.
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

// An exported or driver call as the comparison shows it: "IsPrintOK(\"BP\", 1)".
std::string callText(const nlohmann::json& call);

}  // namespace kiosk
