// kioskctl log: the lines of the log and its backup, the summary of a log
// written here (two threads interleaving their calls, a call that never
// ended, device errors of every kind) and of a real kiosk run, and the tail
// that --follow reads with.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/platform.h"
#include "support/test_support.h"
#include "tools/exports/export_table.h"
#include "tools/exports/status_meaning.h"
#include "tools/logs/log_reader.h"

namespace {

using Lines = std::vector<std::string>;
using nlohmann::json;
using qtest::KioskFolder;

std::string logLine(const std::string& second, const std::string& thread, const std::string& tag,
                    const std::string& body) {
    return "2024-03-05 10:00:" + second + " _" + thread + " [" + tag + "] " + body;
}

std::string stamp(const std::string& second) {
    return "2024-03-05 10:00:" + second;
}

std::string text(const Lines& lines) {
    std::string joined;
    for (const std::string& line : lines) {
        joined += line + qtest::eol();
    }
    return joined;
}

json parse(const KioskFolder::Run& run) {
    std::string joined;
    for (const std::string& line : run.output) {
        joined += line + "\n";
    }
    return json::parse(joined);
}

// Error records of the three device groups, as the library writes them.
const std::string kCardRecord =
    "{ \"groupId\": 0, \"code\": 2, \"brief\": \"openDevice\", \"detail\": \"fail "
    "fnDeviceOpen: no device\" }";
const std::string kScanRecord =
    "{ \"groupId\": 1, \"code\": 2, \"brief\": \"openDevice\", \"detail\": \"fail "
    "fnDeviceOpen: no port\" }";
const std::string kLaserRecord =
    "{ \"groupId\": 2, \"code\": 50, \"brief\": \"getState\", \"detail\": \"fail "
    "fnGetPrinterStatus: offline\" }";

const std::string kBanner(89, '>');
const std::string kStart = ">>" + std::string(38, ' ') + "Lib Start" + std::string(38, ' ') + "<<";
const std::string kBannerEnd(89, '<');

// The older half of the fixture: a start-up whose ID card driver lacks
// fnIDCardRead, whose scanner driver lacks fnGetLibInfo (it comes after the
// card reader's last function, so it is the scanner's) and whose laser
// printer driver did not load; a bill printer call; a card read that ends
// in the newer half.
const Lines kBackup{
    kBanner,
    kStart,
    kBannerEnd,
    logLine("01", "100", "Msg", "power by Tavrel     -- x"),
    logLine("01", "100", "Err", "can't AssignProcAddr fnIDCardRead"),
    logLine("01", "100", "Err", "can't AssignProcAddr fnGetLibInfo"),
    logLine("01", "100", "Err",
            "can't LoadLibraryEx /k/library/LaserPrinter/LaserPrinter_TV.dll, last win err 2"),
    logLine("01", "100", "Err", "can't open file by read: /k/library/quorbel/hw.ini"),
    logLine("02", "11", "C_S", "IsPrintOK printerName = A, printerType = 0"),
    logLine("02", "11", "C_E", "IsPrintOK printerName = A, printerType = 0; ret = 0"),
    logLine("03", "11", "C_S", "ReadIDCard type = 0, secTimeout = 5"),
};

// The newer half: scans on threads 22 and 33 interleaved with the card read
// on thread 11; the scan of thread 33 never ends.
const Lines kLog{
    logLine("04", "22", "C_S", "QrScan secTimeout = 20"),
    logLine("05", "11", "Err", "RetCode::Err_LoadLib"),
    logLine("06", "33", "C_S", "QrScan secTimeout = 20"),
    logLine("07", "22", "Err", kScanRecord),
    logLine("08", "11", "C_E", "ReadIDCard type = 0, secTimeout = 5; ret = -1"),
    logLine("09", "22", "C_E", "QrScan secTimeout = 20; ret = -3"),
    logLine("10", "44", "C_S", "ReadIDCard type = 0, secTimeout = 5"),
    logLine("10", "44", "Err", kCardRecord),
    logLine("11", "44", "C_E", "ReadIDCard type = 0, secTimeout = 5; ret = -3"),
    logLine("12", "55", "C_S", "IsPrintOK printerName = L, printerType = 1"),
    logLine("12", "55", "Msg", "curr laser printer state as follow"),
    "",
    "  state 12083, tray 2 empty",
    "",
    logLine("12", "55", "C_E", "IsPrintOK printerName = L, printerType = 1; ret = 25"),
    logLine("13", "55", "Err", kLaserRecord),
    logLine("14", "55", "Err", kLaserRecord),
    logLine("15", "55", "C_E", "IsPrintOK printerName = L, printerType = 1; ret = 25"),
    logLine("16", "66", "C_S", "PaperMove type = 1, printerName = A, printerType = 0, size = 3"),
    logLine("16", "66", "Err", "PaperMove == nullptr"),
    logLine("16", "66", "C_E",
            "PaperMove type = 1, printerName = A, printerType = 0, size = 3; ret = -2"),
    // A second start-up: three drivers bind fnDeviceOpen, and nothing tells
    // which of them lacks it.
    kBanner,
    kStart,
    kBannerEnd,
    logLine("20", "200", "Err", "can't AssignProcAddr fnDeviceOpen"),
    // The first start wrote hw.ini back: this start's read error is a fault.
    logLine("20", "200", "Err", "can't open file by read: /k/library/quorbel/hw.ini"),
    logLine("20", "200", "Msg", "------------ hw.ini ------------"),
};

std::string ended(const std::string& call, std::int32_t status, std::int32_t printerType = 0) {
    return kiosk::statusMeaning(call, status, printerType);
}

void writeFixture(const KioskFolder& kiosk) {
    qtest::writeFile(kiosk.dataFolder() + "hw_common_bak.log", text(kBackup));
    qtest::writeFile(kiosk.logPath(), text(kLog));
}

TEST(LogSummary, PairsCallsByThreadAndSortsErrorsByDevice) {
    const KioskFolder kiosk;
    writeFixture(kiosk);

    const KioskFolder::Run run = kiosk.kioskctl({"log", "--summary", "--json"});
    ASSERT_EQ(run.exitCode, 0);
    const json summary = parse(run);

    // One ReadIDCard started in the backup and ended in the log: read in
    // that order, it is one call, not an open one and an orphan end. The
    // meaning of an IsPrintOK status depends on the printer type of its line.
    const json calls = json::parse(R"([
        {"name": "IsPrintOK", "count": 3, "open": 0, "statuses": [
            {"status": 0, "printerType": 0, "count": 1},
            {"status": 25, "printerType": 1, "count": 2}]},
        {"name": "PaperMove", "count": 1, "open": 0, "statuses": [
            {"status": -2, "printerType": 0, "count": 1}]},
        {"name": "QrScan", "count": 2, "open": 1, "statuses": [{"status": -3, "count": 1}]},
        {"name": "ReadIDCard", "count": 2, "open": 0, "statuses": [
            {"status": -3, "count": 1}, {"status": -1, "count": 1}]}
    ])");
    json expectedCalls = calls;
    expectedCalls[0]["statuses"][0]["meaning"] = ended("IsPrintOK", 0, 0);
    expectedCalls[0]["statuses"][1]["meaning"] = ended("IsPrintOK", 25, 1);
    expectedCalls[1]["statuses"][0]["meaning"] = ended("PaperMove", -2);
    expectedCalls[2]["statuses"][0]["meaning"] = ended("QrScan", -3);
    expectedCalls[3]["statuses"][0]["meaning"] = ended("ReadIDCard", -3);
    expectedCalls[3]["statuses"][1]["meaning"] = ended("ReadIDCard", -1);
    EXPECT_EQ(summary.at("calls"), expectedCalls);
    ASSERT_NE(ended("IsPrintOK", 25, 1), ended("IsPrintOK", 25, 0));

