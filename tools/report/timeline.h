#pragma once

// The report's timeline: one lane per device with a mark per call (or per
// run of calls of one export with one status that fall on the same
// pixels), a row of the day's errors, each printer's state as a band, and
// start-ups and shut-downs as lines across the lanes; an SVG of CSS pixels
// that fits a 1024-pixel screen.

#include <cstdint>
#include <string>
#include <vector>

#include "tools/logs/log_summary.h"
#include "tools/report/call_outcome.h"

namespace kiosk::report {

// Where the svg sits on the page (CSS pixels): below the header, whose
// height is Top.
constexpr int Left = 16;
constexpr int Top = 92;

struct Axis {
    int from = 0;  // seconds of the day
    int to = 1;
    int step = 1;
    double x(int second) const;
};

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

// The errors of one row of the day's errors table (its number, from 1)
// that fall on the same pixels.
struct ErrorMark {
    int row;
    int firstSecond;
    int lastSecond;
    double x1;
    double x2;
    int count = 1;
};

struct Band {
    std::int32_t status;
    std::string meaning;
    int from;
    int to;
};

class Timeline {
  public:
    // The day's calls, errors and printer states laid out: summary is the
    // summary of dayLines, and outlives the timeline.
    Timeline(const LogSummary& summary, const std::vector<std::string>& dayLines);

    // The calls of a lane's device, in log order.
    const std::vector<const CallLine*>& laneCalls(int lane) const { return laneCalls_[lane]; }
    int firstSecond() const { return firstSecond_; }  // of the day's first line
    int lastSecond() const { return lastSecond_; }

    void draw(std::string& out) const;
    void legend(std::string& out) const;

  private:
    void layMarks();
    void layErrors();
    void layBands();
    void drawErrors(std::string& out, int top) const;

    const LogSummary& summary_;
    Axis axis_;
    int firstSecond_ = 0;
    int lastSecond_ = 0;
    std::vector<const CallLine*> laneCalls_[LaneCount];
    std::vector<Mark> marks_;
    int rows_[LaneCount] = {1, 1, 1, 1};
    std::vector<ErrorMark> errors_;  // by row, then time
    std::vector<Band> bands_[2];
};

// Every error of the day, one row per error text of a device, numbered from
// 1 in the order of the summary's errors: the day's errors table and the
// timeline's error marks number them alike.
template <class Visit>
void forEachErrorRow(const LogSummary& summary, Visit&& visit) {
    int row = 0;
    for (const DeviceErrors& errors : summary.errors) {
        for (const ErrorCount& error : errors.errors) {
            visit(++row, errors, error);
        }
    }
}

}  // namespace kiosk::report
