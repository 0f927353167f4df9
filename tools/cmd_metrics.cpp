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
#include <cctype>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "config/ini_keys.h"
#include "config/ini_text.h"
#include "core/driver_contract.h"
#include "log/line_format.h"
#include "platform/host_platform.h"
#include "platform/platform.h"
#include "record/recording.h"
#include "tools/cli/commands.h"
#include "tools/doctor/library_version.h"
#include "tools/exports/export_table.h"
#include "tools/exports/host_library.h"
#include "tools/exports/status_meaning.h"
#include "tools/logs/log_reader.h"
#include "tools/logs/log_summary.h"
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
        // Most lines fall in the minute of the line before: "YYYY-MM-DD
        // HH:MM" as then, and two digits of seconds.
        constexpr std::size_t MinuteLength = 16;
        if (known_ && stamp.size() == MinuteLength + 3 && stamp[MinuteLength] == ':' &&
            std::isdigit(static_cast<unsigned char>(stamp[MinuteLength + 1])) != 0 &&
            std::isdigit(static_cast<unsigned char>(stamp[MinuteLength + 2])) != 0 &&
            stamp.compare(0, MinuteLength, minuteText_) == 0) {
            seconds = minuteStart_ + (stamp[MinuteLength + 1] - '0') * 10 +
                      (stamp[MinuteLength + 2] - '0');
            return true;
        }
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
        // The fast path above takes only a stamp of the standard shape.
        const bool standard = stamp.size() == MinuteLength + 3 && second >= 0 && second < 60;
        minuteText_ = standard ? stamp.substr(0, MinuteLength) : std::string();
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
    std::string minuteText_;  // "YYYY-MM-DD HH:MM" of minute_, when its stamp had that shape
    std::int64_t minuteStart_ = 0;
};

// How long past its own time limit a call is overdue: the library ends a
// read within a few seconds of its limit whatever its driver does, and the
// log's summary takes a call this far past it for one that ended without its
// end line. A call without a limit (a printer call, a stop) returns at once
// when its driver answers.
constexpr std::int64_t OverdueMargin = UnendedMargin;

// Adds what the log's lines say to the counts.
class Counter : public LogEvents {
  public:
    explicit Counter(MetricsCounts& counts) : counts_(counts) {}

    void started() override {
        ++counts_.starts;
        // Another process's start closes none of the calls open: the
        // summary's reader says when one ended without its end line. Which
        // drivers it loaded is known once its loading is over; a support
        // tool's start-up (kioskctl status) says nothing about the kiosk
        // application's drivers.
        loading_ = true;
        loaded_.clear();
        for (const contract::Driver* driver : contract::Drivers) {
            loaded_[driver->key] = true;
        }
    }

    void startupDone(const std::string& loadedBy) override {
        // Until the kiosk application's first start-up is read, kioskctl's
        // stands in for it (a kiosk being set up, the demo).
        if (loading_ && (loadedBy.empty() || !counts_.driversLoadedByHost)) {
            counts_.driversLoaded = loaded_;
            counts_.driversLoadedByHost = loadedBy.empty();
        }
        loading_ = false;
    }

