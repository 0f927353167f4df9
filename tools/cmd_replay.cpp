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
#include <system_error>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/platform.h"
#include "record/recording.h"
#include "tools/commands.h"
#include "tools/host_library.h"
#include "tools/recording_file.h"

namespace kiosk {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

std::string bytesOf(const json& value) {
    return tavrel::record::textBytes(value);
}

bool isStop(const json& call) {
    return call["name"] == "EndOper" || call["name"] == "EndQrScan";
}

void writeBytes(const fs::path& path, const std::string& content) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << content;
}

// The library and the drivers beside this program, without the kiosk's own
// INI files, log, recordings and marker.
bool layOut(const fs::path& fresh, std::string& error) {
    std::error_code failure;
    fs::remove_all(fresh, failure);
    fs::create_directories(fresh / "temp", failure);
    const fs::path program = fs::u8path(programFolder());
    fs::copy_file(program / libraryFileName(), fresh / libraryFileName(),
                  fs::copy_options::overwrite_existing, failure);
    if (failure) {
        error = "can't copy the library beside kioskctl: " + failure.message();
        return false;
    }
    const fs::path library = program / "library";
    const fs::path data = library / "quorbel";
    for (auto entry = fs::recursive_directory_iterator(library, failure);
         !failure && entry != fs::recursive_directory_iterator(); entry.increment(failure)) {
        const fs::path& path = entry->path();
        const bool ownData = path.parent_path() == data &&
                             (path.filename() == tavrel::record::FolderName ||
                              path.filename() == tavrel::record::MarkerName ||
                              path.extension() == ".ini" || path.extension() == ".log" ||
                              path.extension() == ".tmp");
        if (ownData) {
            entry.disable_recursion_pending();
            continue;
        }
        const fs::path target = fresh / fs::relative(path, program);
        if (entry->is_directory()) {
            fs::create_directories(target, failure);
        } else {
            fs::copy_file(path, target, fs::copy_options::overwrite_existing, failure);
        }
    }
    if (failure) {
        error = "can't copy the drivers beside kioskctl: " + failure.message();
        return false;
    }
    return true;
}

// What the replay of one recording found.
struct Outcome {
    bool ran = false;
    std::string error;
    Difference difference;
    std::size_t calls = 0;
    std::size_t driverCalls = 0;
};

class Replayer {
  public:
    Replayer(const Exports& exports, double speed) : exports_(exports), speed_(speed) {}

