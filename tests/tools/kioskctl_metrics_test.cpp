// kioskctl metrics: the metrics of a kiosk's visit, the textfile as the
// exporters want it, counters that follow the calls across the log's
// rotations (and say what they lost when the log rotated twice between two
// runs), the calls open in the current start-up only, a driver that did not
// load, and a state file that is not ours.

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/driver_contract.h"
#include "platform/platform.h"
#include "support/test_support.h"
#include "tools/metrics/metrics_state.h"

namespace {

using nlohmann::json;
using qtest::KioskFolder;

// A time zone far from UTC, so that a local time taken for UTC (or the
// other way round) is hours off.
const qtest::Environment kZone{{"TZ", "Asia/Shanghai"}};

json metricsJson(const KioskFolder& kiosk, std::vector<std::string>* errors = nullptr) {
    const KioskFolder::Run run = kiosk.kioskctl({"metrics", "--json"}, kZone);
    EXPECT_EQ(run.exitCode, 0);
    std::string text;
    for (const std::string& line : run.output) {
        // Warnings share the output file; they are not JSON.
        if (line.rfind("kioskctl metrics: warning:", 0) == 0) {
            if (errors != nullptr) {
                errors->push_back(line);
            }
            continue;
        }
        text += line + "\n";
    }
    return json::parse(text);
}

// The value of one sample, -1 when there is none with these labels.
std::int64_t value(const json& metrics, const std::string& name,
                   const std::map<std::string, std::string>& labels = {}) {
    for (const json& family : metrics.at("metrics")) {
        if (family.at("name") != name) {
            continue;
        }
        for (const json& sample : family.at("samples")) {
            if (sample.at("labels").get<std::map<std::string, std::string>>() == labels) {
                return sample.at("value").get<std::int64_t>();
            }
        }
    }
    return -1;
}

std::size_t sampleCount(const json& metrics, const std::string& name) {
    for (const json& family : metrics.at("metrics")) {
        if (family.at("name") == name) {
            return family.at("samples").size();
        }
    }
    return 0;
}

std::int64_t now() {
    return static_cast<std::int64_t>(std::time(nullptr));
}

TEST(KioskctlMetrics, CountsAVisitsCallsStatusesAndTimes) {
    const KioskFolder kiosk;
    kiosk.writeScenario(R"({"laser_printer": {"empty_trays": [2]},
                           "qr_scanner": {"code": "APPT-0042"}})");
    const std::int64_t before = now();
    const KioskFolder::Run host = kiosk.program("kiosk_host",
                                                {"IsPrintOK",
                                                 "BILL",
                                                 "0",
                                                 "--",
                                                 "IsPrintOK",
                                                 "LASER",
                                                 "1",
                                                 "--",
                                                 "IsPrintOK",
                                                 "BILL",
                                                 "0",
                                                 "--",
                                                 "QrScan",
                                                 "5",
                                                 "--",
                                                 "EndOper",
                                                 "ReadIDCard",
                                                 "--",
                                                 "IsPrintOK",
                                                 "X",
                                                 "2",
                                                 "--",
                                                 "ClearPrinterJob",
                                                 "X",
                                                 "7",
                                                 "--",
                                                 "IsPrintOK",
                                                 "@null",
                                                 "0"},
                                                kZone);
    ASSERT_EQ(host.exitCode, 0);
    const std::int64_t after = now();

