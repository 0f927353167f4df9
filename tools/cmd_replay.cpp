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

// A link to from at to where the file system has them (the fresh folder
// then costs no room), else a copy.
void linkOrCopy(const fs::path& from, const fs::path& to, std::error_code& failure) {
    fs::create_hard_link(from, to, failure);
    if (failure) {
        failure.clear();
        fs::copy_file(from, to, fs::copy_options::overwrite_existing, failure);
    }
}

// Whether the file at path is one of the simulated drivers (they all export
// SimReset), so that a replay never drives a kiosk's real devices.
bool isSimulatedDriver(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::string bytes;
    std::error_code failure;
    const std::uintmax_t size = fs::file_size(path, failure);
    if (failure || !file) {
        return false;
    }
    bytes.resize(static_cast<std::size_t>(size));
    file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes.find("SimReset") != std::string::npos;
}

// The library and the drivers beside this program, without the kiosk's own
// INI files, log, recordings and marker.
bool layOut(const fs::path& fresh, std::string& error) {
    std::error_code failure;
    fs::remove_all(fresh, failure);
    fs::create_directories(fresh / "temp", failure);
    const fs::path program = fs::u8path(programFolder());
    // The file itself where the library's name is a link (libquorbel.so to
    // libquorbel.so.0 to the versioned file): a link to a link would name a
    // file the fresh folder lacks.
    const fs::path libraryFile = fs::canonical(program / libraryFileName(), failure);
    if (!failure) {
        linkOrCopy(libraryFile, fresh / libraryFileName(), failure);
    }
    if (failure) {
        error = "can't copy the library beside kioskctl: " + failure.message();
        return false;
    }
    const fs::path library = program / "library";
    const fs::path data = library / "quorbel";
    for (const char* driver : {"library\\IDCardReader\\IDCardReader_TV.dll",
                               "library\\QRCodeScanner\\QRCodeScanner_TV.dll",
                               "library\\quorbel\\printer\\Tavrel_TV4410Q\\Quorbel.dll",
                               "library\\LaserPrinter\\LaserPrinter_TV.dll"}) {
        const fs::path path = program / fs::u8path(tavrel::platform::nativePath(driver));
        if (!isSimulatedDriver(path)) {
            error = path.u8string() +
                    " is not a simulated driver: replay on a desk, with the kioskctl of a "
                    "build's kiosk folder";
            return false;
        }
    }
    for (auto entry = fs::recursive_directory_iterator(library, failure);
         !failure && entry != fs::recursive_directory_iterator(); entry.increment(failure)) {
        const fs::path& path = entry->path();
        const bool ownData =
            path.parent_path() == data &&
            (path.filename() == tavrel::record::FolderName ||
             path.filename() == tavrel::record::MarkerName || path.extension() == ".ini" ||
             path.extension() == ".log" || path.extension() == ".tmp");
        if (ownData) {
            entry.disable_recursion_pending();
            continue;
        }
        const fs::path target = fresh / fs::relative(path, program);
        if (entry->is_directory()) {
            fs::create_directories(target, failure);
        } else {
            linkOrCopy(path, target, failure);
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

// How far the replay's library has got: the driver calls it has made (the
// simulated drivers' journals, one line as each call begins) and ended (its
// own recording, one line as each call returns). Both files are flushed
// line by line.
class Progress {
  public:
    explicit Progress(const fs::path& fresh) : fresh_(fresh) {}

    std::size_t begun() const {
        std::size_t count = 0;
        std::error_code failure;
        for (const auto& entry : fs::directory_iterator(fresh_ / "sim_journal", failure)) {
            std::ifstream journal(entry.path());
            std::string line;
            while (std::getline(journal, line)) {
                count += !line.empty() && line[0] != '#' ? 1 : 0;
            }
        }
        return count;
    }

    std::size_t ended() const {
        std::size_t count = 0;
        std::error_code failure;
        for (const auto& entry :
             fs::directory_iterator(fresh_ / "library" / "quorbel" / "record", failure)) {
            std::ifstream recording(entry.path());
            std::string line;
            while (std::getline(recording, line)) {
                count += line.find("\"kind\":\"driver\"") != std::string::npos ? 1 : 0;
            }
        }
        return count;
    }

  private:
    const fs::path fresh_;
};

class Replayer {
  public:
    Replayer(const Exports& exports, const Recording& recording, const fs::path& fresh,
             double speed)
        : exports_(exports), recording_(recording), progress_(fresh), speed_(speed) {}

    void run() {
        std::vector<json> host;
        std::vector<json> stops;
        for (const json& call : recording_.exports) {
            (isStop(call) ? stops : host).push_back(call);
        }
        const auto byStart = [](const json& a, const json& b) { return a["t"] < b["t"]; };
        std::stable_sort(host.begin(), host.end(), byStart);
        std::stable_sort(stops.begin(), stops.end(), byStart);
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
    }

  private:
    std::chrono::microseconds scaled(long long us) const {
        return std::chrono::microseconds(static_cast<long long>(static_cast<double>(us) / speed_));
    }

    // A stop is sent where the host sent it among the driver calls, which
    // is what decides how many times a read polls: once the host call it
    // fell in has started, and the replay has ended as many driver calls as
    // the kiosk had when the stop came. A stop that came while a driver call
    // ran is sent halfway into the same call of the replay. Should the
    // replay not get that far, the stop goes when the host call has ended.
    void sendStops(const std::vector<json>& host, const std::vector<json>& stops) {
        for (const json& stop : stops) {
            const long long t = stop["t"].get<long long>();
            std::size_t during = 0;
            while (during < host.size() && host[during]["t"].get<long long>() <= t) {
                ++during;
            }
            std::size_t begun = 0;
            std::size_t ended = 0;
            long long running = 0;  // the length of the driver call the stop fell in
            for (const json& call : recording_.drivers) {
                const long long from = call["t"].get<long long>();
                const long long length = call["us"].get<long long>();
                begun += from <= t ? 1 : 0;
                ended += from + length <= t ? 1 : 0;
                if (from <= t && t < from + length) {
                    running = length;
                }
            }
            if (during == 0) {
                std::this_thread::sleep_until(begin_ + scaled(t));
            } else {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [&] { return started_ >= during; });
            }
            for (;;) {
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    if (ended_ >= during && during > 0) {
                        break;
                    }
                }
                if (progress_.ended() >= ended && progress_.begun() >= begun) {
                    if (begun > ended) {
                        std::this_thread::sleep_for(std::chrono::microseconds(running / 2));
                    }
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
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
            return i < args.size() && args[i].is_number_integer() ? args[i].get<std::int32_t>() : 0;
        };
        std::vector<char> buffer(256 * 1024);
        const Exports& e = exports_;
        if (name == "TicketNumScan" && e.ticketNumScan != nullptr) {
            (void)e.ticketNumScan(ticketArgument(recorded, buffer.data()), text(0).c_str());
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
    const Progress progress_;
    const double speed_;
    Clock::time_point begin_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t started_ = 0;  // host calls begun and ended
    std::size_t ended_ = 0;
};

// The replay's own recording: the one file (and backup) of its start-up.
bool replayRecording(const fs::path& fresh, Recording& recording, std::string& error) {
    std::error_code failure;
    for (const auto& entry :
         fs::directory_iterator(fresh / "library" / "quorbel" / "record", failure)) {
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
        Replayer(library.exports(), recording, fresh, speed).run();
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
