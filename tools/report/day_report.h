#pragma once

// kioskctl report: one day of a kiosk's log as one self-contained HTML page
// (inline CSS and SVG, no script, a Content-Security-Policy that lets the
// page load nothing), for a technician at the kiosk or support by mail.
//
// The page reads the log through the log summary
// (tools/logs/log_summary.h), so that its calls, statuses, errors and
// start-ups are the summary's own. What it adds is where each lies in the
// day: a timeline with one lane per device and one mark per call (or per
// run of calls of one export with one status that fall on the same pixels,
// with data-count), a row of the day's errors (a mark at each error's time,
// numbered and linked as its row of the day's errors table, which holds its
// text), each printer's state as a band, and start-ups and shut-downs as
// lines across the lanes.
//
// Every mark carries data-export, data-device and data-status (and
// data-outcome); each device section data-device, data-calls and
// data-errors; each error mark data-row, data-device and data-time (and
// data-last, data-count), each row of the day's errors table data-row and
// data-count; each band data-printer, data-state, data-from and data-to;
// the timeline's svg its place on the page (data-left, data-top) and each
// lane its rows (data-y, data-height), so that a program can check the page
// without reading its pixels.

#include <cstddef>
#include <string>
#include <vector>

#include "tools/replay/recording_file.h"

namespace kiosk {

struct ReportInput {
    std::vector<std::string> lines;        // the log's lines, the backup's first
    std::vector<std::string> files;        // the files they came from, as the page names them
    std::string missing;                   // the log's path when it is not there
    std::string day;                       // "YYYY-MM-DD"; empty: the day of the last line
    std::string today;                     // the day to name the page by when the log has none
    const Recording* recording = nullptr;  // with --recording
    std::string recordingPath;
    // Which kiosk, for a page that is mailed or printed: its name (the
    // machine's, or what --kiosk says), the library's version, the machine's
    // time zone (the log's times are in it) and when the page was made.
    std::string kiosk;
    std::string version;
    std::string timeZone;
    std::string made;
};

struct DayReport {
    std::string day;
    std::string html;
    // What the page says about what it could not show, one sentence each.
    std::vector<std::string> notices;
    // Nothing to show: no log, an empty one, or no line on that day.
    bool empty = false;
    std::size_t calls = 0;  // calls of the day
};

DayReport makeDayReport(const ReportInput& input);

// The date of the last line with a date and time; empty when none has one.
std::string lastDay(const std::vector<std::string>& lines);

// Whether text is a date as --day takes it (YYYY-MM-DD, a real day).
bool isDay(const std::string& text);

}  // namespace kiosk
