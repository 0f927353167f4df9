/*
 * Reads a recording's JSON lines into a Recording, works out where it broke off and puts its calls
 * into words. Every line passes lineFault before it is sorted by kind into the recording's lists;
 * the later functions rely on that and read "t", "thread" or "name" without checks of their own. A
 * recording split by a rotation is joined from its backup and its current file. endingOf then
 * looks for an exported call without a return, and beforeEnding cuts the recording at that call's
 * start, so that the part before it can be replayed.
 */
#include "tools/replay/recording_file.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "core/driver_contract.h"
#include "log/log_texts.h"
#include "platform/platform.h"
#include "record/json_text.h"
#include "record/recording.h"
#include "tools/exports/export_table.h"

namespace kiosk {

namespace {

using nlohmann::json;

using tavrel::record::isText;
using tavrel::record::textBytes;

// A missing key, a negative number and a fraction all fail, and so does 1.0, which the parser
// keeps as a float.
bool isCount(const json& line, const char* key) {
    const auto found = line.find(key);
    return found != line.end() && found->is_number_integer() && found->get<long long>() >= 0;
}

// Callers pass null for a missing "device", which fails here as no string, so they need no check
// of their own.
bool isDevice(const json& value) {
    return value.is_string() &&
           std::any_of(std::begin(tavrel::contract::Drivers), std::end(tavrel::contract::Drivers),
                       [&value](const tavrel::contract::Driver* driver) {
                           return value.get<std::string>() == driver->key;
                       });
}

// An empty list passes: a call may have no pointers to tell of.
bool isFlags(const json& value) {
    return value.is_array() && std::all_of(value.begin(), value.end(),
                                           [](const json& flag) { return flag.is_boolean(); });
}

bool isExport(const json& value) {
    return value.is_string() && exportCalls().count(value.get<std::string>()) != 0;
}

// Empty when line is a valid line of its kind, else what is wrong with it.
std::string lineFault(const json& line, bool first) {
    // What is returned continues the sentence "the line ..." that readLines begins, so each text
    // starts with a verb.
    if (!line.is_object() || !line.contains("kind") || !line["kind"].is_string()) {
        return "is not a recording line (a JSON object with a \"kind\")";
    }
    const std::string kind = line["kind"].get<std::string>();
    if (first != (kind == "start")) {
        return first ? "is not a recording's start line" : "is a start line inside the recording";
    }
    if (kind == "start") {
        // Checked before the other fields, so that a recording of a newer format is refused for
        // its version and not for a field that changed.
        if (!line.contains("version") || !line["version"].is_number_integer() ||
            line["version"] < 1 || line["version"] > tavrel::record::FormatVersion) {
            return "is a start line of an unknown version (this kioskctl reads versions 1 to " +
                   std::to_string(tavrel::record::FormatVersion) + ")";
        }
        if (!line.contains("base") || !isText(line["base"]) || !line.contains("codes") ||
            !line["codes"].is_boolean()) {
            return "is a start line without \"base\" and \"codes\"";
        }
        // Either INI may be missing or null; replayOne then writes no such file into the fresh
        // folder.
        for (const char* ini : {"hw_common_ini", "hw_ini"}) {
            if (line.contains(ini) && !line[ini].is_null() && !isText(line[ini])) {
                return std::string("has a \"") + ini + "\" that is no text";
            }
        }
        return {};
    }
    if (kind != "log" && kind != "export" && kind != "export_start" && kind != "driver" &&
        kind != "driver_start" && kind != "end") {
        return "has the unknown kind \"" + kind + "\"";
    }
    // From here on each kind needs its time: sorting, matching and cutting the recording all read
    // "t" unchecked.
    if (!isCount(line, "t")) {
        return "has no time \"t\"";
    }
    if (kind == "end") {
        return {};
    }
    if (line.contains("pointers") && !isFlags(line["pointers"])) {
        return "has \"pointers\" that are not true or false";
    }
    if (kind == "driver_start") {
        if (!isCount(line, "thread") || !isDevice(line.value("device", json())) ||
            !line.contains("function") || !line["function"].is_string()) {
            return "is a driver_start line without \"thread\", a known \"device\" and its "
                   "\"function\"";
        }
        return {};
    }
    if (kind == "log") {
        if (line.contains("thread") && !isCount(line, "thread")) {
            return "is a log line with a \"thread\" that is no count";
        }
        return line.contains("text") && isText(line["text"]) ? "" : "is a log line without text";
    }
    if (kind == "export_start") {
        if (!isCount(line, "thread") || !line.contains("args") || !line["args"].is_array()) {
            return "is an export_start line without \"thread\" and \"args\"";
        }
        return isExport(line.value("name", json())) ? "" : "is an exported call of no known name";
    }
    // What is left are calls that returned, "export" and "driver": beside their start "t" they
    // carry their duration "us", which stoppedShort adds to find the recording's last moment.
    if (!isCount(line, "us") || !isCount(line, "thread") || !line.contains("args") ||
        !line["args"].is_array()) {
        return "is a " + kind + " line without \"thread\", \"args\" and \"us\"";
    }
    if (kind == "export") {
        if (!isExport(line.value("name", json()))) {
            return "is an exported call of no known name";
        }
        const auto status = line.find("status");
        return status != line.end() && status->is_number_integer()
                   ? ""
                   : "is an exported call without its \"status\"";
    }
    if (kind == "driver") {
        if (!isDevice(line.value("device", json()))) {
            return "is a driver call of no known device";
        }
        if (!line.contains("function") || !line["function"].is_string()) {
            return "is a driver call without its \"function\"";
        }
        // A driver call's results are optional, unlike an export's "status", and are checked for
        // their type when there. A null "report" is accepted, but a null "wrote" is not.
        if (line.contains("ret") && !line["ret"].is_number_integer()) {
            return "has a \"ret\" that is no integer";
        }
        if (line.contains("report") && !line["report"].is_null() && !isText(line["report"])) {
            return "has a \"report\" that is no text";
        }
        if (line.contains("wrote") && !line["wrote"].is_object()) {
            return "has a \"wrote\" that is no object";
        }
        return {};
    }
    return "has the unknown kind \"" + kind + "\"";
}

// Appends to the lists in recording and does not clear them. On false, the lines before the faulty
// one stay in it, so a caller must go by the result and not by what was filled in.
bool readLines(const std::string& path, Recording& recording, bool continuing, bool& continued,
               std::string& error) {
    std::string text;
    if (!tavrel::platform::readFileBytes(path, text)) {
        error = path + ": can't open the recording";
        return false;
    }
    if (text.empty()) {
        error = path + " line 1: the recording is empty";
        return false;
    }
    std::size_t number = 0;
    for (std::size_t at = 0; at < text.size();) {
        ++number;
        // No line end found means that this is the file's last line and was cut. A file that ends
        // in a line end leaves at equal to its size, so no empty last line is read; an empty line
        // in between is refused as invalid JSON.
        const std::size_t end = text.find('\n', at);
        const std::string where = path + " line " + std::to_string(number) + ": ";
        const bool cut = end == std::string::npos;
        std::string body = text.substr(at, cut ? std::string::npos : end - at);
        at = cut ? text.size() : end + 1;
        if (!body.empty() && body.back() == '\r') {
            body.pop_back();
        }
        // With exceptions off, bad JSON comes back as a discarded value, which the checks below
        // tell apart by whether the line was cut.
        const json line = json::parse(body, nullptr, false);
        // The writer puts each line and its end in one write: a last line
        // without its end was cut in the middle of that write. Whole but for
        // the line end, it is kept; else it goes, and the lines before stand.
        if (cut && number > 1 && (line.is_discarded() || !lineFault(line, false).empty())) {
            recording.warnings.push_back(where + "cut short (no line end), dropped");
            break;
        }
        if (cut && line.is_discarded()) {
            error = where + "cut short (no line end): the recording was truncated";
            return false;
        }
        if (line.is_discarded()) {
            error = where + "not valid JSON";
            return false;
        }
        const std::string fault = lineFault(line, number == 1);
        if (!fault.empty()) {
            error = where + "the line " + fault;
            return false;
        }
        const std::string kind = line["kind"].get<std::string>();
        if (kind == "start") {
            continued = line.value("continued", false);
            if (!continuing) {
                recording.header = line;
                recording.version = line["version"].get<int>();
            }
        } else if (kind == "end") {
            recording.ended = true;
        } else if (kind == "driver_start") {
            recording.driverStarts.push_back(line);
        } else if (kind == "export_start") {
            recording.starts.push_back(line);
        } else if (kind == "export") {
            recording.exports.push_back(line);
        } else if (kind == "driver") {
            recording.drivers.push_back(line);
        } else {
            // A log line: lineFault has let no other kind through.
            recording.logs.push_back(line);
        }
    }
    return true;
}

// Byte arrays are shown as a quoted string. Bytes that are not valid UTF-8 would make dump throw,
// so they are replaced, and the rest is escaped to plain ASCII to keep the text on one line.
std::string valueText(const json& value) {
    if (value.is_object() && value.contains("buffer")) {
        return "buffer[" + value["buffer"].dump() + "]";
    }
    if (value.is_null()) {
        return "NULL";
    }
    if (value.is_array()) {
        return json(textBytes(value)).dump(-1, ' ', true, json::error_handler_t::replace);
    }
    return value.dump(-1, ' ', true, json::error_handler_t::replace);
}

}  // namespace

// recording is emptied first, so its earlier contents are gone even on false. If the backup can't
// be read, the whole recording is refused, with an error that names the backup.
bool readRecording(const std::string& path, Recording& recording, std::string& error) {
    recording = Recording();
    bool continued = false;
    if (!readLines(path, recording, false, continued, error)) {
        return false;
    }
    if (!continued) {
        return true;
    }
    // The file was started afresh at a rotation: its beginning is the backup.
    const std::string suffix = ".jsonl";
    // "a/x.jsonl" gives "a/x" and so the backup "a/x_bak.jsonl"; a path without the suffix is
    // taken as the stem itself.
    const std::string stem =
        path.size() > suffix.size() &&
                path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0
            ? path.substr(0, path.size() - suffix.size())
            : path;
    const std::string backup = stem + "_bak" + suffix;
    Recording whole;
    bool backupContinued = false;
    if (!readLines(backup, whole, false, backupContinued, error)) {
        return false;
    }
    // There is one backup at most: when it is itself a continuation, the file before it, with the
    // first calls, is gone.
    if (backupContinued) {
        error = backup + " line 1: the recording's beginning is lost (it outgrew its size limit)";
        return false;
    }
    // The backup's lines come first and the current file's are appended, which keeps the order of
    // writing. Header and version stay those of the backup, where the recording began.
    whole.starts.insert(whole.starts.end(), recording.starts.begin(), recording.starts.end());
    whole.exports.insert(whole.exports.end(), recording.exports.begin(), recording.exports.end());
    whole.warnings.insert(whole.warnings.end(), recording.warnings.begin(),
                          recording.warnings.end());
    whole.drivers.insert(whole.drivers.end(), recording.drivers.begin(), recording.drivers.end());
    whole.driverStarts.insert(whole.driverStarts.end(), recording.driverStarts.begin(),
                              recording.driverStarts.end());
    // Taken from the current file, not the backup: the end line belongs to the later part.
    whole.ended = recording.ended;
    whole.logs.insert(whole.logs.end(), recording.logs.begin(), recording.logs.end());
    recording = std::move(whole);
    return true;
}

// Wants an export or export_start line, whose "name" lineFault has checked: reading a missing key
// of a const json is undefined.
bool isStop(const json& exportCall) {
    return exportCall["name"] == "EndOper" || exportCall["name"] == "EndQrScan";
}

// Takes exported and driver calls alike, and their start lines, by what each holds. TicketNumScan
// with pointers [true], args [5] and status 0 becomes "TicketNumScan(ticket, 5) -> 0"; a false
// pointer is shown as NULL.
std::string callText(const json& call) {
    std::string text =
        call.contains("device") ? call["device"].get<std::string>() + " " : std::string();
    text += call.value("function", call.value("name", std::string())) + "(";
    bool first = true;
    // An exported call's pointers come first in its argument list.
    const char* const pointer = call.value("name", "") == "TicketNumScan" ? "ticket" : "buffer";
    for (const json& given : call.value("pointers", json::array())) {
        text += (first ? "" : ", ") + std::string(given == true ? pointer : "NULL");
        first = false;
    }
    for (const json& argument : call.value("args", json::array())) {
        text += (first ? "" : ", ") + valueText(argument);
        first = false;
    }
    text += ")";
    if (call.contains("status")) {
        text += " -> " + call["status"].dump();
    }
    return text;
}

// "ret" goes before "report" when a line has both; with neither, the call is shown without a
// result.
std::string driverCallText(const json& call) {
    std::string text = callText(call);
    if (call.contains("ret")) {
        text += " -> " + call["ret"].dump();
    } else if (call.contains("report")) {
        text += " -> " + valueText(call["report"]);
    }
    return text;
}

// A start line and its export line share time, thread and name; a start without such a partner did
// not return. Of several, the earliest is the ending: with starts at 300 and 100 both open, the
// one at 100 replaces the other. A recording without export_start lines has no ending.
Ending endingOf(const Recording& recording) {
    Ending ending;
    for (const json& start : recording.starts) {
        const bool returned = std::any_of(
            recording.exports.begin(), recording.exports.end(), [&start](const json& call) {
                return call["t"] == start["t"] && call["thread"] == start["thread"] &&
                       call["name"] == start["name"];
            });
        if (!returned &&
            (!ending.found || start["t"].get<long long>() < ending.call["t"].get<long long>())) {
            ending.found = true;
            ending.call = start;
        }
    }
    if (!ending.found) {
        return ending;
    }
    std::vector<json> drivers = recording.drivers;
    std::stable_sort(drivers.begin(), drivers.end(), [](const json& a, const json& b) {
        return a["t"].get<long long>() < b["t"].get<long long>();
    });
    // No upper limit is needed: the call did not return, so whatever its thread did from its start
    // on belongs to it. A driver call in the same microsecond counts too.
    for (const json& call : drivers) {
        if (call["thread"] == ending.call["thread"] &&
            call["t"].get<long long>() >= ending.call["t"].get<long long>()) {
            ending.drivers.push_back(call);
        }
    }
    // A driver call that began and never returned: where the process was
    // when it ended (a stuck driver, most likely).
    for (const json& begun : recording.driverStarts) {
        const bool returned =
            std::any_of(drivers.begin(), drivers.end(), [&begun](const json& call) {
                return call["t"] == begun["t"] && call["thread"] == begun["thread"] &&
                       call["function"] == begun["function"];
            });
        if (!returned && begun["thread"] == ending.call["thread"] &&
            begun["t"].get<long long>() >= ending.call["t"].get<long long>()) {
            ending.running.push_back(begun);
        }
    }
    return ending;
}

// The time named is the latest end of a call or log line: a driver call at 12000000 that took
// 340000 us ends at 12.34 s and is shown as 12.3. Log lines have no duration and count by "t".
// Version 1 recordings are not judged by a missing end line.
std::string stoppedShort(const Recording& recording) {
    if (recording.version < 2 || recording.ended) {
        return {};
    }
    long long last = 0;
    for (const auto* lines : {&recording.exports, &recording.drivers, &recording.logs}) {
        for (const json& line : *lines) {
            last = std::max(last, line["t"].get<long long>() + line.value("us", 0LL));
        }
    }
    char at[32];
    std::snprintf(at, sizeof at, "%.1f", static_cast<double>(last) / 1e6);
    // replayOne searches this text for " without its end line" and keeps what stands before it, so
    // those words must be changed in both places together.
    return std::string("the recording stops ") + at +
           " s in without its end line: the library stopped writing it (a write failed, as on "
           "a full disk: its log says so) or its process ended";
}

// Goes by when each line started, and strictly: the ending's own start line is dropped, while a
// call on another thread that began before the cut stays whole, even if it returned after it.
Recording beforeEnding(const Recording& recording, const Ending& ending) {
    if (!ending.found) {
        return recording;
    }
    const long long cut = ending.call["t"].get<long long>();
    const auto before = [cut](const std::vector<json>& lines) {
        std::vector<json> kept;
        for (const json& line : lines) {
            if (line["t"].get<long long>() < cut) {
                kept.push_back(line);
            }
        }
        return kept;
    };
    Recording earlier;
    earlier.header = recording.header;
    earlier.starts = before(recording.starts);
    earlier.exports = before(recording.exports);
    earlier.drivers = before(recording.drivers);
    earlier.logs = before(recording.logs);
    earlier.driverStarts = before(recording.driverStarts);
    // These do not depend on time and are copied whole, so stoppedShort judges the cut recording
    // by the same version and end line as the full one.
    earlier.warnings = recording.warnings;
    earlier.version = recording.version;
    earlier.ended = recording.ended;
    return earlier;
}

// Without an ending, call holds no "t" or "name" to read, hence the early return. Times are in
// microseconds: 5300000 is shown as 5.3 s.
std::string Ending::reason() const {
    if (!found) {
        return {};
    }
    char started[32];
    std::snprintf(started, sizeof started, "%.1f",
                  static_cast<double>(call["t"].get<long long>()) / 1e6);
    return "the recording ends during " + call["name"].get<std::string>() + " (started " + started +
           " s in, no return recorded)";
}

std::string Ending::text() const {
    if (!found) {
        return {};
    }
    // The count takes in both lists: three calls that returned and one still running give 4, and
    // as many lines follow.
    std::string text =
        reason() + "\n  driver calls it made: " + std::to_string(drivers.size() + running.size());
    for (const json& driver : drivers) {
        text += "\n    " + driverCallText(driver);
    }
    // These come from driver_start lines, which hold no result, so the start time is shown
    // instead.
    for (const json& driver : running) {
        char started[32];
        std::snprintf(started, sizeof started, "%.1f",
                      static_cast<double>(driver["t"].get<long long>()) / 1e6);
        text += "\n    " + driver["device"].get<std::string>() + " " +
                driver["function"].get<std::string>() + " (started " + started +
                " s in, still running when the recording ends)";
    }
    return text;
}

}  // namespace kiosk
