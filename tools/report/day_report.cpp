#include "tools/report/day_report.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <utility>

#include "core/driver_contract.h"
#include "log/line_format.h"
#include "log/log_texts.h"
#include "tools/exports/export_table.h"
#include "tools/exports/status_meaning.h"
#include "tools/logs/log_summary.h"

namespace kiosk {

namespace {

namespace contract = tavrel::contract;

// ---------------------------------------------------------------------------
// Text.

// Log texts are bytes of the kiosk's code page: what is not UTF-8 becomes
// U+FFFD, so that the page is valid UTF-8 whatever the log holds.
void appendEscaped(std::string& out, const std::string& text) {
    const std::size_t size = text.size();
    for (std::size_t i = 0; i < size;) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            switch (c) {
                case '<':
                    out += "&lt;";
                    break;
                case '>':
                    out += "&gt;";
                    break;
                case '&':
                    out += "&amp;";
                    break;
                case '"':
                    out += "&quot;";
                    break;
                case '\'':
                    out += "&#39;";
                    break;
                default:
                    if (c < 0x20 && c != '\t') {
                        out += "\xEF\xBF\xBD";
                    } else {
                        out += static_cast<char>(c);
                    }
            }
            ++i;
            continue;
        }
        const std::size_t length = c >= 0xF0 && c <= 0xF4   ? 4
                                   : c >= 0xE0 && c <= 0xEF ? 3
                                   : c >= 0xC2 && c <= 0xDF ? 2
                                                            : 0;
        bool valid = length > 0 && i + length <= size;
        for (std::size_t k = 1; valid && k < length; ++k) {
            valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        }
        if (valid && length == 3) {
            const unsigned char next = static_cast<unsigned char>(text[i + 1]);
            valid = !(c == 0xE0 && next < 0xA0) && !(c == 0xED && next >= 0xA0);
        } else if (valid && length == 4) {
            const unsigned char next = static_cast<unsigned char>(text[i + 1]);
            valid = !(c == 0xF0 && next < 0x90) && !(c == 0xF4 && next >= 0x90);
        }
        if (valid) {
            out.append(text, i, length);
            i += length;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
}

std::string escaped(const std::string& text) {
    std::string out;
    appendEscaped(out, text);
    return out;
}

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    std::string result = text;
    if (result.size() > 2 && result.compare(result.size() - 2, 2, ".0") == 0) {
        result.resize(result.size() - 2);
    }
    return result;
}

std::string plural(std::size_t count, const std::string& word) {
    return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

// ---------------------------------------------------------------------------
// Days and times.

bool digits(const std::string& text, std::size_t from, std::size_t count) {
    for (std::size_t i = from; i < from + count; ++i) {
        if (i >= text.size() || text[i] < '0' || text[i] > '9') {
            return false;
        }
    }
    return true;
}

int fieldOf(const std::string& text, std::size_t from, std::size_t count) {
    return std::stoi(text.substr(from, count));
}

// Seconds since the day's midnight of a stamp "YYYY-MM-DD HH:MM:SS".
int secondOf(const std::string& stamp) {
    if (stamp.size() < 19 || !digits(stamp, 11, 2) || !digits(stamp, 14, 2) ||
        !digits(stamp, 17, 2)) {
        return 0;
    }
    return fieldOf(stamp, 11, 2) * 3600 + fieldOf(stamp, 14, 2) * 60 + fieldOf(stamp, 17, 2);
}

std::string clock(int second) {
    char text[48];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", second / 3600, second / 60 % 60,
                  second % 60);
    return text;
}

// "2 h 5 min", "3 min 20 s", "4 s".
std::string span(int seconds) {
    if (seconds >= 3600) {
        return std::to_string(seconds / 3600) + " h " + std::to_string(seconds / 60 % 60) + " min";
    }
    if (seconds >= 60) {
        return std::to_string(seconds / 60) + " min " + std::to_string(seconds % 60) + " s";
    }
    return std::to_string(seconds) + " s";
}

std::string dayOfLine(const std::string& line) {
    return tavrel::log::line::startsWithStamp(line) ? line.substr(0, 10) : std::string();
}

// The lines of day: its prefixed lines and the raw lines among them. A raw
// line goes with the day of the line before it, but a start banner (which
// carries no time) with the day of the start-up it opens.
std::vector<std::string> linesOfDay(const std::vector<std::string>& lines, const std::string& day,
                                    std::string& firstDay, std::string& latestDay) {
    std::vector<std::string> days(lines.size());
    std::string previous;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string own = dayOfLine(lines[i]);
        if (!own.empty()) {
            previous = own;
            firstDay = firstDay.empty() || own < firstDay ? own : firstDay;
            latestDay = own > latestDay ? own : latestDay;
        }
        days[i] = own.empty() ? previous : own;
    }
    std::string next;
    for (std::size_t i = lines.size(); i > 0; --i) {
        const std::string own = dayOfLine(lines[i - 1]);
        if (!own.empty()) {
            next = own;
            continue;
        }
        // The start banner's three lines: its middle one, and a row either
        // side of it.
        bool opensStart = false;
        for (std::size_t k = i - 1 == 0 ? 0 : i - 2; k <= i && k < lines.size(); ++k) {
            opensStart = opensStart ||
                         lines[k].find(tavrel::log::texts::StartBannerTitle) != std::string::npos;
        }
        if (opensStart || days[i - 1].empty()) {
            days[i - 1] = next;
        }
    }
    std::vector<std::string> taken;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (days[i] == day) {
            taken.push_back(lines[i]);
        }
    }
    return taken;
}

