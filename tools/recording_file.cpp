#include "tools/recording_file.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "core/driver_contract.h"
#include "log/log_texts.h"
#include "platform/platform.h"
#include "record/json_text.h"
#include "tools/export_table.h"

namespace kiosk {

namespace {

using nlohmann::json;

using tavrel::record::isText;
using tavrel::record::textBytes;

bool isCount(const json& line, const char* key) {
    const auto found = line.find(key);
    return found != line.end() && found->is_number_integer() && found->get<long long>() >= 0;
}

bool isDevice(const json& value) {
    return value.is_string() &&
           std::any_of(std::begin(tavrel::contract::Drivers), std::end(tavrel::contract::Drivers),
                       [&value](const tavrel::contract::Driver* driver) {
                           return value.get<std::string>() == driver->key;
                       });
}

bool isExport(const json& value) {
    return value.is_string() && exportCalls().count(value.get<std::string>()) != 0;
}

// Empty when line is a valid line of its kind, else what is wrong with it.
std::string lineFault(const json& line, bool first) {
    if (!line.is_object() || !line.contains("kind") || !line["kind"].is_string()) {
        return "is not a recording line (a JSON object with a \"kind\")";
    }
    const std::string kind = line["kind"].get<std::string>();
    if (first != (kind == "start")) {
        return first ? "is not a recording's start line" : "is a start line inside the recording";
    }
    if (kind == "start") {
        if (!line.contains("version") || line["version"] != 1) {
            return "is a start line of an unknown version";
        }
        if (!line.contains("base") || !isText(line["base"]) || !line.contains("codes") ||
            !line["codes"].is_boolean()) {
            return "is a start line without \"base\" and \"codes\"";
        }
        for (const char* ini : {"hw_common_ini", "hw_ini"}) {
            if (line.contains(ini) && !line[ini].is_null() && !isText(line[ini])) {
                return std::string("has a \"") + ini + "\" that is no text";
            }
        }
        return {};
    }
    if (kind != "log" && kind != "export" && kind != "export_start" && kind != "driver") {
        return "has the unknown kind \"" + kind + "\"";
    }
    if (!isCount(line, "t")) {
        return "has no time \"t\"";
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
        const std::size_t end = text.find('\n', at);
        const std::string where = path + " line " + std::to_string(number) + ": ";
        const bool cut = end == std::string::npos;
        std::string body = text.substr(at, cut ? std::string::npos : end - at);
        at = cut ? text.size() : end + 1;
        if (!body.empty() && body.back() == '\r') {
            body.pop_back();
        }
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
            }
        } else if (kind == "export_start") {
            recording.starts.push_back(line);
        } else if (kind == "export") {
            recording.exports.push_back(line);
        } else if (kind == "driver") {
            recording.drivers.push_back(line);
        } else {
            recording.logs.push_back(line);
        }
    }
    return true;
}

std::string valueText(const json& value) {
    if (value.is_object() && value.contains("buffer")) {
        return "buffer[" + value["buffer"].dump() + "]";
    }
    if (value.is_array()) {
        return json(textBytes(value)).dump(-1, ' ', true, json::error_handler_t::replace);
    }
    return value.dump(-1, ' ', true, json::error_handler_t::replace);
}

// A log line's text with the kiosk folder's path as "<kiosk>", and the
// status of a card read that ends with the photo's path as "<kiosk>+N".
std::string logText(const json& line, const std::string& base) {
    std::string text = textBytes(line["text"]);
    const std::string cardEnd =
        std::string("[") + tavrel::log::texts::CallEndTag + "] ReadIDCard type = ";
    const std::string separator = tavrel::log::texts::ReturnSeparator;
    const std::size_t ret = text.rfind(separator);
    if (text.compare(0, cardEnd.size(), cardEnd) == 0 && ret != std::string::npos) {
        const std::size_t statusAt = ret + separator.size();
        const long long type = std::strtoll(text.c_str() + cardEnd.size(), nullptr, 10);
        const long long status = std::strtoll(text.c_str() + statusAt, nullptr, 10);
        if (status > 0 && (type <= 0 || type >= 15)) {
            text = text.substr(0, statusAt) + "<kiosk>+" +
                   std::to_string(status - static_cast<long long>(base.size()));
        }
    }
    // A path in the kiosk folder reads the same from a Windows kiosk and a
    // Linux desk: "<kiosk>library/quorbel/hw.ini".
    for (std::size_t at = base.empty() ? std::string::npos : text.find(base);
         at != std::string::npos; at = text.find(base, at)) {
        text.replace(at, base.size(), "<kiosk>");
        for (at += 7; at < text.size() && text[at] != ' ' && text[at] != ',' && text[at] != ')';
             ++at) {
            text[at] = text[at] == '\\' ? '/' : text[at];
        }
    }
    return text;
}

