// How long a read gives its driver, on the device's driver thread and a fake
// clock: a driver that is slow by nature keeps the time it usually takes, so
// the card or code of the attempt under way at the limit reaches the host and
// a timed-out read writes no error; a stop ends the host's call at once and
// quietly; only a driver that overruns its usual time is cut and reported.
// The simulated drivers answer; a spy passes each read's time on the fake
// clock in step with the read that waits for it, so every row comes out the
// same on any machine.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "devices/id_card/card_read.h"
#include "devices/qr_scanner/scan.h"
#include "devices/read/read_session.h"
#include "devices/read/stop_requests.h"
#include "driver_fixture.h"
#include "driver_spy.h"
#include "fake_poll_clock.h"
#include "support/latch.h"

namespace {

using Lines = std::vector<std::string>;
using std::chrono::milliseconds;

constexpr int LimitMs = 1000;
// The first read takes this much longer, so that no attempt ends right at
// the limit.
constexpr int FirstReadExtraMs = 7;
constexpr int StuckMs = -1;

enum class Outcome {
    DataAtLimit,  // the card or code comes on the attempt under way at the limit
    Stop,         // a stop halfway through the second read
    Nothing,      // no card or code ever
};

const char* outcomeName(Outcome outcome) {
    switch (outcome) {
        case Outcome::DataAtLimit:
            return "data on the attempt under way at the limit";
        case Outcome::Stop:
            return "stop during an attempt";
        case Outcome::Nothing:
            return "nothing";
    }
    return "";
}

// The attempts of a read whose reads take readMs each (the first a little
// longer) after pauseMs: the number of the one under way at the limit and
// when it ends.
struct AtLimit {
    int attempt;
    int endsMs;
};

AtLimit attemptAtLimit(int pauseMs, int readMs) {
    int at = 0;
    for (int attempt = 1;; ++attempt) {
        const int takes = pauseMs + readMs + (attempt == 1 ? FirstReadExtraMs : 0);
        if (at + takes > LimitMs) {
            return {attempt, at + takes};
        }
        at += takes;
    }
}

using qtest::Latch;

// What the spy does in the read numbered read: passes its time (held at the
// stuck one until the latch opens), or raises the stop halfway.
struct Pacing {
    FakePollClock& clock;
    StopRequests& requests;
    std::atomic<bool>& flag;
    int readMs;
    int stuckFrom;  // 0: never
    int stopAt;     // 0: never
    Latch& latch;
    std::atomic<std::int64_t> stoppedAtNs{0};

    void operator()(int read) {
        const int takes = readMs + (read == 1 ? FirstReadExtraMs : 0);
        if (stuckFrom != 0 && read >= stuckFrom) {
            // Cut by the read: the clock runs on while it waits, until it
            // stops waiting; the driver returns only when the test says so.
            (void)clock.passWhileWaited(milliseconds(8000), milliseconds(5));
            (void)latch.wait();  // the test lets it go after the read ended
            return;
        }
        if (read == stopAt) {
            (void)clock.passWhileWaited(milliseconds(takes / 2), milliseconds(5));
            stoppedAtNs = clock.now();
            requests.notify([this] { flag = true; });
            // The read may have given up on the call already: not awaited.
            (void)clock.passWhileWaited(milliseconds(takes - takes / 2), milliseconds(5), false);
            return;
        }
        (void)clock.passWhileWaited(milliseconds(takes), milliseconds(5));
    }
};

struct Row {
    int readMs;  // StuckMs: usually 20 ms, stuck from the attempt at the limit
    Outcome outcome;
};

std::vector<Row> rows() {
    std::vector<Row> all;
    for (const int readMs : {20, 100, 130, 240, 450, 900, StuckMs}) {
        for (const Outcome outcome : {Outcome::DataAtLimit, Outcome::Stop, Outcome::Nothing}) {
            if (readMs == StuckMs && outcome == Outcome::Stop) {
                continue;  // a stop during a stuck call: the stuck driver tests
            }
            all.push_back({readMs, outcome});
        }
    }
    return all;
}

std::string rowName(const Row& row) {
    return (row.readMs == StuckMs ? std::string("stuck") : std::to_string(row.readMs) + " ms") +
           ", " + outcomeName(row.outcome);
}

class ReadTimingTest : public DriverTest {
  protected:
    // What a row must show: the host's status and its bytes, when on the
    // fake clock the read ended (from, under), and the error lines.
    struct Expected {
        std::int32_t status;
        std::string bytes;
        double endedFromMs;
        double endedUnderMs;
        Lines errors;
    };

