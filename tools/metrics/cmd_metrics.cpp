// kioskctl metrics [--textfile DIR] [--json]: the kiosk's health in the
// Prometheus text exposition format (0.0.4), from its log and its folder,
// for windows_exporter's and node_exporter's textfile collectors. Meant to
// run every minute from the Task Scheduler or cron; the counters it writes
// never go down, across the log's rotations, through the state it keeps in
// library/quorbel/ (tools/metrics/metrics_state.h). The library is not loaded, and
// nothing in the kiosk folder changes but that state.
//
// Nothing a host passed (card texts, codes, printer names) reaches a label
// or a value: labels are export names, device names and status numbers.

#include <chrono>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "config/ini_keys.h"
#include "config/ini_text.h"
#include "platform/host_platform.h"
#include "platform/platform.h"
#include "record/recording.h"
#include "tools/cli/commands.h"
#include "tools/doctor/library_version.h"
#include "tools/exports/host_library.h"
#include "tools/metrics/exposition.h"
#include "tools/metrics/log_counter.h"
#include "tools/metrics/log_cursor.h"
#include "tools/metrics/metrics_state.h"

namespace kiosk {

namespace {

namespace platform = tavrel::platform;

const char* const TextfileName = "quorbel.prom";

// Whether the kiosk's hw_common.ini lets the library log, as the library
// reads it: a missing or unreadable file means the default, on.
bool logEnabledIn(const std::string& dataFolder) {
    namespace ini = tavrel::utility::ini;
    const tavrel::utility::FileContentResult file =
        ini::readWholeFile(dataFolder + "hw_common.ini");
    if (!file.hasValue()) {
        return ini::common::kIsEnable.defaultValue;
    }
    std::string bom;
    return ini::valueAfterRead(ini::parseContent(file.getValue(), bom), ini::common::kIsEnable);
}

// The state kept by the last run; a fresh one when there is none (broken
// false). A file that is not a state of ours, or is damaged, is moved aside
// (to NAME.broken) with a warning, and broken is true.
MetricsState loadState(const std::string& path, bool& broken) {
    MetricsState state;
    broken = false;
    if (!platform::pathExists(path)) {
        return state;
    }
    std::string bytes;
    const bool read = platform::readFileBytes(path, bytes);
    std::string fault;
    if (read && parseState(bytes, state, fault)) {
        return state;
    }
    if (!read) {
        fault = "cannot be read";
    }
    broken = true;
    const std::string aside = path + ".broken";
    const bool moved = platform::renameFile(path, aside);
    std::cerr << "kioskctl metrics: warning: " << path << ": " << fault << "; "
              << (moved ? "set aside as " + aside : "could not set it aside")
              << "; the counters start again from 0 at the log's end\n";
    return MetricsState{};
}

// After a broken state the counters cannot go on from where they were:
// counting the whole log again would raise them by everything it holds,
// which Prometheus takes for that many new calls. They start again from 0
// at the log's end instead, which Prometheus takes for a restart. The
// gauges (printers, drivers, last calls, open calls) are what the log says.
void restartAtLogEnd(const std::string& logPath, MetricsState& state) {
    MetricsState read;
    const std::unique_ptr<LogEvents> counter = countingInto(read.counts);
    readSince(logPath, read, *counter);
    state = MetricsState{};
    state.cursor = read.cursor;
    state.previous = read.previous;
    MetricsCounts& counts = state.counts;
    counts.printers = read.counts.printers;
    counts.lastCalls = read.counts.lastCalls;
    counts.driversLoaded = read.counts.driversLoaded;
    counts.driversLoadedByHost = read.counts.driversLoadedByHost;
    counts.open = read.counts.open;
}

}  // namespace

int runMetrics(const CommandLine& line) {
    const bool json = line.has("--json");
    const bool toFile = line.has("--textfile");
    if (json && toFile) {
        throw UsageError("--json prints JSON; it does not go with --textfile");
    }
    const std::string data = kioskDataFolder();
    const std::string statePath = data + MetricsStateName;

    bool broken = false;
    MetricsState state = loadState(statePath, broken);
    if (broken) {
        restartAtLogEnd(kioskLogPath(), state);
    } else {
        const std::unique_ptr<LogEvents> counter = countingInto(state.counts);
        readSince(kioskLogPath(), state, *counter);
    }

    const FileVersion version = readFileVersion(programFolder() + libraryFileName());
    bool recording = false;
    tavrel::record::readMarker(data, recording);
    const std::vector<Family> made =
        families(state.counts, version.version.empty() ? "unknown" : version.version, recording,
                 logEnabledIn(data), static_cast<std::int64_t>(platform::currentTime()));

    if (toFile) {
        std::string folder = line.text("--textfile", "");
        if (!folder.empty() && folder.back() != '/' && folder.back() != platform::pathSeparator()) {
            folder += platform::pathSeparator();
        }
        std::string failure;
        // Whole or not at all: the exporter may read it at any moment. On
        // Windows an exporter that holds the file open for its read keeps
        // it from being replaced for that moment: a few tries.
        platform::Replaced replaced = platform::Replaced::Failed;
        for (int attempt = 0; attempt < 5 && replaced == platform::Replaced::Failed; ++attempt) {
            if (attempt > 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            replaced = platform::replaceFile(folder + TextfileName, exposition(made), failure);
        }
        if (replaced != platform::Replaced::Yes) {
            std::cerr << "kioskctl metrics: cannot write " << folder << TextfileName << ": "
                      << failure << "\n";
            return 1;
        }
    } else if (json) {
        std::cout << asJson(made).dump(2) << "\n";
    } else {
        platform::binaryStandardOutput();
        std::cout << exposition(made);
        std::cout.flush();
    }

    // A kiosk whose library never started has no data folder: nothing was
    // counted, and the folder is not made for the state alone.
    if (platform::isFolder(data)) {
        std::string failure;
        if (platform::replaceFile(statePath, stateText(state), failure) !=
            platform::Replaced::Yes) {
            std::cerr << "kioskctl metrics: cannot write " << statePath << ": " << failure << "\n";
            return 1;
        }
    }
    return 0;
}

}  // namespace kiosk