    void run(const Recording& recording) {
        std::vector<json> host;
        std::vector<json> stops;
        for (const json& call : recording.exports) {
            (isStop(call) ? stops : host).push_back(call);
        }
        const auto byStart = [](const json& a, const json& b) { return a["t"] < b["t"]; };
        std::stable_sort(host.begin(), host.end(), byStart);
        std::stable_sort(stops.begin(), stops.end(), byStart);
        started_.assign(host.size(), Clock::time_point());
        begin_ = Clock::now();
        std::thread stopper([&] { sendStops(host, stops); });
        for (std::size_t i = 0; i < host.size(); ++i) {
            const auto at = begin_ + scaled(host[i]["t"].get<long long>());
            std::this_thread::sleep_until(at);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                started_[i] = Clock::now();
                startedCount_ = i + 1;
            }
            changed_.notify_all();
            call(host[i]);
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            startedCount_ = host.size() + 1;
        }
        changed_.notify_all();
        stopper.join();
    }

  private:
    std::chrono::microseconds scaled(long long us) const {
        return std::chrono::microseconds(static_cast<long long>(static_cast<double>(us) / speed_));
    }

    // Each stop goes out as far into the host call it fell in (the last one
    // started before it) as it did on the kiosk, unscaled: how many times a
    // read polls depends on it.
    void sendStops(const std::vector<json>& host, const std::vector<json>& stops) {
        for (const json& stop : stops) {
            const long long t = stop["t"].get<long long>();
            std::size_t during = 0;
            while (during < host.size() && host[during]["t"].get<long long>() <= t) {
                ++during;
            }
            Clock::time_point at = begin_ + scaled(t);
            if (during > 0) {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [&] { return startedCount_ >= during; });
                at = started_[during - 1] +
                     std::chrono::microseconds(t - host[during - 1]["t"].get<long long>());
            }
            std::this_thread::sleep_until(at);
            call(stop);
        }
    }

    void call(const json& recorded) const {
        const std::string name = recorded["name"].get<std::string>();
        const json& args = recorded["args"];
        const auto text = [&](std::size_t i) {
            return i < args.size() ? bytesOf(args[i]) : std::string();
        };
        const auto number = [&](std::size_t i) {
            return i < args.size() && args[i].is_number_integer() ? args[i].get<std::int32_t>()
                                                                  : 0;
        };
        std::vector<char> buffer(256 * 1024);
        const Exports& e = exports_;
        if (name == "TicketNumScan" && e.ticketNumScan != nullptr) {
            (void)e.ticketNumScan(buffer.data(), text(0).c_str());
        } else if (name == "IsPrintOK" && e.isPrintOK != nullptr) {
            (void)e.isPrintOK(text(0).c_str(), number(1));
        } else if (name == "GetPrinterStatus" && e.getPrinterStatus != nullptr) {
            (void)e.getPrinterStatus(text(0).c_str(), number(1));
        } else if (name == "ClearPrinterJob" && e.clearPrinterJob != nullptr) {
            (void)e.clearPrinterJob(text(0).c_str(), number(1));
        } else if (name == "PaperMove" && e.paperMove != nullptr) {
            (void)e.paperMove(number(0), text(1).c_str(), number(2), number(3));
        } else if (name == "ReadIDCard" && e.readIDCard != nullptr) {
            (void)e.readIDCard(buffer.data(), number(0), number(1));
        } else if (name == "ReadSocialCard" && e.readSocialCard != nullptr) {
            (void)e.readSocialCard(buffer.data(), number(0), number(1));
        } else if (name == "ReadMedicalCard" && e.readMedicalCard != nullptr) {
            (void)e.readMedicalCard(buffer.data(), number(0), number(1));
        } else if (name == "QrScan" && e.qrScan != nullptr) {
            (void)e.qrScan(buffer.data(), number(0));
        } else if (name == "EndOper" && e.endOper != nullptr) {
            (void)e.endOper(text(0).c_str());
        } else if (name == "EndQrScan" && e.endQrScan != nullptr) {
            (void)e.endQrScan();
        }
    }

    const Exports& exports_;
    const double speed_;
    Clock::time_point begin_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Clock::time_point> started_;
    std::size_t startedCount_ = 0;
};

// The replay's own recording: the one file (and backup) of its start-up.
bool replayRecording(const fs::path& fresh, Recording& recording, std::string& error) {
    std::error_code failure;
    for (const auto& entry : fs::directory_iterator(fresh / "library" / "quorbel" / "record",
                                                    failure)) {
        const std::string name = entry.path().filename().u8string();
        if (entry.path().extension() == ".jsonl" && name.find("_bak.") == std::string::npos) {
            return readRecording(entry.path().u8string(), recording, error);
        }
    }
    error = "the replay left no recording in " + fresh.u8string();
    return false;
}

Outcome replayOne(const std::string& path, const Recording& recording, double speed) {
    Outcome outcome;
    const fs::path fresh = fs::u8path(path + ".replay");
    if (!layOut(fresh, outcome.error)) {
        return outcome;
    }
    const fs::path data = fresh / "library" / "quorbel";
    for (const char* ini : {"hw_common_ini", "hw_ini"}) {
        const json content = recording.header.value(ini, json());
        if (!content.is_null()) {
            std::string name = ini;
            name.replace(name.rfind('_'), 1, ".");
            writeBytes(data / name, bytesOf(content));
        }
    }
    writeBytes(fresh / "sim_scenario.json", replayScenario(recording, path).dump(1) + "\n");
    tavrel::record::Options options;
    options.codes = recording.header["codes"].get<bool>();
    writeBytes(data / tavrel::record::MarkerName, tavrel::record::markerContent(options));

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
        Replayer(library.exports(), speed).run(recording);
        if (!library.unload()) {
            outcome.error = "can't unload the library after the replay";
            return outcome;
        }
    }
    Recording replayed;
    if (!replayRecording(fresh, replayed, outcome.error)) {
        return outcome;
    }
    outcome.ran = true;
    outcome.difference = compareReplay(recording, replayed);
    outcome.calls = recording.exports.size();
    outcome.driverCalls = recording.drivers.size();
    return outcome;
}