    Expected expected(const Row& row, int pauseMs, const char* function, const char* call,
                      const std::string& data) const {
        const int readMs = row.readMs == StuckMs ? 20 : row.readMs;
        const AtLimit atLimit = attemptAtLimit(pauseMs, readMs);
        if (row.readMs == StuckMs) {
            // Usually 20 ms: cut 250 ms after the limit, however the read
            // was paced.
            const std::string still =
                std::string("[Err] ") + function + " still running, " + call + " ends without it";
            return {-10, "", LimitMs + 250.0, LimitMs + 260.0, {still}};
        }
        switch (row.outcome) {
            case Outcome::DataAtLimit:
                return {static_cast<std::int32_t>(data.size()),
                        data,
                        1.0 * atLimit.endsMs,
                        atLimit.endsMs + 0.5,
                        {}};
            case Outcome::Nothing:
                return {-10, "", 1.0 * atLimit.endsMs, atLimit.endsMs + 0.5, {}};
            case Outcome::Stop:
                return {-10, "", 0, 0, {}};  // bounded from the stop instead
        }
        return {};
    }

    void check(const Row& row, const Expected& want, const HostRead& read, double endedMs,
               std::int64_t stoppedAtNs, const char* stopLine, std::size_t before) {
        EXPECT_EQ(read.status, want.status);
        EXPECT_EQ(read.bytes, want.bytes);
        EXPECT_TRUE(read.intact);
        if (row.outcome == Outcome::Stop && row.readMs != StuckMs) {
            const double stoppedMs =
                static_cast<double>(stoppedAtNs - FakePollClock::startNs) / 1e6;
            EXPECT_GT(stoppedMs, 0.0);
            EXPECT_LE(endedMs - stoppedMs, 100.0) << "the stop waited";
            const Lines bodies = logBodies();
            EXPECT_EQ(std::count(bodies.begin() + static_cast<std::ptrdiff_t>(before), bodies.end(),
                                 stopLine),
                      1);
        } else {
            EXPECT_GE(endedMs, want.endedFromMs);
            EXPECT_LT(endedMs, want.endedUnderMs);
        }
    }

    // The read's error lines as want has them; after a stuck driver call,
    // its late return ("FUNCTION returned N s after ..."), once the latch let
    // the driver go, comes last.
    void checkErrors(const Row& row, const Expected& want, std::size_t before,
                     const std::string& function) {
        Lines errors = errorLinesFrom(before);
        if (row.readMs == StuckMs) {
            ASSERT_EQ(errors.size(), 2u) << ::testing::PrintToString(errors);
            EXPECT_EQ(errors[1].rfind("[Err] " + function + " returned ", 0), 0u) << errors[1];
            errors.pop_back();
        }
        EXPECT_EQ(errors, want.errors);
    }

