// The replay's comparison of log lines: what one thread wrote is held to its
// order, lines that two threads wrote at once may come in either order.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/replay/replay_compare.h"

namespace {

using nlohmann::json;

// A thread of 1 or 2 is a role, not an id: stoppedRead turns 1 into the reader's id and any other
// nonzero value into the stopper's, so one list of lines serves recordings whose thread ids
// differ.
struct Line {
    long long t;
    int thread;  // 0: written without a thread (an older recording)
    const char* text;
};

// A read on one thread stopped by EndOper from a second: the stop's lines
// and the read's "stop" line fall in the same moment.
kiosk::Recording stoppedRead(int reader, int stopper, const std::vector<Line>& lines) {
    kiosk::Recording recording;
    recording.header = {{"kind", "start"}, {"base", "/kiosk/"}, {"codes", false}};
    // Taking t and us in one unit, the read covers 100 to 1100 and EndOper 500 to 520. The times
    // in Kiosk fit that: 101, 519 and 1099 fall in the read, 501 and 518 in the stop. Keep new
    // lines inside the call of the thread that writes them.
    recording.exports.push_back({{"kind", "export"},
                                 {"t", 100},
                                 {"thread", reader},
                                 {"name", "ReadIDCard"},
                                 {"args", {0, 0}},
                                 {"status", -10},
                                 {"us", 1000}});
    recording.exports.push_back({{"kind", "export"},
                                 {"t", 500},
                                 {"thread", stopper},
                                 {"name", "EndOper"},
                                 {"args", {"ReadIDCard"}},
                                 {"status", 0},
                                 {"us", 20}});
    // This line comes before both calls and takes place 1 in the log, so the first of the given
    // lines is number 2. It keeps its thread even when the given lines have none.
    recording.logs.push_back({{"kind", "log"}, {"t", 1}, {"thread", reader}, {"text", "start-up"}});
    for (const Line& line : lines) {
        json log{{"kind", "log"}, {"t", line.t}, {"text", line.text}};
        // For thread 0 the key is left out altogether rather than written as 0; its absence is
        // what marks an older recording.
        if (line.thread != 0) {
            log["thread"] = line.thread == 1 ? reader : stopper;
        }
        recording.logs.push_back(std::move(log));
    }
    return recording;
}

// The end lines repeat the status of their exports, -10 for the read and 0 for EndOper, so log and
// exports tell the same story.
const char* const ReadStart = "[C_S] ReadIDCard type = 0, sec timeout = 0";
const char* const ReadEnd = "[C_E] ReadIDCard type = 0, sec timeout = 0; ret = -10";
const char* const StopStart = "[C_S] EndOper type = ReadIDCard";
const char* const StopEnd = "[C_E] EndOper type = ReadIDCard; ret = 0";
const char* const Stopped = "[Msg] read card timout caused by request stop";

// As the kiosk wrote them: the stop's end line before the read's stop line.
const std::vector<Line> Kiosk{{101, 1, ReadStart},
                              {501, 2, StopStart},
                              {518, 2, StopEnd},
                              {519, 1, Stopped},
                              {1099, 1, ReadEnd}};

// With found false, the last three fields are not looked at and stay 0 and empty. With found true,
// recorded is the kiosk's line and replayedText the line that the same thread wrote in its place
// in the replay.
struct CompareCase {
    const char* what;
    std::vector<Line> replayed;
    bool found;
    std::size_t index;  // the log line, from 1 (the start-up line is 1)
    std::string recorded;
    std::string replayedText;
};

// The index counts through the whole recorded log, though the lines are matched per thread.
// Stopped is the reader's third line but the log's fifth: start-up, ReadStart, StopStart, StopEnd,
// Stopped. With that line missing from the replay, the reader's third line there is ReadEnd, so
// the difference is Stopped against ReadEnd at 5, just as when the two are swapped.
TEST(ReplayCompare, LogLinesPerThread) {
    const std::vector<CompareCase> cases{
        {"the same", Kiosk, false, 0, "", ""},
        {"the two threads' lines the other way round",
         {{101, 1, ReadStart},
          {501, 2, StopStart},
          {510, 1, Stopped},
          {518, 2, StopEnd},
          {1099, 1, ReadEnd}},
         false,
         0,
         "",
         ""},
        {"a changed line on the reading thread",
         {{101, 1, ReadStart},
          {501, 2, StopStart},
          {518, 2, StopEnd},
          {519, 1, "[Msg] read card failed"},
          {1099, 1, ReadEnd}},
         true,
         5,
         Stopped,
         "[Msg] read card failed"},
        {"a changed line on the stopping thread",
         {{101, 1, ReadStart},
          {501, 2, StopStart},
          {518, 2, "[C_E] EndOper name = all; ret = 0"},
          {519, 1, Stopped},
          {1099, 1, ReadEnd}},
         true,
         4,
         StopEnd,
         "[C_E] EndOper name = all; ret = 0"},
        {"one thread's lines out of their order",
         {{101, 1, ReadStart},
          {501, 2, StopStart},
          {518, 2, StopEnd},
          {519, 1, ReadEnd},
          {1099, 1, Stopped}},
         true,
         5,
         Stopped,
         ReadEnd},
        {"a line missing",
         {{101, 1, ReadStart}, {501, 2, StopStart}, {518, 2, StopEnd}, {1099, 1, ReadEnd}},
         true,
         5,
         Stopped,
         ReadEnd},
    };
    const kiosk::Recording recorded = stoppedRead(11, 12, Kiosk);
    for (const CompareCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The replay's threads have other ids than the kiosk's.
        const kiosk::Difference difference =
            kiosk::compareReplay(recorded, stoppedRead(7, 8, c.replayed));
        EXPECT_EQ(difference.found, c.found) << difference.text();
        if (c.found) {
            EXPECT_EQ(difference.kind, "log line");
            EXPECT_EQ(difference.index, c.index);
            EXPECT_EQ(difference.recorded, c.recorded);
            EXPECT_EQ(difference.replayed, c.replayedText);
        }
    }
}

// A recording whose log lines carry no thread is compared line by line in
// the order of the log, as it was written.
TEST(ReplayCompare, LinesWithoutThreadsInLogOrder) {
    // With the threads gone, the swap that LogLinesPerThread accepts becomes a difference. The
    // recorded log has StopEnd in fourth place and the swapped one has Stopped there, hence index
    // 4. The first comparison shows that a replay which does name its threads can still be held
    // against such a recording.
    std::vector<Line> old = Kiosk;
    std::vector<Line> swapped{{101, 0, ReadStart},
                              {501, 0, StopStart},
                              {510, 0, Stopped},
                              {518, 0, StopEnd},
                              {1099, 0, ReadEnd}};
    for (Line& line : old) {
        line.thread = 0;
    }
    const kiosk::Difference same =
        kiosk::compareReplay(stoppedRead(11, 12, old), stoppedRead(7, 8, Kiosk));
    EXPECT_FALSE(same.found) << same.text();
    const kiosk::Difference other =
        kiosk::compareReplay(stoppedRead(11, 12, old), stoppedRead(7, 8, swapped));
    EXPECT_TRUE(other.found);
    EXPECT_EQ(other.index, 4u);
}

}  // namespace