    const json metrics = metricsJson(kiosk);
    EXPECT_EQ(value(metrics, "quorbel_library_starts_total"), 1);
    EXPECT_EQ(value(metrics, "quorbel_calls_total",
                    {{"export", "IsPrintOK"}, {"device", "bill_printer"}, {"status", "0"}}),
              2);
    EXPECT_EQ(value(metrics, "quorbel_calls_total",
                    {{"export", "IsPrintOK"}, {"device", "laser_printer"}, {"status", "25"}}),
              1);
    // A read's status is its data's length: one label for every length.
    EXPECT_EQ(value(metrics, "quorbel_calls_total",
                    {{"export", "QrScan"}, {"device", "qr_scanner"}, {"status", "data"}}),
              1);
    // EndOper is the card reader's cancel; a printer call of an unknown type
    // reaches no device.
    EXPECT_EQ(value(metrics, "quorbel_calls_total",
                    {{"export", "EndOper"}, {"device", "id_card"}, {"status", "0"}}),
              1);
    EXPECT_EQ(value(metrics, "quorbel_calls_total",
                    {{"export", "IsPrintOK"}, {"device", "none"}, {"status", "-11"}}),
              1);
    EXPECT_EQ(value(metrics, "quorbel_calls_total",
                    {{"export", "ClearPrinterJob"}, {"device", "none"}, {"status", "-11"}}),
              1);
    EXPECT_EQ(value(metrics, "quorbel_calls_total",
                    {{"export", "IsPrintOK"}, {"device", "bill_printer"}, {"status", "-11"}}),
              1);
    EXPECT_EQ(sampleCount(metrics, "quorbel_calls_total"), 7u);
    EXPECT_EQ(value(metrics, "quorbel_printer_status", {{"device", "laser_printer"}}), 25);
    // A call the library refused never asked the printer: its state stays.
    EXPECT_EQ(value(metrics, "quorbel_printer_status", {{"device", "bill_printer"}}), 0);
    EXPECT_EQ(sampleCount(metrics, "quorbel_calls_open"), 0u);
    for (const char* device : {"bill_printer", "laser_printer", "id_card", "qr_scanner"}) {
        EXPECT_EQ(value(metrics, "quorbel_driver_loaded", {{"device", device}}), 1) << device;
    }
    // Every device's error counter is there from 0.
    for (const char* device : {"bill_printer", "laser_printer", "id_card", "qr_scanner", "none"}) {
        EXPECT_EQ(value(metrics, "quorbel_device_errors_total", {{"device", device}}), 0) << device;
    }
    EXPECT_EQ(sampleCount(metrics, "quorbel_device_errors_total"), 5u);
    // The log's local times, read back in the kiosk's time zone.
    for (const auto& [name, labels] :
         std::vector<std::pair<std::string, std::map<std::string, std::string>>>{
             {"quorbel_last_call_timestamp_seconds", {{"export", "QrScan"}}},
             {"quorbel_printer_status_timestamp_seconds", {{"device", "laser_printer"}}}}) {
        const std::int64_t seconds = value(metrics, name, labels);
        EXPECT_GE(seconds, before - 1) << name;
        EXPECT_LE(seconds, after + 1) << name;
    }
    EXPECT_GE(value(metrics, "quorbel_metrics_timestamp_seconds"), after);
    EXPECT_GT(value(metrics, "quorbel_log_lines_total"), 20);
    EXPECT_EQ(value(metrics, "quorbel_log_unparsed_lines_total"), 0);
    EXPECT_EQ(value(metrics, "quorbel_recording_on"), 0);
    EXPECT_EQ(value(metrics, "quorbel_log_enabled"), 1);
    EXPECT_EQ(value(metrics, "quorbel_log_rotations_missed_total"), 0);
    EXPECT_EQ(value(metrics, "quorbel_build_info", {{"version", QUORBEL_VERSION}}), 1);

    // Nothing a host passed shows: not the code, not a printer's name.
    const std::string text = metrics.dump();
    EXPECT_EQ(text.find("APPT"), std::string::npos);
    EXPECT_EQ(text.find("LASER"), std::string::npos);

    // Read again, nothing new: the same counts.
    const json again = metricsJson(kiosk);
    EXPECT_EQ(value(again, "quorbel_calls_total",
                    {{"export", "IsPrintOK"}, {"device", "bill_printer"}, {"status", "0"}}),
              2);
    EXPECT_EQ(value(again, "quorbel_log_lines_total"), value(metrics, "quorbel_log_lines_total"));
}

TEST(KioskctlMetrics, WritesTheTextfileWholeWithLineFeeds) {
    const KioskFolder kiosk;
    ASSERT_EQ(kiosk.host({"IsPrintOK", "BILL", "0"}).exitCode, 0);
    const std::string folder = kiosk.root() + "textfiles";
    std::string failure;
    ASSERT_TRUE(tavrel::platform::createFolders(folder, failure)) << failure;
    const KioskFolder::Run run = kiosk.kioskctl({"metrics", "--textfile", folder}, kZone);
    ASSERT_EQ(run.exitCode, 0);
    const std::string text =
        qtest::readFile(folder + tavrel::platform::pathSeparator() + "quorbel.prom");
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_EQ(text.back(), '\n');
    EXPECT_NE(text.find("# TYPE quorbel_calls_total counter\n"), std::string::npos);
    EXPECT_NE(text.find("quorbel_calls_total{export=\"IsPrintOK\",device=\"bill_printer\","
                        "status=\"0\"} 1\n"),
              std::string::npos);
    // Only the file itself: no temporary file left for the exporter to read.
    EXPECT_EQ(tavrel::platform::filesIn(folder), std::vector<std::string>{"quorbel.prom"});

    // Printed, the same exposition, LF too.
    const KioskFolder::Run printed = kiosk.kioskctl({"metrics"}, kZone);
    ASSERT_EQ(printed.exitCode, 0);
    EXPECT_EQ(qtest::readFile(kiosk.root() + "kioskctl_output.txt").find('\r'), std::string::npos);

    // A folder that is not there fails, and says so.
    const KioskFolder::Run missing =
        kiosk.kioskctl({"metrics", "--textfile", kiosk.root() + "nowhere"}, kZone);
    EXPECT_EQ(missing.exitCode, 1);
}

