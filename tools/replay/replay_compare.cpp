#include "tools/replay/replay_compare.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "core/driver_contract.h"
#include "log/call_end_text.h"
#include "log/late_call_text.h"
#include "log/log_texts.h"
#include "record/json_text.h"

namespace kiosk {

namespace {

using nlohmann::json;
using tavrel::record::textBytes;

// A log line's text with the kiosk folder's path as "<kiosk>", and the
// status of a card read that ends with the photo's path as "<kiosk>+N".
std::string logText(const json& line, const std::string& base) {
    std::string text = textBytes(line["text"]);
    const std::string cardEnd =
        std::string("[") + tavrel::log::texts::CallEndTag + "] ReadIDCard type = ";
    std::string_view returned;
    if (text.compare(0, cardEnd.size(), cardEnd) == 0 &&
        tavrel::log::returnedText(text, returned)) {
        const std::size_t statusAt = text.size() - returned.size();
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

long long tOf(const json& line) {
    return line["t"].get<long long>();
}

std::vector<json> byStart(std::vector<json> calls) {
    std::stable_sort(calls.begin(), calls.end(),
                     [](const json& a, const json& b) { return tOf(a) < tOf(b); });
    return calls;
}

// The thread a line names, as the kiosk's: a replay's through the map (or
// the order of first calls), a line without one as 0.
class Threads {
  public:
    Threads(const std::vector<json>& calls, const ThreadMap& map) : map_(map) {
        for (const json& call : calls) {
            const unsigned long long id = call["thread"].get<unsigned long long>();
            if (std::find(order_.begin(), order_.end(), id) == order_.end()) {
                order_.push_back(id);
            }
        }
    }
    // Recorded threads are their own; a replayed one gets its kiosk thread's
    // id through the map, or the rank of its first call.
    std::string key(const json& line, bool replayed, const Threads& recorded) const {
        const auto found = line.find("thread");
        if (found == line.end() || !found->is_number_integer()) {
            return "-";
        }
        const unsigned long long id = found->get<unsigned long long>();
        if (!replayed) {
            return std::to_string(id);
        }
        if (!map_.empty()) {
            const auto mapped = map_.find(id);
            return mapped != map_.end() ? std::to_string(mapped->second) : "r" + std::to_string(id);
        }
        const auto rank = std::find(order_.begin(), order_.end(), id);
        if (rank == order_.end() ||
            static_cast<std::size_t>(rank - order_.begin()) >= recorded.order_.size()) {
            return "r" + std::to_string(id);
        }
        return std::to_string(recorded.order_[static_cast<std::size_t>(rank - order_.begin())]);
    }

  private:
    const ThreadMap& map_;
    std::vector<unsigned long long> order_;
};

// A late-return line: "[Err] fnReadCode returned 0.4 s after QrScan ended".
bool lateReturn(const std::string& text, tavrel::log::LateCallText& late) {
    const std::size_t tagEnd = text.find("] ");
    return text.rfind("[", 0) == 0 && tagEnd != std::string::npos &&
           tavrel::log::parseLateCallText(text.substr(tagEnd + 2), late) && late.tenths >= 0;
}

bool sameLine(const std::string& recorded, const std::string& replayed) {
    if (recorded == replayed) {
        return true;
    }
    tavrel::log::LateCallText a;
    tavrel::log::LateCallText b;
    return lateReturn(recorded, a) && lateReturn(replayed, b) && a.function == b.function &&
           a.call == b.call &&
           recorded.substr(0, recorded.find(']')) == replayed.substr(0, replayed.find(']')) &&
           sameLateness(a.tenths, b.tenths);
}

// A recording's log lines in groups that each thread wrote in order: the
// lines of each exported call (on the call's thread, between its start and
// its end: calls on one thread never overlap), the late returns of each
// thread's reads, and those outside any call (start-up, shut-down). Only
// within a group is the order the library's; between groups it is how the
// threads happened to run, as when a stop from a second thread ends a read.
// A recording whose log lines carry no thread (made before they did) is one
// group.
struct LogGroups {
    std::map<std::string, std::vector<json>> lines;
    std::map<std::string, std::vector<std::size_t>> positions;  // each line's place in the log
};

LogGroups logGroups(const Recording& recording, const std::string& base,
                    const std::vector<json>& callsByStart, bool perCall, bool replayed,
                    const Threads& threads, const Threads& recordedThreads) {
    LogGroups groups;
    std::map<std::string, std::size_t> ordinals;
    std::vector<std::string> callKeys;
    for (const json& call : callsByStart) {
        const std::string thread = threads.key(call, replayed, recordedThreads);
        callKeys.push_back("call " + thread + " " + std::to_string(ordinals[thread]++));
    }
    for (std::size_t at = 0; at < recording.logs.size(); ++at) {
        const json& line = recording.logs[at];
        std::string group = "outside";
        tavrel::log::LateCallText late;
        if (perCall && lateReturn(logText(line, base), late)) {
            group = "late " + threads.key(line, replayed, recordedThreads);
        } else if (perCall) {
            const long long t = tOf(line);
            for (std::size_t i = 0; i < callsByStart.size(); ++i) {
                const json& call = callsByStart[i];
                const long long from = tOf(call);
                if (call["thread"] == line["thread"] && from <= t &&
                    t <= from + call["us"].get<long long>()) {
                    group = callKeys[i];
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

// Each thread's calls, keyed as Threads gives them, with their places among
// all calls by start.
struct ThreadCalls {
    std::map<std::string, std::vector<json>> calls;
    std::map<std::string, std::vector<std::size_t>> positions;
};

ThreadCalls callsOfThreads(const std::vector<json>& callsByStart, bool replayed,
                           const Threads& threads, const Threads& recordedThreads) {
    ThreadCalls grouped;
    for (std::size_t i = 0; i < callsByStart.size(); ++i) {
        const std::string key = threads.key(callsByStart[i], replayed, recordedThreads);
        grouped.calls[key].push_back(callsByStart[i]);
        grouped.positions[key].push_back(i);
    }
    return grouped;
}

template <class Groups, class Compare>
void compareGroups(const Groups& recorded, const Groups& replayed, Compare&& compare) {
    std::vector<std::string> keys;
    for (const auto* groups : {&recorded, &replayed}) {
        for (const auto& group : *groups) {
            if (std::find(keys.begin(), keys.end(), group.first) == keys.end()) {
                keys.push_back(group.first);
            }
        }
    }
    for (const std::string& key : keys) {
        compare(key);
    }
}

}  // namespace

bool sameLateness(long long recordedTenths, long long replayedTenths) {
    const long long apart = std::llabs(recordedTenths - replayedTenths);
    return apart <= 5 || apart * 4 <= std::max(recordedTenths, replayedTenths);
}

std::string Difference::text() const {
    if (!found) {
        return {};
    }
    return "difference at " + kind + " " + std::to_string(index) + ":\n  recorded: " + recorded +
           "\n  replayed: " + replayed;
}

Difference compareReplay(const Recording& recorded, const Recording& replayed,
                         const ThreadMap& map) {
    Mismatch best;
    const std::string recordedBase = textBytes(recorded.header["base"]);
    const std::string replayedBase = textBytes(replayed.header["base"]);
    const std::vector<json> recordedCalls = byStart(recorded.exports);
    const std::vector<json> replayedCalls = byStart(replayed.exports);
    const ThreadMap none;
    const Threads recordedThreads(recordedCalls, none);
    const Threads replayedThreads(replayedCalls, map);
    // Each host thread's calls in its order; the threads' calls among each
    // other as they happened to run.
    const ThreadCalls recordedByThread =
        callsOfThreads(recordedCalls, false, recordedThreads, recordedThreads);
    const ThreadCalls replayedByThread =
        callsOfThreads(replayedCalls, true, replayedThreads, recordedThreads);
    const std::vector<json> noCalls;
    const std::vector<std::size_t> nowhere;
    compareGroups(recordedByThread.calls, replayedByThread.calls, [&](const std::string& key) {
        const auto a = recordedByThread.calls.find(key);
        const auto b = replayedByThread.calls.find(key);
        const bool inRecorded = a != recordedByThread.calls.end();
        const bool inReplayed = b != replayedByThread.calls.end();
        firstMismatch(
            inRecorded ? a->second : noCalls, inReplayed ? b->second : noCalls, "call",
            [&](const json& x, const json& y) {
                return x["name"] == y["name"] && x["args"] == y["args"] &&
                       (!x.contains("pointers") || x["pointers"] == y.value("pointers", json())) &&
                       statusOf(x, recordedBase.size()) == statusOf(y, replayedBase.size());
            },
            callText, callText, best, inRecorded ? &recordedByThread.positions.at(key) : &nowhere,
            inReplayed ? &replayedByThread.positions.at(key) : &nowhere);
    });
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
    const LogGroups recordedLogs = logGroups(*kiosk, recordedBase, recordedCalls, perCall, false,
                                             recordedThreads, recordedThreads);
    const LogGroups replayedLogs = logGroups(replayed, replayedBase, replayedCalls, perCall, true,
                                             replayedThreads, recordedThreads);
    const std::vector<json> noLines;
    compareGroups(recordedLogs.lines, replayedLogs.lines, [&](const std::string& key) {
        const auto a = recordedLogs.lines.find(key);
        const auto b = replayedLogs.lines.find(key);
        const bool inRecorded = a != recordedLogs.lines.end();
        const bool inReplayed = b != replayedLogs.lines.end();
        firstMismatch(
            inRecorded ? a->second : noLines, inReplayed ? b->second : noLines, "log line",
            [&](const json& x, const json& y) {
                return sameLine(logText(x, recordedBase), logText(y, replayedBase));
            },
            [&](const json& line) { return logText(line, recordedBase); },
            [&](const json& line) { return logText(line, replayedBase); }, best,
            inRecorded ? &recordedLogs.positions.at(key) : &nowhere,
            inReplayed ? &replayedLogs.positions.at(key) : &nowhere);
    });
    return best.difference;
}

}  // namespace kiosk