namespace {

// A scan on one thread whose driver call returned after the scan had ended,
// while a second thread called the printer: the late line is compared with
// the thread's other late lines wherever it fell, its seconds as a time.
kiosk::Recording lateScan(int scanner, int printer, long long lateAt, const char* late) {
    // QrScan covers 100 to 1100, IsPrintOK 1200 to 1400 and EndQrScan 1250 to 1850. A late line at
    // 1220 therefore falls between the scanner's calls but inside the printer's, and one at 1300
    // falls inside the scanner's EndQrScan.
    kiosk::Recording recording;
    recording.header = {{"kind", "start"}, {"base", "/kiosk/"}, {"codes", false}};
    const auto call = [&](long long t, int thread, const char* name, long long us) {
        recording.exports.push_back({{"kind", "export"},
                                     {"t", t},
                                     {"thread", thread},
                                     {"name", name},
                                     {"args", json::array()},
                                     {"status", 0},
                                     {"us", us}});
    };
    call(100, scanner, "QrScan", 1000);
    call(1200, printer, "IsPrintOK", 200);
    call(1250, scanner, "EndQrScan", 600);
    const auto log = [&](long long t, int thread, const char* text) {
        recording.logs.push_back({{"kind", "log"}, {"t", t}, {"thread", thread}, {"text", text}});
    };
    log(101, scanner, "[C_S] QrScan");
    log(1099, scanner, "[C_E] QrScan; ret = -10");
    log(1201, printer, "[C_S] IsPrintOK");
    // A null text gives a recording without the late line; lateAt then has no effect.
    if (late != nullptr) {
        log(lateAt, scanner, late);
    }
    log(1399, printer, "[C_E] IsPrintOK; ret = 0");
    // The late line may belong anywhere in the log, so the lines are put in time order after all
    // are added. The stable sort leaves lines of equal time in the order they were added.
    std::stable_sort(recording.logs.begin(), recording.logs.end(),
                     [](const json& a, const json& b) { return a["t"] < b["t"]; });
    return recording;
}

struct LateCase {
    const char* what;
    long long lateAt;
    const char* late;
    bool found;
};

// The seconds may differ a little, 0.3 against 0.4, but not by much, 0.3 against 2.3. The rest of
// the text must match: naming ReadIDCard instead of QrScan is a difference even at the same 0.3 s.
TEST(ReplayCompare, LateReturnsComparedAsTimes) {
    const char* const KioskLate = "[Err] fnReadCode returned 0.3 s after QrScan ended";
    const std::vector<LateCase> cases{
        {"as on the kiosk", 1220, KioskLate, false},
        {"a tenth later", 1220, "[Err] fnReadCode returned 0.4 s after QrScan ended", false},
        {"inside the thread's next call", 1300, KioskLate, false},
        {"seconds later", 1220, "[Err] fnReadCode returned 2.3 s after QrScan ended", true},
        {"another call", 1220, "[Err] fnReadCode returned 0.3 s after ReadIDCard ended", true},
        {"not there", 0, nullptr, true},
    };
    const kiosk::Recording recorded = lateScan(11, 12, 1220, KioskLate);
    for (const LateCase& c : cases) {
        SCOPED_TRACE(c.what);
        const kiosk::Difference difference =
            kiosk::compareReplay(recorded, lateScan(7, 8, c.lateAt, c.late));
        EXPECT_EQ(difference.found, c.found) << difference.text();
        if (c.found) {
            EXPECT_EQ(difference.kind, "log line");
            // The kiosk's late line is the one reported even when the replay has no such line at
            // all.
            EXPECT_EQ(difference.recorded, KioskLate);
        }
    }
}

// The gap allowed grows with the values: from 3 a gap of 5 passes and 6 does not, while from 60 a
// gap of 15 passes and 30 does not. Both argument orders are tried because the answer must not
// depend on which side is the recording.
TEST(ReplayCompare, SameLateness) {
    const struct {
        long long a, b;
        bool same;
    } cases[] = {{3, 3, true}, {3, 8, true}, {3, 9, false}, {60, 75, true}, {60, 90, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.a) + " " + std::to_string(c.b));
        EXPECT_EQ(kiosk::sameLateness(c.a, c.b), c.same);
        EXPECT_EQ(kiosk::sameLateness(c.b, c.a), c.same);
    }
}

}  // namespace