// Batches of calls with a small log: the log rotates at the start of each
// batch (its first line checks the size), so each run of kioskctl metrics
// follows one rotation. After each run, every counter is the calls made so
// far.
TEST(KioskctlMetrics, CountersFollowTheCallsAcrossRotations) {
    const KioskFolder kiosk;
    const qtest::Environment smallLog{{"QUORBEL_TEST_LOG_MAX_SIZE", "1000"},
                                      {"TZ", "Asia/Shanghai"}};
    std::int64_t bill = 0;
    std::int64_t laser = 0;
    std::int64_t starts = 0;
    std::int64_t lines = 0;
    for (int batch = 0; batch < 4; ++batch) {
        SCOPED_TRACE("batch " + std::to_string(batch));
        std::vector<std::string> calls;
        const int count = 3 + batch;
        for (int i = 0; i < count; ++i) {
            calls.insert(calls.end(),
                         {"IsPrintOK", "B", "0", "--", "GetPrinterStatus", "L", "1", "--"});
        }
        calls.pop_back();
        ASSERT_EQ(kiosk.program("kiosk_host", calls, smallLog).exitCode, 0);
        bill += count;
        laser += count;
        ++starts;
        if (batch > 0) {
            // It did rotate: the backup holds the batch before.
            ASSERT_TRUE(tavrel::platform::pathExists(kiosk.dataFolder() + "hw_common_bak.log"));
        }
        const json metrics = metricsJson(kiosk);
        EXPECT_EQ(value(metrics, "quorbel_calls_total",
                        {{"export", "IsPrintOK"}, {"device", "bill_printer"}, {"status", "0"}}),
                  bill);
        EXPECT_EQ(
            value(metrics, "quorbel_calls_total",
                  {{"export", "GetPrinterStatus"}, {"device", "laser_printer"}, {"status", "0"}}),
            laser);
        EXPECT_EQ(value(metrics, "quorbel_library_starts_total"), starts);
        EXPECT_EQ(value(metrics, "quorbel_log_lines_missed_total"), 0);
        const std::int64_t read = value(metrics, "quorbel_log_lines_total");
        EXPECT_GT(read, lines);
        lines = read;
    }
}

// The test host's arguments for count bill printer status calls.
std::vector<std::string> billCalls(int count) {
    std::vector<std::string> made;
    for (int i = 0; i < count; ++i) {
        made.insert(made.end(), {"IsPrintOK", "B", "0", "--"});
    }
    made.pop_back();
    return made;
}

// A larger log that rotates twice within one batch (its size is checked
// every 200 lines): the file the last run stopped in is gone with the lines
// added to it since. The counters still only grow, and the loss is counted.
TEST(KioskctlMetrics, CountsTheLinesLostToTwoRotationsBetweenRuns) {
    const KioskFolder kiosk;
    const qtest::Environment log{{"QUORBEL_TEST_LOG_MAX_SIZE", "16000"}, {"TZ", "Asia/Shanghai"}};
    const std::map<std::string, std::string> bill{
        {"export", "IsPrintOK"}, {"device", "bill_printer"}, {"status", "0"}};
    ASSERT_EQ(kiosk.program("kiosk_host", billCalls(10), log).exitCode, 0);
    const json first = metricsJson(kiosk);
    ASSERT_EQ(value(first, "quorbel_calls_total", bill), 10);

    ASSERT_EQ(kiosk.program("kiosk_host", billCalls(220), log).exitCode, 0);
    const json metrics = metricsJson(kiosk);
    const std::int64_t counted = value(metrics, "quorbel_calls_total", bill);
    EXPECT_GT(counted, 10);
    EXPECT_LT(counted, 230);
    const std::int64_t missed = value(metrics, "quorbel_log_lines_missed_total");
    // Each lost call is two lines; the estimate is near.
    EXPECT_GT(missed, 0);
    EXPECT_LT(missed, 2 * (230 - counted) + 40);
    EXPECT_GT(missed, 2 * (230 - counted) - 40);
    EXPECT_EQ(value(metrics, "quorbel_log_rotations_missed_total"), 1);
    EXPECT_GT(value(metrics, "quorbel_log_lines_total"), value(first, "quorbel_log_lines_total"));
}

const std::string kFrame(89, '>');
const std::string kStart = ">>" + std::string(38, ' ') + "Lib Start" + std::string(38, ' ') + "<<";
const std::string kFrameEnd(89, '<');

std::string line(const std::string& thread, const std::string& tag, const std::string& body,
                 const std::string& time = "10:00:00") {
    return "2024-03-05 " + time + " _" + thread + " [" + tag + "] " + body;
}

