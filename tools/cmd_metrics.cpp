// kioskctl metrics [--textfile DIR] [--json]: the kiosk's health in the
// Prometheus text exposition format (0.0.4), from its log and its folder,
// for windows_exporter's and node_exporter's textfile collectors. Meant to
// run every minute from the Task Scheduler or cron; the counters it writes
// never go down, across the log's rotations, through the state it keeps in
// library/quorbel/ (tools/metrics_state.h). The library is not loaded, and
// nothing in the kiosk folder changes but that state.
//
// Nothing a host passed (card texts, codes, printer names) reaches a label
// or a value: labels are export names, device names and status numbers.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/driver_contract.h"
#include "log/line_format.h"
#include "platform/host_platform.h"
#include "platform/platform.h"
#include "record/recording.h"
#include "tools/commands.h"
#include "tools/export_table.h"
#include "tools/host_library.h"
#include "tools/library_version.h"
#include "tools/log_reader.h"
#include "tools/log_summary.h"
#include "tools/metrics_state.h"

namespace kiosk {

namespace {

namespace platform = tavrel::platform;
namespace contract = tavrel::contract;
using Json = nlohmann::ordered_json;

// The device label of calls and errors that reach no one device.
const char* const NoDevice = "none";
const char* const TextfileName = "quorbel.prom";

std::string deviceKey(int device) {
    return device < 0 || device >= static_cast<int>(contract::DriverCount)
               ? NoDevice
               : contract::Drivers[static_cast<std::size_t>(device)]->key;
}

// The device an export's call goes to (the export table decides), or
// "none".
std::string deviceLabel(const std::string& name, bool hasPrinterType, std::int32_t printerType) {
    const char* const device = kiosk::deviceOfCall(name, hasPrinterType, printerType);
    return device != nullptr ? device : NoDevice;
}

bool isExport(const std::string& name) {
    return exportCalls().count(name) > 0;
}

// A log line's local date and time as Unix time, in this machine's time
// zone (the kiosk's, which wrote the line); false when it is no date. The
// time zone's rules are asked once per minute of the log, not per line
// (each asking may look at the zone's files): within a minute the offset
// from UTC stays as it is, so the minute's start and the seconds give the
// same time.
class LocalTimes {
  public:
    bool unixTimeOf(const std::string& stamp, std::int64_t& seconds) {
        std::tm local{};
        if (std::sscanf(stamp.c_str(), "%d-%d-%d %d:%d:%d", &local.tm_year, &local.tm_mon,
                        &local.tm_mday, &local.tm_hour, &local.tm_min, &local.tm_sec) != 6) {
            return false;
        }
        const int second = local.tm_sec;
        local.tm_sec = 0;
        const Minute minute{local.tm_year, local.tm_mon, local.tm_mday, local.tm_hour,
                            local.tm_min};
        if (!known_ || !(minute == minute_)) {
            local.tm_year -= 1900;
            local.tm_mon -= 1;
            std::time_t t = 0;
            if (!platform::fromLocalTime(local, t)) {
                known_ = false;
                return false;
            }
            minute_ = minute;
            minuteStart_ = static_cast<std::int64_t>(t);
            known_ = true;
        }
        seconds = minuteStart_ + second;
        return true;
    }

  private:
    struct Minute {
        int year, month, day, hour, minute;
        bool operator==(const Minute& other) const {
            return year == other.year && month == other.month && day == other.day &&
                   hour == other.hour && minute == other.minute;
        }
    };
    bool known_ = false;
    Minute minute_{};
    std::int64_t minuteStart_ = 0;
};

// Adds what the log's lines say to the counts.
class Counter : public LogEvents {
  public:
    explicit Counter(MetricsCounts& counts) : counts_(counts) {}

    void started() override {
        ++counts_.starts;
        // Another process's start closes none of the calls open: the
        // summary's reader says when one ended without its end line.
        for (const contract::Driver* driver : contract::Drivers) {
            counts_.driversLoaded[driver->key] = true;
        }
    }