// ---------------------------------------------------------------------------
// Devices and outcomes.

// The lanes, top to bottom.
const contract::Driver* const Lanes[] = {&contract::BillPrinter, &contract::LaserPrinter,
                                         &contract::IdCardReader, &contract::QrCodeScanner};
constexpr int LaneCount = 4;
constexpr int NoLane = -1;

// The calls that ask a printer for its state.
bool isStatusCall(const std::string& name) {
    return name == "IsPrintOK" || name == "GetPrinterStatus";
}

bool isRead(const std::string& name) {
    return name == "ReadIDCard" || name == "ReadSocialCard" || name == "ReadMedicalCard" ||
           name == "QrScan";
}

// The lane of the call's device, as the export table decides it for every
// view; a call that reaches no device has none.
int laneOf(const CallLine& call) {
    const char* const device = deviceOfCall(call.name, call.hasPrinterType, call.printerType);
    for (int lane = 0; lane < LaneCount; ++lane) {
        if (device != nullptr && std::string(device) == Lanes[lane]->key) {
            return lane;
        }
    }
    return NoLane;
}

enum class Outcome { Success, NotReady, Stopped, Error, Open };

struct OutcomeStyle {
    const char* name;    // data-outcome, and the legend's words
    const char* css;     // its class
    const char* colour;  // its fill, which the page's tests look for
};

const OutcomeStyle& styleOf(Outcome outcome) {
    static const OutcomeStyle styles[] = {
        {"success", "ok", "#2e7d32"},
        {"not ready", "nr", "#ef6c00"},
        {"time limit or stop", "st", "#1565c0"},
        {"error", "er", "#c62828"},
        {"still open", "op", "#6d4c41"},
    };
    return styles[static_cast<int>(outcome)];
}

Outcome outcomeOf(const CallLine& call) {
    if (call.end.empty()) {
        return Outcome::Open;
    }
    if (!call.hasStatus) {
        return Outcome::Error;
    }
    if (call.status == contract::TimedOut) {
        // A hung driver's read is a fault, not a patient's cancel.
        return call.driverLeftBehind ? Outcome::Error : Outcome::Stopped;
    }
    if (call.status < 0) {
        return Outcome::Error;
    }
    if (isStatusCall(call.name) && call.status != 0) {
        return Outcome::NotReady;
    }
    return Outcome::Success;
}

std::string statusText(const CallLine& call) {
    return call.end.empty() ? "open" : call.hasStatus ? std::to_string(call.status) : "none";
}

// What joins a call's mark with its neighbours': its export, its status and
// whether its driver hung.
std::string markKey(const CallLine& call) {
    return statusText(call) + (call.driverLeftBehind ? " driver still running" : "");
}

std::string meaningOf(const CallLine& call) {
    if (call.end.empty()) {
        return "still running at the end of the log";
    }
    if (!call.hasStatus) {
        return "its end line gives no status";
    }
    if (call.driverLeftBehind) {
        return "ended without its driver call, which was still running (a hung driver?)";
    }
    return statusMeaning(call.name, call.status, call.printerType);
}

// ---------------------------------------------------------------------------
// Geometry of the timeline (CSS pixels; the svg sits at Left, Top).

constexpr int Left = 16;
constexpr int Top = 92;  // the header's fixed height
// It fits a 1024-pixel screen (the kiosks' own) and a printed page.
constexpr int Width = 992;
constexpr int PlotLeft = 150;
constexpr int PlotWidth = 824;
constexpr int AxisHeight = 22;
constexpr int LaneHeight = 40;
constexpr int LaneGap = 4;
constexpr int BandHeight = 22;
constexpr int MarkMinWidth = 3;
constexpr int MaxRows = 3;

struct Axis {
    int from = 0;  // seconds of the day
    int to = 1;
    int step = 1;
    double x(int second) const {
        return PlotLeft + static_cast<double>(second - from) * PlotWidth / (to - from);
    }
};

// From the day's first line to its last, out to whole ticks.
Axis axisFor(int first, int last) {
    static const int steps[] = {1,   2,   5,    10,   15,   30,    60,    120,  300,
                                600, 900, 1800, 3600, 7200, 10800, 21600, 43200};
    Axis axis;
    const int length = std::max(last + 1 - first, 10);
    axis.step = steps[sizeof steps / sizeof steps[0] - 1];
    for (int step : steps) {
        if (length / step <= 10) {
            axis.step = step;
            break;
        }
    }
    axis.from = first / axis.step * axis.step;
    axis.to = std::max((last + 1 + axis.step - 1) / axis.step * axis.step, axis.from + axis.step);
    return axis;
}

struct Mark {
    std::string name;
    std::string status;
    Outcome outcome;
    std::string meaning;
    int lane;
    int firstSecond;
    int lastSecond;  // where the last call of the mark ends
    double x1;
    double x2;
    int count = 1;
    int row = 0;
};

struct Band {
    std::int32_t status;
    std::string meaning;
    int from;
    int to;
};

const char* bandColour(int printer, std::int32_t status) {
    if (status == 0) {
        return "#a5d6a7";
    }
    if (status < 0) {
        return "#bdbdbd";  // the state could not be asked
    }
    if (printer == 0) {
        return "#ffcc80";
    }
    switch (status) {
        case contract::LaserNoPaper:
            return "#e57373";
        case contract::LaserTray1Empty:
        case contract::LaserTray2Empty:
        case contract::LaserTray3Empty:
            return "#ffcc80";
        default:
            break;
    }
    static const char* const others[] = {"#ce93d8", "#90caf9", "#bcaaa4", "#fff176"};
    return others[static_cast<std::uint32_t>(status) % 4];
}

