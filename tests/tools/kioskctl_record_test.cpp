// kioskctl record and replay, as a support engineer uses them: recording
// switched on in a kiosk folder, the visit's commands run, and the record
// folder replayed against the simulated drivers in a fresh kiosk folder.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/platform.h"
#include "support/json_lines.h"
#include "support/test_support.h"
#include "tools/exports/host_library.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;
using nlohmann::json;

std::string recordFolder(const qtest::KioskFolder& kiosk) {
    return kiosk.dataFolder() + "record";
}

// The recording files of the kiosk, oldest first, without their backups.
Lines recordings(const qtest::KioskFolder& kiosk) {
    Lines files;
    std::error_code failure;
    for (const auto& entry : fs::directory_iterator(fs::u8path(recordFolder(kiosk)), failure)) {
        const std::string name = entry.path().filename().u8string();
        if (name.size() > 6 && name.compare(name.size() - 6, 6, ".jsonl") == 0 &&
            name.find("_bak.") == std::string::npos) {
            files.push_back(entry.path().u8string());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::string joined(const Lines& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    return text;
}

// Every text of a recording's lines, strings and byte arrays alike.
void collectTexts(const json& value, Lines& texts) {
    if (value.is_string()) {
        texts.push_back(value.get<std::string>());
    } else if (value.is_array() && !value.empty() &&
               std::all_of(value.begin(), value.end(),
                           [](const json& item) { return item.is_number_integer(); })) {
        std::string bytes;
        for (const json& byte : value) {
            bytes.push_back(static_cast<char>(byte.get<int>()));
        }
        texts.push_back(bytes);
    }
    if (value.is_structured()) {
        for (const json& item : value) {
            collectTexts(item, texts);
        }
    }
}

Lines recordedTexts(const qtest::KioskFolder& kiosk) {
    Lines texts;
    for (const std::string& file : recordings(kiosk)) {
        for (const std::string& line : qtest::splitLines(qtest::readFile(file))) {
            collectTexts(json::parse(line), texts);
        }
    }
    return texts;
}

// Whether any recorded text holds secret: a one-byte text ("F") only counts
// as the whole text, a longer one anywhere.
bool recordedAnywhere(const Lines& texts, const std::string& secret) {
    return std::any_of(texts.begin(), texts.end(), [&](const std::string& text) {
        return secret.size() < 2 ? text == secret : text.find(secret) != std::string::npos;
    });
}

std::string scenarioFile(const std::string& name) {
    return qtest::kioskTemplate() + qtest::native("scenarios\\") + name;
}

qtest::Run replay(const qtest::KioskFolder& kiosk, const Lines& arguments) {
    Lines all{"replay"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return kiosk.kioskctl(all);
}

struct VisitCase {
    const char* scenario;
    bool codes;
    std::vector<Lines> commands;
};

// The demo's patient visit (scripts/demo.sh) and a visit for each example
// scenario: recorded, then replayed; the replay matches. One test case per
// scenario, so that they run side by side.
std::vector<VisitCase> visitCases() {
    const std::vector<Lines> visit{{"status"},
                                   {"read-id", "--timeout", "10"},
                                   {"scan", "--timeout", "10"},
                                   {"call", "PaperMove", "1", "BILL", "0", "40"},
                                   {"call", "TicketNumScan", "0", "BILL"}};
    std::vector<Lines> demo = visit;
    demo.push_back({"read-id", "--timeout", "0", "--cancel-after", "1000"});
    demo.push_back({"scan", "--timeout", "0", "--cancel-after", "700"});
    return {
        {"patient-visit.json", false, demo},  {"healthy.json", true, visit},
        {"broken-reader.json", false, visit}, {"printer-trouble.json", false, visit},
        {"slow-drivers.json", false, visit},
    };
}

class RecordedVisit : public testing::TestWithParam<VisitCase> {};

TEST_P(RecordedVisit, ReplaysAndMatches) {
    const VisitCase& c = GetParam();
    qtest::KioskFolder kiosk;
    const std::string scenario = qtest::readFile(scenarioFile(c.scenario));
    kiosk.writeScenario(scenario);
    Lines start{"record", "start"};
    if (c.codes) {
        start.push_back("--codes");
    }
    ASSERT_EQ(kiosk.kioskctl(start).exitCode, 0);
    for (const Lines& command : c.commands) {
        (void)kiosk.kioskctl(command);
    }
    // status only looks: its start records nothing.
    const std::size_t recorded = static_cast<std::size_t>(
        std::count_if(c.commands.begin(), c.commands.end(),
                      [](const Lines& command) { return command[0] != "status"; }));
    ASSERT_EQ(recordings(kiosk).size(), recorded);

    // Nothing personal left the kiosk: no card text, no code unless asked.
    const json parsed = json::parse(scenario);
    const Lines texts = recordedTexts(kiosk);
    if (parsed.contains("id_card") && parsed["id_card"].contains("card")) {
        for (const json& text : parsed["id_card"]["card"]["texts"]) {
            EXPECT_FALSE(recordedAnywhere(texts, text.get<std::string>())) << text;
        }
    }
    const std::string code = parsed.contains("qr_scanner") && parsed["qr_scanner"].contains("code")
                                 ? parsed["qr_scanner"]["code"].get<std::string>()
                                 : std::string("QB-DEMO-0001");
    EXPECT_EQ(recordedAnywhere(texts, code), c.codes);

    const qtest::Run replayed = replay(kiosk, {recordFolder(kiosk), "--json"});
    EXPECT_EQ(replayed.exitCode, 0) << joined(replayed.output);
    const json report = json::parse(joined(replayed.output), nullptr, false);
    ASSERT_TRUE(report.is_object()) << joined(replayed.output);
    EXPECT_EQ(report["matches"], true);
    EXPECT_EQ(report["recordings"].size(), recorded);
    EXPECT_GT(report["driver_calls"].get<int>(), 0);
    // What the card read and the scan got from the kiosk's drivers came
    // back in the replay, as the sample's calls show.
    const qtest::Run plain = replay(kiosk, {recordFolder(kiosk), "--speed", "4"});
    EXPECT_EQ(plain.exitCode, 0);
    EXPECT_EQ(plain.output, Lines{"replay matches: " + report["calls"].dump() + " calls, " +
                                  report["driver_calls"].dump() + " driver calls"});
}

INSTANTIATE_TEST_SUITE_P(Scenarios, RecordedVisit, testing::ValuesIn(visitCases()),
                         [](const testing::TestParamInfo<VisitCase>& scenario) {
                             std::string name = scenario.param.scenario;
                             name = name.substr(0, name.find('.'));
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// The driver lines of a recording: what the card reader and the scanner
// wrote, masked byte for byte (zero bytes kept), the code in the clear only
// with --codes.
std::vector<json> driverLines(const qtest::KioskFolder& kiosk, const std::string& function) {
    std::vector<json> lines;
    for (const std::string& file : recordings(kiosk)) {
        for (const std::string& line : qtest::splitLines(qtest::readFile(file))) {
            const json parsed = json::parse(line);
            if (parsed["kind"] == "driver" && parsed["function"] == function) {
                lines.push_back(parsed);
            }
        }
    }
    return lines;
}

TEST(KioskctlRecord, RecordsWhatTheDriversWroteMasked) {
    for (const bool codes : {false, true}) {
        SCOPED_TRACE(codes ? "--codes" : "masked");
        qtest::KioskFolder kiosk;
        kiosk.writeScenario(R"({"id_card": {"card": {"texts": ["LI MEI", [70, 0, 200]]}},
                                "qr_scanner": {"code": "APPT-42"}})");
        Lines start{"record", "start"};
        if (codes) {
            start.push_back("--codes");
        }
        ASSERT_EQ(kiosk.kioskctl(start).exitCode, 0);
        ASSERT_EQ(kiosk.kioskctl({"call", "ReadIDCard", "1", "5"}).exitCode, 0);
        ASSERT_EQ(kiosk.kioskctl({"call", "QrScan", "5"}).exitCode, 0);

        const std::vector<json> reads = driverLines(kiosk, "fnIDCardRead");
        ASSERT_EQ(reads.size(), 1u);
        EXPECT_EQ(reads[0]["report"], "");
        EXPECT_EQ(reads[0]["wrote"]["0"], "XXXXXX");
        EXPECT_EQ(reads[0]["wrote"]["1"], std::string("X\0X", 3));
        EXPECT_EQ(reads[0]["args"][0], json::parse(R"({"buffer": 256})"));
        const std::vector<json> scans = driverLines(kiosk, "fnReadCode");
        ASSERT_EQ(scans.size(), 1u);
        EXPECT_EQ(scans[0]["wrote"]["0"], codes ? "APPT-42" : "XXXXXXX");
        EXPECT_EQ(scans[0]["wrote"]["1"], 7);
        EXPECT_EQ(scans[0]["args"][2], 900);
        const std::vector<json> modes = driverLines(kiosk, "fnReadMode");
        ASSERT_EQ(modes.size(), 2u);
        EXPECT_EQ(modes[0]["args"], json::array({49}));
        EXPECT_EQ(modes[1]["args"], json::array({48}));
    }
}

TEST(KioskctlRecord, RecordingOffWritesNothing) {
    qtest::KioskFolder kiosk;
    EXPECT_EQ(kiosk.kioskctl({"record", "status"}).output[0], "recording off");
    ASSERT_EQ(kiosk.kioskctl({"status"}).exitCode, 0);
    EXPECT_FALSE(qtest::fileExists(recordFolder(kiosk)));

    // On, then off again: the start after the stop records nothing more.
    ASSERT_EQ(kiosk.kioskctl({"record", "start"}).exitCode, 0);
    EXPECT_EQ(kiosk.kioskctl({"record", "status"}).output[0], "recording on (QR codes masked)");
    (void)kiosk.kioskctl({"call", "IsPrintOK", "BILL", "0"});
    ASSERT_EQ(kiosk.kioskctl({"record", "stop"}).exitCode, 0);
    (void)kiosk.kioskctl({"call", "IsPrintOK", "BILL", "0"});
    EXPECT_EQ(recordings(kiosk).size(), 1u);
    EXPECT_EQ(kiosk.kioskctl({"record", "status"}).output[0], "recording off");
}

// One recorded IsPrintOK with the driver's answer changed from 0 to 3: the
// replay names that call.
TEST(KioskctlRecord, ChangedAnswerIsReported) {
    qtest::KioskFolder kiosk;
    ASSERT_EQ(kiosk.kioskctl({"record", "start"}).exitCode, 0);
    ASSERT_EQ(kiosk.kioskctl({"call", "IsPrintOK", "BILL", "0"}).exitCode, 0);
    const Lines files = recordings(kiosk);
    ASSERT_EQ(files.size(), 1u);
    Lines lines = qtest::splitLines(qtest::readFile(files[0]));
    bool changed = false;
    for (std::string& line : lines) {
        json parsed = json::parse(line);
        if (parsed["kind"] == "driver" && parsed["function"] == "IsPrintOK") {
            parsed["ret"] = 3;
            line = parsed.dump();
            changed = true;
        }
    }
    ASSERT_TRUE(changed);
    qtest::writeFile(files[0], joined(lines));

    const qtest::Run replayed = replay(kiosk, {files[0]});
    EXPECT_EQ(replayed.exitCode, 1);
    EXPECT_EQ(
        replayed.output,
        (Lines{files[0] + ": difference at call 1:", "  recorded: IsPrintOK(\"BILL\", 0) -> 0",
               "  replayed: IsPrintOK(\"BILL\", 0) -> 3"}));
    const qtest::Run asJson = replay(kiosk, {files[0], "--json"});
    EXPECT_EQ(asJson.exitCode, 1);
    const json report = json::parse(joined(asJson.output));
    EXPECT_EQ(report["matches"], false);
    EXPECT_EQ(report["recordings"][0]["difference"]["kind"], "call");
    EXPECT_EQ(report["recordings"][0]["difference"]["index"], 1);
}

// A kiosk's real drivers are never driven by a replay.
TEST(KioskctlRecord, ReplayWantsTheSimulatedDrivers) {
    qtest::KioskFolder kiosk;
    ASSERT_EQ(kiosk.kioskctl({"record", "start"}).exitCode, 0);
    ASSERT_EQ(kiosk.kioskctl({"call", "IsPrintOK", "LASER", "1"}).exitCode, 0);
    const std::string file = recordings(kiosk).at(0);
    // A driver that is no simulated one (any other library will do).
    const std::string laser = qtest::native("library\\LaserPrinter\\LaserPrinter_TV.dll");
    kiosk.replaceFile(laser, kiosk.root() + qtest::programName("kiosk_host"));
    const qtest::Run replayed = replay(kiosk, {file});
    EXPECT_EQ(replayed.exitCode, 1);
    EXPECT_EQ(replayed.output,
              Lines{"kioskctl: " + file + ": " + kiosk.root() + laser +
                    " is not a simulated driver: replay on a desk, with the kioskctl of a "
                    "build's kiosk folder"});
}

// The recording of a card read with no card, stopped after cancelAfter ms
// by kioskctl's EndOper.
void recordStoppedRead(qtest::KioskFolder& kiosk, const char* cancelAfter, std::string& file) {
    kiosk.writeScenario(R"({"id_card": {"card": null}})");
    ASSERT_EQ(kiosk.kioskctl({"record", "start"}).exitCode, 0);
    (void)kiosk.kioskctl({"read-id", "--timeout", "0", "--cancel-after", cancelAfter});
    const Lines files = recordings(kiosk);
    ASSERT_EQ(files.size(), 1u);
    file = files[0];
}

// Where the replay of file sent its stop: the card read attempt of the
// replay (by its place among the attempts, from 0) during which EndOper
// began, or -1 when it began during none.
int attemptOfReplayedStop(const std::string& file) {
    const std::string folder = file + qtest::native(".replay\\library\\quorbel\\record");
    std::vector<json> attempts;
    long long stop = -1;
    for (const auto& entry : fs::directory_iterator(fs::u8path(folder))) {
        for (const std::string& line :
             qtest::splitLines(qtest::readFile(entry.path().u8string()))) {
            const json parsed = json::parse(line);
            if (parsed["kind"] == "driver" && parsed["function"] == "fnIDCardRead") {
                attempts.push_back(parsed);
            } else if (parsed["kind"] == "export_start" && parsed["name"] == "EndOper") {
                stop = parsed["t"].get<long long>();
            }
        }
    }
    for (std::size_t i = 0; i < attempts.size(); ++i) {
        const long long from = attempts[i]["t"].get<long long>();
        if (from <= stop && stop <= from + attempts[i]["us"].get<long long>()) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// A read stopped from a second thread (read-id --cancel-after), replayed
// once: the stop is an event of the recording, sent while the replay's
// driver holds the card read attempt it came in (or the one the read took it
// in), so one replay is the same as any other.
TEST(KioskctlRecord, StoppedReadReplaysByEvent) {
    qtest::KioskFolder kiosk;
    std::string file;
    ASSERT_NO_FATAL_FAILURE(recordStoppedRead(kiosk, "250", file));
    const std::string recording = qtest::readFile(file);
    ASSERT_NE(recording.find("read card timout caused by request stop"), std::string::npos);
    const qtest::Run replayed = replay(kiosk, {file, "--json"});
    const json report = json::parse(joined(replayed.output), nullptr, false);
    ASSERT_TRUE(report.is_object()) << joined(replayed.output);
    EXPECT_EQ(report["matches"], true) << report.dump();
    EXPECT_EQ(replayed.exitCode, 0);
    EXPECT_GE(attemptOfReplayedStop(file), 0);
    // The replay's folder keeps its log and journals, not a copy of the
    // library (a folder of recordings would hold one each).
    EXPECT_TRUE(
        qtest::fileExists(file + qtest::native(".replay\\library\\quorbel\\hw_common.log")));
    EXPECT_FALSE(qtest::fileExists(file + qtest::native(".replay\\") + kiosk::libraryFileName()));
}

// A stop that came in the pause before a read's attempt, during a driver
// call of a few microseconds (on a busy kiosk the host's stop can land
// inside the card read itself), or just after the read's answer came, before
// the read looked at it: the replay cannot hit such a moment in time, so the
// attempt is held until the stop has been sent, and the read ends after that
// attempt, as it did on the kiosk. Each replayed once.
TEST(KioskctlRecord, StopDuringAShortDriverCallIsSentWhileItIsHeld) {
    qtest::KioskFolder kiosk;
    std::string file;
    ASSERT_NO_FATAL_FAILURE(recordStoppedRead(kiosk, "450", file));
    const Lines recorded = qtest::splitLines(qtest::readFile(file));
    int attempts = 0;
    for (const std::string& line : recorded) {
        const json parsed = json::parse(line);
        attempts += parsed["kind"] == "driver" && parsed["function"] == "fnIDCardRead" ? 1 : 0;
    }
    ASSERT_GE(attempts, 2);
    // The stop moves to a moment around the last attempt, with its lines
    // on the stopping thread; the same calls follow a stop at each.
    const struct {
        const char* name;
        double intoRead;  // where in the last attempt, as a part of its length
        long long plusUs;
    } cases[] = {{"in the pause before the attempt", 0.0, -2000},
                 {"inside the attempt", 0.5, 0},
                 {"just after its answer", 1.0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Lines lines = recorded;
        long long moveTo = -1;
        long long stopAt = -1;
        json stopThread;
        for (const std::string& line : lines) {
            const json parsed = json::parse(line);
            if (parsed["kind"] == "driver" && parsed["function"] == "fnIDCardRead") {
                moveTo = parsed["t"].get<long long>() +
                         static_cast<long long>(c.intoRead * parsed["us"].get<double>()) + c.plusUs;
            }
            if (parsed.value("name", "") == "EndOper") {
                stopAt = parsed["t"].get<long long>();
                stopThread = parsed["thread"];
            }
        }
        ASSERT_GE(moveTo, 0);
        ASSERT_GE(stopAt, 0);
        int moved = 0;
        for (std::string& line : lines) {
            json parsed = json::parse(line);
            if (parsed.contains("t") && parsed.value("thread", json()) == stopThread) {
                parsed["t"] = parsed["t"].get<long long>() + moveTo - stopAt;
                line = parsed.dump();
                ++moved;
            }
        }
        ASSERT_EQ(moved, 4);  // its start, its two log lines and its return
        qtest::writeFile(file, joined(lines));
        const qtest::Run replayed = replay(kiosk, {file, "--json"});
        const json report = json::parse(joined(replayed.output), nullptr, false);
        ASSERT_TRUE(report.is_object()) << joined(replayed.output);
        EXPECT_EQ(report["matches"], true) << report.dump();
        // Sent while the last attempt was held.
        EXPECT_EQ(attemptOfReplayedStop(file), attempts - 1);
    }
}

// A changed log line on the stopping thread of a stopped read is reported,
// however the two threads' lines came.
TEST(KioskctlRecord, ChangedLogLineOfAStopIsReported) {
    qtest::KioskFolder kiosk;
    std::string file;
    ASSERT_NO_FATAL_FAILURE(recordStoppedRead(kiosk, "250", file));
    Lines lines = qtest::splitLines(qtest::readFile(file));
    const std::string stopEnd = "[C_E] EndOper type = ReadIDCard; ret = 0";
    std::size_t changed = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        json parsed = json::parse(lines[i]);
        if (parsed["kind"] == "log" && parsed["text"] == stopEnd) {
            parsed["text"] = "[C_E] EndOper type = ReadIDCard; ret = 1";
            lines[i] = parsed.dump();
            changed = i;
        }
    }
    ASSERT_NE(changed, 0u);
    qtest::writeFile(file, joined(lines));

    const qtest::Run replayed = replay(kiosk, {file, "--json"});
    EXPECT_EQ(replayed.exitCode, 1);
    const json report = json::parse(joined(replayed.output), nullptr, false);
    ASSERT_TRUE(report.is_object()) << joined(replayed.output);
    const json& difference = report["recordings"][0]["difference"];
    EXPECT_EQ(difference["kind"], "log line");
    EXPECT_EQ(difference["recorded"], "[C_E] EndOper type = ReadIDCard; ret = 1");
    EXPECT_EQ(difference["replayed"], stopEnd);
}

// A replay folder left by an earlier run, with a recording in it that does
// not match, is laid out afresh: the replay compares its own recording.
TEST(KioskctlRecord, EarlierReplayIsNotTakenForThisOne) {
    qtest::KioskFolder kiosk;
    ASSERT_EQ(kiosk.kioskctl({"record", "start"}).exitCode, 0);
    ASSERT_EQ(kiosk.kioskctl({"call", "IsPrintOK", "BILL", "0"}).exitCode, 0);
    const Lines files = recordings(kiosk);
    ASSERT_EQ(files.size(), 1u);
    ASSERT_EQ(replay(kiosk, {files[0]}).exitCode, 0);
    // An earlier run's recording, older by name, whose call answered 3.
    const std::string folder = files[0] + qtest::native(".replay\\library\\quorbel\\record\\");
    const std::string stale = folder + "20200101-000000-1.jsonl";
    std::string text = qtest::readFile(files[0]);
    const std::string status = "\"status\":0";
    ASSERT_NE(text.find(status), std::string::npos);
    text.replace(text.find(status), status.size(), "\"status\":3");
    qtest::writeFile(stale, text);

    const qtest::Run replayed = replay(kiosk, {files[0]});
    EXPECT_EQ(replayed.exitCode, 0) << joined(replayed.output);
    EXPECT_EQ(replayed.output, Lines{"replay matches: 1 calls, 1 driver calls"});
    EXPECT_FALSE(qtest::fileExists(stale));
}

struct BrokenCase {
    const char* what;
    std::size_t line;         // from 1
    std::string replacement;  // the line's new text; "@cut" cuts the file inside it
    std::string error;
};

// A recording that is cut short or holds a line that is not a recording's
// is refused naming the line, and nothing is replayed.
TEST(KioskctlRecord, BrokenRecordingNamesTheLine) {
    qtest::KioskFolder kiosk;
    ASSERT_EQ(kiosk.kioskctl({"record", "start"}).exitCode, 0);
    ASSERT_EQ(kiosk.kioskctl({"call", "IsPrintOK", "BILL", "0"}).exitCode, 0);
    const std::string file = recordings(kiosk).at(0);
    const Lines original = qtest::splitLines(qtest::readFile(file));
    ASSERT_GT(original.size(), 4u);
    const std::vector<BrokenCase> cases{
        {"first line cut short", 1, "@cut", "cut short (no line end): the recording was truncated"},
        {"not JSON", 3, "{\"kind\": \"log\", \"t\": 1", "not valid JSON"},
        {"no start line", 1, R"({"kind":"log","t":1,"text":"x"})",
         "the line is not a recording's start line"},
        {"no function", 3,
         R"({"kind":"driver","t":5,"thread":1,"device":"bill_printer","args":[],"us":1})",
         "the line is a driver call without its \"function\""},
        {"unknown kind", 2, R"({"kind":"note","t":1})", "the line has the unknown kind \"note\""},
    };
    for (const BrokenCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text;
        for (std::size_t i = 0; i < original.size(); ++i) {
            if (i + 1 == c.line && c.replacement == "@cut") {
                text += original[i].substr(0, original[i].size() / 2);
                break;
            }
            text += (i + 1 == c.line ? c.replacement : original[i]) + "\n";
        }
        qtest::writeFile(file, text);
        fs::remove_all(fs::u8path(file + ".replay"));
        const qtest::Run replayed = replay(kiosk, {file});
        EXPECT_EQ(replayed.exitCode, 1);
        EXPECT_EQ(replayed.output,
                  Lines{"kioskctl: " + file + " line " + std::to_string(c.line) + ": " + c.error});
        EXPECT_FALSE(qtest::fileExists(file + ".replay"));
    }
}

// A start that records makes room for its own recording at its largest
// under the folder's limit: it removes the oldest recordings, with their
// backups, that no running program holds; other files in the folder stay.
TEST(KioskctlRecord, OldRecordingsMakeRoomForNewOnes) {
    const qtest::KioskFolder kiosk;
    ASSERT_EQ(kiosk.kioskctl({"record", "start"}).exitCode, 0);
    // Each start's recording at most 100000 bytes, the folder's 105000: the
    // recordings there before the start keep to 5000.
    qtest::writeFile(kiosk.dataFolder() + "record.on",
                     R"({"codes": false, "max_size": 100000, "folder_max_size": 105000})");
    // record status says what is kept.
    const Lines status = kiosk.kioskctl({"record", "status"}).output;
    ASSERT_EQ(status.size(), 3u);
    EXPECT_EQ(status[2],
              "kept: at most 105000 bytes of recordings, each start's at most 100000 bytes; the "
              "oldest that no running program writes are removed first");
    const std::string folder = kiosk.dataFolder() + qtest::native("record\\");
    fs::create_directories(fs::u8path(folder));
    // Twelve earlier start-ups, two with a backup too; the process ids have
    // different widths.
    Lines earlier;
    for (int start = 0; start < 12; ++start) {
        char stem[32];
        std::snprintf(stem, sizeof stem, "20261201-0800%02d-%d", start, start * 97 + 5);
        earlier.push_back(stem);
    }
    std::set<std::string> laidOut;
    for (const std::string& stem : earlier) {
        laidOut.insert(stem + ".jsonl");
    }
    laidOut.insert(earlier[0] + "_bak.jsonl");
    laidOut.insert(earlier[3] + "_bak.jsonl");
    const std::set<std::string> others{"notes.txt", "copy.jsonl", "20261201-080000.jsonl",
                                       "1999-copy-of-a-recording.jsonl"};
    laidOut.insert(others.begin(), others.end());
    // 1000 bytes each, 14000 in all.
    for (const std::string& name : laidOut) {
        qtest::writeFile(folder + name, std::string(999, ' ') + "\n");
    }
    // The second oldest is still being written: a running program holds it.
    tavrel::platform::File held;
    ASSERT_EQ(held.open(folder + earlier[1] + ".jsonl", tavrel::platform::File::Mode::Append),
              tavrel::platform::File::Opened::Yes);
    ASSERT_TRUE(held.lock());

    ASSERT_EQ(kiosk.kioskctl({"call", "IsPrintOK", "BILL", "0"}).exitCode, 0);
    held.close();

    // Oldest first, the held one passed over, until 5000 bytes are left:
    // 0 (with its backup), 2, 3 (with its backup), 4, 5, 6 and 7 go.
    std::set<std::string> expected = others;
    expected.insert(earlier[1] + ".jsonl");
    for (std::size_t start = 8; start < earlier.size(); ++start) {
        expected.insert(earlier[start] + ".jsonl");
    }
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator(fs::u8path(folder))) {
        found.insert(entry.path().filename().u8string());
    }
    // This start's recording is the one name that was not laid out.
    std::set<std::string> added;
    std::set_difference(found.begin(), found.end(), laidOut.begin(), laidOut.end(),
                        std::inserter(added, added.end()));
    ASSERT_EQ(added.size(), 1u);
    const std::string ours = *added.begin();
    EXPECT_EQ(json::parse(qtest::splitLines(qtest::readFile(folder + ours)).at(0))["kind"], "start")
        << ours;
    found.erase(ours);
    EXPECT_EQ(found, expected);
}

// The doctor warns while the recording is on, and says nothing of it when
// it is off.
TEST(KioskctlRecord, DoctorWarnsWhileRecordingIsOn) {
    const qtest::KioskFolder kiosk;
    const std::string subject = qtest::native("library\\quorbel\\record.on") + ": ";
    const auto findingsOnRecording = [&kiosk, &subject] {
        Lines about;
        for (const std::string& finding : kiosk.kioskctl({"doctor"}).output) {
            if (finding.find(subject) != std::string::npos) {
                about.push_back(finding);
            }
        }
        return about;
    };
    EXPECT_EQ(findingsOnRecording(), Lines{});
    ASSERT_EQ(kiosk.kioskctl({"record", "start", "--codes"}).exitCode, 0);
    ASSERT_EQ(kiosk.kioskctl({"call", "IsPrintOK", "BILL", "0"}).exitCode, 0);
    const std::size_t bytes = qtest::readFile(recordings(kiosk).at(0)).size();
    EXPECT_EQ(findingsOnRecording(),
              Lines{"warning " + subject +
                    "recording is on: each start of the library records its driver traffic, QR "
                    "codes in the clear (1 file(s), " +
                    std::to_string(bytes) +
                    " bytes; at most 256 MB (268435456 bytes) of recordings, each start's at "
                    "most 16 MB (16777216 bytes); the oldest that no running program writes are "
                    "removed first); kioskctl record stop ends it"});
    ASSERT_EQ(kiosk.kioskctl({"record", "stop"}).exitCode, 0);
    EXPECT_EQ(findingsOnRecording(), Lines{});
}

// A recording above half its size limit becomes the backup and a new file
// goes on from a header of its own; the replay reads both.
TEST(KioskctlRecord, RecordingIsBoundedWithOneBackup) {
    const std::string scenario = R"({"qr_scanner": {"empty_reads": 8, "empty_read_ms": 5}})";
    // The scan's recording without a limit, and then with one that makes it
    // rotate once, some way past its middle.
    std::size_t whole = 0;
    {
        qtest::KioskFolder kiosk;
        kiosk.writeScenario(scenario);
        ASSERT_EQ(kiosk.kioskctl({"record", "start"}).exitCode, 0);
        ASSERT_EQ(kiosk.kioskctl({"scan", "--timeout", "5"}).exitCode, 0);
        whole = qtest::readFile(recordings(kiosk).at(0)).size();
    }
    qtest::KioskFolder kiosk;
    kiosk.writeScenario(scenario);
    ASSERT_EQ(kiosk.kioskctl({"record", "start"}).exitCode, 0);
    // The marker carries the options.
    const std::size_t limit = whole * 6 / 5;
    qtest::writeFile(kiosk.dataFolder() + "record.on",
                     "{\"codes\": false, \"max_size\": " + std::to_string(limit) + "}");
    ASSERT_EQ(kiosk.kioskctl({"scan", "--timeout", "5"}).exitCode, 0);
    const Lines files = recordings(kiosk);
    ASSERT_EQ(files.size(), 1u);
    const std::string backup = files[0].substr(0, files[0].size() - 6) + "_bak.jsonl";
    ASSERT_TRUE(qtest::fileExists(backup));
    // Each file stops growing with the line that takes it past half the limit.
    for (const std::string& file : {files[0], backup}) {
        EXPECT_LT(qtest::readFile(file).size(), limit / 2 + 1024) << file;
    }
    const json header = json::parse(qtest::splitLines(qtest::readFile(files[0]))[0]);
    EXPECT_EQ(header["kind"], "start");
    EXPECT_EQ(header["continued"], true);
    const qtest::Run replayed = replay(kiosk, {files[0]});
    EXPECT_EQ(replayed.exitCode, 0) << joined(replayed.output);
}

using qtest::parsedLines;

std::size_t countOf(const std::vector<json>& lines, const std::string& kind,
                    const std::string& name) {
    return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const json& l) {
        return l["kind"] == kind &&
               (l.value("name", "") == name || l.value("function", "") == name);
    }));
}

// Waits (up to 30 s) until ready() holds.
template <class Ready>
bool waitFor(Ready&& ready) {
    for (int i = 0; i < 3000 && !ready(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return ready();
}

// A kiosk application that records, reading a card that never comes, until
// the test kills it (kiosk_host's @kill-on): started on a thread of the
// test, as the kiosk runs beside the technician's commands.
class RecordingHost {
  public:
    RecordingHost(const qtest::KioskFolder& kiosk, const Lines& calls)
        : kiosk_(kiosk), trigger_(kiosk.root() + "kill-now") {
        Lines arguments = calls;
        arguments.insert(arguments.end(), {"--", "@kill-on=" + trigger_});
        thread_ = std::thread(
            [this, arguments] { exitCode_ = kiosk_.program("kiosk_host", arguments).exitCode; });
    }
    ~RecordingHost() { kill(); }
    RecordingHost(const RecordingHost&) = delete;
    RecordingHost& operator=(const RecordingHost&) = delete;

    // The host's recording, once it shows the card read begun and polling.
    std::string recordingInRead() const {
        std::string found;
        (void)waitFor([&] {
            for (const std::string& file : recordings(kiosk_)) {
                const std::vector<json> lines = parsedLines(file);
                if (countOf(lines, "export_start", "ReadIDCard") == 1 &&
                    countOf(lines, "driver", "fnIDCardRead") >= 2) {
                    found = file;
                    return true;
                }
            }
            return false;
        });
        return found;
    }

    int kill() {
        if (thread_.joinable()) {
            qtest::writeFile(trigger_, "now");
            thread_.join();
        }
        return exitCode_;
    }

  private:
    const qtest::KioskFolder& kiosk_;
    const std::string trigger_;
    std::thread thread_;
    int exitCode_ = -1;
};

const char* const NoCardScenario = R"({"id_card": {"card": null}})";

// Ten kioskctl commands while the kiosk application records, each a start
// that makes room in the record folder (here none is left, so each removes
// every recording it may): the application's recording stays whole at its
// path all along and after it is killed; status records nothing at all.
TEST(KioskctlRecord, HostRecordingSurvivesKioskctlCommands) {
    qtest::KioskFolder kiosk;
    kiosk.writeScenario(NoCardScenario);
    ASSERT_EQ(kiosk.kioskctl({"record", "start"}).exitCode, 0);
    qtest::writeFile(kiosk.dataFolder() + "record.on", R"({"codes": false, "folder_max_size": 1})");
    RecordingHost host(kiosk, {"IsPrintOK", "BILL", "0", "--", "ReadIDCard", "0", "60"});
    const std::string file = host.recordingInRead();
    ASSERT_FALSE(file.empty());
    const std::string before = qtest::readFile(file);

    for (int command = 0; command < 10; ++command) {
        ASSERT_EQ(kiosk.kioskctl({"call", "IsPrintOK", "BILL", "0"}).exitCode, 0);
    }
    const Lines whileRunning = recordings(kiosk);
    ASSERT_EQ(kiosk.kioskctl({"status"}).exitCode, 0);
    EXPECT_EQ(recordings(kiosk), whileRunning);
    // The host's and the last command's: each command removed the one before.
    EXPECT_EQ(whileRunning.size(), 2u);
    ASSERT_TRUE(qtest::fileExists(file));
    // The host goes on writing into it, at its path.
    EXPECT_TRUE(waitFor([&] { return qtest::readFile(file).size() > before.size(); }));
    const std::string during = qtest::readFile(file);
    EXPECT_EQ(during.substr(0, before.size()), before);

    (void)host.kill();
    ASSERT_TRUE(qtest::fileExists(file)) << "gone with the host";
    const std::string after = qtest::readFile(file);
    EXPECT_EQ(after.substr(0, during.size()), during);
}

// A kiosk application killed while it waits for a card: its recording
// replays up to that call and says where it ends, with the driver calls the
// call made; the calls before it match.
TEST(KioskctlRecord, KilledHostsRecordingEndsDuringItsCall) {
    qtest::KioskFolder kiosk;
    kiosk.writeScenario(NoCardScenario);
    ASSERT_EQ(kiosk.kioskctl({"record", "start"}).exitCode, 0);
    std::string file;
    {
        RecordingHost host(kiosk, {"IsPrintOK", "BILL", "0", "--", "ReadIDCard", "0", "60"});
        file = host.recordingInRead();
        ASSERT_FALSE(file.empty());
        EXPECT_NE(host.kill(), 0);
    }
    const std::vector<json> lines = parsedLines(file);
    ASSERT_EQ(countOf(lines, "export", "ReadIDCard"), 0u) << "no return recorded";
    const std::size_t reads = countOf(lines, "driver", "fnIDCardRead");

    const qtest::Run replayed = replay(kiosk, {file});
    EXPECT_EQ(replayed.exitCode, 1) << joined(replayed.output);
    ASSERT_GE(replayed.output.size(), 3u) << joined(replayed.output);
    const std::string prefix = file + ": the recording ends during ReadIDCard (started ";
    const std::string& ending = replayed.output[0];
    ASSERT_EQ(ending.rfind(prefix, 0), 0u) << ending;
    const std::string seconds =
        ending.substr(prefix.size(), ending.find(' ', prefix.size()) - prefix.size());
    ASSERT_GE(seconds.size(), 3u) << ending;
    EXPECT_EQ(seconds[seconds.size() - 2], '.') << ending;
    EXPECT_EQ(ending.substr(prefix.size() + seconds.size()), " s in, no return recorded)");
    // The driver calls of the card read: the open, then every read.
    EXPECT_EQ(replayed.output[1], "  driver calls it made: " + std::to_string(reads + 1));
    EXPECT_EQ(replayed.output[2].rfind("    id_card fnDeviceOpen(", 0), 0u) << replayed.output[2];
    EXPECT_EQ(replayed.output[3].rfind("    id_card fnIDCardRead(", 0), 0u) << replayed.output[3];
    EXPECT_EQ(replayed.output.back(),
              "replay matches up to where the recording ends: 1 calls, 1 "
              "driver calls");

    const qtest::Run asJson = replay(kiosk, {file, "--json"});
    EXPECT_EQ(asJson.exitCode, 1);
    const json report = json::parse(joined(asJson.output));
    EXPECT_EQ(report["complete"], false);
    EXPECT_EQ(report["matches"], true);
    const json& entry = report["recordings"][0];
    EXPECT_EQ(entry["calls"], 1);
    EXPECT_EQ(entry["ends_during"]["name"], "ReadIDCard");
    EXPECT_EQ(entry["ends_during"]["args"], json::array({0, 60}));
    EXPECT_EQ(entry["ends_during"]["driver_calls"].size(), reads + 1);
    EXPECT_EQ(entry["ends_during"]["reason"], ending.substr(file.size() + 2));
}

struct CutCase {
    const char* what;
    const char* cutInside;  // the kind of the line cut short
    int exitCode;
    std::string last;  // the replay's last line of output
};

// A last line cut short (a power cut in the middle of its write) is dropped
// with a warning, and what comes before it is replayed; the recording has
// lost its end, which the replay says.
TEST(KioskctlRecord, CutShortLastLineIsDropped) {
    const std::vector<CutCase> cases{
        {"after the last call", "log", 1,
         "replay matches up to where the recording ends: 1 calls, 1 driver calls"},
        {"in the end line", "end", 1,
         "replay matches up to where the recording ends: 1 calls, 1 driver calls"},
        {"in the call's return", "export", 1,
         "replay matches up to where the recording ends: "
         "0 calls, 0 driver calls"},
    };
    for (const CutCase& c : cases) {
        SCOPED_TRACE(c.what);
        qtest::KioskFolder kiosk;
        ASSERT_EQ(kiosk.kioskctl({"record", "start"}).exitCode, 0);
        ASSERT_EQ(kiosk.kioskctl({"call", "IsPrintOK", "BILL", "0"}).exitCode, 0);
        const std::string file = recordings(kiosk).at(0);
        const Lines original = qtest::splitLines(qtest::readFile(file));
        // The last line of that kind is cut in half; nothing after it.
        std::size_t cut = original.size();
        for (std::size_t i = 0; i < original.size(); ++i) {
            if (json::parse(original[i])["kind"] == c.cutInside) {
                cut = i;
            }
        }
        ASSERT_LT(cut, original.size());
        std::string text;
        for (std::size_t i = 0; i < cut; ++i) {
            text += original[i] + "\n";
        }
        text += original[cut].substr(0, original[cut].size() / 2);
        qtest::writeFile(file, text);

        const qtest::Run replayed = replay(kiosk, {file});
        EXPECT_EQ(replayed.exitCode, c.exitCode) << joined(replayed.output);
        ASSERT_FALSE(replayed.output.empty());
        EXPECT_EQ(replayed.output[0], "kioskctl: warning: " + file + " line " +
                                          std::to_string(cut + 1) +
                                          ": cut short (no line end), dropped");
        EXPECT_EQ(replayed.output.back(), c.last);
    }
}

// A folder with broken recordings beside a good one and files named
// otherwise: the good one is replayed and said to match, each broken one
// listed with why, each other file listed as skipped, in words and in JSON.
TEST(KioskctlRecord, FolderReplaysWhatItCanAndListsTheRest) {
    qtest::KioskFolder kiosk;
    ASSERT_EQ(kiosk.kioskctl({"record", "start"}).exitCode, 0);
    ASSERT_EQ(kiosk.kioskctl({"call", "IsPrintOK", "BILL", "0"}).exitCode, 0);
    ASSERT_EQ(kiosk.kioskctl({"call", "IsPrintOK", "BILL", "0"}).exitCode, 0);
    const Lines files = recordings(kiosk);
    ASSERT_EQ(files.size(), 2u);
    Lines broken = qtest::splitLines(qtest::readFile(files[0]));
    broken[2] = "{\"kind\": \"log\", \"t\": 1";
    qtest::writeFile(files[0], joined(broken));
    // Named like a recording, older than both, and no recording at all.
    const std::string garbage = recordFolder(kiosk) + qtest::native("\\20200101-090500-202.jsonl");
    qtest::writeFile(garbage, "garbage\n");
    const Lines refusals{garbage + " line 1: not valid JSON", files[0] + " line 3: not valid JSON"};
    // Files not named as recordings are none of the folder's recordings.
    const std::string copy = recordFolder(kiosk) + qtest::native("\\copy.jsonl");
    qtest::writeFile(copy, qtest::readFile(files[1]));
    const std::string notes = recordFolder(kiosk) + qtest::native("\\notes.txt");
    qtest::writeFile(notes, "kiosk 4, ground floor\n");
    const std::string why =
        ": not named as a recording (DATE-TIME-PROCESS.jsonl, as the library names them)";

    const qtest::Run replayed = replay(kiosk, {recordFolder(kiosk)});
    EXPECT_EQ(replayed.exitCode, 1);
    EXPECT_EQ(replayed.output,
              (Lines{"kioskctl: skipped " + copy + why, "kioskctl: skipped " + notes + why,
                     "kioskctl: " + refusals[0], "kioskctl: " + refusals[1],
                     files[1] + ": replay matches: 1 calls, 1 driver calls"}));
    EXPECT_FALSE(qtest::fileExists(files[0] + ".replay"));
    EXPECT_FALSE(qtest::fileExists(garbage + ".replay"));
    EXPECT_TRUE(qtest::fileExists(files[1] + ".replay"));
    EXPECT_FALSE(qtest::fileExists(copy + ".replay"));

    const qtest::Run asJson = replay(kiosk, {recordFolder(kiosk), "--json"});
    EXPECT_EQ(asJson.exitCode, 1);
    const json report = json::parse(joined(asJson.output), nullptr, false);
    ASSERT_TRUE(report.is_object()) << joined(asJson.output);
    EXPECT_EQ(report["refused"], json::array({{{"recording", garbage}, {"error", refusals[0]}},
                                              {{"recording", files[0]}, {"error", refusals[1]}}}));
    EXPECT_EQ(report["skipped"], json::array({{{"file", copy}, {"reason", why.substr(2)}},
                                              {{"file", notes}, {"reason", why.substr(2)}}}));
    ASSERT_EQ(report["recordings"].size(), 1u);
    EXPECT_EQ(report["recordings"][0]["recording"], files[1]);
    EXPECT_EQ(report["recordings"][0]["matches"], true);
    EXPECT_EQ(report["matches"], false);

    // A folder of files named otherwise only says so.
    const std::string others = kiosk.root() + "others";
    fs::create_directories(fs::u8path(others));
    qtest::writeFile(others + qtest::native("\\copy.jsonl"), qtest::readFile(files[1]));
    const qtest::Run none = replay(kiosk, {others});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_EQ(none.output.back(),
              "kioskctl: no recordings in " + others + ", only files named otherwise");

    // A refusal of the whole replay (no simulated drivers) is JSON too.
    const std::string laser = qtest::native("library\\LaserPrinter\\LaserPrinter_TV.dll");
    kiosk.replaceFile(laser, kiosk.root() + qtest::programName("kiosk_host"));
    const qtest::Run refused = replay(kiosk, {files[1], "--json"});
    EXPECT_EQ(refused.exitCode, 1);
    const json refusedReport = json::parse(joined(refused.output), nullptr, false);
    ASSERT_TRUE(refusedReport.is_object()) << joined(refused.output);
    ASSERT_EQ(refusedReport["refused"].size(), 1u);
    EXPECT_NE(
        refusedReport["refused"][0]["error"].get<std::string>().find("is not a simulated driver"),
        std::string::npos);
}

// The recordings and their folder are their owner's alone.
TEST(KioskctlRecord, RecordingsAreTheOwnersOnly) {
    if (qtest::onWindows()) {
        GTEST_SKIP() << "on Windows the folder keeps the rights it inherits";
    }
    qtest::KioskFolder kiosk;
    ASSERT_EQ(kiosk.kioskctl({"record", "start", "--codes"}).exitCode, 0);
    // A folder left from before, open to all, is closed too.
    fs::create_directories(fs::u8path(recordFolder(kiosk)));
    fs::permissions(fs::u8path(recordFolder(kiosk)), fs::perms::all);
    ASSERT_EQ(kiosk.kioskctl({"call", "IsPrintOK", "BILL", "0"}).exitCode, 0);
    EXPECT_EQ(fs::status(fs::u8path(recordFolder(kiosk))).permissions(), fs::perms::owner_all);
    const Lines files = recordings(kiosk);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(fs::status(fs::u8path(files[0])).permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
}

}  // namespace