    // Waits until the device's driver thread has run what the read left
    // (a late call and the close queued behind it), and has ended, before
    // the case's clock and stop requests go.
    static void awaitDrained(ReadLane& lane, StopRequests& requests) {
        requests.wait([&lane] { return !lane.claimed; });
        lane.thread.finish(true);
    }
};

TEST_F(ReadTimingTest, CardReadsByDriverTimingAndOutcome) {
    for (const Row& row : rows()) {
        SCOPED_TRACE(rowName(row));
        IDCardReader reader;
        StopRequests requests;
        FakePollClock clock(requests);
        std::atomic<bool> flag{false};
        Latch latch;
        const int readMs = row.readMs == StuckMs ? 20 : row.readMs;
        const AtLimit atLimit = attemptAtLimit(200, readMs);
        load(reader, IdCardPath, R"({"id_card": {"card": {"texts": ["CARD"]}}})");
        Pacing pacing{clock,
                      requests,
                      flag,
                      readMs,
                      row.readMs == StuckMs ? atLimit.attempt : 0,
                      row.outcome == Outcome::Stop ? 2 : 0,
                      latch};
        // Reads before cardFrom find no card; the card read of "nothing"
        // never comes.
        const int cardFrom = row.outcome == Outcome::DataAtLimit ? atLimit.attempt : 1000;
        const spy::CardRead reads(
            reader, [&pacing](int read) { pacing(read); }, cardFrom);
        const std::size_t before = logBodies().size();
        double endedMs = 0;
        const HostRead read = readWith([&](char* buffer) {
            const std::int32_t limit = row.outcome == Outcome::Stop ? 0 : LimitMs / 1000;
            ReadSession session(reader.lane, requests, clock, flag, limit, "ReadIDCard");
            const std::int32_t status = runCardRead(reader, buffer, 1, session);
            endedMs = clock.passedMs();
            return status;
        });
        latch.open();
        awaitDrained(reader.lane, requests);
        const Expected want = expected(row, 200, "fnIDCardRead", "ReadIDCard", "CARD");
        check(row, want, read, endedMs, pacing.stoppedAtNs.load(),
              "[Msg] read card timout caused by request stop", before);
        checkErrors(row, want, before, "fnIDCardRead");
        EXPECT_EQ(journal("id_card").back(), "fnDeviceClose");
    }
}

TEST_F(ReadTimingTest, CodeScansByDriverTimingAndOutcome) {
    for (const Row& row : rows()) {
        SCOPED_TRACE(rowName(row));
        QRCodeScanner scanner;
        StopRequests requests;
        FakePollClock clock(requests);
        std::atomic<bool> flag{false};
        Latch latch;
        const int readMs = row.readMs == StuckMs ? 20 : row.readMs;
        const AtLimit atLimit = attemptAtLimit(0, readMs);
        const std::string scenario =
            row.outcome == Outcome::DataAtLimit
                ? R"({"qr_scanner": {"code": "CODE", "empty_read_ms": 0, "empty_reads": )" +
                      std::to_string(atLimit.attempt - 1) + "}}"
                : std::string(R"({"qr_scanner": {"code": null, "empty_read_ms": 0}})");
        load(scanner, QrScannerPath, scenario);
        Pacing pacing{clock,
                      requests,
                      flag,
                      readMs,
                      row.readMs == StuckMs ? atLimit.attempt : 0,
                      row.outcome == Outcome::Stop ? 2 : 0,
                      latch};
        const spy::CodeRead reads(scanner, [&pacing](int read) { pacing(read); });
        const std::size_t before = logBodies().size();
        double endedMs = 0;
        const HostRead read = readWith([&](char* buffer) {
            const std::int32_t limit = row.outcome == Outcome::Stop ? 0 : LimitMs / 1000;
            ReadSession session(scanner.lane, requests, clock, flag, limit, "QrScan");
            const std::int32_t status = runScan(scanner, "COM5", buffer, session);
            endedMs = clock.passedMs();
            return status;
        });
        latch.open();
        awaitDrained(scanner.lane, requests);
        const Expected want = expected(row, 0, "fnReadCode", "QrScan", "CODE");
        check(row, want, read, endedMs, pacing.stoppedAtNs.load(),
              "[Msg] scan timout caused by request stop", before);
        checkErrors(row, want, before, "fnReadCode");
        const Lines calls = journal("qr_scanner");
        ASSERT_GE(calls.size(), 2u);
        EXPECT_EQ(calls[calls.size() - 2], "fnReadMode mode=0x30");
        EXPECT_EQ(calls.back(), "fnDeviceClose");
    }
}

// A process that may start no more threads.
bool noThread(tavrel::platform::Thread&, tavrel::platform::Thread::Entry, void*) {
    return false;
}

TEST_F(ReadTimingTest, WithNoThreadToBeHadAReadSaysSoOnceAndCallsItsDriverItself) {
    // Two attempts each, the data on the second: every call of the read is
    // made on the host's thread, after one line that says so, and no line
    // tells of a call still running elsewhere.
    for (const bool card : {true, false}) {
        SCOPED_TRACE(card ? "card read" : "code scan");
        IDCardReader reader;
        QRCodeScanner scanner;
        ReadLane& lane = card ? reader.lane : scanner.lane;
        lane.thread.startThreadsWith(&noThread);
        StopRequests requests;
        FakePollClock clock(requests);
        std::atomic<bool> flag{false};
        if (card) {
            load(reader, IdCardPath, R"({"id_card": {"card": {"texts": ["CARD"]}}})");
        } else {
            load(scanner, QrScannerPath,
                 R"({"qr_scanner": {"code": "CODE", "empty_reads": 1, "empty_read_ms": 0}})");
        }
        std::optional<spy::CardRead> cardReads;
        if (card) {
            cardReads.emplace(
                reader, [](int) {}, 2);
        }
        const std::size_t before = logBodies().size();
        const char* const exportName = card ? "ReadIDCard" : "QrScan";
        const HostRead read = readWith([&](char* buffer) {
            ReadSession session(lane, requests, clock, flag, 5, exportName);
            return card ? runCardRead(reader, buffer, 1, session)
                        : runScan(scanner, "COM5", buffer, session);
        });
        EXPECT_EQ(read.status, 4);
        EXPECT_EQ(read.bytes, card ? "CARD" : "CODE");
        EXPECT_EQ(errorLinesFrom(before), Lines{std::string("[Err] no driver thread to be had: ") +
                                                exportName + " calls its driver itself"});
        EXPECT_EQ(journal(card ? "id_card" : "qr_scanner"),
                  card ? (Lines{"fnDeviceOpen", "fnIDCardRead", "fnIDCardRead", "fnDeviceClose"})
                       : (Lines{"fnDeviceOpen port=COM5", "fnReadMode mode=0x31", "fnReadCode",
                                "fnReadMode mode=0x31", "fnReadCode", "fnReadMode mode=0x30",
                                "fnDeviceClose"}));
        // Nothing of the read holds the device: the next read may have it.
        EXPECT_FALSE(lane.claimed);
        EXPECT_TRUE(lane.thread.idle());
    }
}

}  // namespace
