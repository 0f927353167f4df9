/*
 * Writes the tables and lists below the timeline, each section function appending its HTML to the
 * string it is given and keeping nothing for the next. All but recordingSection read the day's
 * LogSummary, which must already be mended for calls across midnight. The day's errors appear
 * twice on purpose of lookup: dayErrorsSection lists them all, while deviceSections and
 * otherErrorsSection split the same entries between devices that have a lane and the rest. Lanes,
 * statuses and colours come from the call_outcome functions, so the tables agree with the page's
 * legend and marks.
 */
#include "tools/report/day_sections.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <utility>

#include "core/driver_contract.h"
#include "tools/exports/export_table.h"
#include "tools/exports/status_meaning.h"
#include "tools/report/call_outcome.h"
#include "tools/report/day_times.h"
#include "tools/report/html_text.h"

namespace kiosk::report {

namespace {

namespace contract = tavrel::contract;

// Matches the device's name as Lanes gives it in device, not its key. Null means that the day has
// no entry for this device, which the caller shows as 0 errors.
const DeviceErrors* errorsOf(const LogSummary& summary, const std::string& device) {
    for (const DeviceErrors& errors : summary.errors) {
        if (errors.device == device) {
            return &errors;
        }
    }
    return nullptr;
}

void errorTable(std::string& out, const DeviceErrors& errors) {
    out += "<table><tr><th>error</th><th>times</th><th>first</th><th>last</th></tr>\n";
    for (const ErrorCount& error : errors.errors) {
        out += "<tr><td>";
        appendEscaped(out, error.text);
        // The times are full stamps, and position 11 is where the clock time starts: "2024-03-05
        // 09:12:33" becomes "09:12:33". substr throws for a text shorter than 11 characters, so
        // first and last must hold at least a date and its separator.
        out += "</td><td class=\"n\">" + std::to_string(error.count) + "</td><td>" +
               escaped(error.first.substr(11)) + "</td><td>" + escaped(error.last.substr(11)) +
               "</td></tr>\n";
    }
    out += "</table>\n";
}

}  // namespace

void openCallsSection(std::string& out, const LogSummary& summary) {
    out += "<section class=\"open\" data-open=\"" + std::to_string(summary.open.size()) +
           "\"><h2>Still open at the end of the log</h2>\n";
    if (summary.open.empty()) {
        out += "<p>None: every call that started has ended.</p>";
    } else {
        out +=
            "<table><tr><th>call</th><th>device</th><th>thread</th><th>since</th><th>its "
            "start line</th></tr>\n";
        // The timeline's open calls are the summary's, in the same (log) order.
        std::vector<const CallLine*> open;
        for (const CallLine& line : summary.timeline) {
            if (line.end.empty()) {
                open.push_back(&line);
            }
        }
        // The lane is worked out from a CallLine, so each open call is paired with the timeline's
        // open call at the same place k. The two lists must therefore lose a mended call together.
        // Where the timeline has no call at that place, the device is shown as "other".
        for (std::size_t k = 0; k < summary.open.size(); ++k) {
            const OpenCall& call = summary.open[k];
            const int lane = k < open.size() ? laneOf(*open[k]) : NoLane;
            out += "<tr data-call=\"" + escaped(call.name) + "\"><td>" + escaped(call.name) +
                   "</td><td>" + (lane == NoLane ? "other" : Lanes[lane]->device) + "</td><td>" +
                   escaped(call.thread) + "</td><td>" + escaped(call.time.substr(11)) +
                   "</td><td>" + escaped(call.line) + "</td></tr>\n";
        }
        out += "</table>";
    }
    out += "</section>\n";
}

void deviceSections(std::string& out, const LogSummary& summary, const Timeline& timeline) {
    for (int lane = 0; lane < LaneCount; ++lane) {
        const std::string device = Lanes[lane]->device;
        const std::vector<const CallLine*>& calls = timeline.laneCalls(lane);
        const DeviceErrors* errors = errorsOf(summary, device);
        // The pointer is null for a device without errors; the section is still written, with 0,
        // so that each lane has its section on the page.
        const int errorCount = errors == nullptr ? 0 : errors->count;
        out += "<section class=\"device\" data-device=\"" + device + "\" data-calls=\"" +
               std::to_string(calls.size()) + "\" data-errors=\"" + std::to_string(errorCount) +
               "\"><h2>" + device + ": " + plural(calls.size(), "call") + ", " +
               plural(static_cast<std::size_t>(errorCount), "error") + "</h2>\n";
        // Statuses by export, with their meaning.
        struct Count {
            int count = 0;
            std::string meaning;
            Outcome outcome = Outcome::Success;
        };
        // Keyed by export and shown status, so the rows come out sorted by export and then by
        // status as text, which puts "10" before "2".
        std::map<std::pair<std::string, std::string>, Count> counts;
        // The distinct undocumented statuses met so far for each export. A set keeps each once and
        // in rising order, however often it was returned.
        std::map<std::pair<std::string, std::string>, std::set<std::int32_t>> others;
        std::vector<int> durations;
        for (const CallLine* call : calls) {
            // A read's data of any length is one row, and so are statuses the
            // library does not document (as the metrics label them).
            std::string status = statusText(*call);
            std::string meaning = meaningOf(*call);
            // Only a call that ended with a status has a label to look up. The others keep "open"
            // or "none" from statusText as their row.
            if (!call->end.empty() && call->hasStatus) {
                // The export's name alone does not settle the printer, so a call with printer type
                // 1 passes the laser printer's key; all other calls pass an empty text.
                const std::string label = statusLabel(call->name,
                                                      call->hasPrinterType && call->printerType == 1
                                                          ? contract::LaserPrinter.key
                                                          : "",
                                                      call->status);
                if (label == DataStatusLabel) {
                    // The label replaces the number in the row's key, so reads that returned 18
                    // and 40 would share one row if both are labelled as data.
                    status = label;
                    meaning = call->name == "QrScan" ? "a code, of any length"
                                                     : "card text, of any length";
                } else if (label == OtherStatusLabel) {
                    status = label;
                    std::set<std::int32_t>& seen = others[{call->name, status}];
                    seen.insert(call->status);
                    meaning = "statuses the library does not document:";
                    // The list is written anew for each such call from all statuses seen up to
                    // then. After 7, 3 and 7 the text ends in " 3 7".
                    for (const std::int32_t each : seen) {
                        meaning += " " + std::to_string(each);
                    }
                }
            }
            Count& count = counts[{call->name, status}];
            ++count.count;
            // The newest call's meaning and outcome replace the earlier ones. The row of
            // undocumented statuses needs this: only its last call carries the full list.
            count.meaning = meaning;
            count.outcome = outcomeOf(*call);
            // A read without both ends has no length to measure. A read across midnight was given
            // this day's edge as its missing end, so it counts with the seconds that lie in this
            // day: from 23:58:10 to 23:59:59 is 109.
            if (isReadCall(call->name) && !call->start.empty() && !call->end.empty()) {
                durations.push_back(secondOf(call->end) - secondOf(call->start));
            }
        }
        if (!counts.empty()) {
            out += "<table><tr><th>call</th><th>status</th><th>meaning</th><th>calls</th></tr>\n";
            for (const auto& [key, count] : counts) {
                out += "<tr data-export=\"" + key.first + "\" data-status=\"" + key.second +
                       "\" data-count=\"" + std::to_string(count.count) + "\"><td>" + key.first +
                       "</td><td><i style=\"display:inline-block;width:10px;height:10px;"
                       "background:" +
                       styleOf(count.outcome).colour + "\"></i> " + key.second + "</td><td>";
                appendEscaped(out, count.meaning);
                out += "</td><td class=\"n\">" + std::to_string(count.count) + "</td></tr>\n";
            }
            out += "</table>\n";
        }
        if (!durations.empty()) {
            // Sorted so that the middle element is the median and the last one the longest. With
            // an even number the upper of the two middle ones is taken: 2, 3, 5, 9 gives index 2,
            // which is 5.
            std::sort(durations.begin(), durations.end());
            out += "<p class=\"durations\" data-median=\"" +
                   std::to_string(durations[durations.size() / 2]) + "\" data-longest=\"" +
                   std::to_string(durations.back()) +
                   "\">reads: " + plural(durations.size(), "read") + ", median " +
                   span(durations[durations.size() / 2]) + ", longest " + span(durations.back()) +
                   " (to the second, as the log tells time)</p>\n";
        }
        if (errors != nullptr) {
            errorTable(out, *errors);
        }
        bool lateShown = false;
        for (const LateDriverCall& late : summary.late) {
            if (late.device != device) {
                continue;
            }
            // The heading is written with the device's first late call, so a device without one
            // gets no empty table; the same flag closes the table after the loop.
            if (!lateShown) {
                out +=
                    "<p>driver calls still running when their read ended:</p>\n<table "
                    "class=\"late\"><tr><th>driver "
                    "call</th><th>read</th><th>times</th><th>returned "
                    "later</th><th>longest (s)</th><th>last</th></tr>\n";
                lateShown = true;
            }
            // Here the last time may be shorter than a full stamp; it is then shown whole instead
            // of being cut at position 11.
            out += "<tr data-function=\"" + escaped(late.function) + "\"><td>" +
                   escaped(late.function) + "</td><td>" + escaped(late.call) +
                   "</td><td class=\"n\">" + std::to_string(late.stillRunning) +
                   "</td><td class=\"n\">" + std::to_string(late.returned) +
                   "</td><td class=\"n\">" + number(late.longestSeconds) + "</td><td>" +
                   escaped(late.last.size() > 11 ? late.last.substr(11) : late.last) +
                   "</td></tr>\n";
        }
        if (lateShown) {
            out += "</table>\n";
        }
        out += "</section>\n";
    }
}

// Every error of the day in one table near the top, with its times, for a
// page read on a touch screen, printed or mailed: nothing needs hovering.
void dayErrorsSection(std::string& out, const LogSummary& summary) {
    // Adds up how often the errors happened, not how many rows the table gets: one text logged
    // three times and another logged once make 4 errors in two rows.
    std::size_t count = 0;
    for (const DeviceErrors& errors : summary.errors) {
        count += static_cast<std::size_t>(errors.count);
    }
    out += "<section class=\"day-errors\" data-errors=\"" + std::to_string(count) +
           "\"><h2>Errors of the day: " + std::to_string(count) + "</h2>\n";
    if (count == 0) {
        // Leaves early, so the section has to be closed here as well as at the end.
        out += "<p>None.</p>\n</section>\n";
        return;
    }
    // Numbered as the timeline's error marks, which link here.
    out +=
        "<table><tr><th>#</th><th>first</th><th>last</th><th>device</th><th>error</th>"
        "<th>times</th></tr>\n";
    forEachErrorRow(summary, [&](int row, const DeviceErrors& errors, const ErrorCount& error) {
        // The id is the anchor that a link to "#error-3" jumps to, and the page's :target rule
        // then colours that row. The row number comes from forEachErrorRow, so it must not be
        // counted separately here.
        out += "<tr id=\"error-" + std::to_string(row) + "\" data-row=\"" + std::to_string(row) +
               "\" data-device=\"" + escaped(errors.device) + "\" data-count=\"" +
               std::to_string(error.count) + "\"><td class=\"n\">" + std::to_string(row) +
               "</td><td>" + escaped(error.first.substr(11)) + "</td><td>" +
               escaped(error.last.substr(11)) + "</td><td>" + escaped(errors.device) + "</td><td>";
        appendEscaped(out, error.text);
        out += "</td><td class=\"n\">" + std::to_string(error.count) + "</td></tr>\n";
    });
    out += "</table>\n</section>\n";
}

void otherErrorsSection(std::string& out, const LogSummary& summary) {
    bool any = false;
    for (const DeviceErrors& errors : summary.errors) {
        bool ofLane = false;
        for (const contract::Driver* lane : Lanes) {
            // Errors of a device with a lane already stand in its device section, so they are
            // passed over here. What is left belongs to a name that no lane carries.
            ofLane = ofLane || errors.device == lane->device;
        }
        if (ofLane) {
            continue;
        }
        // Opened only when the first such entry turns up, so a day without one gets no empty
        // section; the flag also decides whether there is one to close.
        if (!any) {
            out += "<section class=\"other-errors\"><h2>Errors of no one device</h2>\n";
            any = true;
        }
        out += "<h3 data-device=\"" + escaped(errors.device) + "\" data-errors=\"" +
               std::to_string(errors.count) + "\">" + escaped(errors.device) + ": " +
               plural(static_cast<std::size_t>(errors.count), "error") + "</h3>\n";
        errorTable(out, errors);
    }
    if (any) {
        out += "</section>\n";
    }
}

void startupsSection(std::string& out, const LogSummary& summary) {
    out += "<section class=\"startups\"><h2>Start-ups and shut-downs</h2>\n";
    if (summary.startups.empty() && summary.shutdowns.empty()) {
        out += "<p>None this day.</p>";
    }
    out += "<ul>\n";
    for (const Startup& startup : summary.startups) {
        // A technician's kioskctl says so: its drivers are not the kiosk
        // application's.
        const std::string by = startup.loadedBy.empty() ? "" : " by " + escaped(startup.loadedBy);
        // "every driver loaded" is said only when the start-up has no errors; otherwise the line
        // ends in a colon and the errors follow as an inner list. An unknown time is shown as "?".
        out += "<li data-kind=\"start-up\" data-errors=\"" + std::to_string(startup.errors.size()) +
               "\" data-loaded-by=\"" + escaped(startup.loadedBy) + "\">start-up at " +
               escaped(startup.time.empty() ? "?" : startup.time.substr(11)) + by +
               (startup.errors.empty() ? ": every driver loaded" : ":") + "\n";
        if (!startup.errors.empty()) {
            out += "<ul>";
            for (const StartupError& error : startup.errors) {
                out += "<li>" + escaped(error.device) + ": " + escaped(error.text) + "</li>";
            }
            out += "</ul>";
        }
        out += "</li>\n";
    }
    // These are listed apart from the start-up errors and worded as harmless, so a reader does not
    // take them for a failure.
    for (const FirstStart& first : summary.firstStarts) {
        out += "<li data-kind=\"first-start\">first start at " + escaped(first.time.substr(11)) +
               ": " + FirstStartMeaning + ", not an error</li>\n";
    }
    for (const std::string& time : summary.shutdowns) {
        out += "<li data-kind=\"shut-down\">shut-down after " +
               escaped(time.empty() ? "?" : time.substr(11)) + "</li>\n";
    }
    out += "</ul></section>\n";
}

// With a recording: its exported calls to the microsecond, as the recorder
// wrote them (its masking holds: it keeps no card text, and no code unless
// it was started with --codes; the page shows no call's output at all).
void recordingSection(std::string& out, const ReportInput& input) {
    if (input.recording == nullptr) {
        return;
    }
    const Recording& recording = *input.recording;
    // For each device, the number of driver calls and their total time in milliseconds.
    std::map<std::string, std::pair<int, double>> drivers;
    for (const nlohmann::json& call : recording.drivers) {
        // A device met for the first time starts at 0 calls and 0.0 ms, as the map creates its
        // entry. value() uses its default only when the field is absent; a field of another type
        // makes it throw.
        auto& entry = drivers[call.value("device", std::string("?"))];
        ++entry.first;
        // The field us is in microseconds, so two calls of 1500 and 2500 add up to 4 ms.
        entry.second += call.value("us", 0.0) / 1000.0;
    }
    out += "<section class=\"recording\" data-exports=\"" +
           std::to_string(recording.exports.size()) + "\" data-drivers=\"" +
           std::to_string(recording.drivers.size()) + "\"><h2>Recording " +
           escaped(input.recordingPath) + "</h2>\n<p>started " +
           escaped(recording.header.value("started", std::string("?"))) + "; " +
           plural(recording.exports.size(), "exported call") + ", " +
           plural(recording.drivers.size(), "driver call");
    for (const auto& [device, entry] : drivers) {
        out += " · " + escaped(device) + ": " + std::to_string(entry.first) + " in " +
               number(entry.second) + " ms";
    }
    out += "</p>\n<table><tr><th>at (s)</th><th>call</th><th>took (ms)</th></tr>\n";
    for (const nlohmann::json& call : recording.exports) {
        // The field t is in microseconds too, but is shown in seconds: 2500000 becomes 2.5. The
        // time taken, further on in the row, is shown in milliseconds.
        out += "<tr><td class=\"n\">" + number(call.value("t", 0.0) / 1e6) + "</td><td>";
        appendEscaped(out, callText(call));
        out += "</td><td class=\"n\">" + number(call.value("us", 0.0) / 1000.0) + "</td></tr>\n";
    }
    out += "</table></section>\n";
}

}  // namespace kiosk::report