    // Thread 22's end closes thread 22's scan, so thread 33's stays open.
    const json open = json::array(
        {{{"name", "QrScan"}, {"thread", "33"}, {"time", stamp("06")}, {"line", kLog[2]}}});
    EXPECT_EQ(summary.at("open"), open);

    const auto error = [](const std::string& body, int count, const std::string& second) {
        return json{{"text", body}, {"count", count}, {"last", stamp(second)}};
    };
    const json errors = json::array({
        {{"device", "ID card reader"},
         {"count", 3},
         {"errors",
          {error("can't AssignProcAddr fnIDCardRead", 1, "01"),
           // Thread 11 is inside ReadIDCard, although a scan started last.
           error("RetCode::Err_LoadLib", 1, "05"), error(kCardRecord, 1, "10")}}},
        {{"device", "QR scanner"},
         {"count", 2},
         {"errors",
          {error("can't AssignProcAddr fnGetLibInfo", 1, "01"), error(kScanRecord, 1, "07")}}},
        {{"device", "bill printer"},
         {"count", 1},
         {"errors", {error("PaperMove == nullptr", 1, "16")}}},
        {{"device", "laser printer"},
         {"count", 3},
         {"errors",
          {error("can't LoadLibraryEx /k/library/LaserPrinter/LaserPrinter_TV.dll, last win err 2",
                 1, "01"),
           error(kLaserRecord, 2, "14")}}},
        {{"device", "ID card reader or QR scanner or laser printer"},
         {"count", 1},
         {"errors", {error("can't AssignProcAddr fnDeviceOpen", 1, "20")}}},
        {{"device", "configuration"},
         {"count", 1},
         {"errors", {error("can't open file by read: /k/library/quorbel/hw.ini", 1, "20")}}},
    });
    EXPECT_EQ(summary.at("errors"), errors);
    // The log opens with the kiosk's first start, which found no hw.ini yet.
    const json firstStart = json::array(
        {{{"time", stamp("01")},
          {"line", "can't open file by read: /k/library/quorbel/hw.ini"},
          {"meaning",
           "hw.ini was not there yet (a first start): the library wrote it with the defaults"}}});
    EXPECT_EQ(summary.at("first_start"), firstStart);
}