// ---------------------------------------------------------------------------

class Page {
  public:
    Page(const ReportInput& input, DayReport& report) : input_(input), report_(report) {}
    void make();

  private:
    void collect(const LogSummary& summary);
    void header();
    void timeline();
    void legend();
    void openCalls();
    void deviceSections();
    void otherErrors();
    void dayErrors();
    void startups();
    void recording();
    void notices();

    const ReportInput& input_;
    DayReport& report_;
    std::string out_;
    LogSummary summary_;
    std::vector<std::string> dayLines_;
    void acrossMidnight(const std::string& day);
    std::string firstDay_;
    std::string latestDay_;
    Axis axis_;
    int firstSecond_ = 0;  // of the day's first line
    int lastSecond_ = 0;
    std::vector<const CallLine*> laneCalls_[LaneCount];
    std::vector<Mark> marks_;
    int rows_[LaneCount] = {1, 1, 1, 1};
    std::vector<Band> bands_[2];
};

void Page::make() {
    std::string day = input_.day;
    if (day.empty()) {
        day = lastDay(input_.lines);
    }
    if (day.empty()) {
        day = input_.today;
    }
    report_.day = day;
    dayLines_ = linesOfDay(input_.lines, day, firstDay_, latestDay_);

    if (!input_.missing.empty()) {
        report_.notices.push_back("There is no log: " + input_.missing +
                                  " is not there (nor its backup). Has the library run here, "
                                  "with logging on (hw_common.ini, is_enable)?");
    } else if (input_.lines.empty()) {
        std::string files;
        for (const std::string& file : input_.files) {
            files += (files.empty() ? "" : ", ") + file;
        }
        report_.notices.push_back("The log is empty: " + files + " hold no lines.");
    } else if (dayLines_.empty()) {
        report_.notices.push_back(
            firstDay_.empty() ? "The log has no line with a date: nothing to show for " + day + "."
                              : "The log has no line of " + day + ": it holds " + firstDay_ +
                                    (firstDay_ == latestDay_ ? "" : " to " + latestDay_) + ".");
    }
    report_.empty = !report_.notices.empty();
    summary_ = summarize(dayLines_);
    acrossMidnight(day);
    if (!summary_.unparsed.empty()) {
        const std::string first = dayLines_[summary_.unparsed.front() - 1];
        report_.notices.push_back(plural(summary_.unparsed.size(), "line") + " of " + day +
                                  " could not be read as log lines and " +
                                  (summary_.unparsed.size() == 1 ? "is" : "are") +
                                  " left out (the first: \"" + first.substr(0, 120) + "\").");
    }
    collect(summary_);

    out_.reserve(64 * 1024);
    out_ +=
        "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
        // Nothing may load: no script, no font, no image, no frame, no form.
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
        "style-src 'unsafe-inline'; base-uri 'none'; form-action 'none'\">\n"
        "<meta name=\"referrer\" content=\"no-referrer\">\n<title>Kiosk day report ";
    out_ += escaped(day) + "</title>\n<style>\n";
    out_ +=
        "body{margin:0;font:13px/1.35 sans-serif;color:#212121;background:#fff}\n"
        "header{height:" +
        std::to_string(Top) +
        "px;box-sizing:border-box;padding:8px 16px;overflow:hidden;white-space:nowrap;"
        "border-bottom:1px solid #ddd}\n"
        "header h1{font-size:20px;margin:0 0 4px}\nheader p{margin:0;overflow:hidden;"
        "text-overflow:ellipsis}\n"
        "svg.timeline{display:block;margin:0 0 0 " +
        std::to_string(Left) +
        "px}\n"
        "main{padding:0 16px 24px}\nsection{margin:14px 0}\nh2{font-size:16px;margin:10px 0 4px}\n"
        "table{border-collapse:collapse}\ntd,th{border:1px solid #ddd;padding:2px 6px;"
        "text-align:left;vertical-align:top}\nth{background:#f5f5f5}\n"
        "td.n{text-align:right}\n.notice{background:#fff3e0;border-left:4px solid #ef6c00;"
        "padding:6px 10px}\n.legend span{display:inline-block;margin-right:14px}\n"
        ".legend i{display:inline-block;width:12px;height:12px;margin-right:4px;"
        "vertical-align:-2px}\n"
        ".lane{fill:#f4f6f8}\n.lane.alt{fill:#eceff1}\n.tick{stroke:#cfd8dc}\n"
        ".lbl{font-size:12px;fill:#37474f}\n.up{stroke:#263238;stroke-width:2}\n"
        ".up.bad{stroke:#c62828}\n.down{stroke:#263238;stroke-width:2;stroke-dasharray:4 3}\n";
    for (int o = 0; o <= static_cast<int>(Outcome::Open); ++o) {
        const OutcomeStyle& style = styleOf(static_cast<Outcome>(o));
        out_ += std::string(".m.") + style.css + "{fill:" + style.colour + "}\n";
    }
    // A hair of white between marks that touch.
    out_ += ".m{stroke:#fff;stroke-width:1}\n";
    out_ += "</style></head>\n<body>\n";
    header();
    if (!report_.empty) {
        timeline();
        legend();
    }
    out_ += "<main>\n";
    notices();
    if (!report_.empty) {
        openCalls();
        dayErrors();
        deviceSections();
        otherErrors();
        startups();
    }
    recording();
    out_ += "</main>\n</body></html>\n";
    report_.html = std::move(out_);
}

