/*
 * Turns the metrics state (the log cursor and the counters) into JSON text and back, so that
 * counting can go on from a saved point. stateText and parseState mirror each other: a field has
 * to be written and read under the same key and with the same type, or a saved state no longer
 * loads. Reading first checks kind and version, then fills a separate state and hands it over only
 * when complete. hashOf stands apart from both and makes a short text fingerprint of some bytes.
 */
#include "tools/metrics_state.h"

#include <cstdio>
#include <exception>
#include <nlohmann/json.hpp>

namespace kiosk {

namespace {

using Json = nlohmann::ordered_json;

// What the file says it is; another content is refused as foreign.
const char* const Kind = "kioskctl metrics state";
// Compared for equality on reading, so raising it makes parseState refuse every state saved
// before. A new required field needs that too, otherwise older files are reported as damaged.
constexpr int Version = 1;

}  // namespace

// 64-bit FNV-1a: each byte is XORed in first, then the hash is multiplied, wrapping modulo 2^64.
// Empty input gives the start value, "cbf29ce484222325". It tells contents apart but is no
// cryptographic hash.
std::string hashOf(const std::string& bytes) {
    std::uint64_t hash = 14695981039346656037ULL;
    for (const char c : bytes) {
        // Without the cast, a byte from 0x80 up would be sign-extended where char is signed and
        // flip the upper 56 bits too, so the result would depend on the platform.
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ULL;
    }
    // 16 hex digits and the terminating zero; %016llx pads with leading zeros, so the text always
    // has the same length.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

std::string stateText(const MetricsState& state) {
    const LogCursor& cursor = state.cursor;
    const MetricsCounts& counts = state.counts;
    // The key has three parts and a JSON object's key is one string, so each count becomes an
    // array element that carries its key parts as fields.
    Json calls = Json::array();
    for (const auto& [key, count] : counts.calls) {
        calls.push_back({{"export", std::get<0>(key)},
                         {"device", std::get<1>(key)},
                         {"status", std::get<2>(key)},
                         {"count", count}});
    }
    Json printers = Json::object();
    for (const auto& [device, printer] : counts.printers) {
        printers[device] = {{"status", printer.status}, {"time", printer.time}};
    }
    Json open = Json::array();
    for (const MetricsCounts::OpenCall& call : counts.open) {
        open.push_back({{"thread", call.thread}, {"export", call.name}, {"device", call.device}});
    }
    const Json state_{
        {"kind", Kind},
        {"version", Version},
        {"cursor",
         {{"known", cursor.known},
          {"file_number", cursor.fileNumber},
          {"offset", cursor.offset},
          {"head", cursor.head},
          {"tail", cursor.tail}}},
        {"starts", counts.starts},
        {"calls", calls},
        {"errors", counts.errors},
        {"lines", counts.lines},
        {"unparsed_lines", counts.unparsedLines},
        {"missed_lines", counts.missedLines},
        {"printers", printers},
        {"last_calls", counts.lastCalls},
        {"drivers_loaded", counts.driversLoaded},
        {"open", open},
    };
    // dump throws when a string is not valid UTF-8, so names and times taken into the state must
    // be valid UTF-8.
    return state_.dump(1) + "\n";
}

// On false, fault says why and state is as it was; on true, fault is not touched.
bool parseState(const std::string& text, MetricsState& state, std::string& fault) {
    // The false turns parse exceptions off: bad text, an empty one included, comes back as a
    // discarded value.
    const Json json = Json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        fault = "not JSON";
        return false;
    }
    // A missing key yields null, which equals neither the kind nor the version, so it is refused
    // like a wrong value.
    if (json.value("kind", Json()) != Kind) {
        fault = "not a kioskctl metrics state";
        return false;
    }
    if (json.value("version", Json()) != Version) {
        fault = "a state of another version";
        return false;
    }
    // Every field must be there with its type: a hand-edited or damaged file
    // fails here as a whole, and is not half taken.
    try {
        MetricsState read;
        const Json& cursor = json.at("cursor");
        read.cursor.known = cursor.at("known").get<bool>();
        read.cursor.fileNumber = cursor.at("file_number").get<std::uint64_t>();
        read.cursor.offset = cursor.at("offset").get<std::uint64_t>();
        read.cursor.head = cursor.at("head").get<std::string>();
        read.cursor.tail = cursor.at("tail").get<std::string>();
        MetricsCounts& counts = read.counts;
        counts.starts = json.at("starts").get<std::uint64_t>();
        // If two elements have the same export, device and status, the later count replaces the
        // earlier one; they are not added.
        for (const Json& call : json.at("calls")) {
            counts
                .calls[{call.at("export").get<std::string>(), call.at("device").get<std::string>(),
                        call.at("status").get<std::int32_t>()}] =
                call.at("count").get<std::uint64_t>();
        }
        counts.errors = json.at("errors").get<std::map<std::string, std::uint64_t>>();
        counts.lines = json.at("lines").get<std::uint64_t>();
        counts.unparsedLines = json.at("unparsed_lines").get<std::uint64_t>();
        counts.missedLines = json.at("missed_lines").get<std::uint64_t>();
        for (const auto& [device, printer] : json.at("printers").items()) {
            counts.printers[device] = {printer.at("status").get<std::int32_t>(),
                                       printer.at("time").get<std::int64_t>()};
        }
        counts.lastCalls = json.at("last_calls").get<std::map<std::string, std::int64_t>>();
        counts.driversLoaded = json.at("drivers_loaded").get<std::map<std::string, bool>>();
        for (const Json& call : json.at("open")) {
            counts.open.push_back({call.at("thread").get<std::string>(),
                                   call.at("export").get<std::string>(),
                                   call.at("device").get<std::string>()});
        }
        // Reached only when no field threw, so the caller's old state is replaced as a whole, not
        // merged.
        state = read;
        return true;
    } catch (const std::exception& error) {
        fault = std::string("damaged: ") + error.what();
        return false;
    }
}

}  // namespace kiosk