// An exported call's status without what depends on where the kiosk folder
// is: a whole card text (type 0, or out of range) and the photo path alone
// (type 15) end with the photo's path in the kiosk folder.
long long statusOf(const json& call, std::size_t baseLength) {
    const long long status = call["status"].get<long long>();
    if (call["name"] != "ReadIDCard" || status <= 0 || call["args"].empty() ||
        !call["args"][0].is_number_integer()) {
        return status;
    }
    const long long type = call["args"][0].get<long long>();
    const bool endsWithPhoto = type <= 0 || type >= 15;
    return endsWithPhoto ? status - static_cast<long long>(baseLength) : status;
}

struct Mismatch {
    long long t = std::numeric_limits<long long>::max();
    Difference difference;
};

// The first mismatch of two sequences, kept in best when it comes earlier in
// time than what best holds. The index shown is the position in the
// sequence, or the one that positions give for it (the position of a log
// line in the whole log).
template <class Same, class ShowRecorded, class ShowReplayed>
void firstMismatch(const std::vector<json>& recorded, const std::vector<json>& replayed,
                   const char* kind, Same&& same, ShowRecorded&& showRecorded,
                   ShowReplayed&& showReplayed, Mismatch& best,
                   const std::vector<std::size_t>* recordedPositions = nullptr,
                   const std::vector<std::size_t>* replayedPositions = nullptr) {
    const std::size_t common = std::min(recorded.size(), replayed.size());
    std::size_t i = 0;
    while (i < common && same(recorded[i], replayed[i])) {
        ++i;
    }
    if (i == recorded.size() && i == replayed.size()) {
        return;
    }
    const json& at = i < recorded.size() ? recorded[i] : replayed[i];
    const long long t = at["t"].get<long long>();
    if (t >= best.t) {
        return;
    }
    best.t = t;
    best.difference.found = true;
    best.difference.kind = kind;
    const std::vector<std::size_t>* positions =
        i < recorded.size() ? recordedPositions : replayedPositions;
    best.difference.index = (positions != nullptr ? (*positions)[i] : i) + 1;
    best.difference.recorded = i < recorded.size() ? showRecorded(recorded[i]) : "(nothing)";
    best.difference.replayed = i < replayed.size() ? showReplayed(replayed[i]) : "(nothing)";
}

// A recording's log lines in groups that each thread wrote in order: the
// lines of each exported call (on the call's thread, between its start and
// its end: calls on one thread never overlap) and those outside any call
// (start-up, shut-down). Only within a group is the order the library's;
// between groups it is how the threads happened to run, as when a stop from
// a second thread ends a read. A recording whose log lines carry no thread
// (made before they did) is one group.
struct LogGroups {
    std::vector<std::vector<json>> lines;             // [0] outside calls, [1 + i] call i
    std::vector<std::vector<std::size_t>> positions;  // each line's place in the log
};

LogGroups logGroups(const Recording& recording, const std::vector<json>& callsByStart,
                    bool perCall) {
    LogGroups groups;
    const std::size_t count = perCall ? callsByStart.size() + 1 : 1;
    groups.lines.resize(count);
    groups.positions.resize(count);
    for (std::size_t at = 0; at < recording.logs.size(); ++at) {
        const json& line = recording.logs[at];
        std::size_t group = 0;
        if (perCall) {
            const long long t = line["t"].get<long long>();
            for (std::size_t i = 0; i < callsByStart.size(); ++i) {
                const json& call = callsByStart[i];
                const long long from = call["t"].get<long long>();
                if (call["thread"] == line["thread"] && from <= t &&
                    t <= from + call["us"].get<long long>()) {
                    group = i + 1;
                    break;
                }
            }
        }
        groups.lines[group].push_back(line);
        groups.positions[group].push_back(at);
    }
    return groups;
}

bool logsHaveThreads(const Recording& recording) {
    return std::all_of(recording.logs.begin(), recording.logs.end(),
                       [](const json& line) { return line.contains("thread"); });
}

}  // namespace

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
    if (backupContinued) {
        error = backup + " line 1: the recording's beginning is lost (it outgrew its size limit)";
        return false;
    }
    whole.starts.insert(whole.starts.end(), recording.starts.begin(), recording.starts.end());
    whole.exports.insert(whole.exports.end(), recording.exports.begin(), recording.exports.end());
    whole.warnings.insert(whole.warnings.end(), recording.warnings.begin(),
                          recording.warnings.end());
    whole.drivers.insert(whole.drivers.end(), recording.drivers.begin(), recording.drivers.end());
    whole.logs.insert(whole.logs.end(), recording.logs.begin(), recording.logs.end());
    recording = std::move(whole);
    return true;
}