    void callStarted(const std::string& name, const std::string& thread,
                     const std::string& body) override {
        if (!isExport(name)) {
            return;
        }
        std::int32_t printerType = 0;
        const bool hasPrinterType = printerTypeIn(body, printerType);
        counts_.open.push_back({thread, name, deviceLabel(name, hasPrinterType, printerType)});
    }

    void callUnended(const std::string& name, const std::string& thread) override {
        const auto open = std::find_if(counts_.open.begin(), counts_.open.end(),
                                       [&](const MetricsCounts::OpenCall& call) {
                                           return call.thread == thread && call.name == name;
                                       });
        if (open != counts_.open.end()) {
            counts_.open.erase(open);
        }
    }

    void callEnded(const CallEnd& end) override {
        if (!isExport(end.name)) {
            return;
        }
        if (end.closed) {
            const auto open =
                std::find_if(counts_.open.rbegin(), counts_.open.rend(),
                             [&](const MetricsCounts::OpenCall& call) {
                                 return call.thread == end.thread && call.name == end.name;
                             });
            if (open != counts_.open.rend()) {
                counts_.open.erase(std::next(open).base());
            }
        }
        if (!end.hasStatus) {
            return;
        }
        const std::string device = deviceLabel(end.name, end.hasPrinterType, end.printerType);
        ++counts_.calls[{end.name, device, end.status}];
        std::int64_t time = 0;
        if (!localTimes_.unixTimeOf(end.time, time)) {
            return;
        }
        counts_.lastCalls[end.name] = time;
        if (isPrinterState(end.name, end.status) && device != NoDevice) {
            counts_.printers[device] = {end.status, time};
        }
    }

    void deviceError(int device, const std::string&) override {
        ++counts_.errors[deviceKey(device)];
    }

    void driverNotLoaded(int device) override {
        if (device >= 0) {
            counts_.driversLoaded[deviceKey(device)] = false;
        }
    }

    void unparsed(const std::string&) override { ++counts_.unparsedLines; }

