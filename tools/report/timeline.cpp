#include "tools/report/timeline.h"

#include <algorithm>
#include <map>
#include <utility>

#include "core/driver_contract.h"
#include "log/line_format.h"
#include "tools/exports/export_table.h"
#include "tools/exports/status_meaning.h"
#include "tools/report/day_times.h"
#include "tools/report/html_text.h"

namespace kiosk::report {

namespace {

namespace contract = tavrel::contract;

// It fits a 1024-pixel screen (the kiosks' own) and a printed page.
constexpr int Width = 992;
constexpr int PlotLeft = 150;
constexpr int PlotWidth = 824;
constexpr int AxisHeight = 22;
constexpr int LaneHeight = 40;
constexpr int LaneGap = 4;
constexpr int BandHeight = 22;
constexpr int ErrorRowHeight = 18;
constexpr int MarkMinWidth = 3;
constexpr int MaxRows = 3;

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

}  // namespace

double Axis::x(int second) const {
    return PlotLeft + static_cast<double>(second - from) * PlotWidth / (to - from);
}

Timeline::Timeline(const LogSummary& summary, const std::vector<std::string>& dayLines)
    : summary_(summary) {
    int first = -1;
    int last = 0;
    for (const std::string& line : dayLines) {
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
    }
    layMarks();
    layErrors();
    layBands();
}

void Timeline::layMarks() {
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
}

// An error's mark covers its second, at least MarkMinWidth wide; errors of
// one row that fall on the same pixels join in one mark.
void Timeline::layErrors() {
    forEachErrorRow(summary_, [&](int row, const DeviceErrors&, const ErrorCount& error) {
        for (const std::string& time : error.times) {
            const int second = secondOf(time);
            const double x1 = axis_.x(second);
            const double x2 = std::max(axis_.x(second + 1), x1 + MarkMinWidth);
            if (!errors_.empty() && errors_.back().row == row && x1 <= errors_.back().x2) {
                ErrorMark& joined = errors_.back();
                joined.x2 = std::max(joined.x2, x2);
                joined.firstSecond = std::min(joined.firstSecond, second);
                joined.lastSecond = std::max(joined.lastSecond, second);
                ++joined.count;
                continue;
            }
            errors_.push_back({row, second, second, x1, x2});
        }
    });
}

void Timeline::layBands() {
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

void Timeline::draw(std::string& out) const {
    const int lanesHeight = LaneCount * (LaneHeight + LaneGap);
    const int errorsTop = AxisHeight + lanesHeight;
    const int bandsTop = errorsTop + ErrorRowHeight + 6;
    const int height = bandsTop + 2 * (BandHeight + LaneGap) + 4;
    out += "<svg class=\"timeline\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
           std::to_string(Width) + "\" height=\"" + std::to_string(height) + "\" viewBox=\"0 0 " +
           std::to_string(Width) + " " + std::to_string(height) +
           "\" shape-rendering=\"crispEdges\" data-left=\"" + std::to_string(Left) +
           "\" data-top=\"" + std::to_string(Top) + "\" data-from=\"" + clock(axis_.from) +
           "\" data-to=\"" + clock(std::min(axis_.to, 86400) % 86400) + "\" data-plot-left=\"" +
           std::to_string(PlotLeft) + "\" data-plot-width=\"" + std::to_string(PlotWidth) + "\">\n";

    // Lanes, then the ticks over them, then the marks.
    for (int lane = 0; lane < LaneCount; ++lane) {
        const int y = AxisHeight + lane * (LaneHeight + LaneGap);
        out += "<g class=\"lanebox\" data-device=\"" + std::string(Lanes[lane]->device) +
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
        out += "<line class=\"tick\" x1=\"" + x + "\" x2=\"" + x + "\" y1=\"" +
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
        out += "<rect class=\"m ";
        out += style.css;
        out += "\" x=\"" + number(mark.x1) + "\" y=\"" + number(y) + "\" width=\"" +
               number(mark.x2 - mark.x1) + "\" height=\"" + number(rowHeight - 1) +
               "\" data-export=\"" + mark.name + "\" data-device=\"" + Lanes[mark.lane]->device +
               "\" data-status=\"" + mark.status + "\" data-outcome=\"" + style.name + "\"";
        if (mark.count > 1) {
            out += " data-count=\"" + std::to_string(mark.count) + "\"";
        }
        out += "><title>" + mark.name +
               (mark.count > 1 ? " \xC3\x97" + std::to_string(mark.count) : "") + " " +
               clock(mark.firstSecond) + "\xE2\x80\x93" + clock(mark.lastSecond) + ": ret " +
               mark.status + ": ";
        appendEscaped(out, mark.meaning);
        out += "</title></rect>\n";
    }

    drawErrors(out, errorsTop);

    // The printers' bands.
    for (int printer = 0; printer < 2; ++printer) {
        const int y = bandsTop + printer * (BandHeight + LaneGap);
        out += "<g class=\"bandbox\" data-printer=\"" + std::string(Lanes[printer]->device) +
               "\" data-y=\"" + std::to_string(y) + "\" data-height=\"" +
               std::to_string(BandHeight) + "\"><text class=\"lbl\" x=\"4\" y=\"" +
               std::to_string(y + BandHeight / 2 + 4) + "\">" + Lanes[printer]->device +
               " state</text>";
        if (bands_[printer].empty()) {
            out += "<text class=\"lbl\" x=\"" + std::to_string(PlotLeft + 4) + "\" y=\"" +
                   std::to_string(y + BandHeight / 2 + 4) + "\">not asked this day</text>";
        }
        out += "</g>\n";
        for (const Band& band : bands_[printer]) {
            const double x1 = axis_.x(band.from);
            const double x2 = std::max(axis_.x(band.to), x1 + 1);
            out += "<rect class=\"band\" x=\"" + number(x1) + "\" y=\"" + std::to_string(y) +
                   "\" width=\"" + number(x2 - x1) + "\" height=\"" + std::to_string(BandHeight) +
                   "\" fill=\"" + bandColour(printer, band.status) + "\" data-printer=\"" +
                   Lanes[printer]->device + "\" data-state=\"" + std::to_string(band.status) +
                   "\" data-from=\"" + clock(band.from) + "\" data-to=\"" + clock(band.to % 86400) +
                   "\"><title>";
            appendEscaped(out, band.meaning);
            out += " from " + clock(band.from) + " to " + clock(band.to % 86400) + " (" +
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
        out += "<line class=\"down\" x1=\"" + x + "\" x2=\"" + x + "\" y1=\"" +
               std::to_string(AxisHeight) + "\" y2=\"" + std::to_string(height - 4) +
               "\" data-kind=\"shut-down\" data-time=\"" + clock(secondOf(time)) +
               "\"><title>shut-down after " + clock(secondOf(time)) + "</title></line>\n";
    }
    for (const Startup& startup : summary_.startups) {
        if (startup.time.empty()) {
            continue;
        }
        const std::string x = number(axis_.x(secondOf(startup.time)));
        out += "<line class=\"up" + std::string(startup.errors.empty() ? "" : " bad") + "\" x1=\"" +
               x + "\" x2=\"" + x + "\" y1=\"" + std::to_string(AxisHeight) + "\" y2=\"" +
               std::to_string(height - 4) + "\" data-kind=\"start-up\" data-time=\"" +
               clock(secondOf(startup.time)) + "\" data-errors=\"" +
               std::to_string(startup.errors.size()) + "\"><title>start-up at " +
               clock(secondOf(startup.time));
        if (startup.errors.empty()) {
            out += ": every driver loaded";
        }
        for (const StartupError& error : startup.errors) {
            out += "\n";
            appendEscaped(out, error.device + ": " + error.text);
        }
        out += "</title></line>\n";
    }
    out += "</svg>\n";
}

// The errors' row: each mark a link to its row of the day's errors table,
// which holds its text, so that a touch screen or a printed page needs no
// hovering; the row's number beside the mark where there is room for it.
void Timeline::drawErrors(std::string& out, int top) const {
    std::size_t count = 0;
    for (const ErrorMark& mark : errors_) {
        count += static_cast<std::size_t>(mark.count);
    }
    out += "<g class=\"errorbox\" data-y=\"" + std::to_string(top) + "\" data-height=\"" +
           std::to_string(ErrorRowHeight) + "\" data-errors=\"" + std::to_string(count) +
           "\"><rect class=\"lane\" x=\"" + std::to_string(PlotLeft) + "\" y=\"" +
           std::to_string(top) + "\" width=\"" + std::to_string(PlotWidth) + "\" height=\"" +
           std::to_string(ErrorRowHeight) + "\"/><text class=\"lbl\" x=\"4\" y=\"" +
           std::to_string(top + ErrorRowHeight / 2 + 4) + "\">errors</text>";
    if (errors_.empty()) {
        out += "<text class=\"lbl\" x=\"" + std::to_string(PlotLeft + 4) + "\" y=\"" +
               std::to_string(top + ErrorRowHeight / 2 + 4) + "\">none this day</text>";
    }
    out += "</g>\n";
    std::vector<const DeviceErrors*> devices;
    std::vector<const ErrorCount*> texts;
    forEachErrorRow(summary_, [&](int, const DeviceErrors& errors, const ErrorCount& error) {
        devices.push_back(&errors);
        texts.push_back(&error);
    });
    // The numbers go left to right, each clear of the one before it.
    std::vector<const ErrorMark*> byX;
    for (const ErrorMark& mark : errors_) {
        byX.push_back(&mark);
    }
    std::stable_sort(byX.begin(), byX.end(),
                     [](const ErrorMark* a, const ErrorMark* b) { return a->x1 < b->x1; });
    double labelsEnd = 0;
    const int plotEnd = PlotLeft + PlotWidth;
    for (const ErrorMark* mark : byX) {
        const std::string row = std::to_string(mark->row);
        const std::size_t index = static_cast<std::size_t>(mark->row - 1);
        const double labelWidth = 7.0 * static_cast<double>(row.size()) + 2;
        out += "<a href=\"#error-" + row + "\"><rect class=\"err\" x=\"" + number(mark->x1) +
               "\" y=\"" + std::to_string(top + 2) + "\" width=\"" + number(mark->x2 - mark->x1) +
               "\" height=\"" + std::to_string(ErrorRowHeight - 4) + "\" data-row=\"" + row +
               "\" data-device=\"" + escaped(devices[index]->device) + "\" data-time=\"" +
               clock(mark->firstSecond) + "\"";
        if (mark->count > 1) {
            out += " data-last=\"" + clock(mark->lastSecond) + "\" data-count=\"" +
                   std::to_string(mark->count) + "\"";
        }
        out += "><title>" + clock(mark->firstSecond) +
               (mark->count > 1 ? "\xE2\x80\x93" + clock(mark->lastSecond) + " \xC3\x97" +
                                      std::to_string(mark->count)
                                : "") +
               " (error " + row + ") ";
        appendEscaped(out, devices[index]->device + ": " + texts[index]->text);
        out += "</title></rect>";
        double labelX = mark->x2 + 2;
        bool before = false;
        if (labelX + labelWidth > plotEnd) {
            labelX = mark->x1 - 2;
            before = true;
        }
        const double labelFrom = before ? labelX - labelWidth : labelX;
        if (labelFrom >= labelsEnd && labelFrom >= PlotLeft) {
            out += "<text class=\"errn\" x=\"" + number(labelX) + "\" y=\"" +
                   std::to_string(top + ErrorRowHeight - 5) + "\"" +
                   (before ? " text-anchor=\"end\"" : "") + " data-row=\"" + row + "\">" + row +
                   "</text>";
            labelsEnd = labelFrom + labelWidth + 2;
        }
        out += "</a>\n";
    }
}

void Timeline::legend(std::string& out) const {
    out += "<p class=\"legend\" style=\"margin:6px 16px\">";
    for (int o = 0; o <= static_cast<int>(Outcome::Open); ++o) {
        const OutcomeStyle& style = styleOf(static_cast<Outcome>(o));
        out += std::string("<span><i style=\"background:") + style.colour + "\"></i>" + style.name +
               "</span>";
    }
    out +=
        "<span>| start-up (red: a driver failed to load), dashed: shut-down</span>"
        "<span><i style=\"background:#c62828;width:3px\"></i>an error, numbered as in the "
        "errors of the day</span></p>\n";
    std::map<std::pair<int, std::int32_t>, std::string> states;
    for (int printer = 0; printer < 2; ++printer) {
        for (const Band& band : bands_[printer]) {
            states[{printer, band.status}] = band.meaning;
        }
    }
    if (!states.empty()) {
        out += "<p class=\"legend\" style=\"margin:2px 16px\">";
        for (const auto& [key, meaning] : states) {
            out += std::string("<span><i style=\"background:") + bandColour(key.first, key.second) +
                   "\"></i>" + Lanes[key.first]->device + " " + std::to_string(key.second) + ": ";
            appendEscaped(out, meaning);
            out += "</span>";
        }
        out += "</p>\n";
    }
}

}  // namespace kiosk::report
