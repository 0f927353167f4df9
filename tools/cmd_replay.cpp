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
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/platform.h"
#include "record/recording.h"
#include "tools/commands.h"
#include "tools/export_table.h"
#include "tools/host_library.h"
#include "tools/record_folder.h"
#include "tools/recording_file.h"
#include "tools/replay_folder.h"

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
    std::size_t calls = 0;
    std::size_t driverCalls = 0;
};

class Replayer {
  public:
    Replayer(const Exports& exports, const Recording& recording, const fs::path& fresh,
             double speed)
        : exports_(exports),
          recording_(recording),
          fresh_(fresh),
          progress_(fresh),
          speed_(speed),
          held_(stopsDuringDriverCalls(recording)) {}

    void run() {
        std::vector<json> host;
        for (const json& call : recording_.exports) {
            if (!isStop(call)) {
                host.push_back(call);
            }
        }
        std::stable_sort(host.begin(), host.end(),
                         [](const json& a, const json& b) { return a["t"] < b["t"]; });
        // In the order that held_ follows.
        const std::vector<json> stops = stopCalls(recording_);
        begin_ = Clock::now();
        std::thread stopper([&] { sendStops(host, stops); });
        for (std::size_t i = 0; i < host.size(); ++i) {
            std::this_thread::sleep_until(begin_ + scaled(host[i]["t"].get<long long>()));
            {
                std::lock_guard<std::mutex> lock(mutex_);
                started_ = i + 1;
            }
            changed_.notify_all();
            call(host[i]);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                ended_ = i + 1;
            }
        }
        stopper.join();
        // What the kiosk did after its last call returned (a driver call
        // that returned after its read had ended, and the close behind it)
        // happens here too before the library goes, with a little room for
        // the calls queued behind the late one.
        long long lastCall = 0;
        for (const json& call : recording_.exports) {
            lastCall = std::max(lastCall, call.value("t", 0LL) + call.value("us", 0LL));
        }
        long long lastDriver = 0;
        for (const json& line : recording_.drivers) {
            lastDriver = std::max(lastDriver, line.value("t", 0LL) + line.value("us", 0LL));
        }
        if (lastDriver > lastCall) {
            std::this_thread::sleep_until(begin_ + scaled(lastDriver) + LateCallRoom);
        }
    }

    static constexpr auto LateCallRoom = std::chrono::milliseconds(300);
    static constexpr auto PauseFloor = std::chrono::milliseconds(20);

  private:
    std::chrono::microseconds scaled(long long us) const {
        return std::chrono::microseconds(static_cast<long long>(static_cast<double>(us) / speed_));
    }

    // A stop is sent where the host sent it among the driver calls, which
    // is what decides how many times a read polls. One that a read took in
    // at one of its attempts (stopsDuringDriverCalls) is sent as far into
    // the same call of the replay, which the driver holds until the stop has
    // been sent (a call of a few microseconds cannot be hit in time, nor the
    // moment a read looks at its answer). Any other is sent
    // once the host call it fell in has started and the replay has ended as
    // many driver calls as the kiosk had when the stop came: halfway into
    // another device's call under way, or, in a read's pause, halfway
    // between the end of the last call and the time it came on the kiosk,
    // and no sooner than PauseFloor (inside the same pause: neither before a
    // busy machine's read has looked at the last attempt's answer nor after
    // the pause). Failing that, the stop goes when the host call has ended.
    void sendStops(const std::vector<json>& host, const std::vector<json>& stops) {
        for (std::size_t k = 0; k < stops.size(); ++k) {
            const json& stop = stops[k];
            const long long t = stop["t"].get<long long>();
            std::size_t during = 0;
            while (during < host.size() && host[during]["t"].get<long long>() <= t) {
                ++during;
            }
            if (k < held_.size() && held_[k] != NoDriverCall) {
                const std::string held = (fresh_ / fs::u8path(stopHoldName(k))).u8string();
                const json& heldCall = recording_.drivers[held_[k]];
                const long long into = std::clamp(t - heldCall["t"].get<long long>(), 0LL,
                                                  heldCall["us"].get<long long>());
                while (!tavrel::platform::pathExists(held + ".held") && !hostCallEnded(during)) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                std::this_thread::sleep_for(scaled(into));
                call(stop);
                releaseHold(k);
                continue;
            }
            const DriverCallsAt at = driverCallsAt(recording_, t);
            if (during == 0) {
                std::this_thread::sleep_until(begin_ + scaled(t));
            } else {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [&] { return started_ >= during; });
            }
            for (;;) {
                if (hostCallEnded(during)) {
                    break;
                }
                if (progress_.ended() >= at.ended && progress_.begun() >= at.begun) {
                    if (at.begun > at.ended) {
                        std::this_thread::sleep_for(std::chrono::microseconds(at.running / 2));
                    } else if (at.lastEnd >= 0) {
                        std::this_thread::sleep_for(std::max<std::chrono::microseconds>(
                            std::chrono::microseconds((t - at.lastEnd) / 2), PauseFloor));
                    }
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            call(stop);
        }
    }

    bool hostCallEnded(std::size_t during) {
        std::lock_guard<std::mutex> lock(mutex_);
        return ended_ >= during && during > 0;
    }

    void releaseHold(std::size_t stop) const {
        std::string error;
        (void)writeBytes(fresh_ / fs::u8path(stopHoldName(stop)), "", error);
    }

    // The recorded call made again through the export table: each argument
    // as its parameter's kind takes it. The trace, and so the recording,
    // shows no ticket argument: the recorded arguments are the others.
    void call(const json& recorded) const {
        const auto found = exportCalls().find(recorded["name"].get<std::string>());
        if (found == exportCalls().end() || !found->second.bound(exports_)) {
            return;
        }
        const ExportCall& exported = found->second;
        const json& args = recorded["args"];
        std::vector<char> buffer(256 * 1024);
        std::vector<std::string> texts(exported.parameters.size());
        CallArguments arguments(exported.parameters.size());
        std::size_t next = 0;  // the recorded argument
        for (std::size_t i = 0; i < exported.parameters.size(); ++i) {
            const ParameterKind kind = exported.parameters[i].kind;
            const json value =
                kind != ParameterKind::Ticket && next < args.size() ? args[next++] : json();
            switch (kind) {
                case ParameterKind::Text:
                    texts[i] = value.is_null() ? std::string() : bytesOf(value);
                    arguments[i].text = texts[i].c_str();
                    break;
                case ParameterKind::Number:
                    arguments[i].number = value.is_number_integer() ? value.get<std::int32_t>() : 0;
                    break;
                case ParameterKind::Ticket:
                    arguments[i].pointer = ticketArgument(recorded, buffer.data());
                    break;
            }
        }
        (void)exported.call(exports_, arguments, buffer.data());
    }

    // The trace line does not show TicketNumScan's ticket argument; the
    // driver's call shows whether it was null.
    void* ticketArgument(const json& recorded, void* some) const {
        const long long from = recorded["t"].get<long long>();
        const long long to = from + recorded["us"].get<long long>();
        for (const json& call : recording_.drivers) {
            const long long t = call["t"].get<long long>();
            if (call["function"] == "TicketNumScan" && t >= from && t <= to &&
                !call["args"].empty()) {
                return call["args"][0].is_null() ? nullptr : some;
            }
        }
        return some;
    }

    const Exports& exports_;
    const Recording& recording_;
    const fs::path fresh_;
    const ReplayProgress progress_;
    const double speed_;
    const std::vector<std::size_t> held_;  // for each stop, the driver call it came in
    Clock::time_point begin_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t started_ = 0;  // host calls begun and ended
    std::size_t ended_ = 0;
};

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
    if (!writeBytes(fresh / "sim_scenario.json", replayScenario(recording, path).dump(1) + "\n",
                    outcome.error) ||
        !writeBytes(data / tavrel::record::MarkerName, tavrel::record::markerContent(options),
                    outcome.error)) {
        return outcome;
    }

    std::string home = fresh.u8string();
    home += tavrel::platform::pathSeparator();
    tavrel::platform::setEnvironment("QUORBEL_HOME", home);
    tavrel::platform::setEnvironment("QUORBEL_SIM_SCENARIO", "");
    tavrel::platform::setEnvironment("QUORBEL_SIM_JOURNAL_DIR", "");
    {
        HostLibrary library;
        if (!library.load(home + libraryFileName())) {
            outcome.error = library.error();
            return outcome;
        }
        Replayer(library.exports(), recording, fresh, speed).run();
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
    if (outcome.ending.found || !whole.warnings.empty()) {
        // The kiosk's recording stops short: the replay's lines after as
        // many as it holds (the library's shut-down, which the kiosk never
        // reached) are nothing to compare.
        endAtRecorded(replayed, recording);
    }
    outcome.ran = true;
    outcome.difference = compareReplay(recording, replayed);
    outcome.calls = recording.exports.size();
    outcome.driverCalls = recording.drivers.size();
    return outcome;
}

json endingJson(const Ending& ending) {
    json drivers = json::array();
    for (const json& call : ending.drivers) {
        drivers.push_back(driverCallText(call));
    }
    return {{"name", ending.call["name"]},     {"args", ending.call["args"]},
            {"thread", ending.call["thread"]}, {"started_us", ending.call["t"]},
            {"reason", ending.reason()},       {"driver_calls", std::move(drivers)}};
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
    std::string folderError;
    if (!recordingsAt(path, files, folderError) || files.empty()) {
        const std::string error = folderError.empty() ? "no recordings in " + path : folderError;
        if (asJson) {
            dump({{"matches", false},
                  {"recordings", json::array()},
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
    json report{{"recordings", json::array()}, {"refused", json::array()}};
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
        complete = complete && !outcome.ending.found;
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
    }
    return matches && complete && !refused ? 0 : 1;
}

}  // namespace kiosk