void Page::collect(const LogSummary& summary) {
    int first = -1;
    int last = 0;
    for (const std::string& line : dayLines_) {
        if (tavrel::log::line::startsWithStamp(line)) {
            const int second = secondOf(line);
            first = first < 0 ? second : std::min(first, second);
            last = std::max(last, second);
        }
    }
    axis_ = axisFor(std::max(first, 0), last);
    firstSecond_ = std::max(first, 0);
    lastSecond_ = last;

    for (const CallLine& call : summary.timeline) {
        const int lane = laneOf(call);
        if (lane != NoLane) {
            laneCalls_[lane].push_back(&call);
        }
        ++report_.calls;
    }

    // Marks: a call's mark runs from its start's second to the end of its
    // end's second. A call of the export and status of the lane's last mark
    // for them that falls on that mark's pixels joins it.
    for (int lane = 0; lane < LaneCount; ++lane) {
        std::map<std::pair<std::string, std::string>, std::size_t> current;
        std::vector<Mark> laneMarks;
        for (const CallLine* call : laneCalls_[lane]) {
            const int start = secondOf(call->start.empty() ? call->end : call->start);
            const int end = call->end.empty() ? lastSecond_ : secondOf(call->end);
            Mark mark{
                call->name, statusText(*call), outcomeOf(*call), meaningOf(*call), lane, start,
                end,        axis_.x(start),    axis_.x(end + 1)};
            mark.x2 = std::max(mark.x2, mark.x1 + MarkMinWidth);
            const auto key = std::make_pair(mark.name, markKey(*call));
            const auto found = current.find(key);
            if (found != current.end() && mark.x1 <= laneMarks[found->second].x2) {
                Mark& joined = laneMarks[found->second];
                joined.x2 = std::max(joined.x2, mark.x2);
                joined.lastSecond = std::max(joined.lastSecond, end);
                ++joined.count;
                continue;
            }
            current[key] = laneMarks.size();
            laneMarks.push_back(std::move(mark));
        }
        // Marks that overlap go on rows of their own, as far as there are rows.
        std::stable_sort(laneMarks.begin(), laneMarks.end(),
                         [](const Mark& a, const Mark& b) { return a.x1 < b.x1; });
        double rowEnd[MaxRows] = {-1, -1, -1};
        for (Mark& mark : laneMarks) {
            int row = 0;
            while (row < MaxRows && rowEnd[row] > mark.x1) {
                ++row;
            }
            if (row == MaxRows) {
                row = static_cast<int>(std::min_element(rowEnd, rowEnd + MaxRows) - rowEnd);
            }
            mark.row = row;
            rowEnd[row] = std::max(rowEnd[row], mark.x2);
            rows_[lane] = std::max(rows_[lane], row + 1);
        }
        marks_.insert(marks_.end(), laneMarks.begin(), laneMarks.end());
    }

    // Bands: a printer's state from the end of one status call to the end
    // of the next one that answers differently; the last up to the day's
    // last line.
    for (int printer = 0; printer < 2; ++printer) {
        std::vector<Band>& bands = bands_[printer];
        for (const CallLine* call : laneCalls_[printer]) {
            if (!call->hasStatus || !isPrinterState(call->name, call->status) ||
                call->end.empty()) {
                continue;
            }
            const int at = secondOf(call->end);
            if (!bands.empty() && bands.back().status == call->status) {
                continue;
            }
            if (!bands.empty()) {
                bands.back().to = at;
            }
            bands.push_back({call->status,
                             statusMeaning(call->name, call->status, call->printerType), at,
                             lastSecond_ + 1});
        }
    }
}

// A call that runs across midnight, as the whole log tells it: in the day
// it starts, it runs to the day's end with the status it ended with (not
// "still open"); in the day it ends, it runs from the day's start (not a
// call whose start the log lost).
void Page::acrossMidnight(const std::string& day) {
    const auto crosses = [&](const CallLine& call) {
        return (!call.start.empty() && call.end.empty()) ||
               (call.start.empty() && !call.end.empty());
    };
    if (std::none_of(summary_.timeline.begin(), summary_.timeline.end(), crosses)) {
        return;  // the whole log is read again only for such a call
    }
    const LogSummary whole = summarize(input_.lines);
    for (CallLine& call : summary_.timeline) {
        for (const CallLine& seen : whole.timeline) {
            if (seen.thread != call.thread || seen.name != call.name || seen.start.empty() ||
                seen.end.empty()) {
                continue;
            }
            if (call.end.empty() && seen.start == call.start && seen.end.compare(0, 10, day) > 0) {
                const std::string started = call.start;
                call = seen;
                call.end = day + " 23:59:59";
                summary_.open.erase(std::remove_if(summary_.open.begin(), summary_.open.end(),
                                                   [&](const OpenCall& open) {
                                                       return open.thread == call.thread &&
                                                              open.name == call.name &&
                                                              open.time == started;
                                                   }),
                                    summary_.open.end());
                break;
            }
            if (call.start.empty() && seen.end == call.end && seen.start.compare(0, 10, day) < 0) {
                call.start = day + " 00:00:00";
                break;
            }
        }
    }
}

