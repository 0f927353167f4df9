#pragma once

// What makes a replay differ from its recording: the first difference in
// time among the exported calls of each host thread (name, arguments,
// pointers, status), the driver calls of each device (function and
// arguments) and the log lines of each exported call and those outside any
// call (without date, time and thread, the kiosk folder's path written as
// "<kiosk>"). Lines that two threads wrote at once may come in either order;
// what one thread wrote is held to its order. The line of a driver call that
// returned after its read had ended is compared with the other such lines of
// its thread, wherever it fell, and its seconds as a time: a replay's late
// call is as late as the kiosk's within a margin, never to the tenth. A
// difference's index is the call's place among all calls by their start, or
// the log line's in the whole log.

#include <cstddef>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "tools/replay/recording_file.h"

namespace kiosk {

struct Difference {
    bool found = false;
    std::string kind;       // "call", "driver call" or "log line"
    std::size_t index = 0;  // from 1
    std::string recorded;
    std::string replayed;
    std::string text() const;
};

// The replay's thread ids and the kiosk's that each replayed; without it, a
// replay's threads are taken for the kiosk's in the order of their first
// calls.
using ThreadMap = std::map<unsigned long long, unsigned long long>;

Difference compareReplay(const Recording& recorded, const Recording& replayed,
                         const ThreadMap& threads = {});

// Whether two late-return times (tenths of a second) are the same time to a
// replay: within half a second and a quarter of the longer.
bool sameLateness(long long recordedTenths, long long replayedTenths);

}  // namespace kiosk