// End lines' local times in and across minutes, and back to an earlier
// minute: each export's last call is the second its line shows.
TEST(KioskctlMetrics, EndLinesTimesAreTheirOwnSeconds) {
    const KioskFolder kiosk;
    const auto ended = [](const std::string& time, const std::string& name) {
        return "2024-03-05 " + time + " _7 [C_E] " + name +
               " printerName = B, printerType = 0; ret = 0";
    };
    const std::vector<std::string> lines{
        kFrame,
        kStart,
        kFrameEnd,
        ended("10:00:59", "ClearPrinterJob"),
        ended("10:01:00", "GetPrinterStatus"),
        ended("10:01:07", "IsPrintOK"),
        ended("11:01:07", "TicketNumScan"),
        ended("10:00:58", "PaperMove"),
    };
    std::string text;
    for (const std::string& each : lines) {
        text += each + qtest::eol();
    }
    qtest::writeFile(kiosk.logPath(), text);

    const json metrics = metricsJson(kiosk);
    const auto at = [&metrics](const char* name) {
        return value(metrics, "quorbel_last_call_timestamp_seconds", {{"export", name}});
    };
    const std::int64_t first = at("ClearPrinterJob");
    EXPECT_EQ(at("GetPrinterStatus") - first, 1);
    EXPECT_EQ(at("IsPrintOK") - first, 8);
    EXPECT_EQ(at("TicketNumScan") - first, 3608);
    EXPECT_EQ(at("PaperMove") - first, -1);
}

// A log written here: a start-up whose read never ended (its process died:
// the log goes on past its time limit), then a start-up without its laser
// printer driver, with one call open on another thread and one closed, and
// a line that is none of the library's. A start-up of another process (a
// technician's kioskctl status) closes none of them.
TEST(KioskctlMetrics, OpenCallsOfTheCurrentStartUpAndMissingDrivers) {
    const KioskFolder kiosk;
    const std::vector<std::string> lines{
        kFrame,
        kStart,
        kFrameEnd,
        line("1", "C_S", "ReadIDCard type = 0, secTimeout = 5"),
        kFrame,
        kStart,
        kFrameEnd,
        line("2", "Err",
             "can't LoadLibraryEx /k/library/LaserPrinter/LaserPrinter_TV.dll, last win err 2",
             "10:00:40"),
        line("3", "C_S", "QrScan secTimeout = 20", "10:00:40"),
        line("4", "C_S", "IsPrintOK printerName = L, printerType = 1", "10:00:40"),
        line("4", "C_E", "IsPrintOK printerName = L, printerType = 1; ret = -1", "10:00:40"),
        line("5", "C_S", "GetPrinterStatus printerName = L, printerType = 1", "10:00:40"),
        "garbage that no library wrote",
    };
    std::string text;
    for (const std::string& each : lines) {
        text += each + qtest::eol();
    }
    qtest::writeFile(kiosk.logPath(), text);

    const json metrics = metricsJson(kiosk);
    EXPECT_EQ(
        value(metrics, "quorbel_calls_open", {{"export", "QrScan"}, {"device", "qr_scanner"}}), 1);
    EXPECT_EQ(value(metrics, "quorbel_calls_open",
                    {{"export", "GetPrinterStatus"}, {"device", "laser_printer"}}),
              1);
    // The earlier start-up's read is not open any more.
    EXPECT_EQ(sampleCount(metrics, "quorbel_calls_open"), 2u);
    EXPECT_EQ(value(metrics, "quorbel_driver_loaded", {{"device", "laser_printer"}}), 0);
    EXPECT_EQ(value(metrics, "quorbel_driver_loaded", {{"device", "id_card"}}), 1);
    EXPECT_EQ(value(metrics, "quorbel_device_errors_total", {{"device", "laser_printer"}}), 1);
    EXPECT_EQ(value(metrics, "quorbel_printer_status", {{"device", "laser_printer"}}), -1);

    EXPECT_EQ(value(metrics, "quorbel_log_lines_total"), static_cast<std::int64_t>(lines.size()));
    EXPECT_EQ(value(metrics, "quorbel_log_unparsed_lines_total"), 1);
    EXPECT_EQ(value(metrics, "quorbel_library_starts_total"), 2);

    // A technician's kioskctl status, a start-up in a process of its own,
    // closes none of the kiosk application's calls.
    for (const std::string& each :
         {kFrame, kStart, kFrameEnd,
          line("6", "C_S", "IsPrintOK printerName = BILL, printerType = 0", "10:00:41"),
          line("6", "C_E", "IsPrintOK printerName = BILL, printerType = 0; ret = 0", "10:00:41")}) {
        text += each + qtest::eol();
    }
    qtest::writeFile(kiosk.logPath(), text);
    const json beside = metricsJson(kiosk);
    EXPECT_EQ(value(beside, "quorbel_calls_open", {{"export", "QrScan"}, {"device", "qr_scanner"}}),
              1);
    EXPECT_EQ(sampleCount(beside, "quorbel_calls_open"), 2u);

    // The open scan ends in a later run: it is no longer open then.
    qtest::writeFile(
        kiosk.logPath(),
        text + line("3", "C_E", "QrScan secTimeout = 20; ret = -10", "10:00:42") + qtest::eol());
    const json later = metricsJson(kiosk);
    EXPECT_EQ(value(later, "quorbel_calls_open", {{"export", "QrScan"}, {"device", "qr_scanner"}}),
              -1);
    EXPECT_EQ(value(later, "quorbel_calls_total",
                    {{"export", "QrScan"}, {"device", "qr_scanner"}, {"status", "-10"}}),
              1);
    EXPECT_EQ(value(later, "quorbel_log_lines_total"), static_cast<std::int64_t>(lines.size() + 6));
}