void Page::header() {
    out_ += "<header><h1>Kiosk day report: " + escaped(report_.day) + "</h1>\n<p class=\"which\">";
    out_ += "kiosk " + escaped(input_.kiosk.empty() ? "unnamed" : input_.kiosk) + " · library " +
            escaped(input_.version.empty() ? "version unknown" : input_.version) + " · times in " +
            escaped(input_.timeZone.empty() ? "local time" : input_.timeZone);
    if (!input_.made.empty()) {
        out_ += " · made " + escaped(input_.made);
    }
    out_ += "</p>\n<p>";
    if (report_.empty) {
        out_ += escaped(report_.notices.front());
    } else {
        out_ += plural(report_.calls, "call") + ", " + std::to_string(summary_.open.size()) +
                " still open at the end of the log, " +
                plural(summary_.startups.size(), "start-up") + ", " +
                plural(summary_.shutdowns.size(), "shut-down") + "; " +
                std::to_string(dayLines_.size()) + " log lines from " + clock(firstSecond_) +
                " to " + clock(std::min(lastSecond_ + 1, 86399));
        for (const std::string& file : input_.files) {
            out_ += " · " + escaped(file);
        }
    }
    out_ += "</p></header>\n";
}

void Page::timeline() {
    const int lanesHeight = LaneCount * (LaneHeight + LaneGap);
    const int bandsTop = AxisHeight + lanesHeight + 6;
    const int height = bandsTop + 2 * (BandHeight + LaneGap) + 4;
    out_ += "<svg class=\"timeline\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
            std::to_string(Width) + "\" height=\"" + std::to_string(height) + "\" viewBox=\"0 0 " +
            std::to_string(Width) + " " + std::to_string(height) +
            "\" shape-rendering=\"crispEdges\" data-left=\"" + std::to_string(Left) +
            "\" data-top=\"" + std::to_string(Top) + "\" data-from=\"" + clock(axis_.from) +
            "\" data-to=\"" + clock(std::min(axis_.to, 86400) % 86400) + "\" data-plot-left=\"" +
            std::to_string(PlotLeft) + "\" data-plot-width=\"" + std::to_string(PlotWidth) +
            "\">\n";

    // Lanes, then the ticks over them, then the marks.
    for (int lane = 0; lane < LaneCount; ++lane) {
        const int y = AxisHeight + lane * (LaneHeight + LaneGap);
        out_ += "<g class=\"lanebox\" data-device=\"" + std::string(Lanes[lane]->device) +
                "\" data-y=\"" + std::to_string(y) + "\" data-height=\"" +
                std::to_string(LaneHeight) + "\" data-rows=\"" + std::to_string(rows_[lane]) +
                "\"><rect class=\"lane" + (lane % 2 == 1 ? " alt" : "") + "\" x=\"" +
                std::to_string(PlotLeft) + "\" y=\"" + std::to_string(y) + "\" width=\"" +
                std::to_string(PlotWidth) + "\" height=\"" + std::to_string(LaneHeight) +
                "\"/><text class=\"lbl\" x=\"4\" y=\"" + std::to_string(y + LaneHeight / 2 + 4) +
                "\">" + Lanes[lane]->device + "</text></g>\n";
    }
    for (int second = axis_.from; second <= axis_.to; second += axis_.step) {
        const std::string x = number(axis_.x(second));
        out_ += "<line class=\"tick\" x1=\"" + x + "\" x2=\"" + x + "\" y1=\"" +
                std::to_string(AxisHeight - 4) + "\" y2=\"" + std::to_string(bandsTop - 4) +
                "\"/><text class=\"lbl\" x=\"" + x + "\" y=\"14\" text-anchor=\"" +
                (second + axis_.step > axis_.to ? "end" : "middle") + "\">" +
                clock(second % 86400).substr(0, axis_.step < 60 ? 8 : 5) + "</text>\n";
    }
    for (const Mark& mark : marks_) {
        const int laneY = AxisHeight + mark.lane * (LaneHeight + LaneGap);
        const double rowHeight = static_cast<double>(LaneHeight - 4) / rows_[mark.lane];
        const double y = laneY + 2 + rowHeight * mark.row;
        const OutcomeStyle& style = styleOf(mark.outcome);
        out_ += "<rect class=\"m ";
        out_ += style.css;
        out_ += "\" x=\"" + number(mark.x1) + "\" y=\"" + number(y) + "\" width=\"" +
                number(mark.x2 - mark.x1) + "\" height=\"" + number(rowHeight - 1) +
                "\" data-export=\"" + mark.name + "\" data-device=\"" + Lanes[mark.lane]->device +
                "\" data-status=\"" + mark.status + "\" data-outcome=\"" + style.name + "\"";
        if (mark.count > 1) {
            out_ += " data-count=\"" + std::to_string(mark.count) + "\"";
        }
        out_ += "><title>" + mark.name +
                (mark.count > 1 ? " \xC3\x97" + std::to_string(mark.count) : "") + " " +
                clock(mark.firstSecond) + "\xE2\x80\x93" + clock(mark.lastSecond) + ": ret " +
                mark.status + ": ";
        appendEscaped(out_, mark.meaning);
        out_ += "</title></rect>\n";
    }

    // The printers' bands.
    for (int printer = 0; printer < 2; ++printer) {
        const int y = bandsTop + printer * (BandHeight + LaneGap);
        out_ += "<g class=\"bandbox\" data-printer=\"" + std::string(Lanes[printer]->device) +
                "\" data-y=\"" + std::to_string(y) + "\" data-height=\"" +
                std::to_string(BandHeight) + "\"><text class=\"lbl\" x=\"4\" y=\"" +
                std::to_string(y + BandHeight / 2 + 4) + "\">" + Lanes[printer]->device +
                " state</text>";
        if (bands_[printer].empty()) {
            out_ += "<text class=\"lbl\" x=\"" + std::to_string(PlotLeft + 4) + "\" y=\"" +
                    std::to_string(y + BandHeight / 2 + 4) + "\">not asked this day</text>";
        }
        out_ += "</g>\n";
        for (const Band& band : bands_[printer]) {
            const double x1 = axis_.x(band.from);
            const double x2 = std::max(axis_.x(band.to), x1 + 1);
            out_ += "<rect class=\"band\" x=\"" + number(x1) + "\" y=\"" + std::to_string(y) +
                    "\" width=\"" + number(x2 - x1) + "\" height=\"" + std::to_string(BandHeight) +
                    "\" fill=\"" + bandColour(printer, band.status) + "\" data-printer=\"" +
                    Lanes[printer]->device + "\" data-state=\"" + std::to_string(band.status) +
                    "\" data-from=\"" + clock(band.from) + "\" data-to=\"" +
                    clock(band.to % 86400) + "\"><title>";
            appendEscaped(out_, band.meaning);
            out_ += " from " + clock(band.from) + " to " + clock(band.to % 86400) + " (" +
                    span(band.to - band.from) + ")</title></rect>\n";
        }
    }

    // Shut-downs and start-ups across the lanes; a start-up drawn last, so
    // that a failing one is not hidden under a shut-down at the same place.
    for (const std::string& time : summary_.shutdowns) {
        if (time.empty()) {
            continue;
        }
        const std::string x = number(axis_.x(secondOf(time) + 1));
        out_ += "<line class=\"down\" x1=\"" + x + "\" x2=\"" + x + "\" y1=\"" +
                std::to_string(AxisHeight) + "\" y2=\"" + std::to_string(height - 4) +
                "\" data-kind=\"shut-down\" data-time=\"" + clock(secondOf(time)) +
                "\"><title>shut-down after " + clock(secondOf(time)) + "</title></line>\n";
    }
    for (const Startup& startup : summary_.startups) {
        if (startup.time.empty()) {
            continue;
        }
        const std::string x = number(axis_.x(secondOf(startup.time)));
        out_ += "<line class=\"up" + std::string(startup.errors.empty() ? "" : " bad") +
                "\" x1=\"" + x + "\" x2=\"" + x + "\" y1=\"" + std::to_string(AxisHeight) +
                "\" y2=\"" + std::to_string(height - 4) + "\" data-kind=\"start-up\" data-time=\"" +
                clock(secondOf(startup.time)) + "\" data-errors=\"" +
                std::to_string(startup.errors.size()) + "\"><title>start-up at " +
                clock(secondOf(startup.time));
        if (startup.errors.empty()) {
            out_ += ": every driver loaded";
        }
        for (const StartupError& error : startup.errors) {
            out_ += "\n";
            appendEscaped(out_, error.device + ": " + error.text);
        }
        out_ += "</title></line>\n";
    }
    out_ += "</svg>\n";
}

