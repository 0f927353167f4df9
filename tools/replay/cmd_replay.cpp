// kioskctl replay: repeats a field recording against the simulated drivers
// in a fresh kiosk folder, and shows where today's library does otherwise.
//
// The fresh folder (RECORDING.replay/ beside the recording) gets the library
// and the drivers beside this kioskctl, the recording's two INI files, the
// scenario that makes each driver answer as the kiosk's did, and the
// recording marker, so that the replay is recorded in turn and the two
// recordings are compared. The host's calls are made on one thread at their
// recorded times (the gaps scaled by --speed); EndOper and EndQrScan come
// from a second thread, as far into the call they stopped as on the kiosk.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "log/log_texts.h"
#include "platform/platform.h"
#include "record/recording.h"
#include "tools/cli/commands.h"
#include "tools/exports/export_table.h"
#include "tools/exports/host_library.h"
#include "tools/replay/record_folder.h"
#include "tools/replay/recording_file.h"
#include "tools/replay/replay_compare.h"
#include "tools/replay/replay_folder.h"
#include "tools/replay/replay_plan.h"
#include "tools/replay/replayer.h"

namespace kiosk {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

std::string bytesOf(const json& value) {
    return tavrel::record::textBytes(value);
}

// What the replay of one recording found.
struct Outcome {
    bool ran = false;
    std::string error;
    Difference difference;
    Ending ending;
    std::string stoppedShort;  // the recording has no end line
    std::size_t calls = 0;
    std::size_t driverCalls = 0;
};

// The kiosk's log beside its record folder, where the library says that it
// stopped writing the recording at path (a write failed): that line, or
// empty.
std::string stopLineInLog(const std::string& path) {
    const fs::path file = fs::u8path(path);
    const fs::path data = file.parent_path().parent_path();
    const std::string name = file.filename().u8string();
    for (const char* log : {"hw_common.log", "hw_common_bak.log"}) {
        // Through the platform's open: only a regular file is read.
        std::string text;
        if (!tavrel::platform::readFileBytes((data / log).u8string(), text)) {
            continue;
        }
        for (std::size_t from = 0; from < text.size();) {
            const std::size_t end = std::min(text.find('\n', from), text.size());
            std::string line = text.substr(from, end - from);
            from = end + 1;
            const std::size_t at = line.find(tavrel::log::texts::RecordingStopped);
            if (at != std::string::npos && line.find(name, at) != std::string::npos) {
                if (!line.empty() && line.back() == '\r') {
                    line.pop_back();
                }
                return line.substr(at);
            }
        }
    }
    return {};
}

void endAtRecorded(Recording& replayed, const Recording& recorded) {
    const auto byTime = [](const json& a, const json& b) {
        return a["t"].get<long long>() < b["t"].get<long long>();
    };
    std::stable_sort(replayed.logs.begin(), replayed.logs.end(), byTime);
    std::stable_sort(replayed.drivers.begin(), replayed.drivers.end(), byTime);
    replayed.logs.resize(std::min(replayed.logs.size(), recorded.logs.size()));
    replayed.drivers.resize(std::min(replayed.drivers.size(), recorded.drivers.size()));
}

// A recording that ends in the middle of a call is replayed up to that
// call's start: what came before is repeated and compared, and the call it
// ended in is the outcome.
Outcome replayOne(const std::string& path, const Recording& whole, double speed) {
    Outcome outcome;
    outcome.ending = endingOf(whole);
    const Recording recording = beforeEnding(whole, outcome.ending);
    outcome.stoppedShort = stoppedShort(whole);
    const std::string stopLine = outcome.stoppedShort.empty() ? "" : stopLineInLog(path);
    if (!stopLine.empty()) {
        // Not a call that hung: the library stopped writing there, and
        // whatever call was under way went on unrecorded.
        outcome.stoppedShort = stoppedShort(recording);
        outcome.stoppedShort =
            outcome.stoppedShort.substr(0, outcome.stoppedShort.find(" without its end line")) +
            ": the library stopped writing it there (its log: \"" + stopLine + "\")";
        outcome.ending = Ending();
    } else if (outcome.ending.found) {
        outcome.stoppedShort.clear();
    }
    const ReplayPlan plan = planReplay(recording);
    const fs::path fresh = fs::u8path(path + ".replay");
    if (!layOutReplayFolder(fresh, outcome.error)) {
        return outcome;
    }
    const fs::path data = fresh / "library" / "quorbel";
    for (const char* ini : {"hw_common_ini", "hw_ini"}) {
        const json content = recording.header.value(ini, json());
        if (!content.is_null()) {
            std::string name = ini;
            name.replace(name.rfind('_'), 1, ".");
            if (!writeBytes(data / name, bytesOf(content), outcome.error)) {
                return outcome;
            }
        }
    }
    tavrel::record::Options options;
    options.codes = recording.header["codes"].get<bool>();
    if (!writeBytes(fresh / "sim_scenario.json",
                    replayScenario(recording, plan, path).dump(1) + "\n", outcome.error) ||
        !writeBytes(data / tavrel::record::MarkerName, tavrel::record::markerContent(options),
                    outcome.error)) {
        return outcome;
    }

    std::string home = fresh.u8string();
    home += tavrel::platform::pathSeparator();
    tavrel::platform::setEnvironment("QUORBEL_HOME", home);
    tavrel::platform::setEnvironment("QUORBEL_SIM_SCENARIO", "");
    tavrel::platform::setEnvironment("QUORBEL_SIM_JOURNAL_DIR", "");
    ThreadMap threads;
    {
        HostLibrary library;
        if (!library.load(home + libraryFileName())) {
            outcome.error = library.error();
            return outcome;
        }
        Replayer replayer(library.exports(), recording, plan, fresh, speed);
        replayer.run();
        threads = replayer.threadMap();
        if (!library.unload()) {
            outcome.error = "can't unload the library after the replay";
            return outcome;
        }
    }
    // The folder stays for a look at its log and journals; the library's
    // copy goes, or a folder of recordings would leave one per recording.
    // One that a stuck driver's call keeps loaded (Windows) may stay.
    std::error_code kept;
    fs::remove(fresh / libraryFileName(), kept);
    Recording replayed;
    if (!readReplayRecording(fresh, replayed, outcome.error)) {
        return outcome;
    }
    if (outcome.ending.found || !outcome.stoppedShort.empty() || !whole.warnings.empty()) {
        // The kiosk's recording stops short: the replay's lines after as
        // many as it holds (the library's shut-down, which the kiosk never
        // reached) are nothing to compare.
        endAtRecorded(replayed, recording);
    }
    outcome.ran = true;
    outcome.difference = compareReplay(recording, replayed, threads);
    outcome.calls = recording.exports.size();
    outcome.driverCalls = recording.drivers.size();
    return outcome;
}

json endingJson(const Ending& ending) {
    json drivers = json::array();
    for (const json& call : ending.drivers) {
        drivers.push_back(driverCallText(call));
    }
    json running = json::array();
    for (const json& call : ending.running) {
        running.push_back({{"device", call["device"]},
                           {"function", call["function"]},
                           {"started_us", call["t"]}});
    }
    return {{"name", ending.call["name"]},        {"args", ending.call["args"]},
            {"thread", ending.call["thread"]},    {"started_us", ending.call["t"]},
            {"reason", ending.reason()},          {"driver_calls", std::move(drivers)},
            {"still_running", std::move(running)}};
}

}  // namespace

