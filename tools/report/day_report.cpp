/*
 * Builds the whole page as one string and returns it with its notices, its count of calls and
 * whether there was nothing to show. The steps of make() depend on their order: it settles the
 * day, picks that day's lines, gathers the notices, summarizes the lines, mends the calls that
 * cross midnight and only then builds the timeline, which the header and the device sections read.
 * A day with nothing to show still gets a header, its notices and the recording. Text from the
 * input goes through escaped or appendEscaped on its way into the HTML.
 */
#include "tools/report/day_report.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "log/line_format.h"
#include "tools/logs/log_summary.h"
#include "tools/report/call_outcome.h"
#include "tools/report/day_sections.h"
#include "tools/report/day_times.h"
#include "tools/report/html_text.h"
#include "tools/report/timeline.h"

namespace kiosk {

namespace {

using namespace report;

// Serves one report: make() moves out_ away at its end, so it is to be called once. The input and
// the report are held by reference and must outlive the page.
class Page {
  public:
    Page(const ReportInput& input, DayReport& report) : input_(input), report_(report) {}
    void make();

  private:
    void header();
    void notices();
    void acrossMidnight(const std::string& day);

    const ReportInput& input_;
    DayReport& report_;
    std::string out_;
    LogSummary summary_;
    std::vector<std::string> dayLines_;
    std::string firstDay_;
    std::string latestDay_;
    // A pointer, because the timeline can be built only once make() has filled and mended
    // summary_; it is null until then.
    std::unique_ptr<Timeline> timeline_;
};

void Page::make() {
    std::string day = input_.day;
    // The day asked for wins, then the day of the log's last dated line, then today, so that the
    // page and its default file name have a day even with no log at all.
    if (day.empty()) {
        day = lastDay(input_.lines);
    }
    if (day.empty()) {
        day = input_.today;
    }
    report_.day = day;
    // Besides the day's lines this fills firstDay_ and latestDay_, from which the notice below
    // tells what days the log does hold. An empty firstDay_ stands for a log without a dated line.
    dayLines_ = linesOfDay(input_.lines, day, firstDay_, latestDay_);

    // At most one of these three notices is given, the most basic cause first: no log, a log
    // without lines, no line on this day.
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
    // Settled before the notice about unreadable lines is added: a day with a few such lines is
    // still shown with its timeline and sections.
    report_.empty = !report_.notices.empty();
    summary_ = summarize(dayLines_);
    // Has to come before the timeline is built and before the sections are written, as it changes
    // both the calls' times and the list of open calls.
    acrossMidnight(day);
    if (!summary_.unparsed.empty()) {
        // The unparsed entries count lines from 1, so entry 1 is dayLines_[0].
        const std::string first = dayLines_[summary_.unparsed.front() - 1];
        report_.notices.push_back(plural(summary_.unparsed.size(), "line") + " of " + day +
                                  " could not be read as log lines and " +
                                  (summary_.unparsed.size() == 1 ? "is" : "are") +
                                  " left out (the first: \"" + first.substr(0, 120) + "\").");
    }
    report_.calls = summary_.timeline.size();
    timeline_ = std::make_unique<Timeline>(summary_, dayLines_);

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
        ".up.bad{stroke:#c62828}\n.down{stroke:#263238;stroke-width:2;stroke-dasharray:4 3}\n"
        ".err{fill:#c62828}\n.errn{font-size:11px;fill:#b71c1c}\n:target{background:#ffebee}\n";
    // Runs from 0 to Open, so Open must stay the last value of Outcome; one added after it would
    // get no colour rule.
    for (int o = 0; o <= static_cast<int>(Outcome::Open); ++o) {
        const OutcomeStyle& style = styleOf(static_cast<Outcome>(o));
        out_ += std::string(".m.") + style.css + "{fill:" + style.colour + "}\n";
    }
    // A hair of white between marks that touch.
    out_ += ".m{stroke:#fff;stroke-width:1}\n";
    out_ += "</style></head>\n<body>\n";
    header();
    if (!report_.empty) {
        timeline_->draw(out_);
        timeline_->legend(out_);
    }
    out_ += "<main>\n";
    notices();
    if (!report_.empty) {
        openCallsSection(out_, summary_);
        dayErrorsSection(out_, summary_);
        deviceSections(out_, summary_, *timeline_);
        otherErrorsSection(out_, summary_);
        startupsSection(out_, summary_);
    }
    // Stands outside the test for an empty day: a recording is shown even when the log has nothing
    // for the day.
    recordingSection(out_, input_);
    out_ += "</main>\n</body></html>\n";
    report_.html = std::move(out_);
}

// A call that runs across midnight, as the whole log tells it: in the day
// it starts, it runs to the day's end with the status it ended with (not
// "still open"); in the day it ends, it runs from the day's start (not a
// call whose start the log lost).
void Page::acrossMidnight(const std::string& day) {
    // A call lacking exactly one of its two ends within the day. It may have crossed midnight, or
    // its other line may be nowhere in the log; the search below tells which.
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
            // Only a call that has both ends in the whole log can supply the missing one. With
            // none found, the call stays as it was, open or without a start.
            if (seen.thread != call.thread || seen.name != call.name || seen.start.empty() ||
                seen.end.empty()) {
                continue;
            }
            // Dates written as YYYY-MM-DD sort as text in the order of time, so comparing the
            // first ten characters tells whether the call ended on a later day.
            if (call.end.empty() && seen.start == call.start && seen.end.compare(0, 10, day) > 0) {
                const std::string started = call.start;
                // Takes over the status and the other fields from the call's real end, then cuts
                // the end back to this day: a read from 23:58:10 to 00:03:00 is shown as ending at
                // 23:59:59.
                call = seen;
                call.end = day + " 23:59:59";
                // The call must leave the open list as well. Otherwise the header would count it
                // as still open, and openCallsSection, which pairs this list with the timeline by
                // position, would slip by one.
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
                // Only the start is missing here; the end and the status came from this day's own
                // lines.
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
        // There is a first notice here, because empty is set only when one has been added.
        out_ += escaped(report_.notices.front());
    } else {
        // The closing time is one second past the last one, held at 86399 so that a day that runs
        // to its end shows 23:59:59 and clock() is not given 86400 from here.
        out_ += plural(report_.calls, "call") + ", " + std::to_string(summary_.open.size()) +
                " still open at the end of the log, " +
                plural(summary_.startups.size(), "start-up") + ", " +
                plural(summary_.shutdowns.size(), "shut-down") + "; " +
                std::to_string(dayLines_.size()) + " log lines from " +
                clock(timeline_->firstSecond()) + " to " +
                clock(std::min(timeline_->lastSecond() + 1, 86399));
        for (const std::string& file : input_.files) {
            out_ += " · " + escaped(file);
        }
    }
    out_ += "</p></header>\n";
}

void Page::notices() {
    for (const std::string& notice : report_.notices) {
        out_ += "<p class=\"notice\" data-notice=\"\">";
        appendEscaped(out_, notice);
        out_ += "</p>\n";
    }
}

}  // namespace

std::string lastDay(const std::vector<std::string>& lines) {
    // Searched from the back, so lines without a date at the end of the log are passed over and
    // the search stops at the newest dated one.
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        const std::string day = dayOfLine(*line);
        if (!day.empty()) {
            return day;
        }
    }
    return std::string();
}

bool isDay(const std::string& text) {
    // The length is tested first, since the checks after it read fixed positions up to the tenth
    // character. A form such as 2024-3-5 fails here.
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
    // The month was checked above, so the index lies within 0 to 11. 2024-02-29 passes as 29 <= 28
    // + 1; 1900-02-29 fails, because 1900 is divisible by 100 but not by 400.
    return day <= days[month - 1] + (month == 2 && leap ? 1 : 0);
}

DayReport makeDayReport(const ReportInput& input) {
    DayReport report;
    Page page(input, report);
    // The page writes through its reference into report, so the result is complete only after this
    // call.
    page.make();
    return report;
}

}  // namespace kiosk
