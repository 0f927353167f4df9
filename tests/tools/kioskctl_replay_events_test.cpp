// kioskctl replay of what a kiosk application did on threads of its own:
// stops in the host's order, null arguments, a driver that sticks while
// another thread calls, a process killed inside a stuck driver, a recording
// that the library had to stop, and recordings of the older format. The
// test host (kiosk_host) plays the kiosk application, with recording on.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/json_lines.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;
using nlohmann::json;

std::string joined(const Lines& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    return text;
}

// The recordings (not their backups) in folder, oldest first.
Lines recordingsIn(const std::string& folder) {
    Lines files;
    std::error_code failure;
    for (const auto& entry : fs::directory_iterator(fs::u8path(folder), failure)) {
        const std::string name = entry.path().filename().u8string();
        if (entry.is_regular_file() && name.size() > 6 &&
            name.compare(name.size() - 6, 6, ".jsonl") == 0 &&
            name.find("_bak.") == std::string::npos) {
            files.push_back(entry.path().u8string());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::string recordFolder(const qtest::KioskFolder& kiosk) {
    return kiosk.dataFolder() + "record";
}

using qtest::parsedLines;

std::vector<json> ofKind(const std::vector<json>& lines, const std::string& kind) {
    std::vector<json> found;
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(found),
                 [&](const json& line) { return line["kind"] == kind; });
    return found;
}

// The replay's own recording of file (in FILE.replay/).
std::vector<json> replayedLines(const std::string& file) {
    const Lines own = recordingsIn(file + qtest::native(".replay\\library\\quorbel\\record"));
    return own.size() == 1 ? parsedLines(own[0]) : std::vector<json>();
}

// The one recording the host's run left, after recording was switched on.
std::string recordHost(const qtest::KioskFolder& kiosk, const Lines& calls,
                       qtest::Run* run = nullptr) {
    EXPECT_EQ(kiosk.kioskctl({"record", "start"}).exitCode, 0);
    const qtest::Run ran = kiosk.host(calls);
    if (run != nullptr) {
        *run = ran;
    }
    const Lines files = recordingsIn(recordFolder(kiosk));
    EXPECT_EQ(files.size(), 1u) << joined(ran.output);
    return files.empty() ? std::string() : files[0];
}

struct StopOrderCase {
    const char* what;
    const char* scenario;
    Lines calls;
    Lines statuses;  // "Name -> status" of each call, "+" for a positive one
};

// A stop in the host's order among the host's other calls, on the thread
// that sent it: a stop while no read runs reaches nothing, so the calls
// after it on that thread answer as ever; one from a second thread ends the
// read it came in.
TEST(KioskctlReplay, StopsInTheHostsOrder) {
    const std::vector<StopOrderCase> cases{
        {"EndOper with no read, then a printer call",
         "{}",
         {"EndOper", "all", "--", "IsPrintOK", "BILL", "0"},
         {"EndOper -> 0", "IsPrintOK -> 0"}},
        {"EndOper with no read, then a card read",
         "{}",
         {"EndOper", "all", "--", "ReadIDCard", "0", "5"},
         {"EndOper -> 0", "ReadIDCard -> +"}},
        {"EndQrScan with no scan, then a scan",
         "{}",
         {"EndQrScan", "--", "QrScan", "5"},
         {"EndQrScan -> 0", "QrScan -> +"}},
        {"a read stopped from a second thread, then a stop with no read",
         R"({"id_card": {"card": null}})",
         {"ReadIDCard", "0", "0", "--", "EndOper", "ReadIDCard", "--", "@after=300", "EndOper",
          "ReadIDCard"},
         {"EndOper -> 0", "ReadIDCard -> -10", "EndOper -> 0"}},
    };
    for (const StopOrderCase& c : cases) {
        SCOPED_TRACE(c.what);
        qtest::KioskFolder kiosk;
        kiosk.writeScenario(c.scenario);
        qtest::Run host;
        const std::string file = recordHost(kiosk, c.calls, &host);
        ASSERT_FALSE(file.empty());
        // The statuses as the host saw them (a card text's length depends
        // on the folder's path).
        Lines statuses;
        for (const std::string& line : host.output) {
            const std::size_t arrow = line.find(" -> ");
            if (arrow != std::string::npos) {
                const long status = std::strtol(line.c_str() + arrow + 4, nullptr, 10);
                statuses.push_back(line.substr(0, arrow + 4) +
                                   (status > 0 ? "+" : std::to_string(status)));
            }
        }
        std::sort(statuses.begin(), statuses.end());
        Lines expected = c.statuses;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(statuses, expected) << joined(host.output);

        const qtest::Run replayed = kiosk.kioskctl({"replay", file});
        EXPECT_EQ(replayed.exitCode, 0) << joined(replayed.output);
        EXPECT_EQ(replayed.output.size(), 1u) << joined(replayed.output);
        EXPECT_EQ(replayed.output.back().rfind("replay matches: ", 0), 0u);
        // Each of the host's threads made its calls on a thread of its own.
        std::set<json> kioskThreads;
        std::set<json> replayThreads;
        for (const json& call : ofKind(parsedLines(file), "export")) {
            kioskThreads.insert(call["thread"]);
        }
        for (const json& call : ofKind(replayedLines(file), "export")) {
            replayThreads.insert(call["thread"]);
        }
        EXPECT_EQ(replayThreads.size(), kioskThreads.size());
    }
}

struct NullCase {
    Lines call;  // as the host takes it
    json args;
    json pointers;  // null: the call has no pointer the trace leaves out
};

// Null pointers reach the recording as null and go to the library as null
// again in the replay, each export that takes a pointer.
TEST(KioskctlReplay, NullArgumentsAreRecordedAndReplayed) {
    const std::vector<NullCase> cases{
        {{"TicketNumScan", "1", "@null"}, json::array({nullptr}), json::array({true})},
        {{"TicketNumScan", "0", "BILL"}, json::array({"BILL"}), json::array({false})},
        {{"IsPrintOK", "@null", "0"}, json::array({nullptr, 0}), nullptr},
        {{"GetPrinterStatus", "@null", "1"}, json::array({nullptr, 1}), nullptr},
        {{"ClearPrinterJob", "@null", "0"}, json::array({nullptr, 0}), nullptr},
        {{"PaperMove", "1", "@null", "0", "40"}, json::array({1, nullptr, 0, 40}), nullptr},
        {{"ReadIDCard", "0", "1", "@null"}, json::array({0, 1}), json::array({false})},
        {{"ReadIDCard", "1", "1"}, json::array({1, 1}), json::array({true})},
        {{"QrScan", "1", "@null"}, json::array({1}), json::array({false})},
        {{"EndOper", "@null"}, json::array({nullptr}), nullptr},
    };
    Lines calls;
    for (const NullCase& c : cases) {
        if (!calls.empty()) {
            calls.push_back("--");
        }
        calls.insert(calls.end(), c.call.begin(), c.call.end());
    }
    qtest::KioskFolder kiosk;
    qtest::Run host;
    const std::string file = recordHost(kiosk, calls, &host);
    ASSERT_FALSE(file.empty());
    const std::vector<json> exports = ofKind(parsedLines(file), "export");
    ASSERT_EQ(exports.size(), cases.size()) << joined(host.output);
    ASSERT_EQ(host.output.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(joined(cases[i].call));
        EXPECT_EQ(exports[i]["name"], cases[i].call[0]);
        EXPECT_EQ(exports[i]["args"], cases[i].args);
        EXPECT_EQ(exports[i].value("pointers", json()), cases[i].pointers);
        // The status the host got is the recorded one.
        const std::string& said = host.output[i];
        EXPECT_EQ(said.substr(0, said.find(' ', said.find(" -> ") + 4)),
                  cases[i].call[0] + " -> " + exports[i]["status"].dump());
    }
    const qtest::Run replayed = kiosk.kioskctl({"replay", file});
    EXPECT_EQ(replayed.exitCode, 0) << joined(replayed.output);
    EXPECT_EQ(replayed.output,
              Lines{"replay matches: " + std::to_string(cases.size()) + " calls, " +
                    std::to_string(ofKind(parsedLines(file), "driver").size()) + " driver calls"});
}

// A scan whose driver sticks past the scan's limit on the host's main
// thread while two other threads call the printer: the late call's line
// falls where the threads happened to be, and its seconds are compared as a
// time. The next scan waits for the stuck call (so the host is there when
// it returns). The replay matches, natively and under Wine alike.
TEST(KioskctlReplay, TwoHostThreadsWithAStuckDriver) {
    qtest::KioskFolder kiosk;
    kiosk.writeScenario(R"({"qr_scanner": {"fnReadCode": {"block_until_file": "release"}}})");
    const std::string file =
        recordHost(kiosk, {"QrScan", "1", "--", "QrScan", "5", "--", "@after=1100", "IsPrintOK",
                           "BILL", "0", "--", "@after=1150", "GetPrinterStatus", "BILL", "0", "--",
                           "@after=1600", "@touch=release"});
    ASSERT_FALSE(file.empty());
    const std::vector<json> lines = parsedLines(file);
    const bool late = std::any_of(lines.begin(), lines.end(), [](const json& line) {
        return line["kind"] == "log" &&
               line["text"].get<std::string>().find("fnReadCode returned ") != std::string::npos;
    });
    ASSERT_TRUE(late) << qtest::readFile(file);

    const qtest::Run replayed = kiosk.kioskctl({"replay", file});
    EXPECT_EQ(replayed.exitCode, 0) << joined(replayed.output);
    EXPECT_EQ(replayed.output.size(), 1u) << joined(replayed.output);
    // Three host threads made calls: the scan's and the two printer calls'.
    std::set<json> threads;
    for (const json& call : ofKind(replayedLines(file), "export")) {
        threads.insert(call["thread"]);
    }
    EXPECT_EQ(threads.size(), 3u);
}

// Waits (up to 30 s) until ready() holds.
template <class Ready>
bool waitFor(Ready&& ready) {
    for (int i = 0; i < 3000 && !ready(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return ready();
}

// A kiosk application killed (as by SIGKILL) inside a card read whose driver
// call never returns: the replay names that call, begun and still running.
TEST(KioskctlReplay, KilledInsideAStuckDriverCall) {
    qtest::KioskFolder kiosk;
    kiosk.writeScenario(R"({"id_card": {"fnIDCardRead": {"block_until_file": "never"}}})");
    ASSERT_EQ(kiosk.kioskctl({"record", "start"}).exitCode, 0);
    const std::string trigger = kiosk.root() + "kill-now";
    int exitCode = 0;
    std::thread host([&] {
        exitCode = kiosk
                       .program("kiosk_host", {"IsPrintOK", "BILL", "0", "--", "ReadIDCard", "0",
                                               "60", "--", "@kill-on=" + trigger})
                       .exitCode;
    });
    std::string file;
    const bool stuck = waitFor([&] {
        for (const std::string& each : recordingsIn(recordFolder(kiosk))) {
            const std::vector<json> starts = ofKind(parsedLines(each), "driver_start");
            if (std::any_of(starts.begin(), starts.end(),
                            [](const json& line) { return line["function"] == "fnIDCardRead"; })) {
                file = each;
                return true;
            }
        }
        return false;
    });
    qtest::writeFile(trigger, "now");
    host.join();
    ASSERT_TRUE(stuck);
    EXPECT_NE(exitCode, 0);

    const qtest::Run replayed = kiosk.kioskctl({"replay", file});
    EXPECT_EQ(replayed.exitCode, 1);
    ASSERT_EQ(replayed.output.size(), 5u) << joined(replayed.output);
    EXPECT_EQ(replayed.output[1], "  driver calls it made: 2");
    EXPECT_EQ(replayed.output[2].rfind("    id_card fnDeviceOpen(", 0), 0u) << replayed.output[2];
    const std::string& running = replayed.output[3];
    EXPECT_EQ(running.rfind("    id_card fnIDCardRead (started ", 0), 0u) << running;
    const std::string end = " s in, still running when the recording ends)";
    EXPECT_EQ(running.substr(running.size() - std::min(running.size(), end.size())), end);

    const qtest::Run asJson = kiosk.kioskctl({"replay", file, "--json"});
    const json report = json::parse(joined(asJson.output), nullptr, false);
    ASSERT_TRUE(report.is_object()) << joined(asJson.output);
    const json& still = report["recordings"][0]["ends_during"]["still_running"];
    ASSERT_EQ(still.size(), 1u);
    EXPECT_EQ(still[0]["device"], "id_card");
    EXPECT_EQ(still[0]["function"], "fnIDCardRead");
}

// A recording that the library had to stop (its disk full, made here with
// the file size limit): the library says so once in its log, and the replay
// says the recording stops short instead of matching a part for the whole.
TEST(KioskctlReplay, RecordingStoppedByAFullDisk) {
    if (qtest::onWindows()) {
        GTEST_SKIP() << "the file size limit is a POSIX limit";
    }
    Lines calls;
    for (int i = 0; i < 60; ++i) {
        if (i > 0) {
            calls.push_back("--");
        }
        calls.insert(calls.end(), {"IsPrintOK", "BILL", "0"});
    }
    std::uintmax_t whole = 0;
    {
        qtest::KioskFolder kiosk;
        whole = qtest::readFile(recordHost(kiosk, calls)).size();
    }
    qtest::KioskFolder kiosk;
    ASSERT_EQ(kiosk.kioskctl({"record", "start"}).exitCode, 0);
    // Room for a quarter of the recording: it stops some way in, and the
    // log, which grows slower, has room for the line that says so.
    Lines limited{
        "-c",
        "trap '' XFSZ; exec prlimit --fsize=" + std::to_string(whole / 4) + " -- \"$0\" \"$@\"",
        kiosk.root() + qtest::programName("kiosk_host")};
    limited.insert(limited.end(), calls.begin(), calls.end());
    const qtest::Run host = qtest::runProgram("/bin/sh", limited, {}, kiosk.root() + "host.txt");
    EXPECT_EQ(host.exitCode, 0) << joined(host.output);
    EXPECT_EQ(host.output.size(), 60u);
    std::size_t said = 0;
    for (const std::string& body : kiosk.logBodies()) {
        said += body.find("recording stopped: can't write ") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(said, 1u) << kiosk.logText();
    const Lines files = recordingsIn(recordFolder(kiosk));
    ASSERT_EQ(files.size(), 1u);

    const qtest::Run replayed = kiosk.kioskctl({"replay", files[0]});
    EXPECT_EQ(replayed.exitCode, 1) << joined(replayed.output);
    // Said as what it was, not as a call that hung.
    const std::string stops = files[0] + ": the recording stops ";
    const std::string why =
        " s in: the library stopped writing it there (its log: \"recording stopped: can't write ";
    EXPECT_TRUE(std::any_of(replayed.output.begin(), replayed.output.end(),
                            [&](const std::string& line) {
                                return line.rfind(stops, 0) == 0 &&
                                       line.find(why) != std::string::npos;
                            }))
        << joined(replayed.output);
    EXPECT_EQ(joined(replayed.output).find("ends during"), std::string::npos);
    EXPECT_EQ(replayed.output.back().rfind("replay matches up to where the recording ends: ", 0),
              0u)
        << joined(replayed.output);
}

// A recording of the first format (no driver_start, pointers and end lines)
// still replays; one of a format this kioskctl does not know is refused,
// with why.
TEST(KioskctlReplay, OlderRecordingsReplayNewerAreRefused) {
    qtest::KioskFolder kiosk;
    kiosk.writeScenario(R"({"id_card": {"card": null}})");
    const std::string file = recordHost(kiosk, {"IsPrintOK", "BILL", "0", "--", "ReadIDCard", "0",
                                                "1", "--", "TicketNumScan", "0", "BILL"});
    ASSERT_FALSE(file.empty());
    std::string first;
    std::string unknown;
    for (json line : parsedLines(file)) {
        if (line["kind"] == "driver_start" || line["kind"] == "end") {
            continue;
        }
        line.erase("pointers");
        if (line["kind"] == "start") {
            line["version"] = 1;
            unknown += json(json{{"kind", "start"}, {"version", 3}}).dump() + "\n";
        } else {
            unknown += line.dump() + "\n";
        }
        first += line.dump() + "\n";
    }
    qtest::writeFile(file, first);
    const qtest::Run replayed = kiosk.kioskctl({"replay", file});
    EXPECT_EQ(replayed.exitCode, 0) << joined(replayed.output);
    EXPECT_EQ(replayed.output.size(), 1u) << joined(replayed.output);
    EXPECT_EQ(replayed.output.back().rfind("replay matches: 3 calls, ", 0), 0u);

    qtest::writeFile(file, unknown);
    const qtest::Run refused = kiosk.kioskctl({"replay", file});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.output, Lines{"kioskctl: " + file +
                                    " line 1: the line is a start line of an unknown version "
                                    "(this kioskctl reads versions 1 to 2)"});
}

}  // namespace