bool isStop(const json& exportCall) {
    return exportCall["name"] == "EndOper" || exportCall["name"] == "EndQrScan";
}

std::vector<json> stopCalls(const Recording& recording) {
    std::vector<json> stops;
    for (const json& call : recording.exports) {
        if (isStop(call)) {
            stops.push_back(call);
        }
    }
    std::stable_sort(stops.begin(), stops.end(),
                     [](const json& a, const json& b) { return a["t"] < b["t"]; });
    return stops;
}

std::vector<std::size_t> stopsDuringDriverCalls(const Recording& recording) {
    const auto from = [&recording](std::size_t i) {
        return recording.drivers[i]["t"].get<long long>();
    };
    const auto to = [&](std::size_t i) {
        return from(i) + recording.drivers[i]["us"].get<long long>();
    };
    std::vector<std::size_t> during;
    for (const json& stop : stopCalls(recording)) {
        // EndOper ends a card read, EndQrScan a code scan: the device, and
        // the driver function that the read repeats until it has something.
        const bool card = stop["name"] == "EndOper";
        const char* device = card ? "id_card" : "qr_scanner";
        const char* attempt = card ? "fnIDCardRead" : "fnReadCode";
        const long long t = stop["t"].get<long long>();
        std::size_t found = NoDriverCall;
        std::size_t before = NoDriverCall;  // the device's last call ended by then
        std::size_t after = NoDriverCall;   // its first call begun after it
        for (std::size_t i = 0; i < recording.drivers.size(); ++i) {
            if (recording.drivers[i]["device"] != device) {
                continue;
            }
            if (from(i) <= t && t < to(i)) {
                found = i;
            } else if (to(i) <= t && (before == NoDriverCall || to(i) > to(before))) {
                before = i;
            } else if (from(i) > t && (after == NoDriverCall || from(i) < from(after))) {
                after = i;
            }
        }
        // A stop between two calls is held at an attempt too, as the read
        // saw it: one followed by an attempt more (it came in the pause, or
        // before the read looked for it) at that attempt; one after which
        // the read ended at once at the attempt before it (it came after
        // the answer, before the read looked at it, which on a busy kiosk
        // lasts a while). To the read, each is the same as a stop during
        // that attempt, which a replay can send without aiming in time.
        if (found == NoDriverCall && after != NoDriverCall &&
            recording.drivers[after]["function"] == attempt) {
            found = after;
        } else if (found == NoDriverCall && before != NoDriverCall &&
                   recording.drivers[before]["function"] == attempt) {
            found = before;
        }
        during.push_back(found);
    }
    return during;
}

DriverCallsAt driverCallsAt(const Recording& recording, long long t) {
    DriverCallsAt at;
    for (const json& call : recording.drivers) {
        const long long from = call["t"].get<long long>();
        const long long length = call["us"].get<long long>();
        at.begun += from <= t ? 1 : 0;
        at.ended += from + length <= t ? 1 : 0;
        if (from <= t && t < from + length) {
            at.running = length;
        }
        if (from + length <= t) {
            at.lastEnd = std::max(at.lastEnd, from + length);
        }
    }
    return at;
}

std::string stopHoldName(std::size_t stop) {
    return "replay-stop-" + std::to_string(stop + 1);
}

json replayScenario(const Recording& recording, const std::string& source) {
    json scenario{{"description", "replay of " + source}};
    const std::vector<std::size_t> held = stopsDuringDriverCalls(recording);
    for (std::size_t i = 0; i < recording.drivers.size(); ++i) {
        const json& call = recording.drivers[i];
        json answer{{"delay_us", call["us"]}};
        for (const char* key : {"ret", "report", "wrote"}) {
            if (call.contains(key)) {
                answer[key] = call[key];
            }
        }
        const auto stop = std::find(held.begin(), held.end(), i);
        if (stop != held.end()) {
            answer["hold_until_file"] = stopHoldName(static_cast<std::size_t>(stop - held.begin()));
        }
        scenario[call["device"].get<std::string>()]["script"][call["function"].get<std::string>()]
            .push_back(std::move(answer));
    }
    return scenario;
}

std::string callText(const json& call) {
    std::string text =
        call.contains("device") ? call["device"].get<std::string>() + " " : std::string();
    text += call.value("function", call.value("name", std::string())) + "(";
    bool first = true;
    for (const json& argument : call["args"]) {
        text += (first ? "" : ", ") + valueText(argument);
        first = false;
    }
    text += ")";
    if (call.contains("status")) {
        text += " -> " + call["status"].dump();
    }
    return text;
}