void Page::legend() {
    out_ += "<p class=\"legend\" style=\"margin:6px 16px\">";
    for (int o = 0; o <= static_cast<int>(Outcome::Open); ++o) {
        const OutcomeStyle& style = styleOf(static_cast<Outcome>(o));
        out_ += std::string("<span><i style=\"background:") + style.colour + "\"></i>" +
                style.name + "</span>";
    }
    out_ += "<span>| start-up (red: a driver failed to load), dashed: shut-down</span></p>\n";
    std::map<std::pair<int, std::int32_t>, std::string> states;
    for (int printer = 0; printer < 2; ++printer) {
        for (const Band& band : bands_[printer]) {
            states[{printer, band.status}] = band.meaning;
        }
    }
    if (!states.empty()) {
        out_ += "<p class=\"legend\" style=\"margin:2px 16px\">";
        for (const auto& [key, meaning] : states) {
            out_ += std::string("<span><i style=\"background:") +
                    bandColour(key.first, key.second) + "\"></i>" + Lanes[key.first]->device + " " +
                    std::to_string(key.second) + ": ";
            appendEscaped(out_, meaning);
            out_ += "</span>";
        }
        out_ += "</p>\n";
    }
}

void Page::notices() {
    for (const std::string& notice : report_.notices) {
        out_ += "<p class=\"notice\" data-notice=\"\">";
        appendEscaped(out_, notice);
        out_ += "</p>\n";
    }
}

void Page::openCalls() {
    out_ += "<section class=\"open\" data-open=\"" + std::to_string(summary_.open.size()) +
            "\"><h2>Still open at the end of the log</h2>\n";
    if (summary_.open.empty()) {
        out_ += "<p>None: every call that started has ended.</p>";
    } else {
        out_ +=
            "<table><tr><th>call</th><th>device</th><th>thread</th><th>since</th><th>its "
            "start line</th></tr>\n";
        // The timeline's open calls are the summary's, in the same (log) order.
        std::vector<const CallLine*> open;
        for (const CallLine& line : summary_.timeline) {
            if (line.end.empty()) {
                open.push_back(&line);
            }
        }
        for (std::size_t k = 0; k < summary_.open.size(); ++k) {
            const OpenCall& call = summary_.open[k];
            const int lane = k < open.size() ? laneOf(*open[k]) : NoLane;
            out_ += "<tr data-call=\"" + escaped(call.name) + "\"><td>" + escaped(call.name) +
                    "</td><td>" + (lane == NoLane ? "other" : Lanes[lane]->device) + "</td><td>" +
                    escaped(call.thread) + "</td><td>" + escaped(call.time.substr(11)) +
                    "</td><td>" + escaped(call.line) + "</td></tr>\n";
        }
        out_ += "</table>";
    }
    out_ += "</section>\n";
}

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
        out += "</td><td class=\"n\">" + std::to_string(error.count) + "</td><td>" +
               escaped(error.first.substr(11)) + "</td><td>" + escaped(error.last.substr(11)) +
               "</td></tr>\n";
    }
    out += "</table>\n";
}