// A folder stands for every recording in it, oldest first (by name).
std::vector<std::string> recordingsAt(const std::string& path) {
    if (!fs::is_directory(fs::u8path(path))) {
        return {path};
    }
    std::vector<std::string> files;
    std::error_code failure;
    for (const auto& entry : fs::directory_iterator(fs::u8path(path), failure)) {
        const std::string name = entry.path().filename().u8string();
        if (entry.is_regular_file() && entry.path().extension() == ".jsonl" &&
            name.find("_bak.") == std::string::npos) {
            files.push_back(entry.path().u8string());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

int runReplay(const Arguments& arguments) {
    std::string path;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == "--speed") {
            ++i;
        } else if (arguments[i].rfind("--", 0) != 0 && path.empty()) {
            path = arguments[i];
        }
    }
    double speed = 1;
    std::string speedText;
    if (optionValue(arguments, "--speed", speedText)) {
        char* end = nullptr;
        speed = std::strtod(speedText.c_str(), &end);
        if (end == speedText.c_str() || *end != '\0' || !(speed > 0)) {
            std::cerr << "kioskctl: --speed wants a number above 0\n";
            return 2;
        }
    }
    if (path.empty()) {
        std::cerr << "usage: kioskctl replay RECORDING [--speed N] [--json]\n";
        return 2;
    }
    const bool asJson = hasFlag(arguments, "--json");
    const std::vector<std::string> files = recordingsAt(path);
    if (files.empty()) {
        std::cerr << "kioskctl: no recordings in " << path << "\n";
        return 1;
    }
    // Every file is checked before anything is replayed.
    std::vector<Recording> recordings(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::string error;
        if (!readRecording(files[i], recordings[i], error)) {
            std::cerr << "kioskctl: " << error << "\n";
            return 1;
        }
    }
    bool matches = true;
    std::size_t calls = 0;
    std::size_t driverCalls = 0;
    json report{{"recordings", json::array()}};
    for (std::size_t i = 0; i < files.size(); ++i) {
        const Outcome outcome = replayOne(files[i], recordings[i], speed);
        if (!outcome.ran) {
            std::cerr << "kioskctl: " << files[i] << ": " << outcome.error << "\n";
            return 1;
        }
        calls += outcome.calls;
        driverCalls += outcome.driverCalls;
        const bool same = !outcome.difference.found;
        matches = matches && same;
        json entry{{"recording", files[i]},
                   {"matches", same},
                   {"calls", outcome.calls},
                   {"driver_calls", outcome.driverCalls}};
        if (!same) {
            entry["difference"] = {{"kind", outcome.difference.kind},
                                   {"index", outcome.difference.index},
                                   {"recorded", outcome.difference.recorded},
                                   {"replayed", outcome.difference.replayed}};
            if (!asJson) {
                std::cout << files[i] << ": " << outcome.difference.text() << "\n";
            }
        }
        report["recordings"].push_back(std::move(entry));
    }
    report["matches"] = matches;
    report["calls"] = calls;
    report["driver_calls"] = driverCalls;
    if (asJson) {
        std::cout << report.dump(2, ' ', false, json::error_handler_t::replace) << "\n";
    } else if (matches) {
        std::cout << "replay matches: " << calls << " calls, " << driverCalls << " driver calls\n";
    }
    return matches ? 0 : 1;
}

}  // namespace kiosk
