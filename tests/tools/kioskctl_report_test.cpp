// kioskctl report, checked in a real browser (Debian's chromium, headless):
// the demo visit's page loads with no console message and no network
// request, holds one mark per call with its status and the summary's counts
// per device, and its screenshot shows the lanes where the page says they
// are; a busy day of 49,000 calls stays small, shows the laser printer's
// two paperless hours and each error as a mark at its time, linked to its
// row of the day's errors; a log with nothing to show gives a page that
// says so.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/platform.h"
#include "support/browser.h"
#include "support/busy_day.h"
#include "support/png_image.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using qtest::KioskFolder;
using Lines = std::vector<std::string>;

// An element of a page: its tag and attributes.
struct Element {
    std::string tag;
    std::map<std::string, std::string> attributes;
    std::size_t at = 0;  // where it starts in the page
    std::string operator[](const std::string& name) const {
        const auto found = attributes.find(name);
        return found == attributes.end() ? std::string() : found->second;
    }
    bool has(const std::string& name) const { return attributes.count(name) != 0; }
    bool hasClass(const std::string& name) const {
        const std::string classes = " " + (*this)["class"] + " ";
        return classes.find(" " + name + " ") != std::string::npos;
    }
};

// The start tags named tag in html, as a browser serialises them (each
// attribute's value in double quotes).
std::vector<Element> elements(const std::string& html, const std::string& tag) {
    std::vector<Element> found;
    for (std::size_t at = html.find("<" + tag); at != std::string::npos;
         at = html.find("<" + tag, at + 1)) {
        const std::size_t nameEnd = at + 1 + tag.size();
        if (nameEnd >= html.size() ||
            (html[nameEnd] != ' ' && html[nameEnd] != '>' && html[nameEnd] != '/')) {
            continue;
        }
        Element element{tag, {}, at};
        std::size_t i = nameEnd;
        while (i < html.size() && html[i] != '>') {
            if (html[i] == ' ' || html[i] == '/') {
                ++i;
                continue;
            }
            const std::size_t equals = html.find_first_of("= >", i);
            const std::string name = html.substr(i, equals - i);
            if (equals == std::string::npos || html[equals] != '=' || html[equals + 1] != '"') {
                element.attributes[name] = "";
                i = equals;
                continue;
            }
            const std::size_t close = html.find('"', equals + 2);
            element.attributes[name] = html.substr(equals + 2, close - equals - 2);
            i = close + 1;
        }
        found.push_back(element);
    }
    return found;
}

std::vector<Element> withClass(const std::vector<Element>& all, const std::string& name) {
    std::vector<Element> chosen;
    std::copy_if(all.begin(), all.end(), std::back_inserter(chosen),
                 [&](const Element& element) { return element.hasClass(name); });
    return chosen;
}

double numberOf(const Element& element, const std::string& name) {
    return std::atof(element[name].c_str());
}

int secondsOf(const std::string& clock) {
    return std::atoi(clock.substr(0, 2).c_str()) * 3600 +
           std::atoi(clock.substr(3, 2).c_str()) * 60 + std::atoi(clock.substr(6, 2).c_str());
}

json parse(const KioskFolder::Run& run) {
    std::string joined;
    for (const std::string& line : run.output) {
        joined += line + "\n";
    }
    return json::parse(joined);
}

std::string joined(const Lines& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    return text;
}

// The page kioskctl report makes of a kiosk whose log is log; empty when it
// made none.
std::string pageOf(const KioskFolder& kiosk, const Lines& log) {
    qtest::writeFile(kiosk.logPath(), joined(log));
    const std::string page = kiosk.root() + "day.html";
    const int exitCode = kiosk.kioskctl({"report", "--out", page}).exitCode;
    EXPECT_EQ(exitCode, 0);
    return exitCode == 0 ? qtest::readFile(page) : std::string();
}

// The device each call's lane is: printer calls by their printer type.
std::string deviceOf(const std::string& call, int printerType) {
    if (call == "ReadIDCard" || call == "ReadSocialCard" || call == "ReadMedicalCard" ||
        call == "EndOper") {
        return "ID card reader";
    }
    if (call == "QrScan" || call == "EndQrScan") {
        return "QR scanner";
    }
    return printerType == 1 ? "laser printer" : "bill printer";
}

// The colours of the outcomes and printer states as the page's style gives
// them.
const std::map<std::string, std::string> kOutcomeColours{{"success", "#2e7d32"},
                                                         {"not ready", "#ef6c00"},
                                                         {"time limit or stop", "#1565c0"},
                                                         {"error", "#c62828"},
                                                         {"still open", "#6d4c41"}};
const std::set<std::string> kLaneColours{"#f4f6f8", "#eceff1"};

// Without chromium the browser tests cannot run: loudly skipped, and a
// failure where CI is set (the test command installs it).
bool browserMissing() {
    if (!qtest::chromiumPath().empty()) {
        return false;
    }
    const bool ci = !tavrel::platform::getEnvironment("CI").empty();
    if (ci) {
        ADD_FAILURE() << "chromium not found: scripts/install-deps.sh --test installs it";
    } else {
        std::cerr << "[  SKIPPED ] chromium not found (Debian: chromium; "
                     "scripts/install-deps.sh --test): the page is not opened in a browser\n";
    }
    return true;
}

// A folder for the browser's files in the kiosk's scratch folder.
std::string browserFolder(const KioskFolder& kiosk, const std::string& name) {
    const std::string folder = kiosk.root() + name + tavrel::platform::pathSeparator();
    fs::create_directories(fs::u8path(folder));
    return folder;
}