// Overdue calls: past their own time limit by 30 s, or open 30 s without
// one; a read without a limit (waiting for a patient) or with a limit not
// yet passed never is. The lines are from long ago, so each limit that can
// pass has.
TEST(KioskctlMetrics, CallsAreOverdueOnlyPastTheirOwnLimit) {
    const struct {
        const char* call;
        const char* device;
        const char* body;
        std::int64_t overdue;
    } cases[] = {
        {"ReadIDCard", "id_card", "ReadIDCard type = 0, secTimeout = 5", 1},
        {"QrScan", "qr_scanner", "QrScan secTimeout = 0", 0},
        {"ReadSocialCard", "id_card", "ReadSocialCard type = 0, secTimeout = 2147483647", 0},
        {"ReadMedicalCard", "id_card", "ReadMedicalCard type = 0, secTimeout = -3", 0},
        {"IsPrintOK", "bill_printer", "IsPrintOK printerName = BILL, printerType = 0", 1},
    };
    const KioskFolder kiosk;
    std::string text = kFrame + qtest::eol() + kStart + qtest::eol() + kFrameEnd + qtest::eol();
    int thread = 1;
    for (const auto& c : cases) {
        text += line(std::to_string(thread++), "C_S", c.body) + qtest::eol();
    }
    qtest::writeFile(kiosk.logPath(), text);
    // Twice: the second run takes the open calls from the state it kept.
    for (int run = 0; run < 2; ++run) {
        const json metrics = metricsJson(kiosk);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.body) + ", run " + std::to_string(run));
            const std::map<std::string, std::string> labels{{"export", c.call},
                                                            {"device", c.device}};
            EXPECT_EQ(value(metrics, "quorbel_calls_open", labels), 1);
            EXPECT_EQ(value(metrics, "quorbel_calls_overdue", labels), c.overdue);
        }
    }
}

// Which drivers are loaded is what the kiosk application's latest start-up
// loaded: a technician's kioskctl, which loads the library in a process of
// its own and names itself in the log, neither clears a missing driver nor
// reports one.
TEST(KioskctlMetrics, DriversLoadedAreTheKioskApplicationsNotKioskctls) {
    const KioskFolder kiosk;
    const std::string laser = tavrel::contract::LaserPrinter.path;
    const std::string card = tavrel::contract::IdCardReader.path;
    const auto restore = [&kiosk](const std::string& path) {
        kiosk.replaceFile(path, qtest::kioskTemplate() + qtest::native(path));
    };
    const auto loaded = [&kiosk](const std::string& device) {
        return value(metricsJson(kiosk), "quorbel_driver_loaded", {{"device", device}});
    };
    const auto startUp = [&kiosk] {
        ASSERT_EQ(kiosk.host({"IsPrintOK", "BILL", "0"}).exitCode, 0);
    };
    const auto technician = [&kiosk] { (void)kiosk.kioskctl({"status"}); };

    // Before the kiosk application's first start, kioskctl's stands in.
    kiosk.replaceFile(laser, "");
    technician();
    EXPECT_EQ(loaded("laser_printer"), 0);
    restore(laser);
    technician();
    EXPECT_EQ(loaded("laser_printer"), 1);

    kiosk.replaceFile(laser, "");
    startUp();
    EXPECT_EQ(loaded("laser_printer"), 0);

    // The driver is back, but the kiosk application has not started again.
    restore(laser);
    technician();
    EXPECT_EQ(loaded("laser_printer"), 0);
    EXPECT_EQ(loaded("id_card"), 1);

    // kioskctl misses a driver the kiosk application has.
    kiosk.replaceFile(card, "");
    technician();
    EXPECT_EQ(loaded("id_card"), 1);
    EXPECT_EQ(loaded("laser_printer"), 0);

    restore(card);
    startUp();
    EXPECT_EQ(loaded("laser_printer"), 1);
    EXPECT_EQ(loaded("id_card"), 1);

    // kioskctl's start-ups say so in the log, the kiosk application's not.
    std::vector<std::string> by;
    for (const std::string& body : kiosk.logBodies()) {
        if (body.rfind("[Msg] curr url: ", 0) == 0 || body.rfind("[Msg] loaded by ", 0) == 0) {
            by.push_back(body.rfind("[Msg] curr url: ", 0) == 0 ? "curr url" : body);
        }
    }
    const std::string tool = "[Msg] loaded by kioskctl status";
    EXPECT_EQ(by, (std::vector<std::string>{"curr url", tool, "curr url", tool, "curr url",
                                            "curr url", tool, "curr url", tool, "curr url"}));
}