void Page::deviceSections() {
    for (int lane = 0; lane < LaneCount; ++lane) {
        const std::string device = Lanes[lane]->device;
        const std::vector<const CallLine*>& calls = laneCalls_[lane];
        const DeviceErrors* errors = errorsOf(summary_, device);
        const int errorCount = errors == nullptr ? 0 : errors->count;
        out_ += "<section class=\"device\" data-device=\"" + device + "\" data-calls=\"" +
                std::to_string(calls.size()) + "\" data-errors=\"" + std::to_string(errorCount) +
                "\"><h2>" + device + ": " + plural(calls.size(), "call") + ", " +
                plural(static_cast<std::size_t>(errorCount), "error") + "</h2>\n";
        // Statuses by export, with their meaning.
        struct Count {
            int count = 0;
            std::string meaning;
            Outcome outcome = Outcome::Success;
        };
        std::map<std::pair<std::string, std::string>, Count> counts;
        std::map<std::pair<std::string, std::string>, std::set<std::int32_t>> others;
        std::vector<int> durations;
        for (const CallLine* call : calls) {
            // A read's data of any length is one row, and so are statuses the
            // library does not document (as the metrics label them).
            std::string status = statusText(*call);
            std::string meaning = meaningOf(*call);
            if (!call->end.empty() && call->hasStatus) {
                const std::string label = statusLabel(call->name,
                                                      call->hasPrinterType && call->printerType == 1
                                                          ? contract::LaserPrinter.key
                                                          : "",
                                                      call->status);
                if (label == DataStatusLabel) {
                    status = label;
                    meaning = call->name == "QrScan" ? "a code, of any length"
                                                     : "card text, of any length";
                } else if (label == OtherStatusLabel) {
                    status = label;
                    std::set<std::int32_t>& seen = others[{call->name, status}];
                    seen.insert(call->status);
                    meaning = "statuses the library does not document:";
                    for (const std::int32_t each : seen) {
                        meaning += " " + std::to_string(each);
                    }
                }
            }
            Count& count = counts[{call->name, status}];
            ++count.count;
            count.meaning = meaning;
            count.outcome = outcomeOf(*call);
            if (isRead(call->name) && !call->start.empty() && !call->end.empty()) {
                durations.push_back(secondOf(call->end) - secondOf(call->start));
            }
        }
        if (!counts.empty()) {
            out_ += "<table><tr><th>call</th><th>status</th><th>meaning</th><th>calls</th></tr>\n";
            for (const auto& [key, count] : counts) {
                out_ += "<tr data-export=\"" + key.first + "\" data-status=\"" + key.second +
                        "\" data-count=\"" + std::to_string(count.count) + "\"><td>" + key.first +
                        "</td><td><i style=\"display:inline-block;width:10px;height:10px;"
                        "background:" +
                        styleOf(count.outcome).colour + "\"></i> " + key.second + "</td><td>";
                appendEscaped(out_, count.meaning);
                out_ += "</td><td class=\"n\">" + std::to_string(count.count) + "</td></tr>\n";
            }
            out_ += "</table>\n";
        }
        if (!durations.empty()) {
            std::sort(durations.begin(), durations.end());
            out_ += "<p class=\"durations\" data-median=\"" +
                    std::to_string(durations[durations.size() / 2]) + "\" data-longest=\"" +
                    std::to_string(durations.back()) +
                    "\">reads: " + plural(durations.size(), "read") + ", median " +
                    span(durations[durations.size() / 2]) + ", longest " + span(durations.back()) +
                    " (to the second, as the log tells time)</p>\n";
        }
        if (errors != nullptr) {
            errorTable(out_, *errors);
        }
        bool lateShown = false;
        for (const LateDriverCall& late : summary_.late) {
            if (late.device != device) {
                continue;
            }
            if (!lateShown) {
                out_ +=
                    "<p>driver calls still running when their read ended:</p>\n<table "
                    "class=\"late\"><tr><th>driver "
                    "call</th><th>read</th><th>times</th><th>returned "
                    "later</th><th>longest (s)</th><th>last</th></tr>\n";
                lateShown = true;
            }
            out_ += "<tr data-function=\"" + escaped(late.function) + "\"><td>" +
                    escaped(late.function) + "</td><td>" + escaped(late.call) +
                    "</td><td class=\"n\">" + std::to_string(late.stillRunning) +
                    "</td><td class=\"n\">" + std::to_string(late.returned) +
                    "</td><td class=\"n\">" + number(late.longestSeconds) + "</td><td>" +
                    escaped(late.last.size() > 11 ? late.last.substr(11) : late.last) +
                    "</td></tr>\n";
        }
        if (lateShown) {
            out_ += "</table>\n";
        }
        out_ += "</section>\n";
    }
}