// The link an element sits in: the href of the last <a> that opens before
// it and is not closed before it.
std::string linkOf(const std::string& html, const Element& element) {
    const std::size_t open = html.rfind("<a ", element.at);
    const std::size_t closed = html.rfind("</a>", element.at);
    if (open == std::string::npos || (closed != std::string::npos && closed > open)) {
        return std::string();
    }
    const std::vector<Element> links = elements(html.substr(open), "a");
    return links.empty() ? std::string() : links.front()["href"];
}

// Opens page in the browser; the DOM after it ran, once it loaded nothing
// and said nothing on its console.
std::string loadedDom(const std::string& page, const std::string& folder) {
    const qtest::BrowserRun run = qtest::openInBrowser(page, folder);
    EXPECT_TRUE(run.finished) << run.errorOutput;
    EXPECT_EQ(run.exitCode, 0) << run.errorOutput;
    EXPECT_EQ(run.console, Lines{}) << "console messages of " << page;
    EXPECT_EQ(run.requests, Lines{}) << "requests of " << page;
    EXPECT_NE(run.dom.find("</html>"), std::string::npos) << run.errorOutput;
    return run.dom;
}

qtest::PngImage screenshotOf(const std::string& page, const std::string& folder,
                             const std::string& png) {
    const qtest::BrowserRun run = qtest::openInBrowser(page, folder, png);
    EXPECT_TRUE(run.finished) << run.errorOutput;
    EXPECT_EQ(run.console, Lines{});
    qtest::PngImage image;
    std::string error;
    EXPECT_TRUE(qtest::decodePng(qtest::readFile(png), image, error)) << error;
    return image;
}

// Where the timeline sits and how its plot maps times to x.
struct Timeline {
    double left = 0;
    double top = 0;
    double plotLeft = 0;
    double plotWidth = 0;
    int from = 0;
    int to = 0;
    double x(int second) const {
        return plotLeft + static_cast<double>(second - from) * plotWidth / (to - from);
    }
};

Timeline timelineOf(const std::string& dom) {
    const std::vector<Element> svgs = withClass(elements(dom, "svg"), "timeline");
    EXPECT_EQ(svgs.size(), 1u);
    Timeline timeline;
    if (svgs.empty()) {
        return timeline;
    }
    const Element& svg = svgs.front();
    timeline.left = numberOf(svg, "data-left");
    timeline.top = numberOf(svg, "data-top");
    timeline.plotLeft = numberOf(svg, "data-plot-left");
    timeline.plotWidth = numberOf(svg, "data-plot-width");
    timeline.from = secondsOf(svg["data-from"]);
    timeline.to = secondsOf(svg["data-to"]);
    if (timeline.to <= timeline.from) {
        timeline.to += 24 * 3600;  // the plot ends at midnight
    }
    return timeline;
}

// The demo's visit (scripts/demo.sh), recorded.
void demoVisit(const KioskFolder& kiosk) {
    kiosk.writeScenario(
        qtest::readFile(qtest::kioskTemplate() + qtest::native("scenarios\\patient-visit.json")));
    ASSERT_EQ(kiosk.kioskctl({"record", "start"}).exitCode, 0);
    const std::vector<Lines> visit{{"status"},
                                   {"read-id", "--timeout", "10"},
                                   {"scan", "--timeout", "10"},
                                   {"read-id", "--timeout", "0", "--cancel-after", "1000"}};
    for (const Lines& command : visit) {
        kiosk.kioskctl(command);
    }
}

// The recording of the visit's first card read: the oldest in the folder.
std::string firstRecording(const KioskFolder& kiosk) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(fs::u8path(kiosk.dataFolder() + "record"))) {
        const std::string name = entry.path().filename().u8string();
        if (name.size() > 6 && name.compare(name.size() - 6, 6, ".jsonl") == 0 &&
            name.find("_bak") == std::string::npos) {
            names.push_back(entry.path().u8string());
        }
    }
    std::sort(names.begin(), names.end());
    return names.empty() ? std::string() : names.front();
}

