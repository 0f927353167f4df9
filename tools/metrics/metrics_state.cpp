/*
 * Turns the counts and log cursors of one run into JSON text and back, so that the next run can go
 * on from them. stateText writes the newest layout, while parseState also takes version 1 and
 * converts it. Both spell out the same keys by hand, so a field added to one has to be added to
 * the other. Reading and writing the disk is left to the caller. hashOf serves the cursors, whose
 * stored hashes are later compared with fresh ones of the log.
 */
#include "tools/metrics/metrics_state.h"

#include <cstdio>
#include <exception>
#include <nlohmann/json.hpp>

#include "tools/exports/status_meaning.h"

namespace kiosk {

namespace {

using Json = nlohmann::ordered_json;

// What the file says it is; another content is refused as foreign.
const char* const Kind = "kioskctl metrics state";
// parseState takes this number and 1. Raising it to 3 would refuse the files of version 2 unless
// the check there names 2 as well.
constexpr int Version = 2;

Json cursorJson(const LogCursor& cursor) {
    return {{"known", cursor.known},   {"file_number", cursor.fileNumber},
            {"offset", cursor.offset}, {"head", cursor.head},
            {"tail", cursor.tail},     {"mark_bytes", cursor.markBytes}};
}

// Throws on a missing or mistyped field, so it has to be called inside parseState's try.
LogCursor cursorOf(const Json& json, int version) {
    LogCursor cursor;
    cursor.known = json.at("known").get<bool>();
    cursor.fileNumber = json.at("file_number").get<std::uint64_t>();
    cursor.offset = json.at("offset").get<std::uint64_t>();
    cursor.head = json.at("head").get<std::string>();
    cursor.tail = json.at("tail").get<std::string>();
    // The hashes of version 1 cover up to 256 bytes, and the log has to be hashed over that same
    // length to match them. With 4096 here, an old cursor whose offset is past 256 would no longer
    // match its own file.
    cursor.markBytes = version == 1 ? 256 : json.at("mark_bytes").get<std::uint64_t>();
    return cursor;
}

}  // namespace

// The result is kept in the state file, so a change to the constants or the format makes stored
// cursors match no log. Empty input is valid and gives the starting value, cbf29ce484222325.
std::string hashOf(const std::string& bytes) {
    std::uint64_t hash = 14695981039346656037ULL;
    for (const char c : bytes) {
        // Without the cast, a byte such as 0xE9 would be sign-extended where char is signed, flip
        // the upper 56 bits too and make the hash depend on the platform.
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ULL;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

std::string stateText(const MetricsState& state) {
    const MetricsCounts& counts = state.counts;
    // A call's key has three parts while a JSON object's key is one string, so calls become an
    // array of rows.
    Json calls = Json::array();
    for (const auto& [key, count] : counts.calls) {
        calls.push_back({{"export", key.name},
                         {"device", key.device},
                         {"status", key.status},
                         {"count", count}});
    }
    Json printers = Json::object();
    for (const auto& [device, printer] : counts.printers) {
        printers[device] = {{"status", printer.status}, {"time", printer.time}};
    }
    Json open = Json::array();
    for (const MetricsCounts::OpenCall& call : counts.open) {
        open.push_back({{"thread", call.thread},
                        {"export", call.name},
                        {"device", call.device},
                        {"overdue_at", call.overdueAt}});
    }
    const Json state_{
        {"kind", Kind},
        {"version", Version},
        {"cursor", cursorJson(state.cursor)},
        {"previous", cursorJson(state.previous)},
        {"starts", counts.starts},
        {"calls", calls},
        {"errors", counts.errors},
        {"overrun_driver_calls", counts.overrunDriverCalls},
        {"late_driver_returns", counts.lateDriverReturns},
        {"lines", counts.lines},
        {"unparsed_lines", counts.unparsedLines},
        {"missed_lines", counts.missedLines},
        {"missed_rotations", counts.missedRotations},
        {"printers", printers},
        {"last_calls", counts.lastCalls},
        {"drivers_loaded", counts.driversLoaded},
        {"drivers_loaded_by_host", counts.driversLoadedByHost},
        {"open", open},
    };
    return state_.dump(1) + "\n";
}

bool parseState(const std::string& text, MetricsState& state, std::string& fault) {
    const Json json = Json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        fault = "not JSON";
        return false;
    }
    // value() throws on anything but an object, hence the check above. A missing kind gives null,
    // which differs from Kind.
    if (json.value("kind", Json()) != Kind) {
        fault = "not a kioskctl metrics state";
        return false;
    }
    const Json versionField = json.value("version", Json());
    // A version that is missing or no integer becomes 0 and is refused below.
    const int version = versionField.is_number_integer() ? versionField.get<int>() : 0;
    if (version != Version && version != 1) {
        fault = "a state of another version";
        return false;
    }
    // Every field must be there with its type: a hand-edited or damaged file
    // fails here as a whole, and is not half taken. A state of version 1
    // (statuses as numbers, no backup kept, 256-byte marks) is taken over.
    try {
        // Filled apart from state, which is assigned only after the last field was read, so a
        // throw halfway leaves the caller's state as it was.
        MetricsState read;
        read.cursor = cursorOf(json.at("cursor"), version);
        // For version 1 the previous cursor stays unknown, and readSince then matches it to no
        // file.
        if (version >= 2) {
            read.previous = cursorOf(json.at("previous"), version);
        }
        MetricsCounts& counts = read.counts;
        counts.starts = json.at("starts").get<std::uint64_t>();
        for (const Json& call : json.at("calls")) {
            CallKey key{call.at("export").get<std::string>(), call.at("device").get<std::string>(),
                        version == 1 ? statusLabel(call.at("export").get<std::string>(),
                                                   call.at("device").get<std::string>(),
                                                   call.at("status").get<std::int64_t>())
                                     : call.at("status").get<std::string>()};
            // Added, not assigned, since several version 1 numbers can share a label: rows of 3
            // and 4 calls that both become "other" make 7.
            counts.calls[key] += call.at("count").get<std::uint64_t>();
        }
        counts.errors = json.at("errors").get<std::map<std::string, std::uint64_t>>();
        counts.lines = json.at("lines").get<std::uint64_t>();
        counts.unparsedLines = json.at("unparsed_lines").get<std::uint64_t>();
        counts.missedLines = json.at("missed_lines").get<std::uint64_t>();
        if (version >= 2) {
            counts.overrunDriverCalls =
                json.at("overrun_driver_calls").get<std::map<std::string, std::uint64_t>>();
            counts.lateDriverReturns =
                json.at("late_driver_returns").get<std::map<std::string, std::uint64_t>>();
            counts.missedRotations = json.at("missed_rotations").get<std::uint64_t>();
        }
        for (const auto& [device, printer] : json.at("printers").items()) {
            counts.printers[device] = {printer.at("status").get<std::int32_t>(),
                                       printer.at("time").get<std::int64_t>()};
        }
        counts.lastCalls = json.at("last_calls").get<std::map<std::string, std::int64_t>>();
        counts.driversLoaded = json.at("drivers_loaded").get<std::map<std::string, bool>>();
        // Older states took any start-up's drivers: the next start-up read,
        // kioskctl's too, replaces them as it did.
        counts.driversLoadedByHost = json.value("drivers_loaded_by_host", false);
        for (const Json& call : json.at("open")) {
            // States written before overdue calls were kept lack it: such
            // a call is never overdue.
            counts.open.push_back(
                {call.at("thread").get<std::string>(), call.at("export").get<std::string>(),
                 call.at("device").get<std::string>(), call.value("overdue_at", std::int64_t{-1})});
        }
        state = read;
        return true;
    } catch (const std::exception& error) {
        fault = std::string("damaged: ") + error.what();
        return false;
    }
}

}  // namespace kiosk