// Driver calls that were still running when their read ended, and their
// late returns: per device, function and call, with the longest delay. A
// line that only looks like one (no reader function, a decimal comma) is an
// error of its own.
TEST(LogSummary, ListsDriverCallsStillRunningWhenTheirReadEnded) {
    const KioskFolder kiosk;
    qtest::writeFile(
        kiosk.logPath(),
        text({logLine("01", "11", "C_S", "ReadIDCard type = 0, secTimeout = 1"),
              logLine("02", "11", "Err", "fnIDCardRead still running, ReadIDCard ends without it"),
              logLine("02", "11", "C_E", "ReadIDCard type = 0, secTimeout = 1; ret = -10"),
              logLine("03", "22", "C_S", "QrScan secTimeout = 0"),
              logLine("04", "22", "Err", "fnDeviceClose still running, QrScan ends without it"),
              logLine("04", "22", "C_E", "QrScan secTimeout = 0; ret = -10"),
              logLine("05", "11", "Err", "fnIDCardRead returned 12.5 s after ReadIDCard ended"),
              logLine("06", "11", "C_S", "ReadIDCard type = 0, secTimeout = 1"),
              logLine("07", "11", "Err", "fnIDCardRead still running, ReadIDCard ends without it"),
              logLine("07", "11", "C_E", "ReadIDCard type = 0, secTimeout = 1; ret = -10"),
              logLine("08", "11", "Err", "fnIDCardRead returned 3.0 s after ReadIDCard ended"),
              logLine("09", "11", "Err", "fnIDCardRead returned 1,5 s after ReadIDCard ended"),
              logLine("09", "11", "Err", "fnPrint returned 1.5 s after ReadIDCard ended")}));

    const KioskFolder::Run run = kiosk.kioskctl({"log", "--summary", "--json"});
    ASSERT_EQ(run.exitCode, 0);
    const json summary = parse(run);
    const json late = json::parse(R"([
        {"device": "ID card reader", "function": "fnIDCardRead", "call": "ReadIDCard",
         "still_running": 2, "returned": 2, "longest_s": 12.5, "last": "2024-03-05 10:00:08"},
        {"device": "QR scanner", "function": "fnDeviceClose", "call": "QrScan",
         "still_running": 1, "returned": 0, "longest_s": 0.0, "last": "2024-03-05 10:00:04"}
    ])");
    EXPECT_EQ(summary.at("late_driver_calls"), late);
    const json& errors = summary.at("errors");
    ASSERT_EQ(errors.size(), 3u) << errors.dump(1);
    EXPECT_EQ(errors[0].at("device"), "ID card reader");
    EXPECT_EQ(errors[0].at("count"), 4);
    EXPECT_EQ(errors[0].at("errors")[1].at("text"),
              "fnIDCardRead returned N s after ReadIDCard ended");
    EXPECT_EQ(errors[1].at("device"), "QR scanner");
    EXPECT_EQ(errors[2].at("device"), "other");
    EXPECT_EQ(errors[2].at("count"), 2);

    const KioskFolder::Run words = kiosk.kioskctl({"log", "--summary"});
    EXPECT_NE(std::find(words.output.begin(), words.output.end(),
                        "  ID card reader: fnIDCardRead in ReadIDCard, 2 times, 2 returned later "
                        "(longest 12.5 s after)  (last 2024-03-05 10:00:08)"),
              words.output.end())
        << ::testing::PrintToString(words.output);
}