  private:
    MetricsCounts& counts_;
    LocalTimes localTimes_;
};

// One log file as read at one moment: its first bytes, and its bytes from
// `from` on. A file the cursor stopped in is read from just before the
// cursor (the bytes its hash covers): what came before was counted, and a
// log of many MB need not be held to find that nothing is new.
struct LogFile {
    bool present = false;
    std::uint64_t number = 0;
    std::uint64_t size = 0;  // bytes read in all
    std::string head;        // the first CursorMarkBytes bytes (all, if fewer)
    std::uint64_t from = 0;  // where bytes starts in the file
    std::string bytes;       // from `from` to the end
};

std::uint64_t keepFromFor(const LogCursor& cursor);

// The file at path; when it is the file cursor stopped in (by its number),
// its bytes are kept from just before the cursor on, else all of them.
LogFile readLogFile(const std::string& path, const LogCursor* cursor = nullptr) {
    LogFile log;
    platform::File file;
    if (file.open(path, platform::File::Mode::Read) != platform::File::Opened::Yes) {
        return log;
    }
    log.present = true;
    log.number = file.fileNumber();
    const std::uint64_t keepFrom =
        cursor != nullptr && cursor->known && log.number == cursor->fileNumber
            ? keepFromFor(*cursor)
            : 0;
    log.from = keepFrom;
    char buffer[65536];
    for (;;) {
        const long long got = file.read(buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        const std::size_t length = static_cast<std::size_t>(got);
        if (log.head.size() < CursorMarkBytes) {
            log.head.append(buffer, std::min(length, CursorMarkBytes - log.head.size()));
        }
        const std::uint64_t end = log.size + length;
        if (end > keepFrom) {
            const std::size_t skip =
                keepFrom > log.size ? static_cast<std::size_t>(keepFrom - log.size) : 0;
            log.bytes.append(buffer + skip, length - skip);
        }
        log.size = end;
    }
    if (log.size < keepFrom) {
        log.from = log.size;  // shorter than where it was to be kept from
    }
    return log;
}

// Where to keep the file the cursor stopped in from: just before the
// cursor, for its hash; 0 for any other file (the cursor's file number
// tells them apart; a new file that took the number is read again whole).
std::uint64_t keepFromFor(const LogCursor& cursor) {
    return cursor.known ? cursor.offset - std::min<std::uint64_t>(cursor.offset, CursorMarkBytes)
                        : 0;
}

// length bytes of log from at, where they were kept; empty where not.
std::string slice(const LogFile& log, std::uint64_t at, std::size_t length) {
    if (at + length <= log.head.size()) {
        return log.head.substr(static_cast<std::size_t>(at), length);
    }
    if (at < log.from || at + length > log.from + log.bytes.size()) {
        return std::string();
    }
    return log.bytes.substr(static_cast<std::size_t>(at - log.from), length);
}

LogCursor cursorAt(const LogFile& log, std::uint64_t offset) {
    const std::size_t mark =
        static_cast<std::size_t>(std::min<std::uint64_t>(offset, CursorMarkBytes));
    return {true, log.number, offset, hashOf(slice(log, 0, mark)),
            hashOf(slice(log, offset - mark, mark))};
}

// Whether log is the file the cursor stopped in, grown or not since.
bool continues(const LogFile& log, const LogCursor& cursor) {
    if (!log.present || !cursor.known || log.number != cursor.fileNumber ||
        log.size < cursor.offset || log.from > keepFromFor(cursor)) {
        return false;
    }
    const LogCursor here = cursorAt(log, cursor.offset);
    return here.head == cursor.head && here.tail == cursor.tail;
}

// The file at path: from just before the cursor when it is the cursor's
// file, else whole.
LogFile readLogFrom(const std::string& path, const LogCursor& cursor) {
    LogFile log = readLogFile(path, &cursor);
    if (log.present && log.from > 0 && !continues(log, cursor)) {
        log = readLogFile(path);  // another file under the number: all of it is new
    }
    return log;
}

std::size_t countLines(const std::string& bytes) {
    std::vector<std::string> lines;
    tavrel::log::line::appendLines(bytes, lines);
    return lines.size();
}

// Reads what was written since the cursor into the counts and moves the
// cursor. The log is read before its backup: a rotation between the two
// reads then leaves the file that was read as the log in the backup, which
// the next run finds.
void readSince(const std::string& logPath, MetricsState& state, LogEvents& counter) {
    LogCursor& cursor = state.cursor;
    MetricsCounts& counts = state.counts;
    const LogFile log = readLogFrom(logPath, cursor);
    // The backup only matters when the log is not the file the cursor is in.
    const bool logContinues = continues(log, cursor);
    LogFile backup;
    if (!logContinues) {
        backup = readLogFrom(backupPathOf(logPath), cursor);
    }
    if (backup.present && log.present && backup.number == log.number && backup.number != 0) {
        backup.present = false;  // the same file, renamed between the reads
    }

    std::string older;       // the rest of the backup to read
    std::uint64_t from = 0;  // where to read the log from
    bool readLog = log.present;
    if (logContinues) {
        from = cursor.offset;
    } else if (continues(backup, cursor)) {
        older = backup.bytes.substr(static_cast<std::size_t>(cursor.offset - backup.from));
    } else {
        if (cursor.known && backup.present) {
            // The file the last run stopped in is gone: more than one
            // rotation since. What it held after the cursor is lost; a
            // rotated file is about as long as the backup now there.
            const std::uint64_t lost =
                backup.size > cursor.offset ? backup.size - cursor.offset : 0;
            const std::size_t lines = countLines(backup.bytes);
            if (lost > 0 && lines > 0) {
                counts.missedLines += (lost * lines + backup.size - 1) / backup.size;
            }
        }
        if (backup.present) {
            older = backup.bytes;
        }
    }

    LogScanner scanner(counter);
    if (cursor.known) {
        std::vector<std::pair<std::string, std::string>> open;
        for (const MetricsCounts::OpenCall& call : counts.open) {
            open.emplace_back(call.thread, call.name);
        }
        scanner.resume(open);
    }
    std::vector<std::string> lines;
    tavrel::log::line::appendLines(older, lines);
    // The log's last line may still be being written: only whole lines.
    std::string newer;
    if (readLog) {
        newer = log.bytes.substr(static_cast<std::size_t>(from - log.from));
        newer.erase(newer.rfind('\n') == std::string::npos ? 0 : newer.rfind('\n') + 1);
        tavrel::log::line::appendLines(newer, lines);
    }
    for (const std::string& line : lines) {
        ++counts.lines;
        scanner.add(line);
    }
    scanner.finish();

    if (readLog) {
        cursor = cursorAt(log, from + newer.size());
    } else if (backup.present) {
        cursor = cursorAt(backup, backup.size);
    } else {
        cursor = LogCursor{};  // no log at all: whatever comes next is new
    }
}

// The metrics as families of samples, in the order they are written.
struct Sample {
    std::vector<std::pair<std::string, std::string>> labels;
    std::int64_t value;
};
struct Family {
    std::string name;
    const char* type;
    const char* help;
    std::vector<Sample> samples;
};

std::vector<Family> families(const MetricsCounts& counts, const std::string& version,
                             bool recording, std::int64_t now) {
    const auto value = [](std::uint64_t count) { return static_cast<std::int64_t>(count); };
    std::vector<Family> made;
    made.push_back({"quorbel_build_info",
                    "gauge",
                    "The version of the kiosk's Quorbel library.",
                    {{{{"version", version}}, 1}}});
    made.push_back({"quorbel_library_starts_total",
                    "counter",
                    "Start-ups of the library (start banners in its log).",
                    {{{}, value(counts.starts)}}});
    Family calls{"quorbel_calls_total",
                 "counter",
                 "Ended calls of the library's exports, by export, device and returned status.",
                 {}};
    for (const auto& [key, count] : counts.calls) {
        calls.samples.push_back({{{"export", std::get<0>(key)},
                                  {"device", std::get<1>(key)},
                                  {"status", std::to_string(std::get<2>(key))}},
                                 value(count)});
    }
    made.push_back(calls);
    Family open{"quorbel_calls_open",
                "gauge",
                "Calls of the library's current start-up that started and have not ended.",
                {}};
    std::map<std::pair<std::string, std::string>, std::int64_t> openCounts;
    for (const MetricsCounts::OpenCall& call : counts.open) {
        ++openCounts[{call.name, call.device}];
    }
    for (const auto& [key, count] : openCounts) {
        open.samples.push_back({{{"export", key.first}, {"device", key.second}}, count});
    }
    made.push_back(open);
    Family errors{
        "quorbel_device_errors_total", "counter", "Error lines in the log, by device.", {}};
    // Every device from 0, so that a first error is an increase from 0, not
    // a new series that rate() cannot see grow.
    std::map<std::string, std::uint64_t> byDevice{{NoDevice, 0}};
    for (const contract::Driver* driver : contract::Drivers) {
        byDevice[driver->key] = 0;
    }
    for (const auto& [device, count] : counts.errors) {
        byDevice[device] = count;
    }
    for (const auto& [device, count] : byDevice) {
        errors.samples.push_back({{{"device", device}}, value(count)});
    }
    made.push_back(errors);
    Family printer{"quorbel_printer_status",
                   "gauge",
                   "The last status IsPrintOK or GetPrinterStatus returned for the printer (0 "
                   "ready).",
                   {}};
    Family printerTime{"quorbel_printer_status_timestamp_seconds",
                       "gauge",
                       "Unix time when the printer's last status was logged.",
                       {}};
    for (const auto& [device, status] : counts.printers) {
        printer.samples.push_back({{{"device", device}}, status.status});
        printerTime.samples.push_back({{{"device", device}}, status.time});
    }
    made.push_back(printer);
    made.push_back(printerTime);
    Family lastCall{"quorbel_last_call_timestamp_seconds",
                    "gauge",
                    "Unix time of the export's last ended call.",
                    {}};
    for (const auto& [name, time] : counts.lastCalls) {
        lastCall.samples.push_back({{{"export", name}}, time});
    }
    made.push_back(lastCall);
    Family loaded{
        "quorbel_driver_loaded",
        "gauge",
        "Whether the library's latest start-up loaded the device's driver (1) or not (0).",
        {}};
    for (const auto& [device, isLoaded] : counts.driversLoaded) {
        loaded.samples.push_back({{{"device", device}}, isLoaded ? 1 : 0});
    }
    made.push_back(loaded);
    made.push_back({"quorbel_log_lines_total",
                    "counter",
                    "Lines read from the library's log.",
                    {{{}, value(counts.lines)}}});
    made.push_back({"quorbel_log_unparsed_lines_total",
                    "counter",
                    "Lines of the log that are none of the library's.",
                    {{{}, value(counts.unparsedLines)}}});
    made.push_back({"quorbel_log_lines_missed_total",
                    "counter",
                    "Lines estimated lost unread: the log rotated more than once between two runs.",
                    {{{}, value(counts.missedLines)}}});
    made.push_back({"quorbel_recording_on",
                    "gauge",
                    "Whether the field recording of driver traffic is switched on (1) or not (0).",
                    {{{}, recording ? 1 : 0}}});
    made.push_back({"quorbel_metrics_timestamp_seconds",
                    "gauge",
                    "Unix time when kioskctl metrics made these metrics.",
                    {{{}, now}}});
    return made;
}

// A label value as the exposition format escapes it.
std::string escaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '\\' || c == '"') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out;
}

std::string exposition(const std::vector<Family>& made) {
    std::string text;
    for (const Family& family : made) {
        text += "# HELP " + family.name + " " + family.help + "\n";
        text += "# TYPE " + family.name + " " + family.type + "\n";
        for (const Sample& sample : family.samples) {
            text += family.name;
            if (!sample.labels.empty()) {
                text += "{";
                for (std::size_t i = 0; i < sample.labels.size(); ++i) {
                    text += (i == 0 ? "" : ",") + sample.labels[i].first + "=\"" +
                            escaped(sample.labels[i].second) + "\"";
                }
                text += "}";
            }
            text += " " + std::to_string(sample.value) + "\n";
        }
    }
    return text;
}

Json asJson(const std::vector<Family>& made) {
    Json metrics = Json::array();
    for (const Family& family : made) {
        Json samples = Json::array();
        for (const Sample& sample : family.samples) {
            Json labels = Json::object();
            for (const auto& [name, text] : sample.labels) {
                labels[name] = text;
            }
            samples.push_back({{"labels", labels}, {"value", sample.value}});
        }
        metrics.push_back({{"name", family.name},
                           {"type", family.type},
                           {"help", family.help},
                           {"samples", samples}});
    }
    return Json{{"metrics", metrics}};
}

// The state kept by the last run; a fresh one when there is none. A file
// that is not a state of ours, or is damaged, is moved aside (to
// NAME.broken) with a warning, and counting starts afresh from the log.
MetricsState loadState(const std::string& path) {
    MetricsState state;
    if (!platform::pathExists(path)) {
        return state;
    }
    LogFile file = readLogFile(path);
    std::string fault;
    if (file.present && parseState(file.bytes, state, fault)) {
        return state;
    }
    if (!file.present) {
        fault = "cannot be read";
    }
    const std::string aside = path + ".broken";
    const bool moved = platform::renameFile(path, aside);
    std::cerr << "kioskctl metrics: warning: " << path << ": " << fault << "; "
              << (moved ? "set aside as " + aside : "could not set it aside")
              << "; counting afresh from the log\n";
    return MetricsState{};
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

    MetricsState state = loadState(statePath);
    Counter counter(state.counts);
    readSince(kioskLogPath(), state, counter);

    const FileVersion version = readFileVersion(programFolder() + libraryFileName());
    bool recording = false;
    tavrel::record::readMarker(data, recording);
    const std::vector<Family> made =
        families(state.counts, version.version.empty() ? "unknown" : version.version, recording,
                 static_cast<std::int64_t>(platform::currentTime()));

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