// A broken state cannot be gone on from: the counters start again from 0 at
// the log's end (a restart, to Prometheus), not from the whole log again (a
// jump by everything the log holds). What the log says of the printers
// still shows.
TEST(KioskctlMetrics, SetsABrokenOrForeignStateAsideAndRestartsAtTheLogsEnd) {
    const struct {
        const char* name;
        const char* content;
    } cases[] = {
        {"not JSON", "{\"kind\": \"kioskctl metrics state\", \"vers"},
        {"foreign", "{\"kind\": \"something else\", \"version\": 2}"},
        {"damaged", "{\"kind\": \"kioskctl metrics state\", \"version\": 2, \"cursor\": 7}"},
        {"other version", "{\"kind\": \"kioskctl metrics state\", \"version\": 3}"},
    };
    const std::map<std::string, std::string> bill{
        {"export", "IsPrintOK"}, {"device", "bill_printer"}, {"status", "0"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const KioskFolder kiosk;
        ASSERT_EQ(kiosk.host({"IsPrintOK", "B", "0", "--", "IsPrintOK", "B", "0"}).exitCode, 0);
        const std::string state = kiosk.dataFolder() + "kioskctl_metrics_state.json";
        qtest::writeFile(state, c.content);

        std::vector<std::string> warnings;
        const json metrics = metricsJson(kiosk, &warnings);
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_NE(warnings[0].find("set aside as"), std::string::npos) << warnings[0];
        EXPECT_EQ(qtest::readFile(state + ".broken"), c.content);
        EXPECT_EQ(value(metrics, "quorbel_calls_total", bill), -1);
        EXPECT_EQ(value(metrics, "quorbel_log_lines_total"), 0);
        EXPECT_EQ(value(metrics, "quorbel_printer_status", {{"device", "bill_printer"}}), 0);
        // A state of our own in its place, taken without a warning next
        // time, and the calls made since counted.
        ASSERT_EQ(kiosk.host({"IsPrintOK", "B", "0"}).exitCode, 0);
        std::vector<std::string> next;
        const json again = metricsJson(kiosk, &next);
        EXPECT_TRUE(next.empty());
        EXPECT_EQ(value(again, "quorbel_calls_total", bill), 1);
    }
}

// A state of the version before this one (statuses as numbers, 256-byte
// marks, no backup kept) goes on where it stopped, its statuses relabelled.
TEST(KioskctlMetrics, TakesOverAStateOfTheVersionBefore) {
    const KioskFolder kiosk;
    ASSERT_EQ(kiosk.host({"IsPrintOK", "B", "0", "--", "QrScan", "5"}).exitCode, 0);
    ASSERT_EQ(value(metricsJson(kiosk), "quorbel_log_enabled"), 1);
    const std::string state = kiosk.dataFolder() + "kioskctl_metrics_state.json";
    json written = json::parse(qtest::readFile(state));
    // The same state as version 1 wrote it.
    written["version"] = 1;
    written.erase("previous");
    for (const char* field : {"overrun_driver_calls", "late_driver_returns", "missed_rotations"}) {
        written.erase(field);
    }
    written["cursor"].erase("mark_bytes");
    const std::string log = qtest::readFile(kiosk.logPath());
    written["cursor"]["head"] = kiosk::hashOf(log.substr(0, 256));
    written["cursor"]["tail"] = kiosk::hashOf(log.substr(log.size() - 256));
    for (json& call : written["calls"]) {
        call["status"] = call["export"] == "QrScan" ? 20 : 0;
    }
    qtest::writeFile(state, written.dump());

    ASSERT_EQ(kiosk.host({"IsPrintOK", "B", "0"}).exitCode, 0);
    std::vector<std::string> warnings;
    const json metrics = metricsJson(kiosk, &warnings);
    EXPECT_TRUE(warnings.empty());
    EXPECT_EQ(value(metrics, "quorbel_calls_total",
                    {{"export", "IsPrintOK"}, {"device", "bill_printer"}, {"status", "0"}}),
              2);
    EXPECT_EQ(value(metrics, "quorbel_calls_total",
                    {{"export", "QrScan"}, {"device", "qr_scanner"}, {"status", "data"}}),
              1);
}

// What a clean-up script does to the log between two runs: the counters
// neither jump nor go down, nothing counted twice and nothing missed.
TEST(KioskctlMetrics, CleanUpsOfTheLogNeitherRaiseNorLowerTheCounters) {
    const std::map<std::string, std::string> bill{
        {"export", "IsPrintOK"}, {"device", "bill_printer"}, {"status", "0"}};
    enum class CleanUp { Delete, Empty, RefillToTheSameSize };
    const struct {
        const char* name;
        CleanUp cleanUp;
    } cases[] = {
        {"log deleted, backup kept", CleanUp::Delete},
        {"log emptied", CleanUp::Empty},
        {"log emptied and filled again to the same size", CleanUp::RefillToTheSameSize},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const KioskFolder kiosk;
        const qtest::Environment smallLog{{"QUORBEL_TEST_LOG_MAX_SIZE", "4000"},
                                          {"TZ", "Asia/Shanghai"}};
        // Two runs of the host: the second rotates the first's log to the
        // backup, so both files are there.
        ASSERT_EQ(kiosk.program("kiosk_host", billCalls(12), smallLog).exitCode, 0);
        ASSERT_EQ(kiosk.program("kiosk_host", billCalls(3), smallLog).exitCode, 0);
        ASSERT_TRUE(tavrel::platform::pathExists(kiosk.dataFolder() + "hw_common_bak.log"));
        const json before = metricsJson(kiosk);
        ASSERT_EQ(value(before, "quorbel_calls_total", bill), 15);
        const std::string log = qtest::readFile(kiosk.logPath());

        std::int64_t added = 0;
        switch (c.cleanUp) {
            case CleanUp::Delete:
                ASSERT_TRUE(tavrel::platform::removeFile(kiosk.logPath()));
                break;
            case CleanUp::Empty:
                qtest::writeFile(kiosk.logPath(), "");
                break;
            case CleanUp::RefillToTheSameSize: {
                // The same start and end banners as the log had, other calls
                // between them, padded to the very size the last run stopped at.
                const std::string eol = qtest::eol();
                std::string refill = kFrame + eol + kStart + eol + kFrameEnd + eol;
                for (int i = 0; i < 4; ++i) {
                    refill += "2024-03-05 10:00:0" + std::to_string(i) + " _77 [C_S] IsPrintOK " +
                              "printerName = B, printerType = 0" + eol;
                    refill += "2024-03-05 10:00:0" + std::to_string(i) + " _77 [C_E] IsPrintOK " +
                              "printerName = B, printerType = 0; ret = 0" + eol;
                }
                const std::string ending = log.substr(log.rfind(kFrame));
                const std::string pad = "2024-03-05 10:00:09 _77 [Msg] ";
                ASSERT_LT(refill.size() + pad.size() + eol.size() + ending.size(), log.size());
                refill +=
                    pad +
                    std::string(
                        log.size() - refill.size() - pad.size() - eol.size() - ending.size(), 'x') +
                    eol + ending;
                ASSERT_EQ(refill.size(), log.size());
                qtest::writeFile(kiosk.logPath(), refill);
                added = 4;
                break;
            }
        }
        const json after = metricsJson(kiosk);
        EXPECT_EQ(value(after, "quorbel_calls_total", bill), 15 + added);
        EXPECT_EQ(value(after, "quorbel_log_lines_missed_total"), 0);
        EXPECT_EQ(value(after, "quorbel_log_rotations_missed_total"), 0);

        ASSERT_EQ(kiosk.program("kiosk_host", billCalls(5), smallLog).exitCode, 0);
        const json later = metricsJson(kiosk);
        EXPECT_EQ(value(later, "quorbel_calls_total", bill), 20 + added);
        EXPECT_EQ(value(later, "quorbel_log_lines_missed_total"), 0);
        EXPECT_EQ(value(later, "quorbel_log_rotations_missed_total"), 0);
    }
}

// The status label stays within a known set whatever a driver returns.
TEST(KioskctlMetrics, StatusLabelsAreDocumentedStatusesDataOrOther) {
    const KioskFolder kiosk;
    const struct {
        const char* body;  // the end line's text after its tag
        const char* name;
        const char* device;
        const char* status;
    } cases[] = {
        {"IsPrintOK printerName = B, printerType = 0; ret = 0", "IsPrintOK", "bill_printer", "0"},
        {"IsPrintOK printerName = B, printerType = 0; ret = 7", "IsPrintOK", "bill_printer",
         "other"},
        {"IsPrintOK printerName = B, printerType = 0; ret = -1", "IsPrintOK", "bill_printer", "-1"},
        {"TicketNumScan printerName = B, pFileName = x; ret = 99999999999999", "TicketNumScan",
         "bill_printer", "other"},
        {"IsPrintOK printerName = L, printerType = 1; ret = 25", "IsPrintOK", "laser_printer",
         "25"},
        {"GetPrinterStatus printerName = L, printerType = 1; ret = 2", "GetPrinterStatus",
         "laser_printer", "2"},
        {"GetPrinterStatus printerName = L, printerType = 1; ret = 3", "GetPrinterStatus",
         "laser_printer", "other"},
        {"ReadIDCard type = 0, secTimeout = 5; ret = 141", "ReadIDCard", "id_card", "data"},
        {"ReadIDCard type = 0, secTimeout = 5; ret = 152", "ReadIDCard", "id_card", "data"},
        {"ReadIDCard type = 0, secTimeout = 5; ret = -10", "ReadIDCard", "id_card", "-10"},
        {"ReadIDCard type = 0, secTimeout = 5; ret = -9", "ReadIDCard", "id_card", "other"},
        {"QrScan secTimeout = 5; ret = -9", "QrScan", "qr_scanner", "-9"},
        {"QrScan secTimeout = 5; ret = 20", "QrScan", "qr_scanner", "data"},
        {"ReadSocialCard type = 0, secTimeout = 5; ret = -2", "ReadSocialCard", "id_card", "-2"},
    };
    std::string text;
    const std::string eol = qtest::eol();
    text += kFrame + eol + kStart + eol + kFrameEnd + eol;
    int thread = 10;
    for (const auto& c : cases) {
        const std::string body = c.body;
        const std::string start = body.substr(0, body.find("; ret = "));
        text += line(std::to_string(thread), "C_S", start) + eol;
        text += line(std::to_string(thread), "C_E", body) + eol;
        ++thread;
    }
    qtest::writeFile(kiosk.logPath(), text);
    const json metrics = metricsJson(kiosk);
    std::map<std::map<std::string, std::string>, std::int64_t> expected;
    for (const auto& c : cases) {
        ++expected[{{"export", c.name}, {"device", c.device}, {"status", c.status}}];
    }
    for (const auto& [labels, count] : expected) {
        SCOPED_TRACE(labels.at("export") + " " + labels.at("status"));
        EXPECT_EQ(value(metrics, "quorbel_calls_total", labels), count);
    }
    EXPECT_EQ(sampleCount(metrics, "quorbel_calls_total"), expected.size());
}

// A hung reader: the read ends at its limit, its driver call goes on and
// returns later. Both are counted per device.
TEST(KioskctlMetrics, CountsDriverCallsThatOutlivedTheirRead) {
    const KioskFolder kiosk;
    const std::string eol = qtest::eol();
    const std::vector<std::string> lines{
        kFrame,
        kStart,
        kFrameEnd,
        line("1", "C_S", "ReadIDCard type = 0, secTimeout = 1"),
        line("1", "Err", "fnIDCardRead still running, ReadIDCard ends without it"),
        line("1", "C_E", "ReadIDCard type = 0, secTimeout = 1; ret = -10"),
        line("2", "C_S", "QrScan secTimeout = 1"),
        line("2", "Err", "fnReadCode still running, QrScan ends without it"),
        line("2", "C_E", "QrScan secTimeout = 1; ret = -10"),
        line("1", "Err", "fnIDCardRead returned 6.0 s after ReadIDCard ended"),
        line("3", "C_S", "ReadIDCard type = 0, secTimeout = 1"),
        line("3", "Err", "fnIDCardRead still running, ReadIDCard ends without it"),
        line("3", "C_E", "ReadIDCard type = 0, secTimeout = 1; ret = -10"),
    };
    std::string text;
    for (const std::string& each : lines) {
        text += each + eol;
    }
    qtest::writeFile(kiosk.logPath(), text);
    const json metrics = metricsJson(kiosk);
    EXPECT_EQ(value(metrics, "quorbel_driver_calls_overrun_total", {{"device", "id_card"}}), 2);
    EXPECT_EQ(value(metrics, "quorbel_driver_calls_overrun_total", {{"device", "qr_scanner"}}), 1);
    EXPECT_EQ(value(metrics, "quorbel_driver_calls_returned_late_total", {{"device", "id_card"}}),
              1);
    EXPECT_EQ(
        value(metrics, "quorbel_driver_calls_returned_late_total", {{"device", "qr_scanner"}}), 0);
    EXPECT_EQ(sampleCount(metrics, "quorbel_driver_calls_overrun_total"), 2u);
}

// With the log switched off nothing moves: that is said, so it can alert.
TEST(KioskctlMetrics, SaysWhetherTheLogIsOn) {
    const struct {
        const char* name;
        const char* ini;  // nullptr: no file
        std::int64_t enabled;
    } cases[] = {
        {"no file", nullptr, 1},
        {"on", "[log]\nis_enable=true\n", 1},
        {"off", "[log]\nis_enable=false\n", 0},
        {"off as 0", "[log]\nis_enable=0\n", 0},
        {"not a boolean", "[log]\nis_enable=maybe\n", 1},
        {"off, then on", "[log]\nis_enable=false\nis_enable=true\n", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const KioskFolder kiosk;
        std::string failure;
        ASSERT_TRUE(tavrel::platform::createFolders(kiosk.dataFolder(), failure)) << failure;
        if (c.ini != nullptr) {
            qtest::writeFile(kiosk.dataFolder() + "hw_common.ini", c.ini);
        }
        EXPECT_EQ(value(metricsJson(kiosk), "quorbel_log_enabled"), c.enabled);
    }
}

}  // namespace