    void callStarted(const std::string& name, const std::string& thread, const std::string& time,
                     const std::string& body) override {
        if (!isExport(name)) {
            return;
        }
        std::int32_t printerType = 0;
        const bool hasPrinterType = printerTypeIn(body, printerType);
        std::int64_t start = 0;
        std::int64_t overdueAt = -1;
        std::int32_t limit = 0;
        if (!localTimes_.unixTimeOf(time, start)) {
            overdueAt = -1;
        } else if (!timeLimitIn(body, limit)) {
            overdueAt = start + OverdueMargin;
        } else if (limit > 0) {
            overdueAt = start + limit + OverdueMargin;
        }
        counts_.open.push_back(
            {thread, name, deviceLabel(name, hasPrinterType, printerType), overdueAt});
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
        if (!end.hasStatus && end.statusText.empty()) {
            return;
        }
        const std::string device = deviceLabel(end.name, end.hasPrinterType, end.printerType);
        // A status that is no 32-bit number is a driver's answer out of
        // range: "other", whatever its digits.
        ++counts_.calls[{
            end.name, device,
            end.hasStatus ? statusLabel(end.name, device, end.status) : OtherStatusLabel}];
        if (!end.hasStatus) {
            return;
        }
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

    void lateDriverCall(int device, bool returned) override {
        ++(returned ? counts_.lateDriverReturns : counts_.overrunDriverCalls)[deviceKey(device)];
    }

    void driverNotLoaded(int device) override {
        if (device < 0) {
            return;
        }
        // Outside a start-up read from its banner (the last run stopped in
        // the middle of one), the error still says the driver is missing.
        (loading_ ? loaded_ : counts_.driversLoaded)[deviceKey(device)] = false;
    }

    void unparsed(const std::string&) override { ++counts_.unparsedLines; }

  private:
    MetricsCounts& counts_;
    LocalTimes localTimes_;
    bool loading_ = false;  // between a start banner and the end of its driver loading
    std::map<std::string, bool> loaded_;  // by device, as that start-up loads them
};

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

// The file at path; when it is the file one of the cursors stopped in (by
// its number), its bytes are kept from just before that cursor on, else all
// of them.
LogFile readLogFile(const std::string& path, const LogCursor* cursor = nullptr,
                    const LogCursor* other = nullptr) {
    LogFile log;
    platform::File file;
    if (file.open(path, platform::File::Mode::Read) != platform::File::Opened::Yes) {
        return log;
    }
    log.present = true;
    log.number = file.fileNumber();
    const auto matches = [&](const LogCursor* candidate) {
        return candidate != nullptr && candidate->known && log.number == candidate->fileNumber;
    };
    const LogCursor* kept = matches(cursor) ? cursor : matches(other) ? other : nullptr;
    const std::uint64_t keepFrom = kept != nullptr ? keepFromFor(*kept) : 0;
    log.from = keepFrom;
    char buffer[65536];
    // The first bytes for the cursor's mark, then a seek to where the bytes
    // are kept from: with nothing new since the last run, a few KB of a log
    // of many MB are read. A file shorter than that is read through.
    while (log.head.size() < CursorMarkBytes) {
        const long long got =
            file.read(buffer, std::min(sizeof buffer, CursorMarkBytes - log.head.size()));
        if (got <= 0) {
            break;
        }
        log.head.append(buffer, static_cast<std::size_t>(got));
    }
    log.size = log.head.size();
    if (keepFrom < log.size) {
        log.bytes.assign(log.head, static_cast<std::size_t>(keepFrom), std::string::npos);
    } else if (log.head.size() == CursorMarkBytes) {
        const std::int64_t total = file.size();
        if (total >= 0 && static_cast<std::uint64_t>(total) >= keepFrom &&
            file.seek(static_cast<std::int64_t>(keepFrom))) {
            log.size = keepFrom;
        } else if (!file.seek(static_cast<std::int64_t>(log.size))) {
            log.present = false;
            return log;
        }
    }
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
    return cursor.known ? cursor.offset - std::min<std::uint64_t>(cursor.offset, cursor.markBytes)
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

LogCursor cursorAt(const LogFile& log, std::uint64_t offset,
                   std::uint64_t markBytes = CursorMarkBytes) {
    const std::size_t mark = static_cast<std::size_t>(std::min<std::uint64_t>(offset, markBytes));
    return {true,
            log.number,
            offset,
            hashOf(slice(log, 0, mark)),
            hashOf(slice(log, offset - mark, mark)),
            markBytes};
}

// Whether log is the file the cursor stopped in, grown or not since.
bool continues(const LogFile& log, const LogCursor& cursor) {
    if (!log.present || !cursor.known || log.number != cursor.fileNumber ||
        log.size < cursor.offset || log.from > keepFromFor(cursor)) {
        return false;
    }
    const LogCursor here = cursorAt(log, cursor.offset, cursor.markBytes);
    return here.head == cursor.head && here.tail == cursor.tail;
}

// The file at path: from just before the cursor (or the other one) when it
// is that cursor's file, else whole.
LogFile readLogFrom(const std::string& path, const LogCursor& cursor,
                    const LogCursor& other = LogCursor{}) {
    LogFile log = readLogFile(path, &cursor, &other);
    if (log.present && log.from > 0 && !continues(log, cursor) && !continues(log, other)) {
        log = readLogFile(path);  // another file under the number: all of it is new
    }
    return log;
}

// Where the whole lines of the kept bytes end, in the file: a line still
// being written is left for the next run.
std::uint64_t wholeLinesEnd(const LogFile& log) {
    const std::size_t last = log.bytes.rfind('\n');
    return last == std::string::npos ? log.from : log.from + last + 1;
}

std::size_t countLines(const std::string& bytes) {
    std::vector<std::string> lines;
    tavrel::log::line::appendLines(bytes, lines);
    return lines.size();
}

// Reads what was written since the cursor into the counts and moves the
// cursor. The log is read before its backup: a rotation between the two
// reads then leaves the file that was read as the log in the backup, which
// the next run finds. Of each file only what follows where the last run
// stopped is held (and the bytes the cursor's hash covers).
//
// Where the last run stopped decides what is new:
// - in the log, grown since: the rest of it (and whatever a process that
//   still held the rotated file open added to the backup);
// - in the backup: the log rotated once; the rest of the backup, then the log;
// - the backup is the one the last run read to its end, the log is not the
//   file it stopped in: the log was deleted or emptied (a clean-up), or
//   emptied and filled again; the log is new from its start, the backup is
//   not counted again;
// - neither: the log rotated more than once, and what the file the last run
//   stopped in held after it is lost. It is counted as a missed rotation and
//   estimated in missed lines, from below (a rotated file is about as long as
//   the backup now there; files rotated away whole are not seen at all).
void readSince(const std::string& logPath, MetricsState& state, LogEvents& counter) {
    LogCursor& cursor = state.cursor;
    const LogCursor& previous = state.previous;
    MetricsCounts& counts = state.counts;
    const LogFile log = readLogFrom(logPath, cursor);
    const bool logContinues = continues(log, cursor);
    LogFile backup = logContinues ? readLogFrom(backupPathOf(logPath), previous)
                                  : readLogFrom(backupPathOf(logPath), cursor, previous);
    if (backup.present && log.present && backup.number == log.number && backup.number != 0) {
        backup.present = false;  // the same file, renamed between the reads
    }

    std::uint64_t backupFrom = backup.size;  // nothing of the backup unless said
    std::uint64_t logFrom = log.from;
    if (logContinues) {
        logFrom = cursor.offset;
        if (continues(backup, previous)) {
            backupFrom = previous.offset;
        }
    } else if (continues(backup, cursor)) {
        backupFrom = cursor.offset;
    } else if (continues(backup, previous)) {
        backupFrom = previous.offset;
    } else if (backup.present) {
        backupFrom = backup.from;  // 0: a file no cursor knows is read whole
        if (cursor.known) {
            ++counts.missedRotations;
            const std::uint64_t lost =
                backup.size > cursor.offset ? backup.size - cursor.offset : 0;
            const std::size_t lines = countLines(backup.bytes);
            if (lost > 0 && lines > 0 && backup.size > 0) {
                counts.missedLines += (lost * lines + backup.size - 1) / backup.size;
            }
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
    const std::uint64_t backupTo = backup.present ? wholeLinesEnd(backup) : 0;
    if (backup.present && backupFrom < backupTo) {
        tavrel::log::line::appendLines(
            backup.bytes.substr(static_cast<std::size_t>(backupFrom - backup.from),
                                static_cast<std::size_t>(backupTo - backupFrom)),
            lines);
    }
    // The log's last line may still be being written: only whole lines.
    const std::uint64_t logTo = log.present ? wholeLinesEnd(log) : 0;
    if (log.present && logFrom < logTo) {
        tavrel::log::line::appendLines(
            log.bytes.substr(static_cast<std::size_t>(logFrom - log.from),
                             static_cast<std::size_t>(logTo - logFrom)),
            lines);
    }
    for (const std::string& line : lines) {
        ++counts.lines;
        scanner.add(line);
    }
    scanner.finish();

    state.previous = backup.present
                         ? cursorAt(backup, std::max(backupTo, std::min(backupFrom, backup.size)))
                         : LogCursor{};
    if (log.present) {
        cursor = cursorAt(log, std::max(logFrom, logTo));
    } else if (backup.present) {
        // No log (deleted, or not made again yet): the next log is new
        // after the backup, which was read to its end.
        cursor = state.previous;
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
                             bool recording, bool logEnabled, std::int64_t now) {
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
                 "Ended calls of the library's exports, by export, device and status: a documented "
                 "status by its number, a read's data as \"data\", anything else as \"other\".",
                 {}};
    for (const auto& [key, count] : counts.calls) {
        calls.samples.push_back(
            {{{"export", key.name}, {"device", key.device}, {"status", key.status}}, value(count)});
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
    Family overdue{"quorbel_calls_overdue",
                   "gauge",
                   "Calls open past their own time limit (secTimeout) by more than 30 s; for a "
                   "call without one (printer calls, stops), open more than 30 s. A read without "
                   "a limit is never overdue.",
                   {}};
    std::map<std::pair<std::string, std::string>, std::int64_t> overdueCounts;
    for (const auto& [key, count] : openCounts) {
        overdueCounts[key] = 0;
    }
    for (const MetricsCounts::OpenCall& call : counts.open) {
        if (call.overdueAt >= 0 && now >= call.overdueAt) {
            ++overdueCounts[{call.name, call.device}];
        }
    }
    for (const auto& [key, count] : overdueCounts) {
        overdue.samples.push_back({{{"export", key.first}, {"device", key.second}}, count});
    }
    made.push_back(overdue);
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
    // A hung driver: the read returns at its limit, but its driver call
    // goes on; only these lines tell.
    const auto byDriver = [&](const char* name, const char* help,
                              const std::map<std::string, std::uint64_t>& counted) {
        Family family{name, "counter", help, {}};
        for (const contract::Driver* driver : contract::Drivers) {
            if (driver == &contract::BillPrinter || driver == &contract::LaserPrinter) {
                continue;  // their calls run on the host's thread, never left behind
            }
            const auto found = counted.find(driver->key);
            family.samples.push_back(
                {{{"device", driver->key}}, value(found == counted.end() ? 0 : found->second)});
        }
        made.push_back(family);
    };
    byDriver("quorbel_driver_calls_overrun_total",
             "Driver calls of a read still running when the read ended (its time limit or a "
             "stop), by device: the driver is hung or far slower than it usually is.",
             counts.overrunDriverCalls);
    byDriver("quorbel_driver_calls_returned_late_total",
             "Of the driver calls still running when their read ended, those that returned "
             "later, by device.",
             counts.lateDriverReturns);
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
    made.push_back({"quorbel_log_rotations_missed_total",
                    "counter",
                    "Runs that found the log rotated more than once since the run before: lines "
                    "went unread (quorbel_log_lines_missed_total estimates them, from below). "
                    "Run kioskctl metrics more often, or give the log more room.",
                    {{{}, value(counts.missedRotations)}}});
    made.push_back({"quorbel_log_enabled",
                    "gauge",
                    "Whether hw_common.ini lets the library write its log (1) or not (0): with "
                    "the log off, every other metric stands still.",
                    {{{}, logEnabled ? 1 : 0}}});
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
// The state kept by the last run; a fresh one when there is none (broken
// false). A file that is not a state of ours, or is damaged, is moved aside
// (to NAME.broken) with a warning, and broken is true.
MetricsState loadState(const std::string& path, bool& broken) {
    MetricsState state;
    broken = false;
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
    Counter counter(read.counts);
    readSince(logPath, read, counter);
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
        Counter counter(state.counts);
        readSince(kioskLogPath(), state, counter);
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