std::string driverCallText(const json& call) {
    std::string text = callText(call);
    if (call.contains("ret")) {
        text += " -> " + call["ret"].dump();
    } else if (call.contains("report")) {
        text += " -> " + valueText(call["report"]);
    }
    return text;
}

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
    for (const json& call : drivers) {
        if (call["thread"] == ending.call["thread"] &&
            call["t"].get<long long>() >= ending.call["t"].get<long long>()) {
            ending.drivers.push_back(call);
        }
    }
    return ending;
}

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
    earlier.warnings = recording.warnings;
    return earlier;
}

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
    std::string text = reason() + "\n  driver calls it made: " + std::to_string(drivers.size());
    for (const json& driver : drivers) {
        text += "\n    " + driverCallText(driver);
    }
    return text;
}

std::string Difference::text() const {
    if (!found) {
        return {};
    }
    return "difference at " + kind + " " + std::to_string(index) + ":\n  recorded: " + recorded +
           "\n  replayed: " + replayed;
}

Difference compareReplay(const Recording& recorded, const Recording& replayed) {
    Mismatch best;
    const auto byStart = [](std::vector<json> calls) {
        std::stable_sort(calls.begin(), calls.end(), [](const json& a, const json& b) {
            return a["t"].get<long long>() < b["t"].get<long long>();
        });
        return calls;
    };
    const std::string recordedBase = textBytes(recorded.header["base"]);
    const std::string replayedBase = textBytes(replayed.header["base"]);
    const std::vector<json> recordedCalls = byStart(recorded.exports);
    const std::vector<json> replayedCalls = byStart(replayed.exports);
    firstMismatch(
        recordedCalls, replayedCalls, "call",
        [&](const json& a, const json& b) {
            return a["name"] == b["name"] && a["args"] == b["args"] &&
                   statusOf(a, recordedBase.size()) == statusOf(b, replayedBase.size());
        },
        callText, callText, best);
    // Calls on one device never overlap: each device's calls are in order.
    for (const tavrel::contract::Driver* driver : tavrel::contract::Drivers) {
        const char* const device = driver->key;
        const auto ofDevice = [device](const std::vector<json>& calls) {
            std::vector<json> mine;
            for (const json& call : calls) {
                if (call["device"] == device) {
                    mine.push_back(call);
                }
            }
            // In the order the device's driver got them: its calls run one
            // at a time, but one left behind by a read that gave up on it
            // ends late, after calls that other threads started since.
            std::stable_sort(mine.begin(), mine.end(), [](const json& a, const json& b) {
                return a.value("t", 0LL) < b.value("t", 0LL);
            });
            return mine;
        };
        firstMismatch(
            ofDevice(recorded.drivers), ofDevice(replayed.drivers), "driver call",
            [](const json& a, const json& b) {
                return a["function"] == b["function"] && a["args"] == b["args"];
            },
            callText, callText, best);
    }
    // A library whose read left a call inside a stuck driver stays loaded
    // until the process ends where the platform cannot hand the unload to
    // that thread (Linux): its end banner then comes only at the replay's
    // own end, after its recording was read. The kiosk's banner is not held
    // against it.
    Recording trimmed;
    const Recording* kiosk = &recorded;
    const std::size_t banner = 3;
    if (recorded.logs.size() == replayed.logs.size() + banner &&
        logText(recorded.logs[recorded.logs.size() - 2], recordedBase).find("Lib End") !=
            std::string::npos) {
        bool late = false;
        for (const json& line : replayed.logs) {
            late = late || logText(line, replayedBase).find(" s after ") != std::string::npos;
        }
        if (late) {
            trimmed.logs.assign(recorded.logs.begin(), recorded.logs.end() - banner);
            kiosk = &trimmed;
        }
    }
    // Log lines are compared within what one thread wrote in order.
    const bool perCall = logsHaveThreads(*kiosk) && logsHaveThreads(replayed);
    const LogGroups recordedLogs = logGroups(*kiosk, recordedCalls, perCall);
    const LogGroups replayedLogs = logGroups(replayed, replayedCalls, perCall);
    const std::size_t groups = std::max(recordedLogs.lines.size(), replayedLogs.lines.size());
    const std::vector<json> none;
    const std::vector<std::size_t> nowhere;
    for (std::size_t g = 0; g < groups; ++g) {
        const bool inRecorded = g < recordedLogs.lines.size();
        const bool inReplayed = g < replayedLogs.lines.size();
        firstMismatch(
            inRecorded ? recordedLogs.lines[g] : none, inReplayed ? replayedLogs.lines[g] : none,
            "log line",
            [&](const json& a, const json& b) {
                return logText(a, recordedBase) == logText(b, replayedBase);
            },
            [&](const json& line) { return logText(line, recordedBase); },
            [&](const json& line) { return logText(line, replayedBase); }, best,
            inRecorded ? &recordedLogs.positions[g] : &nowhere,
            inReplayed ? &replayedLogs.positions[g] : &nowhere);
    }
    return best.difference;
}

}  // namespace kiosk
