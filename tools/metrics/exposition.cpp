/*
 * Turns the counts gathered from the kiosk's log into metrics and writes them out in two forms.
 * families builds one list from the counts and a few facts its caller passes in, and decides which
 * samples exist and which are shown as 0. exposition and asJson then walk that list without
 * judging it, so text and JSON carry the same names, values and order. No state is kept between
 * calls, and the counts are only read.
 */
#include "tools/metrics/exposition.h"

#include <map>

#include "core/driver_contract.h"
#include "tools/metrics/log_counter.h"

namespace kiosk {

namespace {

namespace contract = tavrel::contract;
using Json = nlohmann::ordered_json;

// A label value as the exposition format escapes it.
std::string escaped(const std::string& text) {
    // The backslash is escaped along with the quote, or a value ending in one would swallow the
    // closing quote: a"b\c becomes a\"b\\c. A line feed becomes a backslash and an n, since a
    // sample has to stay on one line.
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

}  // namespace

std::vector<Family> families(const MetricsCounts& counts, const std::string& version,
                             bool recording, bool logEnabled, std::int64_t now) {
    // Sample holds a signed value, and a braced initializer refuses to narrow an unsigned count
    // into it, so the cast is made here once.
    const auto value = [](std::uint64_t count) { return static_cast<std::int64_t>(count); };
    std::vector<Family> made;
    // The value is a constant 1; the information is in the label, which queries can join to other
    // series.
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
    // Grouped without the thread: two threads inside the same export on the same device give one
    // sample of 2, not two samples with identical labels, which Prometheus does not accept.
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
    // Takes its keys from openCounts, so a call that is open but still within its limit shows as 0
    // here and both families have the same label sets.
    std::map<std::pair<std::string, std::string>, std::int64_t> overdueCounts;
    for (const auto& [key, count] : openCounts) {
        overdueCounts[key] = 0;
    }
    for (const MetricsCounts::OpenCall& call : counts.open) {
        // A negative overdueAt marks a call that has no deadline and must be tested first, as now
        // is past any negative number. With overdueAt 1090 the call counts from now 1090 on, not
        // yet at 1089.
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
    // Assigned over the zeros laid down above, so this has to come after them. A device outside
    // the driver table would still get its own sample.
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
            // Compared by address, which works because the table holds pointers to these same
            // driver objects.
            if (driver == &contract::BillPrinter || driver == &contract::LaserPrinter) {
                continue;  // their calls run on the host's thread, never left behind
            }
            // Walks the drivers and looks each one up, so a driver without an entry is written as
            // 0 and its first late call shows as an increase.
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
    // One pass fills two families, because the format wants all samples of a metric together under
    // its own header. A printer with no status logged yet gets no sample: a 0 would claim it is
    // ready.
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
    // Results of a start-up still loading its drivers are held back by the log counter until the
    // loading ends, and once the kiosk application's own start-up was read, one by kioskctl does
    // not replace them.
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
    // The same now that decided which calls are overdue. A textfile collector goes on serving the
    // last file it finds, so the age of this value is what tells that the runs have stopped.
    made.push_back({"quorbel_metrics_timestamp_seconds",
                    "gauge",
                    "Unix time when kioskctl metrics made these metrics.",
                    {{{}, now}}});
    return made;
}

// Writes a family's HELP and TYPE lines even when it has no samples. Names and help texts go out
// as they are, without escaping, so a help text must hold no line feed or backslash.
std::string exposition(const std::vector<Family>& made) {
    std::string text;
    for (const Family& family : made) {
        text += "# HELP " + family.name + " " + family.help + "\n";
        text += "# TYPE " + family.name + " " + family.type + "\n";
        for (const Sample& sample : family.samples) {
            text += family.name;
            // Without labels the braces are left out: "quorbel_library_starts_total 4", against
            // "quorbel_device_errors_total{device="none"} 0" with one.
            if (!sample.labels.empty()) {
                text += "{";
                for (std::size_t i = 0; i < sample.labels.size(); ++i) {
                    text += (i == 0 ? "" : ",") + sample.labels[i].first + "=\"" +
                            escaped(sample.labels[i].second) + "\"";
                }
                text += "}";
            }
            // No timestamp follows the value, as textfile collectors do not take samples that
            // carry one. The last line ends in a line feed too, which the format requires.
            text += " " + std::to_string(sample.value) + "\n";
        }
    }
    return text;
}

Json asJson(const std::vector<Family>& made) {
    Json metrics = Json::array();
    for (const Family& family : made) {
        // Made an array explicitly: a default Json is null, and a family without samples has to
        // print as [].
        Json samples = Json::array();
        for (const Sample& sample : family.samples) {
            // An object from the start for the same reason, so that a sample without labels prints
            // {}. Label texts are stored raw, since dump does JSON's own escaping.
            Json labels = Json::object();
            for (const auto& [name, text] : sample.labels) {
                labels[name] = text;
            }
            samples.push_back({{"labels", labels}, {"value", sample.value}});
        }
        // A braced list of pairs that each begin with a string becomes an object, and the ordered
        // type keeps the keys in the order given here.
        metrics.push_back({{"name", family.name},
                           {"type", family.type},
                           {"help", family.help},
                           {"samples", samples}});
    }
    return Json{{"metrics", metrics}};
}

}  // namespace kiosk