TEST(ReportInBrowser, DemoVisitLoadsAndShowsEveryCall) {
    if (browserMissing()) {
        return;
    }
    const KioskFolder kiosk;
    demoVisit(kiosk);
    const std::string recording = firstRecording(kiosk);
    ASSERT_FALSE(recording.empty());
    const std::string page = kiosk.root() + "demo-report.html";
    const KioskFolder::Run made =
        kiosk.kioskctl({"report", "--out", page, "--recording", recording, "--kiosk", "Lobby 1"});
    ASSERT_EQ(made.exitCode, 0) << joined(made.output);
    const KioskFolder::Run summaryRun = kiosk.kioskctl({"log", "--summary", "--json"});
    ASSERT_EQ(summaryRun.exitCode, 0);
    const json summary = parse(summaryRun);

    // The patient's texts stay out, the recording's masking too.
    const std::string html = qtest::readFile(page);
    for (const char* personal :
         {"LI MEI", "110101199203140028", "19920314", "Harbour", "APPT-2026-12-22-0042"}) {
        EXPECT_EQ(html.find(personal), std::string::npos) << personal;
    }
    EXPECT_NE(html.find("Content-Security-Policy\" content=\"default-src 'none'"),
              std::string::npos);
    EXPECT_EQ(html.find("<script"), std::string::npos);

    const std::string dom = loadedDom(page, browserFolder(kiosk, "dom"));
    const std::vector<Element> rects = elements(dom, "rect");
    const std::vector<Element> marks = withClass(rects, "m");
    // Every line of the visit's log read: the page has nothing to warn of.
    EXPECT_EQ(withClass(elements(dom, "p"), "notice").size(), 0u);

    // One mark per call (no two of the visit fall on the same pixels), with
    // the status and device the summary gives each call.
    std::map<std::vector<std::string>, int> expected;
    int calls = 0;
    std::map<std::string, int> deviceCalls;
    for (const json& call : summary.at("calls")) {
        for (const json& status : call.at("statuses")) {
            const std::string device =
                deviceOf(call.at("name").get<std::string>(), status.value("printerType", 0));
            expected[{call.at("name"), std::to_string(status.at("status").get<int>()), device}] +=
                status.at("count").get<int>();
            deviceCalls[device] += status.at("count").get<int>();
            calls += status.at("count").get<int>();
        }
        EXPECT_EQ(call.at("open"), 0);
    }
    EXPECT_EQ(calls, 6);
    std::map<std::vector<std::string>, int> shown;
    for (const Element& mark : marks) {
        EXPECT_FALSE(mark.has("data-count")) << mark["data-export"];
        ++shown[{mark["data-export"], mark["data-status"], mark["data-device"]}];
    }
    EXPECT_EQ(shown, expected);

    // Each device's section counts as the summary does.
    std::map<std::string, int> deviceErrors;
    for (const json& errors : summary.at("errors")) {
        deviceErrors[errors.at("device")] = errors.at("count");
    }
    const std::vector<Element> sections = withClass(elements(dom, "section"), "device");
    ASSERT_EQ(sections.size(), 4u);
    for (const Element& section : sections) {
        SCOPED_TRACE(section["data-device"]);
        EXPECT_EQ(std::atoi(section["data-calls"].c_str()), deviceCalls[section["data-device"]]);
        EXPECT_EQ(std::atoi(section["data-errors"].c_str()), deviceErrors[section["data-device"]]);
    }
    // The kiosk's first start, told apart from an error as the summary does.
    std::size_t firstStarts = 0;
    for (const Element& item : elements(dom, "li")) {
        firstStarts += item["data-kind"] == "first-start" ? 1 : 0;
    }
    EXPECT_EQ(firstStarts, summary.at("first_start").size());
    EXPECT_EQ(firstStarts, 1u);
    // The recording's one exported call.
    const std::vector<Element> recorded = withClass(elements(dom, "section"), "recording");
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded.front()["data-exports"], "1");

    // The screenshot: not blank, and every lane and mark where the page
    // says it is.
    const std::string png = kiosk.root() + "demo-report.png";
    const qtest::PngImage image = screenshotOf(page, browserFolder(kiosk, "shot"), png);
    ASSERT_EQ(image.width, 1024);
    ASSERT_EQ(image.height, 900);
    std::set<std::string> colours;
    std::size_t white = 0;
    for (const qtest::Rgb& pixel : image.pixels) {
        white += pixel == qtest::Rgb{255, 255, 255} ? 1 : 0;
        if (colours.size() < 64) {
            colours.insert(qtest::hexOf(pixel));
        }
    }
    EXPECT_GE(colours.size(), 16u);
    EXPECT_LT(white, image.pixels.size() * 9 / 10);

    const Timeline timeline = timelineOf(dom);
    // The timeline fits the screen: the svg ends inside it.
    const std::vector<Element> svg = withClass(elements(dom, "svg"), "timeline");
    ASSERT_EQ(svg.size(), 1u);
    EXPECT_LE(timeline.left + numberOf(svg[0], "width"), 1024);
    std::vector<double> lines;  // start-ups and shut-downs cross every lane
    for (const Element& line : elements(dom, "line")) {
        if (line.has("data-kind")) {
            lines.push_back(numberOf(line, "x1"));
        }
    }
    const auto clearOfLines = [&](double from, double to) {
        for (double x = from + 2; x <= to - 2; x += 1) {
            const bool clear = std::none_of(lines.begin(), lines.end(),
                                            [&](double line) { return std::abs(line - x) < 3; });
            if (clear) {
                return x;
            }
        }
        return -1.0;
    };
    const std::vector<Element> lanes = elements(dom, "g");
    int lanesSeen = 0;
    for (const Element& lane : lanes) {
        if (!lane.hasClass("lanebox")) {
            continue;
        }
        ++lanesSeen;
        SCOPED_TRACE(lane["data-device"]);
        const double top = timeline.top + numberOf(lane, "data-y");
        const double height = numberOf(lane, "data-height");
        // The lane's own colour along its top and bottom edges, which its
        // marks leave free, away from the start-up and shut-down lines.
        const double free = clearOfLines(timeline.plotLeft, timeline.plotLeft + timeline.plotWidth);
        ASSERT_GE(free, 0);
        const int laneX = static_cast<int>(timeline.left + free);
        const qtest::Rgb background = image.at(laneX, static_cast<int>(top + 1));
        EXPECT_EQ(image.at(laneX, static_cast<int>(top + height - 1)), background);
        EXPECT_EQ(kLaneColours.count(qtest::hexOf(background)), 1u) << qtest::hexOf(background);
        // Just above and below the lane: not the lane.
        EXPECT_NE(image.at(laneX, static_cast<int>(top - 2)), background);
        EXPECT_NE(image.at(laneX, static_cast<int>(top + height + 1)), background);
        for (const Element& mark : marks) {
            if (mark["data-device"] != lane["data-device"]) {
                continue;
            }
            SCOPED_TRACE(mark["data-export"] + " " + mark["data-status"]);
            const double x = numberOf(mark, "x");
            const double y = numberOf(mark, "y");
            const double markHeight = numberOf(mark, "height");
            EXPECT_GE(timeline.top + y, top);
            EXPECT_LE(timeline.top + y + markHeight, top + height);
            const double sampleX = clearOfLines(x, x + numberOf(mark, "width"));
            ASSERT_GE(sampleX, 0);
            const qtest::Rgb pixel = image.at(static_cast<int>(timeline.left + sampleX),
                                              static_cast<int>(timeline.top + y + markHeight / 2));
            EXPECT_EQ(qtest::hexOf(pixel), kOutcomeColours.at(mark["data-outcome"]));
        }
    }
    EXPECT_EQ(lanesSeen, 4);
    // Kept beside the test programs, for the README. Removed first: mingw's
    // copy_file does not overwrite.
    const fs::path kept =
        fs::u8path(qtest::testsFolder() +
                   (qtest::onWindows() ? "day-report-demo-windows.png" : "day-report-demo.png"));
    fs::remove(kept);
    fs::copy_file(fs::u8path(png), kept);
}