TEST(LogSummary, PrintsTheSameInWords) {
    const KioskFolder kiosk;
    writeFixture(kiosk);

    const KioskFolder::Run run = kiosk.kioskctl({"log", "--summary"});
    ASSERT_EQ(run.exitCode, 0);
    const auto has = [&](const std::string& line) {
        return std::find(run.output.begin(), run.output.end(), line) != run.output.end();
    };
    EXPECT_TRUE(has("  IsPrintOK: 3 calls"));
    EXPECT_TRUE(has("      2 x ret 25 (printerType 1): " + ended("IsPrintOK", 25, 1)));
    EXPECT_TRUE(has("  QrScan: 2 calls, 1 still open"));
    EXPECT_TRUE(has("  QrScan on thread 33 since " + stamp("06")));
    EXPECT_TRUE(has("  laser printer: 3 errors"));
    EXPECT_TRUE(has("first start at " + stamp("01") +
                    ": hw.ini was not there yet (a first start): the library wrote it with the "
                    "defaults, not an error"));
    EXPECT_TRUE(has("  configuration: 1 error"));
}

// A real run: the library's own lines, CR LF on Windows, as the summary
// reads them.
TEST(LogSummary, SummarisesARealKioskRun) {
    const KioskFolder kiosk;
    const KioskFolder::Run host =
        kiosk.host({"IsPrintOK", "A", "0", "--", "GetPrinterStatus", "A", "1"});
    ASSERT_EQ(host.exitCode, 0);
    // The host prints "Name -> status" per call.
    std::int32_t printed[2] = {0, 0};
    const char* const names[2] = {"IsPrintOK -> ", "GetPrinterStatus -> "};
    int found = 0;
    for (const std::string& line : host.output) {
        for (int i = 0; i < 2; ++i) {
            if (line.rfind(names[i], 0) == 0) {
                printed[i] = std::stoi(line.substr(std::string(names[i]).size()));
                ++found;
            }
        }
    }
    ASSERT_EQ(found, 2);

    const KioskFolder::Run run = kiosk.kioskctl({"log", "--summary", "--json"});
    ASSERT_EQ(run.exitCode, 0);
    const json summary = parse(run);
    const json calls = json::array({
        {{"name", "GetPrinterStatus"},
         {"count", 1},
         {"open", 0},
         {"statuses",
          {{{"status", printed[1]},
            {"printerType", 1},
            {"count", 1},
            {"meaning", ended("GetPrinterStatus", printed[1], 1)}}}}},
        {{"name", "IsPrintOK"},
         {"count", 1},
         {"open", 0},
         {"statuses",
          {{{"status", printed[0]},
            {"printerType", 0},
            {"count", 1},
            {"meaning", ended("IsPrintOK", printed[0], 0)}}}}},
    });
    EXPECT_EQ(summary.at("calls"), calls);
    EXPECT_EQ(summary.at("open"), json::array());
    EXPECT_EQ(summary.at("files"), json::array({kiosk.logPath()}));
    // The simulated drivers are healthy and the kiosk starts for the first
    // time: no error at all, and the missing hw.ini is the first start's.
    EXPECT_EQ(summary.at("errors"), json::array());
    ASSERT_EQ(summary.at("first_start").size(), 1u);
    EXPECT_EQ(
        summary.at("first_start")[0].at("line"),
        "can't open file by read: " + tavrel::platform::systemText(kiosk.dataFolder() + "hw.ini"));
}