int runReplay(const CommandLine& line) {
    if (line.operands.size() != 1) {
        throw UsageError(line.operands.empty() ? "which recording?"
                                               : "unexpected argument '" + line.operands[1] + "'");
    }
    const std::string& path = line.operands[0];
    double speed = 1;
    if (line.has("--speed")) {
        const std::string speedText = line.text("--speed", "");
        char* end = nullptr;
        speed = std::strtod(speedText.c_str(), &end);
        if (end == speedText.c_str() || *end != '\0' || !(speed > 0)) {
            throw UsageError("--speed wants a number above 0");
        }
    }
    const bool asJson = line.has("--json");
    const auto dump = [](const json& report) {
        std::cout << report.dump(2, ' ', false, json::error_handler_t::replace) << "\n";
    };
    // A folder stands for every recording in it, oldest first; a file for
    // itself (its reader reports what is wrong with it).
    std::vector<std::string> files;
    std::vector<std::string> others;
    std::string folderError;
    const bool listed = recordingsAt(path, files, folderError, &others);
    // Files in the folder that are not named as recordings are none of its
    // recordings (a copy, a note): each is listed as skipped, with why.
    json skipped = json::array();
    for (const std::string& other : others) {
        const std::string why =
            "not named as a recording (DATE-TIME-PROCESS.jsonl, as the library names them)";
        skipped.push_back({{"file", other}, {"reason", why}});
        if (!asJson) {
            std::cerr << "kioskctl: skipped " << other << ": " << why << "\n";
        }
    }
    if (!listed || files.empty()) {
        const std::string error = !folderError.empty() ? folderError
                                  : others.empty()
                                      ? "no recordings in " + path
                                      : "no recordings in " + path + ", only files named otherwise";
        if (asJson) {
            dump({{"matches", false},
                  {"recordings", json::array()},
                  {"skipped", skipped},
                  {"refused", json::array({{{"recording", path}, {"error", error}}})}});
        } else {
            std::cerr << "kioskctl: " << error << "\n";
        }
        return 1;
    }
    // Each recording on its own: one that cannot be read or replayed is
    // listed with why, and the others are replayed all the same.
    bool matches = true;
    bool complete = true;
    std::size_t calls = 0;
    std::size_t driverCalls = 0;
    json report{{"recordings", json::array()}, {"refused", json::array()}, {"skipped", skipped}};
    std::vector<std::string> matched;  // "FILE: replay matches: ..." of each
    const auto refuse = [&](const std::string& file, const std::string& error) {
        report["refused"].push_back({{"recording", file}, {"error", error}});
        if (!asJson) {
            std::cerr << "kioskctl: " << error << "\n";
        }
    };
    for (const std::string& file : files) {
        Recording recording;
        std::string error;
        if (!readRecording(file, recording, error)) {
            refuse(file, error);
            continue;
        }
        for (const std::string& warning : recording.warnings) {
            if (!asJson) {
                std::cerr << "kioskctl: warning: " << warning << "\n";
            }
        }
        const Outcome outcome = replayOne(file, recording, speed);
        if (!outcome.ran) {
            refuse(file, file + ": " + outcome.error);
            continue;
        }
        calls += outcome.calls;
        driverCalls += outcome.driverCalls;
        const bool same = !outcome.difference.found;
        matches = matches && same;
        complete = complete && !outcome.ending.found && outcome.stoppedShort.empty();
        json entry{{"recording", file},
                   {"matches", same},
                   {"calls", outcome.calls},
                   {"driver_calls", outcome.driverCalls},
                   {"warnings", recording.warnings}};
        if (!same) {
            entry["difference"] = {{"kind", outcome.difference.kind},
                                   {"index", outcome.difference.index},
                                   {"recorded", outcome.difference.recorded},
                                   {"replayed", outcome.difference.replayed}};
            if (!asJson) {
                std::cout << file << ": " << outcome.difference.text() << "\n";
            }
        }
        if (outcome.ending.found) {
            entry["ends_during"] = endingJson(outcome.ending);
            if (!asJson) {
                std::cout << file << ": " << outcome.ending.text() << "\n";
            }
        }
        if (!outcome.stoppedShort.empty()) {
            entry["stopped_short"] = outcome.stoppedShort;
            if (!asJson) {
                std::cout << file << ": " << outcome.stoppedShort << "\n";
            }
        }
        if (same) {
            matched.push_back(file + ": " +
                              (outcome.ending.found || !outcome.stoppedShort.empty()
                                   ? "replay matches up to where the recording ends: "
                                   : "replay matches: ") +
                              std::to_string(outcome.calls) + " calls, " +
                              std::to_string(outcome.driverCalls) + " driver calls");
        }
        report["recordings"].push_back(std::move(entry));
    }
    const bool refused = !report["refused"].empty();
    report["matches"] = matches && !refused;
    report["complete"] = complete;
    report["calls"] = calls;
    report["driver_calls"] = driverCalls;
    if (asJson) {
        dump(report);
    } else if (matches && !refused && !report["recordings"].empty()) {
        std::cout << (complete ? "replay matches: "
                               : "replay matches up to where the recording ends: ")
                  << calls << " calls, " << driverCalls << " driver calls\n";
    } else {
        // Beside what was refused or differs, what did match.
        for (const std::string& each : matched) {
            std::cout << each << "\n";
        }
    }
    return matches && complete && !refused ? 0 : 1;
}

}  // namespace kiosk