TEST(ReportInBrowser, BusyDayStaysSmallAndShowsThePaperlessHours) {
    if (browserMissing()) {
        return;
    }
    const KioskFolder kiosk;
    const qtest::BusyDay day = qtest::busyDay("2026-12-21", 49000);
    ASSERT_EQ(day.calls, 49000);
    // The day fills the log and its backup, as it would on a kiosk.
    const std::size_t half = day.lines.size() / 2;
    std::string older;
    std::string newer;
    for (std::size_t i = 0; i < day.lines.size(); ++i) {
        (i < half ? older : newer) += day.lines[i] + qtest::eol();
    }
    qtest::writeFile(kiosk.dataFolder() + "hw_common_bak.log", older);
    qtest::writeFile(kiosk.logPath(), newer);

    const std::string page = kiosk.root() + "busy.html";
    const auto started = std::chrono::steady_clock::now();
    const KioskFolder::Run made = kiosk.kioskctl({"report", "--day", "2026-12-21", "--out", page});
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_EQ(made.exitCode, 0) << joined(made.output);
    // The goal (2 s natively) is bench/report_bench's; this bound catches
    // a report gone quadratic, with room for Wine and a loaded machine.
    EXPECT_LT(took, std::chrono::seconds(30));
    const std::uintmax_t size = fs::file_size(fs::u8path(page));
    EXPECT_LT(size, 1000000u);

    const std::string dom = loadedDom(page, browserFolder(kiosk, "dom"));
    EXPECT_EQ(withClass(elements(dom, "p"), "notice").size(), 0u);
    const std::vector<Element> rects = elements(dom, "rect");
    int marked = 0;
    int timedOut = 0;
    for (const Element& mark : withClass(rects, "m")) {
        const int count = mark.has("data-count") ? std::atoi(mark["data-count"].c_str()) : 1;
        marked += count;
        timedOut += mark["data-export"] == "ReadIDCard" && mark["data-status"] == "-10" ? count : 0;
    }
    EXPECT_EQ(marked, 49000);
    EXPECT_EQ(timedOut, day.readsTimedOut);
    int sectionCalls = 0;
    for (const Element& section : withClass(elements(dom, "section"), "device")) {
        sectionCalls += std::atoi(section["data-calls"].c_str());
        if (section["data-device"] == "QR scanner") {
            EXPECT_EQ(std::atoi(section["data-errors"].c_str()), day.scansFailed);
        }
    }
    EXPECT_EQ(sectionCalls, 49000);

    // Every error of the day as a mark on the timeline, as many per row of
    // the day's errors table as that row counts, from its first time to its
    // last, each a link to that row.
    const Timeline timeline = timelineOf(dom);
    std::map<std::string, Element> errorRows;
    for (const Element& row : elements(dom, "tr")) {
        if (row.has("data-row")) {
            errorRows[row["data-row"]] = row;
        }
    }
    ASSERT_FALSE(errorRows.empty());
    std::map<std::string, int> marksOfRow;
    std::map<std::string, std::pair<std::string, std::string>> timesOfRow;
    const std::vector<Element> errorMarks = withClass(rects, "err");
    int errorsMarked = 0;
    for (const Element& mark : errorMarks) {
        SCOPED_TRACE(mark["data-row"] + " " + mark["data-time"]);
        const int count = mark.has("data-count") ? std::atoi(mark["data-count"].c_str()) : 1;
        marksOfRow[mark["data-row"]] += count;
        errorsMarked += count;
        const std::string last = mark.has("data-last") ? mark["data-last"] : mark["data-time"];
        auto& times = timesOfRow[mark["data-row"]];
        times.first =
            times.first.empty() ? mark["data-time"] : std::min(times.first, mark["data-time"]);
        times.second = std::max(times.second, last);
        EXPECT_NEAR(numberOf(mark, "x"), timeline.x(secondsOf(mark["data-time"])), 0.1);
        EXPECT_EQ(linkOf(dom, mark), "#error-" + mark["data-row"]);
        ASSERT_EQ(errorRows.count(mark["data-row"]), 1u);
        EXPECT_EQ(errorRows[mark["data-row"]]["data-device"], mark["data-device"]);
    }
    const std::vector<Element> dayErrors = withClass(elements(dom, "section"), "day-errors");
    ASSERT_EQ(dayErrors.size(), 1u);
    EXPECT_EQ(errorsMarked, std::atoi(dayErrors[0]["data-errors"].c_str()));
    for (const auto& [row, element] : errorRows) {
        SCOPED_TRACE("row " + row);
        EXPECT_EQ(marksOfRow[row], std::atoi(element["data-count"].c_str()));
        // Its first cells: the number, then the first time.
        const std::string number = "<td class=\"n\">" + row + "</td><td>";
        const std::size_t cells = dom.find(number, element.at);
        ASSERT_NE(cells, std::string::npos);
        EXPECT_EQ(dom.substr(cells + number.size(), 8), timesOfRow[row].first);
    }

    // The laser printer's band: out of paper from 10:00:00 to 12:00:00,
    // two hours wide on the plot.
    std::vector<Element> paperless;
    for (const Element& band : withClass(rects, "band")) {
        if (band["data-printer"] == "laser printer" && band["data-state"] == "23") {
            paperless.push_back(band);
        }
    }
    ASSERT_EQ(paperless.size(), 1u);
    EXPECT_EQ(paperless[0]["data-from"], "10:00:00");
    EXPECT_EQ(paperless[0]["data-to"], "12:00:00");
    EXPECT_NEAR(numberOf(paperless[0], "x"), timeline.x(10 * 3600), 0.5);
    EXPECT_NEAR(numberOf(paperless[0], "width"), timeline.x(12 * 3600) - timeline.x(10 * 3600),
                0.5);

    // And on the screen: the paperless colour inside the two hours, the
    // ready colour either side.
    const qtest::PngImage image =
        screenshotOf(page, browserFolder(kiosk, "shot"), kiosk.root() + "busy.png");
    ASSERT_EQ(image.width, 1024);
    const int bandY = static_cast<int>(timeline.top + numberOf(paperless[0], "y") +
                                       numberOf(paperless[0], "height") / 2);
    const auto colourAt = [&](int second) {
        return qtest::hexOf(image.at(static_cast<int>(timeline.left + timeline.x(second)), bandY));
    };
    for (int second : {10 * 3600 + 300, 11 * 3600, 12 * 3600 - 300}) {
        EXPECT_EQ(colourAt(second), "#e57373") << second;
    }
    for (int second : {10 * 3600 - 600, 12 * 3600 + 600}) {
        EXPECT_EQ(colourAt(second), "#a5d6a7") << second;
    }
    // The error marks in the error colour, on the errors' row.
    for (const Element& mark : errorMarks) {
        SCOPED_TRACE(mark["data-row"] + " " + mark["data-time"]);
        const int x = static_cast<int>(timeline.left + numberOf(mark, "x") + 1);
        const int y =
            static_cast<int>(timeline.top + numberOf(mark, "y") + numberOf(mark, "height") / 2);
        EXPECT_EQ(qtest::hexOf(image.at(x, y)), "#c62828");
    }
}

