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
    int version = 1;                           // of the format (record/recording.h)
    std::vector<nlohmann::json> starts;        // exported calls as they started
    std::vector<nlohmann::json> exports;       // as they returned, in the order they started
    std::vector<nlohmann::json> drivers;       // in the order they ended
    std::vector<nlohmann::json> driverStarts;  // as they began (version 2 on)
    bool ended = false;                        // the end line is there (version 2 on)
    std::vector<nlohmann::json> logs;
    std::vector<std::string> warnings;  // "PATH line N: ..." of lines dropped
};

// Reads the recording at path (and its backup first, when path starts after
// a rotation). False with error ("PATH line N: ...") when a line is not what
// a recording holds.
bool readRecording(const std::string& path, Recording& recording, std::string& error);

// The host's stop calls, EndOper and EndQrScan.
bool isStop(const nlohmann::json& exportCall);

// Where a recording ends when its process stopped in the middle of an
// exported call (killed, crashed, or hung until someone ended it): the
// earliest call that started and never returned, and the driver calls its
// thread made from its start.
struct Ending {
    bool found = false;
    nlohmann::json call;  // its "export_start" line
    std::vector<nlohmann::json> drivers;
    // Those that began and never returned (their "driver_start" lines).
    std::vector<nlohmann::json> running;
    // "the recording ends during ReadIDCard (started 12.4 s in, no return
    // recorded)"
    std::string reason() const;
    // The reason, then one line per driver call, indented.
    std::string text() const;
};
Ending endingOf(const Recording& recording);
// Empty for a whole recording; for one of version 2 on that has no end line
// (the process ended without its shut-down, or the library's write failed),
// the words that say so: a replay of it shows no more than the kiosk's first
// part.
std::string stoppedShort(const Recording& recording);
// What of the recording came before the ending's call started: what a
// replay can repeat and compare.
Recording beforeEnding(const Recording& recording, const Ending& ending);

// An exported or driver call as the comparison shows it: "IsPrintOK(\"BP\", 1)".
std::string callText(const nlohmann::json& call);
// A driver call with what it returned: "id_card fnIDCardRead(...) -> \"no card\"".
std::string driverCallText(const nlohmann::json& call);

}  // namespace kiosk
