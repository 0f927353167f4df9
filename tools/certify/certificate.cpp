/*
 * Turns the results of a driver's checks and its call timings into a verdict with an exit status,
 * and writes them out as console text, JSON and a single HTML page. decide has to run first: it
 * sets the verdict and exit status that the other functions just copy. The console lines show a
 * shortened view of the findings, while the JSON and the page list them in full. Text from the
 * certificate is escaped where it enters the page or its chart, and stays raw in the console text
 * and the JSON values.
 */
#include "tools/certify/certificate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tools/certify/driver_under_test.h"

namespace kiosk::certify {

namespace {

// Works in one pass over the raw text, so the ampersand of an entity it has just added is not
// escaped again. Calling it on text already escaped would do that, so escape once, where the text
// joins the page. Both kinds of quote are covered because the results also go into attribute
// values. Bytes of UTF-8 characters pass through unchanged.
std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// The buffer holds 31 characters and snprintf cuts longer results. The decimal mark comes from the
// C locale, and the chart's coordinates rely on it being a point.
std::string number(double value, int decimals) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// Short times keep three decimals and longer ones are rounded to whole milliseconds: 0.0421 gives
// 0.042 ms, 12.6 gives 13 ms. The choice is made before rounding, so 9.9996 gives 10.000 ms.
std::string ms(double value) {
    return number(value, value < 10 ? 3 : 0) + " ms";
}

// The findings a check's line shows: those of its own level.
std::string evidence(const CheckReport& check) {
    std::string text;
    for (const Finding& found : check.findings) {
        // A failed check that also has passing findings shows the failing ones alone. If no
        // finding has the check's own level, the text is empty.
        if (found.level == check.level) {
            text += (text.empty() ? "" : "; ") + found.text;
        }
    }
    return text;
}

// Joins the ids in the order of the checks. decide reads an empty result as no check at this
// level.
std::string checkNames(const Certificate& certificate, Level level) {
    std::string names;
    for (const CheckReport& check : certificate.checks) {
        if (check.level == level) {
            names += (names.empty() ? "" : ", ") + check.id;
        }
    }
    return names;
}

}  // namespace

// When the driver could not be run, the checks are not consulted and why goes into the verdict.
// Otherwise a failure outranks a warning: with one check failed and another warned, the verdict
// names the failed one alone. A check at NotRun is in neither list.
void decide(Certificate& certificate, bool runnable, const std::string& why) {
    if (!runnable) {
        certificate.exitStatus = NotRunnable;
        certificate.verdict = "not certified: the driver could not be run (" + why + ")";
        return;
    }
    const std::string failed = checkNames(certificate, Level::Fail);
    const std::string warned = checkNames(certificate, Level::Warn);
    if (!failed.empty()) {
        certificate.exitStatus = Failed;
        certificate.verdict = "not certified: failed " + failed;
    } else if (!warned.empty()) {
        certificate.exitStatus = WarningsOnly;
        certificate.verdict = "certified with warnings: " + warned;
    } else {
        certificate.exitStatus = AllPassed;
        certificate.verdict = "certified: every check passed";
    }
}

std::string headerText(const Certificate& certificate) {
    return "certify " + certificate.deviceName + " driver " + certificate.driverPath + "\n";
}

// The level is padded to 6 characters and the id to 12, so the evidence starts after 18, the same
// indent the timing rows use; change the three together. resize also cuts, so a longer id loses
// its end.
std::string checkText(const CheckReport& check, const std::vector<Timing>& timings) {
    std::string level = levelName(check.level);
    level.resize(6, ' ');
    std::string title = check.id;
    title.resize(12, ' ');
    std::string text = level + title + evidence(check) + "\n";
    // The timings are shown under the check with this id and no other, so renaming that check
    // would drop the rows from the console.
    if (check.id == "timing") {
        for (const Timing& timing : timings) {
            text += std::string(18, ' ') + timing.function + ": " + std::to_string(timing.calls) +
                    " calls, p50 " + ms(timing.p50) + ", p99 " + ms(timing.p99) + ", max " +
                    ms(timing.max) + "\n";
        }
    }
    return text;
}

std::string verdictText(const Certificate& certificate) {
    return "verdict: " + certificate.verdict + "\n";
}

// ordered_json keeps keys in the order they are added, so the output follows the order written
// here. Times go in as unrounded millisecond numbers, unlike in the console text.
nlohmann::ordered_json certificateJson(const Certificate& certificate) {
    nlohmann::ordered_json checks = nlohmann::ordered_json::array();
    for (const CheckReport& check : certificate.checks) {
        nlohmann::ordered_json findings = nlohmann::ordered_json::array();
        for (const Finding& found : check.findings) {
            // The library makes an object of a braced list when each entry is a pair that starts
            // with a string, and an array otherwise. The objects below depend on this too.
            findings.push_back({{"level", levelName(found.level)}, {"text", found.text}});
        }
        checks.push_back({{"id", check.id},
                          {"title", check.title},
                          {"level", levelName(check.level)},
                          {"evidence", findings}});
    }
    nlohmann::ordered_json timings = nlohmann::ordered_json::array();
    for (const Timing& timing : certificate.timings) {
        timings.push_back({{"function", timing.function},
                           {"calls", timing.calls},
                           {"p50_ms", timing.p50},
                           {"p99_ms", timing.p99},
                           {"max_ms", timing.max}});
    }
    return {{"device", certificate.device},
            {"driver",
             {{"path", certificate.driverPath},
              {"size", certificate.size},
              {"sha256", certificate.sha256},
              {"version", certificate.version},
              {"kind", certificate.kind}}},
            {"machine", certificate.machine},
            {"kioskctl", certificate.kioskctl},
            {"time", certificate.when},
            {"calls", certificate.calls},
            {"checks", checks},
            {"timings", timings},
            {"verdict", certificate.verdict},
            {"exit_status", certificate.exitStatus}};
}

namespace {

// The timings chart: per function a bar to its p99 with its p50 darker and
// a tick at its maximum, on a logarithmic scale from 0.1 us to 10 s, and the
// limit a read allows as a line.
std::string timingChart(const Certificate& certificate) {
    // Each function gets a row of 22 pixels, and the last 24 hold the scale's labels: three
    // functions give 20 + 66 + 24 = 110.
    const int left = 170;
    const int width = 560;
    const int row = 22;
    const int top = 20;
    const int height = top + row * static_cast<int>(certificate.timings.size()) + 24;
    // Eight decades share 560 pixels, 70 each: 0.0001 ms lies at 170, 1 ms at 450 and 10000 ms at
    // 730. The clamp keeps outliers on the chart and keeps a time of zero away from the logarithm.
    const auto x = [&](double value) {
        const double clamped = std::min(std::max(value, 0.0001), 10000.0);
        return left + (std::log10(clamped) + 4) / 8 * width;
    };
    std::string svg = "<svg class=\"timings\" width=\"" + std::to_string(left + width + 20) +
                      "\" height=\"" + std::to_string(height) +
                      "\" xmlns=\"http://www.w3.org/2000/svg\">\n";
    for (int decade = -4; decade <= 4; ++decade) {
        const double value = std::pow(10.0, decade);
        const std::string at = number(x(value), 1);
        // The lowest decade has its own text because 0.1 printed without decimals would read 0.
        // The others change unit as they grow: -3 gives 1 us, 0 gives 1 ms and 3 gives 1 s.
        const std::string label = decade < -3  ? "0.1 us"
                                  : decade < 0 ? number(value * 1000, 0) + " us"
                                  : decade < 3 ? number(value, 0) + " ms"
                                               : number(value / 1000, 0) + " s";
        svg += "<line class=\"tick\" x1=\"" + at + "\" x2=\"" + at + "\" y1=\"" +
               std::to_string(top - 4) + "\" y2=\"" + std::to_string(height - 20) + "\"/>";
        svg += "<text class=\"lbl\" x=\"" + at + "\" y=\"" + std::to_string(height - 6) +
               "\" text-anchor=\"middle\">" + label + "</text>\n";
    }
    int y = top;
    for (const Timing& timing : certificate.timings) {
        const double x50 = x(timing.p50);
        const double x99 = x(timing.p99);
        const double xMax = x(timing.max);
        // The longest call decides, not the 99th percentile, so one call over the limit is enough
        // to change the bar's colour.
        const bool slow = timing.max > ReadLimitMs;
        svg += "<text class=\"lbl\" x=\"" + std::to_string(left - 8) + "\" y=\"" +
               std::to_string(y + 14) + "\" text-anchor=\"end\">" + escaped(timing.function) +
               "</text>";
        // The data attributes hold the measured values, not the clamped ones. The width is at
        // least 1 pixel, so a function at the very start of the scale can still be seen.
        svg += "<rect class=\"p99" + std::string(slow ? " slow" : "") + "\" data-function=\"" +
               escaped(timing.function) + "\" data-p50=\"" + number(timing.p50, 4) +
               "\" data-p99=\"" + number(timing.p99, 4) + "\" data-max=\"" + number(timing.max, 4) +
               "\" x=\"" + std::to_string(left) + "\" y=\"" + std::to_string(y + 4) +
               "\" width=\"" + number(std::max(x99 - left, 1.0), 1) + "\" height=\"12\"><title>" +
               escaped(timing.function) + ": " + std::to_string(timing.calls) + " calls, p50 " +
               ms(timing.p50) + ", p99 " + ms(timing.p99) + ", max " + ms(timing.max) +
               "</title></rect>";
        // SVG paints later elements over earlier ones. This bar starts at the same point as the
        // one before it and must follow it, or the longer bar would cover it.
        svg += "<rect class=\"p50\" x=\"" + std::to_string(left) + "\" y=\"" +
               std::to_string(y + 4) + "\" width=\"" + number(std::max(x50 - left, 1.0), 1) +
               "\" height=\"12\"/>";
        svg += "<line class=\"max\" x1=\"" + number(xMax, 1) + "\" x2=\"" + number(xMax, 1) +
               "\" y1=\"" + std::to_string(y + 1) + "\" y2=\"" + std::to_string(y + 19) + "\"/>\n";
        y += row;
    }
    // Drawn after the rows so that it crosses over the bars.
    const std::string limit = number(x(ReadLimitMs), 1);
    svg += "<line class=\"limit\" x1=\"" + limit + "\" x2=\"" + limit + "\" y1=\"" +
           std::to_string(top - 8) + "\" y2=\"" + std::to_string(height - 20) +
           "\"><title>the limit a read allows</title></line>\n</svg>\n";
    return svg;
}

}  // namespace

std::string certificatePage(const Certificate& certificate) {
    // A driver that failed and one that could not be run share a class; the body's
    // data-exit-status tells them apart.
    const char* verdictClass = certificate.exitStatus == AllPassed      ? "pass"
                               : certificate.exitStatus == WarningsOnly ? "warn"
                                                                        : "fail";
    // The policy admits inline styles and nothing else, so the style sheet has to stay in the
    // page. The rules for rows and findings are matched by class names that come from levelName,
    // plus na, so the names must change on both sides together.
    std::string page =
        "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
        // Nothing may load: no script, no font, no image, no frame, no form.
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
        "style-src 'unsafe-inline'; base-uri 'none'; form-action 'none'\">\n"
        "<meta name=\"referrer\" content=\"no-referrer\">\n<title>Driver certificate: " +
        escaped(certificate.deviceName) +
        "</title>\n<style>\n"
        "body{margin:0;font:13px/1.4 sans-serif;color:#212121;background:#fff}\n"
        "header{padding:12px 16px;border-bottom:1px solid #ddd}\n"
        "header h1{font-size:20px;margin:0 0 6px}\nmain{padding:0 16px 24px}\n"
        "h2{font-size:16px;margin:16px 0 6px}\n"
        "table{border-collapse:collapse}\ntd,th{border:1px solid #ddd;padding:3px 8px;"
        "text-align:left;vertical-align:top}\nth{background:#f5f5f5}\n"
        ".verdict{display:inline-block;padding:6px 12px;font-size:15px;font-weight:bold;"
        "border-radius:3px;color:#fff}\n"
        ".verdict.pass{background:#2e7d32}\n.verdict.warn{background:#ef6c00}\n"
        ".verdict.fail{background:#c62828}\n"
        "td.level{font-weight:bold;text-transform:uppercase;color:#fff}\n"
        "tr.pass td.level{background:#2e7d32}\ntr.warn td.level{background:#ef6c00}\n"
        "tr.fail td.level{background:#c62828}\ntr.na td.level{background:#90a4ae}\n"
        "td ul{margin:0;padding-left:16px}\nli.pass{color:#1b5e20}\nli.warn{color:#e65100}\n"
        "li.fail{color:#b71c1c}\nli.na{color:#546e7a}\n"
        ".tick{stroke:#e0e0e0}\n.lbl{font-size:11px;fill:#37474f}\n"
        "rect.p99{fill:#90caf9}\nrect.p99.slow{fill:#ffb74d}\nrect.p50{fill:#1565c0}\n"
        "line.max{stroke:#212121;stroke-width:2}\n"
        "line.limit{stroke:#c62828;stroke-width:2;stroke-dasharray:5 3}\n"
        "</style></head>\n<body data-exit-status=\"" +
        std::to_string(certificate.exitStatus) +
        "\">\n<header><h1>Driver certificate: " + escaped(certificate.deviceName) +
        "</h1>\n<p class=\"verdict " + verdictClass + "\" data-verdict=\"" + verdictClass + "\">" +
        escaped(certificate.verdict) +
        "</p></header>\n<main>\n<h2>The driver</h2>\n<table class=\"driver\">\n";
    const std::pair<const char*, std::string> facts[] = {
        {"file", certificate.driverPath},
        {"kind", certificate.kind},
        {"size", std::to_string(certificate.size) + " bytes"},
        {"SHA-256", certificate.sha256},
        {"version", certificate.version},
        {"machine", certificate.machine},
        {"checked", certificate.when + " by kioskctl " + certificate.kioskctl + ", " +
                        std::to_string(certificate.calls) + " calls of each function"},
    };
    // The names are literals and go in as they are; the values are escaped here, so the table
    // above holds raw text.
    for (const auto& [name, value] : facts) {
        page += "<tr><th>" + std::string(name) + "</th><td>" + escaped(value) + "</td></tr>\n";
    }
    page +=
        "</table>\n<h2>The checks</h2>\n<table class=\"checks\">\n"
        "<tr><th>result</th><th>check</th><th>evidence</th></tr>\n";
    for (const CheckReport& check : certificate.checks) {
        // The class for NotRun is na, as in the style sheet, while data-level and the visible cell
        // keep the text of levelName.
        const std::string level = check.level == Level::NotRun ? "na" : levelName(check.level);
        page += "<tr class=\"" + level + "\" data-check=\"" + escaped(check.id) +
                "\" data-level=\"" + levelName(check.level) + "\"><td class=\"level\">" +
                levelName(check.level) + "</td><td>" + escaped(check.title) + "</td><td><ul>";
        // Each finding is coloured by its own level, so a failed check can list passing findings
        // beside the failing ones.
        for (const Finding& found : check.findings) {
            const std::string css = found.level == Level::NotRun ? "na" : levelName(found.level);
            page += "<li class=\"" + css + "\">" + escaped(found.text) + "</li>";
        }
        page += "</ul></td></tr>\n";
    }
    page += "</table>\n";
    // With no timings the heading goes too, so the page does not show a chart without rows.
    if (!certificate.timings.empty()) {
        page +=
            "<h2>Timings</h2>\n<p>Per function: the bar to its 99th percentile, the "
            "dark part to its median, the tick at its longest call; the dashed line is "
            "the " +
            ms(ReadLimitMs) + " a read allows.</p>\n" + timingChart(certificate);
    }
    return page + "</main>\n</body></html>\n";
}

}  // namespace kiosk::certify