struct NothingCase {
    const char* name;
    const char* log;  // nullptr: no log at all
    Lines arguments;
    int exitCode;
    const char* says;
};

std::string logLine(const std::string& time, const std::string& tag, const std::string& body) {
    return "2024-03-05 " + time + " _11 [" + tag + "] " + body;
}

// A log with nothing to show, or not all of it readable: a clear message,
// and a page that says the same.
TEST(Report, SaysWhenThereIsNothingToShow) {
    const std::string calls =
        logLine("10:00:01", "C_S", "IsPrintOK printerName = B, printerType = 0") + "\n" +
        logLine("10:00:01", "C_E", "IsPrintOK printerName = B, printerType = 0; ret = 0") + "\n";
    const std::vector<NothingCase> cases{
        {"no log", nullptr, {}, 1, "There is no log: "},
        {"an empty log", "", {}, 1, "The log is empty: "},
        {"no line that day",
         calls.c_str(),
         {"--day", "2024-03-06"},
         1,
         "The log has no line of 2024-03-06: it holds 2024-03-05."},
        {"a line that is no log line",
         nullptr,
         {},
         0,
         "1 line of 2024-03-05 could not be read as log lines and is left out (the first: "
         "\"half a line\")."},
    };
    const std::string unreadable = calls + "half a line\n";
    for (const NothingCase& c : cases) {
        SCOPED_TRACE(c.name);
        const KioskFolder kiosk;
        const bool unread = std::string(c.name) == "a line that is no log line";
        if (c.log != nullptr || unread) {
            qtest::writeFile(kiosk.logPath(), unread ? unreadable : c.log);
        }
        Lines arguments{"report"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const KioskFolder::Run run = kiosk.kioskctl(arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << joined(run.output);
        EXPECT_NE(joined(run.output).find(std::string("kioskctl report: ") + c.says),
                  std::string::npos)
            << joined(run.output);
        // Written where it is by default, named by the day it shows.
        std::string pagePath;
        for (const auto& entry : fs::directory_iterator(fs::u8path(kiosk.dataFolder()))) {
            const std::string name = entry.path().filename().u8string();
            if (name.compare(0, 7, "report-") == 0) {
                pagePath = entry.path().u8string();
            }
        }
        ASSERT_FALSE(pagePath.empty());
        if (c.log != nullptr && std::string(c.log) == calls) {
            EXPECT_EQ(fs::u8path(pagePath).filename().u8string(), "report-2024-03-06.html");
        }
        if (unread) {
            EXPECT_EQ(fs::u8path(pagePath).filename().u8string(), "report-2024-03-05.html");
        }
        const std::string html = qtest::readFile(pagePath);
        std::string says;
        for (char ch : std::string(c.says)) {
            says += ch == '"' ? std::string("&quot;") : std::string(1, ch);
        }
        EXPECT_NE(html.find("data-notice=\"\">" + says), std::string::npos) << html;
        EXPECT_NE(html.find("</html>"), std::string::npos);
    }
}

// A day with a start-up whose laser printer driver did not load, reads of
// three lengths, a printer that went out of paper, a call that never ended
// and a shut-down.
// The header names the day's first line, not the axis's rounded start; a
// failing start-up right after a shut-down is drawn over it, not under.
TEST(Report, HeaderAndStartUpMarksAsTheLogHasThem) {
    const KioskFolder kiosk;
    const std::string banner(89, '>');
    const std::string start =
        ">>" + std::string(38, ' ') + "Lib Start" + std::string(38, ' ') + "<<";
    const std::string end = ">>" + std::string(39, ' ') + "Lib End" + std::string(39, ' ') + "<<";
    const std::string closing(89, '<');
    const Lines log{
        banner,
        start,
        closing,
        logLine("06:59:00", "Msg", "power by Tavrel     -- x"),
        logLine("07:20:00", "Msg", "the last line before the shut-down"),
        banner,
        end,
        closing,
        banner,
        start,
        closing,
        logLine(
            "07:20:00", "Err",
            "can't LoadLibraryEx /k/library/LaserPrinter/LaserPrinter_TV.dll, last win err 126"),
    };
    const std::string html = pageOf(kiosk, log);
    EXPECT_NE(html.find(" log lines from 06:59:00 to "), std::string::npos);
    std::size_t down = std::string::npos;
    std::size_t badUp = std::string::npos;
    for (const Element& line : elements(html, "line")) {
        if (line["data-kind"] == "shut-down") {
            down = line.at;
        } else if (line["data-kind"] == "start-up" && line.hasClass("bad")) {
            badUp = line.at;
        }
    }
    ASSERT_NE(down, std::string::npos);
    ASSERT_NE(badUp, std::string::npos);
    EXPECT_GT(badUp, down);
}

// A start-up that kioskctl made says so in the list: a technician's check
// beside the kiosk application's own start.
TEST(Report, StartUpsOfKioskctlSayWhoStartedTheLibrary) {
    const KioskFolder kiosk;
    const std::string banner(89, '>');
    const std::string start =
        ">>" + std::string(38, ' ') + "Lib Start" + std::string(38, ' ') + "<<";
    const std::string closing(89, '<');
    const Lines log{
        banner,
        start,
        closing,
        logLine("07:00:00", "Msg", "power by Tavrel     -- x"),
        logLine("07:00:00", "Msg", "curr url: /k/"),
        banner,
        start,
        closing,
        "2024-03-05 07:05:00 _77 [Msg] power by Tavrel     -- x",
        "2024-03-05 07:05:00 _77 [Msg] curr url: /k/",
        "2024-03-05 07:05:00 _77 [Msg] loaded by kioskctl status",
        "2024-03-05 07:05:00 _77 [Err] can't LoadLibraryEx "
        "/k/library/LaserPrinter/LaserPrinter_TV.dll, last win err 2",
    };
    const std::string html = pageOf(kiosk, log);
    std::vector<std::string> startUps;
    for (const Element& item : elements(html, "li")) {
        if (item["data-kind"] == "start-up") {
            const std::size_t text = html.find('>', item.at) + 1;
            startUps.push_back(item["data-loaded-by"] + "|" +
                               html.substr(text, html.find('\n', text) - text));
        }
    }
    EXPECT_EQ(startUps, (std::vector<std::string>{
                            "|start-up at 07:00:00: every driver loaded",
                            "kioskctl status|start-up at 07:05:00 by kioskctl status:"}));
}

// A read across midnight: in the day it starts it runs to the day's end
// with its status, not "still open"; in the day it ends it runs from the
// day's start, not for no time.
TEST(Report, AReadAcrossMidnightIsInBothDays) {
    const KioskFolder kiosk;
    const Lines log{
        "2024-03-05 23:59:50 _11 [C_S] ReadIDCard type = 1, secTimeout = 30",
        "2024-03-06 00:00:10 _11 [C_E] ReadIDCard type = 1, secTimeout = 30; ret = 6",
        "2024-03-06 00:00:20 _11 [C_S] IsPrintOK printerName = B, printerType = 0",
        "2024-03-06 00:00:20 _11 [C_E] IsPrintOK printerName = B, printerType = 0; ret = 0",
    };
    qtest::writeFile(kiosk.logPath(), joined(log));
    const struct {
        const char* day;
        const char* times;  // the read's mark, as its title gives it
    } cases[] = {{"2024-03-05",
                  "23:59:50\xE2\x80\x93"
                  "23:59:59: ret 6"},
                 {"2024-03-06",
                  "00:00:00\xE2\x80\x93"
                  "00:00:10: ret 6"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.day);
        const std::string page = kiosk.root() + "day.html";
        ASSERT_EQ(kiosk.kioskctl({"report", "--day", c.day, "--out", page}).exitCode, 0);
        const std::string html = qtest::readFile(page);
        EXPECT_NE(html.find(std::string("<title>ReadIDCard ") + c.times), std::string::npos);
        EXPECT_NE(html.find(" 0 still open at the end of the log"), std::string::npos);
    }
}

// A read whose driver hung and a read a patient cancelled both end with
// -10; only the second is a stop: two marks, the first an error.
TEST(Report, AHungDriversReadIsNoStop) {
    const KioskFolder kiosk;
    const Lines log{
        logLine("08:00:00", "C_S", "ReadIDCard type = 0, secTimeout = 5"),
        logLine("08:00:05", "Err", "fnIDCardRead still running, ReadIDCard ends without it"),
        logLine("08:00:05", "C_E", "ReadIDCard type = 0, secTimeout = 5; ret = -10"),
        logLine("08:00:05", "C_S", "ReadIDCard type = 0, secTimeout = 5"),
        logLine("08:00:07", "Msg", "read card timout caused by request stop"),
        logLine("08:00:07", "C_E", "ReadIDCard type = 0, secTimeout = 5; ret = -10"),
    };
    const std::vector<Element> marks = withClass(elements(pageOf(kiosk, log), "rect"), "m");
    std::vector<std::string> outcomes;
    for (const Element& mark : marks) {
        if (mark["data-export"] == "ReadIDCard") {
            outcomes.push_back(mark["data-outcome"]);
        }
    }
    EXPECT_EQ(outcomes, (std::vector<std::string>{"error", "time limit or stop"}));
}

TEST(Report, ShowsStartUpsReadsAndOpenCalls) {
    const KioskFolder kiosk;
    const std::string banner(89, '>');
    const std::string start =
        ">>" + std::string(38, ' ') + "Lib Start" + std::string(38, ' ') + "<<";
    const std::string end = ">>" + std::string(39, ' ') + "Lib End" + std::string(39, ' ') + "<<";
    const std::string closing(89, '<');
    const std::string loadError =
        "can't LoadLibraryEx /k/library/LaserPrinter/LaserPrinter_TV.dll, last win err 126";
    const Lines log{
        banner,
        start,
        closing,
        logLine("08:00:00", "Msg", "power by Tavrel     -- x"),
        logLine("08:00:00", "Err", loadError),
        logLine("08:00:10", "C_S", "ReadIDCard type = 0, secTimeout = 10"),
        logLine("08:00:11", "C_E", "ReadIDCard type = 0, secTimeout = 10; ret = 140"),
        logLine("08:01:00", "C_S", "ReadIDCard type = 0, secTimeout = 10"),
        logLine("08:01:05", "Err", "fnIDCardRead still running, ReadIDCard ends without it"),
        logLine("08:01:05", "C_E", "ReadIDCard type = 0, secTimeout = 10; ret = -10"),
        logLine("08:01:09", "Err", "fnIDCardRead returned 4.5 s after ReadIDCard ended"),
        logLine("08:02:00", "C_S", "ReadIDCard type = 0, secTimeout = 10"),
        logLine("08:02:03", "C_E", "ReadIDCard type = 0, secTimeout = 10; ret = 152"),
        logLine("08:03:00", "C_S", "IsPrintOK printerName = L, printerType = 1"),
        logLine("08:03:00", "C_E", "IsPrintOK printerName = L, printerType = 1; ret = -1"),
        logLine("08:04:00", "C_S", "IsPrintOK printerName = B, printerType = 0"),
        logLine("08:04:00", "C_E", "IsPrintOK printerName = B, printerType = 0; ret = 0"),
        logLine("08:05:00", "C_S", "IsPrintOK printerName = B, printerType = 0"),
        logLine("08:05:00", "C_E", "IsPrintOK printerName = B, printerType = 0; ret = 7"),
        logLine("08:06:00", "C_S", "QrScan secTimeout = 0"),
        banner,
        end,
        closing,
    };
    qtest::writeFile(kiosk.logPath(), joined(log));
    const std::string page = kiosk.root() + "day.html";
    ASSERT_EQ(kiosk
                  .kioskctl({"report", "--out", page, "--kiosk", "Lobby <1>"},
                            qtest::Environment{{"TZ", "Asia/Shanghai"}})
                  .exitCode,
              0);
    const std::string html = qtest::readFile(page);

    // Which kiosk, which library, which time zone, when: a mailed page says.
    const std::vector<Element> which = withClass(elements(html, "p"), "which");
    ASSERT_EQ(which.size(), 1u);
    const std::string header = html.substr(which[0].at, html.find("</header>") - which[0].at);
    EXPECT_NE(header.find(std::string("kiosk Lobby &lt;1&gt; · library ") + QUORBEL_VERSION +
                          " · times in UTC"),
              std::string::npos)
        << header;
    // Wine takes its time zone from the machine when its server starts, not
    // from the program's TZ.
    if (!qtest::onWindows()) {
        EXPECT_NE(header.find(" · times in UTC+08:00 · made 20"), std::string::npos) << header;
    }
    // The log by its place in the kiosk folder, not the folder's own path.
    EXPECT_NE(header.find(" · " + qtest::native("library\\quorbel\\hw_common.log")),
              std::string::npos)
        << header;
    EXPECT_EQ(header.find(kiosk.root()), std::string::npos) << header;

    // Every error of the day in one table, with its times.
    const std::vector<Element> dayErrors = withClass(elements(html, "section"), "day-errors");
    ASSERT_EQ(dayErrors.size(), 1u);
    EXPECT_EQ(dayErrors[0]["data-errors"], "3");
    EXPECT_NE(html.find("<tr id=\"error-1\" data-row=\"1\" data-device=\"ID card reader\" "
                        "data-count=\"1\"><td class=\"n\">1</td><td>08:01:05</td><td>08:01:05</td>"
                        "<td>ID card reader</td><td>fnIDCardRead still running, ReadIDCard ends "
                        "without it</td><td class=\"n\">1</td></tr>",
                        dayErrors[0].at),
              std::string::npos);

    // And each on the timeline: a mark at its time, a link to its row of
    // that table, which holds its text.
    const Timeline timeline = timelineOf(html);
    std::vector<std::string> errorMarks;
    for (const Element& mark : withClass(elements(html, "rect"), "err")) {
        SCOPED_TRACE(mark["data-row"]);
        errorMarks.push_back(mark["data-row"] + " " + mark["data-time"] + " " +
                             mark["data-device"]);
        EXPECT_NEAR(numberOf(mark, "x"), timeline.x(secondsOf(mark["data-time"])), 0.1);
        EXPECT_EQ(linkOf(html, mark), "#error-" + mark["data-row"]);
    }
    EXPECT_EQ(errorMarks, (Lines{"3 08:00:00 laser printer", "1 08:01:05 ID card reader",
                                 "2 08:01:09 ID card reader"}));
    const std::size_t third = html.find("<tr id=\"error-3\"");
    ASSERT_NE(third, std::string::npos);
    EXPECT_NE(html.find(loadError.substr(6), third), std::string::npos);

    // The start-up's line, and its load error on hover and in its list.
    std::vector<Element> ups;
    std::vector<Element> downs;
    for (const Element& line : elements(html, "line")) {
        if (line["data-kind"] == "start-up") {
            ups.push_back(line);
        } else if (line["data-kind"] == "shut-down") {
            downs.push_back(line);
        }
    }
    ASSERT_EQ(ups.size(), 1u);
    EXPECT_EQ(ups[0]["data-time"], "08:00:00");
    EXPECT_EQ(ups[0]["data-errors"], "1");
    EXPECT_TRUE(ups[0].hasClass("bad"));
    std::string shown = "laser printer: " + loadError + "</title>";
    shown.replace(shown.find('\''), 1, "&#39;");
    EXPECT_NE(html.find(shown, ups[0].at), std::string::npos);
    ASSERT_EQ(downs.size(), 1u);
    EXPECT_EQ(downs[0]["data-time"], "08:06:00");  // the last line before its banner

    // The open call first, before the devices' sections, and as a mark.
    const std::vector<Element> sections = elements(html, "section");
    ASSERT_FALSE(sections.empty());
    EXPECT_TRUE(sections.front().hasClass("open"));
    EXPECT_EQ(sections.front()["data-open"], "1");
    const std::vector<Element> marks = withClass(elements(html, "rect"), "m");
    const auto open = std::find_if(marks.begin(), marks.end(), [](const Element& mark) {
        return mark["data-status"] == "open";
    });
    ASSERT_NE(open, marks.end());
    EXPECT_EQ((*open)["data-export"], "QrScan");
    EXPECT_EQ((*open)["data-outcome"], "still open");

    // The reads of 1, 3 and 5 seconds (to the second): median 3, longest 5.
    const std::vector<Element> durations = withClass(elements(html, "p"), "durations");
    ASSERT_GE(durations.size(), 1u);
    EXPECT_EQ(durations[0]["data-median"], "3");
    EXPECT_EQ(durations[0]["data-longest"], "5");

    // The card reader's driver call that outlived its read, in its section.
    const std::size_t reader = html.find("data-device=\"ID card reader\" data-calls=");
    const std::size_t late = html.find(
        "<tr data-function=\"fnIDCardRead\"><td>fnIDCardRead</td>"
        "<td>ReadIDCard</td><td class=\"n\">1</td><td "
        "class=\"n\">1</td><td class=\"n\">4.5</td><td>08:01:09</td>");
    ASSERT_NE(late, std::string::npos);
    EXPECT_LT(reader, late);
    EXPECT_LT(late, html.find("data-device=\"QR scanner\" data-calls="));

    // The device tables: the two reads' card texts of 140 and 152 bytes in
    // one row, the bill printer driver's own answer as another status.
    std::vector<std::string> rows;
    for (const Element& row : elements(html, "tr")) {
        if (row.has("data-status")) {
            rows.push_back(row["data-export"] + " " + row["data-status"] + " " + row["data-count"]);
        }
    }
    EXPECT_EQ(rows, (Lines{"IsPrintOK 0 1", "IsPrintOK other 1", "IsPrintOK -1 1",
                           "ReadIDCard -10 1", "ReadIDCard data 2", "QrScan open 1"}));
    EXPECT_NE(html.find("statuses the library does not document: 7"), std::string::npos);

    // The bill printer ready, then not; the laser printer's state unknown.
    std::vector<std::string> bands;
    for (const Element& band : withClass(elements(html, "rect"), "band")) {
        bands.push_back(band["data-printer"] + " " + band["data-state"] + " " + band["data-from"] +
                        "-" + band["data-to"]);
    }
    EXPECT_EQ(bands, (Lines{"bill printer 0 08:04:00-08:05:00", "bill printer 7 08:05:00-08:06:01",
                            "laser printer -1 08:03:00-08:06:01"}));
}

// Errors of one row of the day's errors table that fall on the same pixels
// are one mark that counts them; another row's error between them, or one
// of the same row further on, a mark of its own; the row's number beside a
// mark where it has room, not over the one before it.
TEST(Report, ErrorMarksJoinOnTheirPixels) {
    const KioskFolder kiosk;
    const Lines log{
        logLine("08:00:00", "Msg", "power by Tavrel     -- x"),
        logLine("09:00:00", "Err", "fault A"),
        logLine("09:00:10", "Err", "fault B"),
        logLine("09:00:30", "Err", "fault A"),
        logLine("15:00:00", "Err", "fault A"),
        logLine("20:00:00", "Msg", "done"),
    };
    const std::string html = pageOf(kiosk, log);

    std::vector<std::string> marks;
    for (const Element& mark : withClass(elements(html, "rect"), "err")) {
        marks.push_back(mark["data-row"] + " " + mark["data-time"] + "-" + mark["data-last"] + " " +
                        mark["data-count"]);
    }
    EXPECT_EQ(marks, (Lines{"1 09:00:00-09:00:30 2", "2 09:00:10- ", "1 15:00:00- "}));
    std::vector<std::string> numbers;
    for (const Element& number : withClass(elements(html, "text"), "errn")) {
        numbers.push_back(number["data-row"]);
    }
    EXPECT_EQ(numbers, (Lines{"1", "1"}));
    const std::vector<Element> rows = withClass(elements(html, "g"), "errorbox");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["data-errors"], "4");
    std::vector<std::string> table;
    for (const Element& row : elements(html, "tr")) {
        if (row.has("data-row")) {
            table.push_back(row["id"] + " " + row["data-count"]);
        }
    }
    EXPECT_EQ(table, (Lines{"error-1 3", "error-2 1"}));
}

TEST(Report, RefusesADayThatIsNoDate) {
    const KioskFolder kiosk;
    for (const char* day : {"2024-13-01", "2023-02-29", "24-03-05", "2024-03-5x"}) {
        SCOPED_TRACE(day);
        const KioskFolder::Run run = kiosk.kioskctl({"report", "--day", day});
        EXPECT_EQ(run.exitCode, 2);
    }
    EXPECT_EQ(kiosk.kioskctl({"report", "--day", "2024-02-29", "--out", kiosk.root() + "leap.html"})
                  .exitCode,
              1);  // a real day, but no log
}

}  // namespace