// Every error of the day in one table near the top, with its times, for a
// page read on a touch screen, printed or mailed: nothing needs hovering.
void Page::dayErrors() {
    std::size_t count = 0;
    for (const DeviceErrors& errors : summary_.errors) {
        count += static_cast<std::size_t>(errors.count);
    }
    out_ += "<section class=\"day-errors\" data-errors=\"" + std::to_string(count) +
            "\"><h2>Errors of the day: " + std::to_string(count) + "</h2>\n";
    if (count == 0) {
        out_ += "<p>None.</p>\n</section>\n";
        return;
    }
    out_ +=
        "<table><tr><th>first</th><th>last</th><th>device</th><th>error</th><th>times</th>"
        "</tr>\n";
    for (const DeviceErrors& errors : summary_.errors) {
        for (const ErrorCount& error : errors.errors) {
            out_ += "<tr data-device=\"" + escaped(errors.device) + "\"><td>" +
                    escaped(error.first.substr(11)) + "</td><td>" + escaped(error.last.substr(11)) +
                    "</td><td>" + escaped(errors.device) + "</td><td>";
            appendEscaped(out_, error.text);
            out_ += "</td><td class=\"n\">" + std::to_string(error.count) + "</td></tr>\n";
        }
    }
    out_ += "</table>\n</section>\n";
}

void Page::otherErrors() {
    bool any = false;
    for (const DeviceErrors& errors : summary_.errors) {
        bool ofLane = false;
        for (const contract::Driver* lane : Lanes) {
            ofLane = ofLane || errors.device == lane->device;
        }
        if (ofLane) {
            continue;
        }
        if (!any) {
            out_ += "<section class=\"other-errors\"><h2>Errors of no one device</h2>\n";
            any = true;
        }
        out_ += "<h3 data-device=\"" + escaped(errors.device) + "\" data-errors=\"" +
                std::to_string(errors.count) + "\">" + escaped(errors.device) + ": " +
                plural(static_cast<std::size_t>(errors.count), "error") + "</h3>\n";
        errorTable(out_, errors);
    }
    if (any) {
        out_ += "</section>\n";
    }
}

void Page::startups() {
    out_ += "<section class=\"startups\"><h2>Start-ups and shut-downs</h2>\n";
    if (summary_.startups.empty() && summary_.shutdowns.empty()) {
        out_ += "<p>None this day.</p>";
    }
    out_ += "<ul>\n";
    for (const Startup& startup : summary_.startups) {
        out_ += "<li data-kind=\"start-up\" data-errors=\"" +
                std::to_string(startup.errors.size()) + "\">start-up at " +
                escaped(startup.time.empty() ? "?" : startup.time.substr(11)) +
                (startup.errors.empty() ? ": every driver loaded" : ":") + "\n";
        if (!startup.errors.empty()) {
            out_ += "<ul>";
            for (const StartupError& error : startup.errors) {
                out_ += "<li>" + escaped(error.device) + ": " + escaped(error.text) + "</li>";
            }
            out_ += "</ul>";
        }
        out_ += "</li>\n";
    }
    for (const FirstStart& first : summary_.firstStarts) {
        out_ += "<li data-kind=\"first-start\">first start at " + escaped(first.time.substr(11)) +
                ": " + FirstStartMeaning + ", not an error</li>\n";
    }
    for (const std::string& time : summary_.shutdowns) {
        out_ += "<li data-kind=\"shut-down\">shut-down after " +
                escaped(time.empty() ? "?" : time.substr(11)) + "</li>\n";
    }
    out_ += "</ul></section>\n";
}

// With a recording: its exported calls to the microsecond, as the recorder
// wrote them (its masking holds: it keeps no card text, and no code unless
// it was started with --codes; the page shows no call's output at all).
void Page::recording() {
    if (input_.recording == nullptr) {
        return;
    }
    const Recording& recording = *input_.recording;
    std::map<std::string, std::pair<int, double>> drivers;
    for (const nlohmann::json& call : recording.drivers) {
        auto& entry = drivers[call.value("device", std::string("?"))];
        ++entry.first;
        entry.second += call.value("us", 0.0) / 1000.0;
    }
    out_ += "<section class=\"recording\" data-exports=\"" +
            std::to_string(recording.exports.size()) + "\" data-drivers=\"" +
            std::to_string(recording.drivers.size()) + "\"><h2>Recording " +
            escaped(input_.recordingPath) + "</h2>\n<p>started " +
            escaped(recording.header.value("started", std::string("?"))) + "; " +
            plural(recording.exports.size(), "exported call") + ", " +
            plural(recording.drivers.size(), "driver call");
    for (const auto& [device, entry] : drivers) {
        out_ += " · " + escaped(device) + ": " + std::to_string(entry.first) + " in " +
                number(entry.second) + " ms";
    }
    out_ += "</p>\n<table><tr><th>at (s)</th><th>call</th><th>took (ms)</th></tr>\n";
    for (const nlohmann::json& call : recording.exports) {
        out_ += "<tr><td class=\"n\">" + number(call.value("t", 0.0) / 1e6) + "</td><td>";
        appendEscaped(out_, callText(call));
        out_ += "</td><td class=\"n\">" + number(call.value("us", 0.0) / 1000.0) + "</td></tr>\n";
    }
    out_ += "</table></section>\n";
}

}  // namespace

std::string lastDay(const std::vector<std::string>& lines) {
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        const std::string day = dayOfLine(*line);
        if (!day.empty()) {
            return day;
        }
    }
    return std::string();
}

bool isDay(const std::string& text) {
    if (text.size() != 10 || !digits(text, 0, 4) || text[4] != '-' || !digits(text, 5, 2) ||
        text[7] != '-' || !digits(text, 8, 2)) {
        return false;
    }
    const int year = fieldOf(text, 0, 4);
    const int month = fieldOf(text, 5, 2);
    const int day = fieldOf(text, 8, 2);
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1) {
        return false;
    }
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= days[month - 1] + (month == 2 && leap ? 1 : 0);
}

DayReport makeDayReport(const ReportInput& input) {
    DayReport report;
    Page page(input, report);
    page.make();
    return report;
}

}  // namespace kiosk