// Every export's start and end lines as the library writes them: the
// summary names each call as the export table does and pairs every end with
// its start, the end lines without arguments (EndQrScan) too.
TEST(LogSummary, PairsTheLinesOfEveryExport) {
    const KioskFolder kiosk;
    Lines calls;
    const std::vector<Lines> each{{"TicketNumScan", "0", "BILL"},
                                  {"IsPrintOK", "BILL", "0"},
                                  {"GetPrinterStatus", "BILL", "0"},
                                  {"ClearPrinterJob", "BILL", "0"},
                                  {"PaperMove", "1", "BILL", "0", "40"},
                                  {"ReadIDCard", "0", "5"},
                                  {"ReadSocialCard", "0", "5"},
                                  {"ReadMedicalCard", "0", "5"},
                                  {"EndOper", "ReadIDCard"},
                                  {"QrScan", "5"},
                                  {"EndQrScan"}};
    for (const Lines& call : each) {
        if (!calls.empty()) {
            calls.push_back("--");
        }
        calls.insert(calls.end(), call.begin(), call.end());
    }
    ASSERT_EQ(kiosk.host(calls).exitCode, 0);

    const KioskFolder::Run run = kiosk.kioskctl({"log", "--summary", "--json"});
    ASSERT_EQ(run.exitCode, 0);
    const json summary = parse(run);
    Lines names;
    for (const json& call : summary.at("calls")) {
        names.push_back(call.at("name").get<std::string>());
        EXPECT_EQ(call.at("count"), 1) << call.dump();
        EXPECT_EQ(call.at("open"), 0) << call.dump();
        EXPECT_EQ(call.at("statuses").size(), 1u) << call.dump();
    }
    Lines exports;
    for (const auto& entry : kiosk::exportCalls()) {
        exports.push_back(entry.first);
    }
    EXPECT_EQ(names, exports);
    EXPECT_EQ(summary.at("open"), json::array());

    const KioskFolder::Run words = kiosk.kioskctl({"log", "--summary"});
    EXPECT_TRUE(std::find(words.output.begin(), words.output.end(), "calls still open: none") !=
                words.output.end());
}

// The same call name whatever follows it on a start or end line: its
// arguments, the ";" of an end line without them, or nothing.
TEST(LogSummary, ReadsTheNameUpToItsEnd) {
    const KioskFolder kiosk;
    Lines lines;
    int second = 10;
    for (const auto& entry : kiosk::exportCalls()) {
        const std::string name = entry.first;
        const std::string items = entry.second.parameters.empty() ? "" : " x = 1";
        lines.push_back(logLine(std::to_string(second), "7", "C_S", name + items));
        lines.push_back(logLine(std::to_string(second), "7", "C_E", name + items + "; ret = 0"));
        ++second;
    }
    qtest::writeFile(kiosk.logPath(), text(lines));
    const json summary = parse(kiosk.kioskctl({"log", "--summary", "--json"}));
    EXPECT_EQ(summary.at("calls").size(), kiosk::exportCalls().size());
    EXPECT_EQ(summary.at("open"), json::array());
}

// log --json alone: one JSON object per line, the prefix's fields apart;
// a banner is its text alone.
TEST(Log, JsonGivesOneObjectPerLine) {
    const KioskFolder kiosk;
    writeFixture(kiosk);
    const KioskFolder::Run run = kiosk.kioskctl({"log", "--json"});
    ASSERT_EQ(run.exitCode, 0);
    ASSERT_EQ(run.output.size(), kBackup.size() + kLog.size());
    EXPECT_EQ(json::parse(run.output[0]), json({{"text", kBanner}}));
    EXPECT_EQ(json::parse(run.output[4]), json({{"time", stamp("01")},
                                                {"thread", "100"},
                                                {"tag", "Err"},
                                                {"text", "can't AssignProcAddr fnIDCardRead"}}));
    for (const std::string& line : run.output) {
        EXPECT_TRUE(json::parse(line, nullptr, false).is_object()) << line;
    }
}

TEST(Log, PrintsTheBackupFirst) {
    const KioskFolder kiosk;
    writeFixture(kiosk);

    const KioskFolder::Run run = kiosk.kioskctl({"log"});
    EXPECT_EQ(run.exitCode, 0);
    Lines expected = kBackup;
    expected.insert(expected.end(), kLog.begin(), kLog.end());
    EXPECT_EQ(run.output, expected);
}

