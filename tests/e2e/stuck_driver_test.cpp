// A card reader or scanner whose driver stops answering inside a call: the
// host's reads still end by their time limit and their stop, later reads
// wait behind the stuck call without reaching the driver, the other devices
// answer at once, and the device works again once its driver returns.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "support/startup_lines.h"
#include "support/test_support.h"

namespace {

using qtest::Lines;

const char* const StuckCard = R"({"id_card": {"fnIDCardRead": {"block_until_file": "release"}}})";
const char* const StuckScanner =
    R"({"qr_scanner": {"fnReadCode": {"block_until_file": "release"}}})";

// One reading call's line of the test host: "ReadIDCard -> -10 "" intact
// 1203ms".
struct Read {
    std::string name;
    int status = 0;
    long long ms = -1;
};

Read readOf(const std::string& line) {
    Read read;
    const std::size_t arrow = line.find(" -> ");
    if (arrow == std::string::npos) {
        return read;
    }
    read.name = line.substr(0, arrow);
    read.status = std::atoi(line.c_str() + arrow + 4);
    const std::size_t blank = line.rfind(' ');
    if (line.size() > 2 && line.compare(line.size() - 2, 2, "ms") == 0) {
        read.ms = std::atoll(line.c_str() + blank + 1);
    }
    return read;
}

std::vector<Read> readsOf(const Lines& output) {
    std::vector<Read> reads;
    for (const std::string& line : output) {
        if (line.rfind("touch ", 0) != 0) {
            reads.push_back(readOf(line));
        }
    }
    return reads;
}

long long countOf(const Lines& lines, const char* line) {
    return std::count(lines.begin(), lines.end(), line);
}

// Whatever the driver does, a read ends by its limit (plus at most 250 ms
// for a driver with no history of slow calls) or within 100 ms of a stop,
// with the status and lines of a read that found nothing. The stop is sent
// 400 ms after the driver was entered (its journal says when), so the call
// has overrun any usual time and is reported as still running. The bounds
// here are wider: a loaded machine or Wine is slow, and the driver would
// hold a read for ten minutes.
TEST(StuckDriver, ReadsEndByTheirLimitOrTheirStop) {
    struct Case {
        const char* name;
        const char* scenario;
        std::vector<std::string> arguments;
        long long atLeastMs;
        long long underMs;
        const char* stopLine;  // null: no stop
        const char* stillRunning;
    };
    const Case cases[] = {
        {"card read, limit",
         StuckCard,
         {"ReadIDCard", "0", "2"},
         1900,
         2900,
         nullptr,
         "[Err] fnIDCardRead still running, ReadIDCard ends without it"},
        {"code scan, limit",
         StuckScanner,
         {"QrScan", "2"},
         1900,
         2900,
         nullptr,
         "[Err] fnReadCode still running, QrScan ends without it"},
        {"card read, stop",
         StuckCard,
         {"ReadIDCard", "0", "0", "--", "@when=sim_journal/id_card.log:fnIDCardRead", "@after=400",
          "EndOper", "ReadIDCard"},
         600,
         1000,
         "[Msg] read card timout caused by request stop",
         "[Err] fnIDCardRead still running, ReadIDCard ends without it"},
        {"code scan, stop",
         StuckScanner,
         {"QrScan", "0", "--", "@when=sim_journal/qr_scanner.log:fnReadCode", "@after=400",
          "EndQrScan"},
         400,
         1000,
         "[Msg] scan timout caused by request stop",
         "[Err] fnReadCode still running, QrScan ends without it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qtest::KioskFolder kiosk;
        kiosk.writeScenario(c.scenario);
        // Released after the host ended, should a read wait for the driver.
        const qtest::KioskFolder::Run ran = kiosk.host(c.arguments);
        EXPECT_EQ(ran.exitCode, 0);
        const std::vector<Read> reads = readsOf(ran.output);
        ASSERT_GE(reads.size(), 1u);
        const Read& read = reads.back().ms >= 0 ? reads.back() : reads.front();
        EXPECT_EQ(read.status, -10);
        EXPECT_GE(read.ms, c.atLeastMs);
        EXPECT_LT(read.ms, c.underMs) << "the read waited for its driver";
        const Lines bodies = kiosk.logBodies();
        if (c.stopLine != nullptr) {
            EXPECT_EQ(countOf(bodies, c.stopLine), 1);
        }
        EXPECT_EQ(countOf(bodies, c.stillRunning), 1);
    }
}

// Reads behind a stuck one: the next waits within its own limit and never
// reaches the driver; a stop reaches a read that waits with no limit; once
// the driver returns, the late call's close runs, its card is dropped, the
// log says how late it was, and the read that waits then gets the card.
// Each step follows the one before by the log: the stop goes once the read
// with no limit has started, the driver is let go once the last read has.
TEST(StuckDriver, LaterReadsWaitBehindTheStuckCallUntilTheDriverReturns) {
    const qtest::KioskFolder kiosk;
    kiosk.writeScenario(StuckCard);
    const char* const log = "@when=library/quorbel/hw_common.log:";
    const qtest::KioskFolder::Run ran = kiosk.host(qtest::calls(
        {{"ReadIDCard", "0", "1"},
         {"ReadIDCard", "0", "1"},
         {"ReadIDCard", "0", "0"},
         {"ReadIDCard", "0", "20"},
         {std::string(log) + "[C_S] ReadIDCard type = 0, secTimeout = 0", "EndOper", "ReadIDCard"},
         {std::string(log) + "[C_S] ReadIDCard type = 0, secTimeout = 20", "@touch=release"}}));
    EXPECT_EQ(ran.exitCode, 0);
    const std::vector<Read> reads = readsOf(ran.output);
    ASSERT_EQ(reads.size(), 5u) << ::testing::PrintToString(ran.output);
    std::vector<Read> cardReads;
    std::copy_if(reads.begin(), reads.end(), std::back_inserter(cardReads),
                 [](const Read& read) { return read.name == "ReadIDCard"; });
    ASSERT_EQ(cardReads.size(), 4u);
    // The stuck one and the one behind it: each by its own limit.
    EXPECT_EQ(cardReads[0].status, -10);
    EXPECT_EQ(cardReads[1].status, -10);
    EXPECT_GE(cardReads[1].ms, 1000);
    EXPECT_LT(cardReads[1].ms, 3000);
    // The one with no limit, by the stop sent while it waited.
    EXPECT_EQ(cardReads[2].status, -10);
    // The last gets the card once the driver returned.
    EXPECT_GT(cardReads[3].status, 0);

    // The driver saw the stuck read's open and read, its close when the
    // read returned, then the last read: no call of the waiting reads
    // while the stuck call ran.
    const Lines journal = kiosk.journal("id_card");
    ASSERT_GE(journal.size(), 3u);
    EXPECT_EQ(Lines(journal.begin(), journal.begin() + 3),
              (Lines{"fnDeviceOpen", "fnIDCardRead", "fnDeviceClose"}));
    EXPECT_EQ(countOf(journal, "fnDeviceOpen"), 2);
    EXPECT_EQ(countOf(journal, "fnDeviceClose"), 2);

    const Lines bodies = kiosk.logBodies();
    EXPECT_EQ(countOf(bodies, "[Err] fnIDCardRead still running, ReadIDCard ends without it"), 1);
    EXPECT_EQ(countOf(bodies, "[Msg] read card timout caused by request stop"), 1);
    const auto late = std::find_if(bodies.begin(), bodies.end(), [](const std::string& body) {
        return body.rfind("[Err] fnIDCardRead returned ", 0) == 0 &&
               body.find(" s after ReadIDCard ended") != std::string::npos;
    });
    ASSERT_NE(late, bodies.end());
    // Let go after the two limited reads behind it had ended: at least a
    // second after the first read ended.
    const double seconds =
        std::atof(late->c_str() + std::string("[Err] fnIDCardRead returned ").size());
    EXPECT_GE(seconds, 1.0) << *late;
    // And after the stopped read's end line.
    const auto stoppedEnd = std::find(bodies.begin(), bodies.end(),
                                      "[C_E] ReadIDCard type = 0, secTimeout = 0; ret = -10");
    EXPECT_LT(stoppedEnd, late);
}

// While one reader's driver is stuck, the printers and the other reader
// answer at once: their calls end long before the stuck read does.
TEST(StuckDriver, OtherDevicesAnswerWhileAReaderIsStuck) {
    struct Case {
        const char* name;
        const char* scenario;
        std::vector<std::string> stuck;
        std::vector<std::string> other;
    };
    const Case cases[] = {
        {"card reader stuck", StuckCard, {"ReadIDCard", "0", "3"}, {"QrScan", "5"}},
        {"scanner stuck", StuckScanner, {"QrScan", "3"}, {"ReadIDCard", "0", "5"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qtest::KioskFolder kiosk;
        kiosk.writeScenario(c.scenario);
        // Made once the stuck call is inside its driver.
        const std::string stuckIn = c.stuck[0] == "ReadIDCard"
                                        ? "@when=sim_journal/id_card.log:fnIDCardRead"
                                        : "@when=sim_journal/qr_scanner.log:fnReadCode";
        std::vector<std::string> other{stuckIn};
        other.insert(other.end(), c.other.begin(), c.other.end());
        const qtest::KioskFolder::Run ran =
            kiosk.host(qtest::calls({c.stuck,
                                     {stuckIn, "IsPrintOK", "BILL01", "0"},
                                     {stuckIn, "IsPrintOK", "LASER01", "1"},
                                     other}));
        EXPECT_EQ(ran.exitCode, 0);
        ASSERT_EQ(ran.output.size(), 4u);
        // The stuck read's line comes last; the others came while it ran.
        EXPECT_EQ(readOf(ran.output.back()).name, c.stuck[0]) << ran.output.back();
        EXPECT_EQ(readOf(ran.output.back()).status, -10);
        for (std::size_t i = 0; i + 1 < ran.output.size(); ++i) {
            const Read read = readOf(ran.output[i]);
            if (read.name == c.other[0]) {
                EXPECT_GT(read.status, 0) << ran.output[i];
                EXPECT_LT(read.ms, 2000) << ran.output[i];
            } else {
                EXPECT_EQ(read.name, "IsPrintOK") << ran.output[i];
            }
        }
    }
}

}  // namespace

namespace {

// A host that ends (returns from main) while a read's driver call is under
// way and returns around the moment the shut-down stops waiting for it (a
// second): whenever it returns, the end banner is whole and the log's last
// line, no line claims a bound function missing, and the host exits.
// Not under ThreadSanitizer, which at the process's end reports the driver
// thread left to it and frees the C library's conversion tables under it.
TEST(StuckDriver, ExitWithADriverReturningAroundTheShutDownWait) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer ends the process under the driver thread";
#endif
    for (const int delayMs : {700, 850, 950, 1000, 1050, 1150, 1300}) {
        SCOPED_TRACE(std::to_string(delayMs) + " ms driver read");
        const qtest::KioskFolder kiosk;
        kiosk.writeScenario(R"({"id_card": {"card": null, "fnIDCardRead": {"delay_ms": )" +
                            std::to_string(delayMs) + "}}}");
        // The host ends once the read is inside its driver.
        const qtest::KioskFolder::Run ran =
            kiosk.host({"ReadIDCard", "0", "0", "--", "@exit-after=250"});
        EXPECT_EQ(ran.exitCode, 0);
        const Lines lines = qtest::splitLines(kiosk.logText());
        ASSERT_GE(lines.size(), 3u);
        const std::string side(39, ' ');
        EXPECT_EQ(Lines(lines.end() - 3, lines.end()),
                  (Lines{std::string(89, '>'), ">>" + side + "Lib End" + side + "<<",
                         std::string(89, '<')}));
        for (const std::string& line : lines) {
            EXPECT_EQ(line.find("== nullptr"), std::string::npos) << line;
        }
    }
}

}  // namespace