// Which files are read: the log after its backup, the log alone when there
// is no backup, or the file given and nothing else.
TEST(Log, ReadsTheFilesItIsGiven) {
    struct Case {
        const char* name;
        bool backup;
        bool given;
        std::size_t lines;
    };
    const Case cases[] = {
        {"log and backup", true, false, kBackup.size() + kLog.size()},
        {"log alone", false, false, kLog.size()},
        {"file given", true, true, kBackup.size()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const KioskFolder kiosk;
        const std::string backup = kiosk.dataFolder() + "hw_common_bak.log";
        const std::string copy = kiosk.root() + "copied.log";
        qtest::writeFile(kiosk.logPath(), text(kLog));
        if (c.backup) {
            qtest::writeFile(backup, text(kBackup));
        }
        qtest::writeFile(copy, text(kBackup));
        Lines arguments{"log", "--summary", "--json"};
        if (c.given) {
            arguments.push_back(copy);
        }
        const KioskFolder::Run run = kiosk.kioskctl(arguments);
        ASSERT_EQ(run.exitCode, 0);
        const json summary = parse(run);
        const json files = c.given    ? json::array({copy})
                           : c.backup ? json::array({backup, kiosk.logPath()})
                                      : json::array({kiosk.logPath()});
        EXPECT_EQ(summary.at("files"), files);
        EXPECT_EQ(summary.at("lines"), c.lines);
    }
}

// kioskctl.exe takes its arguments as the system passes them, UTF-16: a
// file named in characters the system code page lacks is found all the same.
TEST(Log, ReadsFilesOfAnyName) {
    // "rec ü" and "记录" ("record"), UTF-8.
    for (const std::string& name :
         {std::string("rec \xC3\xBC.log"), std::string("\xE8\xAE\xB0\xE5\xBD\x95.log")}) {
        SCOPED_TRACE(name);
        const KioskFolder kiosk;
        const std::string file = kiosk.root() + name;
        qtest::writeFile(file, text(kBackup));
        const KioskFolder::Run run = kiosk.kioskctl({"log", "--summary", "--json", file});
        ASSERT_EQ(run.exitCode, 0);
        const json summary = parse(run);
        EXPECT_EQ(summary.at("files"), json::array({file}));
        EXPECT_EQ(summary.at("lines"), kBackup.size());
    }
}

TEST(Log, ExitStatus) {
    struct Case {
        Lines arguments;
        bool logPresent;
        int exitCode;
    };
    const Case cases[] = {
        {{"log"}, false, 1},
        {{"log", "--summary", "no-such.log"}, true, 1},
        {{"log", "--summary"}, true, 0},
        {{"log", "--tail"}, true, 2},
        {{"log", "--json"}, true, 0},
        {{"log", "--follow", "--summary"}, true, 2},
    };
    for (const Case& c : cases) {
        const KioskFolder kiosk;
        if (c.logPresent) {
            qtest::writeFile(kiosk.logPath(), text(kLog));
        }
        std::string shown;
        for (const std::string& argument : c.arguments) {
            shown += argument + " ";
        }
        EXPECT_EQ(kiosk.kioskctl(c.arguments).exitCode, c.exitCode) << shown;
    }
}

// --follow's reading core, one step at a time against a file written here.
class LogTailTest : public testing::Test {
  protected:
    void SetUp() override {
        folder_ = qtest::scratchFolder();
        path_ = folder_ + "hw_common.log";
        backup_ = folder_ + "hw_common_bak.log";
    }

    void append(const std::string& bytes) const {
        qtest::writeFile(path_, qtest::readFile(path_) + bytes);
    }

    std::string folder_;
    std::string path_;
    std::string backup_;
};

TEST_F(LogTailTest, TakesCompleteLinesOnly) {
    kiosk::LogTail tail(path_, backup_);
    EXPECT_EQ(tail.readNewLines(), Lines{});  // not written yet

    qtest::writeFile(path_, "one\r\ntwo\npart");
    EXPECT_EQ(tail.readNewLines(), (Lines{"one", "two"}));
    EXPECT_EQ(tail.readNewLines(), Lines{});
    append("ial\nthree\n");
    EXPECT_EQ(tail.readNewLines(), (Lines{"partial", "three"}));
    EXPECT_EQ(tail.offset(), qtest::readFile(path_).size());
}

// The logger renamed the file to its backup and started a new one: the
// lines written to the old file since the last read come from the backup.
TEST_F(LogTailTest, AfterRotationReadsTheRestOfTheBackupThenTheNewFile) {
    kiosk::LogTail tail(path_, backup_);
    qtest::writeFile(path_, "one\ntwo\n");
    EXPECT_EQ(tail.readNewLines(), (Lines{"one", "two"}));

    append("three\n");
    ASSERT_TRUE(tavrel::platform::renameFile(path_, backup_));
    EXPECT_EQ(tail.readNewLines(), Lines{});  // between the rename and the new file
    qtest::writeFile(path_, "four\n");
    EXPECT_EQ(tail.readNewLines(), (Lines{"three", "four"}));
    append("five\n");
    EXPECT_EQ(tail.readNewLines(), Lines{"five"});
}

// A file replaced by something else, smaller or larger: read from its
// beginning, and a backup that is not the old file is left alone.
TEST_F(LogTailTest, StartsAgainWhenTheFileIsReplaced) {
    struct Case {
        const char* name;
        std::string replacement;
        std::string backup;  // empty: none
    };
    const Case cases[] = {
        {"shrunk, no backup", "new\n", ""},
        {"shrunk, unrelated backup", "new\n", "older lines\nand more of them\n"},
        {"grown", "a longer first line\nand a second\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        (void)tavrel::platform::removeFile(backup_);
        qtest::writeFile(path_, "first line\nsecond\n");
        kiosk::LogTail tail(path_, backup_);
        ASSERT_EQ(tail.readNewLines().size(), 2u);

        qtest::writeFile(path_, c.replacement);
        if (!c.backup.empty()) {
            qtest::writeFile(backup_, c.backup);
        }
        EXPECT_EQ(tail.readNewLines(), qtest::splitLines(c.replacement));
    }
}

TEST(LogBackupName, InsertsBakBeforeTheLastDot) {
    EXPECT_EQ(kiosk::backupPathOf("/k/library/quorbel/hw_common.log"),
              "/k/library/quorbel/hw_common_bak.log");
    EXPECT_EQ(kiosk::backupPathOf("log"), "log_bak");
}

// When a call stops being open: its end line; its thread's next call, or a
// time limit passed long ago, when its process ended in it (the call ended
// without an end line, counted apart); never another process's start-up.
TEST(LogSummary, OpenCallsEndByEvidenceNotByStartUps) {
    struct Case {
        const char* what;
        Lines lines;
        Lines open;     // names of the calls still open
        Lines unended;  // and of those ended without an end line, with why
    };
    const std::vector<Case> cases{
        {"a technician's status beside an open read",
         {kBanner, kStart, kBannerEnd,
          logLine("00", "1", "C_S", "ReadIDCard type = 0, secTimeout = 0"), kBanner, kStart,
          kBannerEnd, logLine("01", "9", "C_S", "IsPrintOK printerName = BILL, printerType = 0"),
          logLine("01", "9", "C_E", "IsPrintOK printerName = BILL, printerType = 0; ret = 0")},
         {"ReadIDCard"},
         {}},
        {"a read of a killed process, past its own limit",
         {kBanner, kStart, kBannerEnd,
          logLine("00", "1", "C_S", "ReadIDCard type = 0, secTimeout = 5"), kBanner, kStart,
          kBannerEnd, logLine("40", "2", "C_S", "QrScan secTimeout = 20")},
         {"QrScan"},
         {"ReadIDCard: its time limit passed long ago"}},
        {"a read within its limit still",
         {logLine("00", "1", "C_S", "ReadIDCard type = 0, secTimeout = 5"),
          logLine("30", "2", "C_S", "QrScan secTimeout = 20")},
         {"ReadIDCard", "QrScan"},
         {}},
        {"a call whose thread went on",
         {logLine("00", "1", "C_S", "IsPrintOK printerName = BILL, printerType = 0"),
          logLine("02", "1", "C_S", "GetPrinterStatus printerName = L, printerType = 1"),
          logLine("02", "1", "C_E", "GetPrinterStatus printerName = L, printerType = 1; ret = 0")},
         {},
         {"IsPrintOK: its thread made another call since"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const KioskFolder kiosk;
        qtest::writeFile(kiosk.logPath(), text(c.lines));
        const json summary = parse(kiosk.kioskctl({"log", "--summary", "--json"}));
        Lines open;
        for (const json& call : summary.at("open")) {
            open.push_back(call.at("name"));
        }
        Lines unended;
        for (const json& call : summary.at("ended_without_end_line")) {
            unended.push_back(call.at("name").get<std::string>() + ": " +
                              call.at("why").get<std::string>());
        }
        EXPECT_EQ(open, c.open);
        EXPECT_EQ(unended, c.unended);
    }
}

}  // namespace
