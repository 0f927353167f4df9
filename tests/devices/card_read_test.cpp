#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstddef>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "devices/folders.h"
#include "devices/id_card/card_read.h"
#include "devices/read/stop_requests.h"
#include "driver_fixture.h"
#include "driver_spy.h"
#include "fake_poll_clock.h"
#include "quorbel.h"

namespace {

using Lines = std::vector<std::string>;

using Read = HostRead;

// Through the export, on the process's reader and the real clock.
Read readCard(std::int32_t type, std::int32_t secTimeout) {
    return readWith([&](char* buffer) { return ReadIDCard(buffer, type, secTimeout); });
}

std::string photoPath() {
    return moduleFolder() + qtest::native("temp\\IDphoto.bmp");
}

const char* const CardAToI =
    R"({"id_card": {"card": {"texts": ["A", "B", "C", "D", "E", "F", "G", "H", "I"]}}})";

constexpr const char* StopMessage = "[Msg] read card timout caused by request stop";

// Most cases run the read itself on a reader of their own, with their own
// stop flag and a fake clock; the export's cases use the process's reader.
class CardReadTest : public DriverTest {
  protected:
    Read run(std::int32_t type, std::int32_t secTimeout) {
        return readWith([&](char* buffer) {
            return runCardRead(reader, buffer, type, secTimeout, stopFlag, clock);
        });
    }

    // The log's lines from line number first on.
    Lines bodiesFrom(std::size_t first) const {
        const Lines bodies = logBodies();
        return Lines(bodies.begin() + static_cast<std::ptrdiff_t>(first), bodies.end());
    }

    long journalReads() const {
        const Lines calls = journal("id_card");
        return static_cast<long>(std::count(calls.begin(), calls.end(), "fnIDCardRead"));
    }

    IDCardReader reader;
    std::atomic<bool> stopFlag{false};
    FakePollClock clock;
};

TEST_F(CardReadTest, CardTextByType) {
    load(reader, IdCardPath, CardAToI);
    const std::string photo = photoPath();
    const struct {
        std::int32_t type;
        std::string text;
    } cases[] = {
        {0, "A|B|C|D|E|F|G|H|I|N|||||" + photo},
        {-1, "A|B|C|D|E|F|G|H|I|N|||||" + photo},
        {16, "A|B|C|D|E|F|G|H|I|N|||||" + photo},
        {1, "A"},
        {9, "I"},
        {10, "N"},
        {12, ""},
        {15, photo},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        const Read read = run(c.type, 5);
        EXPECT_EQ(read.status, static_cast<std::int32_t>(c.text.size()));
        EXPECT_EQ(read.bytes, c.text);
        EXPECT_TRUE(read.intact) << "a terminating zero or more was written";
    }
    // The card texts are the host's business: never logged.
    EXPECT_EQ(logText().find("|N|"), std::string::npos);
    EXPECT_EQ(logText().find("IDphoto"), std::string::npos);
}

TEST_F(CardReadTest, EmptyCardStillHasAllPositions) {
    load(reader, IdCardPath, R"({"id_card": {"card": {"texts": []}}})");
    const Read read = run(0, 5);
    EXPECT_EQ(read.bytes, "|||||||||N|||||" + photoPath());
}

TEST_F(CardReadTest, FormatWritesNoTerminatingZero) {
    IdCardInfo info;
    info.texts = {"A", "B", "C", "D", "E", "F", "G", "H", "I"};
    info.photoPath = "P";
    char buffer[64];
    std::memset(buffer, Sentinel, sizeof buffer);
    EXPECT_EQ(formatCardText(info, 0, buffer), 25);
    EXPECT_EQ(std::string(buffer, 25), "A|B|C|D|E|F|G|H|I|N|||||P");
    EXPECT_EQ(buffer[25], Sentinel);
    std::memset(buffer, Sentinel, sizeof buffer);
    EXPECT_EQ(formatCardText(info, 13, buffer), 0);
    EXPECT_EQ(buffer[0], Sentinel);
}

TEST_F(CardReadTest, TextsFillingTheirBuffersAreReadToTheirEndOnly) {
    // Texts 2 and 9 fill their 32-byte buffers with no zero byte after them.
    load(reader, IdCardPath, R"({"id_card": {"card": {"texts": [
        "a", "22222222222222222222222222222222", "c", "d", "e", "f", "g", "h",
        "99999999999999999999999999999999"]}}})");
    EXPECT_EQ(run(2, 5).bytes, std::string(32, '2'));
    EXPECT_EQ(run(9, 5).bytes, std::string(32, '9'));
}

TEST_F(CardReadTest, FailuresAndTheirStatuses) {
    struct Case {
        const char* name;
        const char* scenario;
        const char* without;  // a driver variant lacking this function
        std::int32_t status;
        Lines errors;   // the log's error lines
        Lines journal;  // the driver calls
    };
    const Case cases[] = {
        {"open fails",
         R"({"id_card": {"open_error": "no device"}})",
         nullptr,
         -3,
         {R"([Err] { "groupId": 0, "code": 2, "brief": "openDevice", "detail": "fail fnDeviceOpen: no device" })"},
         {"fnDeviceOpen"}},
        // A character no code page holds ends the converted message.
        {"open fails, odd text",
         R"({"id_card": {"open_error": [98, 117, 115, 121, 55296, 33]}})",
         nullptr,
         -3,
         {R"([Err] { "groupId": 0, "code": 2, "brief": "openDevice", "detail": "fail fnDeviceOpen: busy" })"},
         {"fnDeviceOpen"}},
        {"no open function",
         "{}",
         "fnDeviceOpen",
         -2,
         {R"([Err] { "groupId": 0, "code": 1, "brief": "openDevice", "detail": "fnDeviceOpen == nullptr" })"},
         {}},
        {"no read function",
         "{}",
         "fnIDCardRead",
         -2,
         {R"([Err] { "groupId": 0, "code": 1, "brief": "readIdCardInfo", "detail": "fnIDCardRead == nullptr" })"},
         {"fnDeviceOpen", "fnDeviceClose"}},
        {"close fails",
         R"({"id_card": {"close_error": "jammed"}})",
         nullptr,
         1,
         {R"([Err] { "groupId": 0, "code": 3, "brief": "closeDevice", "detail": "fail fnDeviceClose: jammed" })"},
         {"fnDeviceOpen", "fnIDCardRead", "fnDeviceClose"}},
        // A null pointer instead of a report is that function's failure.
        {"open reports null",
         R"({"id_card": {"fnDeviceOpen": {"null_report": true}}})",
         nullptr,
         -3,
         {R"([Err] { "groupId": 0, "code": 2, "brief": "openDevice", "detail": "fail fnDeviceOpen: null pointer instead of a report text" })"},
         {"fnDeviceOpen"}},
        {"close reports null",
         R"({"id_card": {"fnDeviceClose": {"null_report": true}}})",
         nullptr,
         1,
         {R"([Err] { "groupId": 0, "code": 3, "brief": "closeDevice", "detail": "fail fnDeviceClose: null pointer instead of a report text" })"},
         {"fnDeviceOpen", "fnIDCardRead", "fnDeviceClose"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IDCardReader fresh;  // never opened
        const std::string variant =
            c.without != nullptr
                ? qtest::simVariant("id_card_reader", c.without, "IDCardReader_TV.dll")
                : "";
        load(fresh, IdCardPath, c.scenario, variant);
        const std::size_t before = logBodies().size();
        const Read read = readWith(
            [&](char* buffer) { return runCardRead(fresh, buffer, 0, 5, stopFlag, clock); });
        if (c.status > 0) {
            EXPECT_GT(read.status, 0);  // the card is read; the close failure only logged
        } else {
            EXPECT_EQ(read.status, c.status);
        }
        EXPECT_EQ(errorLinesFrom(before), c.errors);
        EXPECT_EQ(journal("id_card"), c.journal);
    }
}

TEST_F(CardReadTest, WithoutTheDriverLibrary) {
    stopRequests().idCard = true;
    const Read read = readCard(0, 5);
    EXPECT_EQ(read.status, -1);
    EXPECT_TRUE(read.intact);
    EXPECT_EQ(logBodies(),
              (Lines{"[C_S] ReadIDCard type = 0, secTimeout = 5", "[Err] RetCode::Err_LoadLib",
                     "[C_E] ReadIDCard type = 0, secTimeout = 5; ret = -1"}));
    EXPECT_FALSE(stopRequests().idCard);
}

// The time limit ends the read at the first check at or past it. Attempts
// are paced by their 200 ms pause (the driver's reads take no time on the
// fake clock), so a 1 s limit gives exactly five: the fifth ends at 1000 ms.
// A read that overran the limit by an attempt would make a sixth; one that
// ended an attempt early, four.
TEST_F(CardReadTest, NoCardEndsAtTheTimeLimit) {
    const struct {
        const char* name;
        const char* scenario;
    } cases[] = {
        {"no card", R"({"id_card": {"card": null}})"},
        // A read that reports null has read no card: asked again, not logged.
        {"read reports null", R"({"id_card": {"fnIDCardRead": {"null_report": true}}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        IDCardReader fresh;
        FakePollClock fake;
        load(fresh, IdCardPath, c.scenario);
        const std::size_t before = logBodies().size();
        const Read read = readWith(
            [&](char* buffer) { return runCardRead(fresh, buffer, 0, 1, stopFlag, fake); });
        EXPECT_EQ(read.status, -10);
        EXPECT_TRUE(read.intact);
        EXPECT_EQ(fake.passedMs(), 1000.0);
        EXPECT_EQ(fake.pauses(), 5);
        EXPECT_EQ(journal("id_card"),
                  (Lines{"fnDeviceOpen", "fnIDCardRead", "fnIDCardRead", "fnIDCardRead",
                         "fnIDCardRead", "fnIDCardRead", "fnDeviceClose"}));
        // A time-out writes no message, and the reader's "no card" is not an
        // error.
        EXPECT_EQ(bodiesFrom(before), Lines{});
    }
}

TEST_F(CardReadTest, TheOpenAndTheFirstAttemptCountAgainstTheLimit) {
    // The open takes 900 ms: the first attempt's pause then reaches the 1 s
    // limit, and no second attempt is made.
    load(reader, IdCardPath, R"({"id_card": {"card": null}})");
    clock.onPause = [this](int pause) {
        if (pause == 1) {
            clock.advance(std::chrono::milliseconds(900));
        }
    };
    EXPECT_EQ(run(0, 1).status, -10);
    EXPECT_EQ(journalReads(), 1);
}

TEST_F(CardReadTest, NoLimitAtZeroOrBelowNorAtTheLargestLimit) {
    // Each read takes a day, and the card comes with the third. A limit
    // taken for 0 s (or a 32-bit product that wraps to a negative count)
    // would end the read after the first.
    for (const std::int32_t secTimeout : {0, -1, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(secTimeout);
        IDCardReader fresh;
        FakePollClock fake;
        load(fresh, IdCardPath, R"({"id_card": {"card": {"texts": ["X"]}}})");
        const spy::CardRead reads(
            fresh, [&fake](int) { fake.advance(std::chrono::hours(24)); }, 3);
        const Read read = readWith([&](char* buffer) {
            return runCardRead(fresh, buffer, 1, secTimeout, stopFlag, fake);
        });
        EXPECT_EQ(read.status, 1);
        EXPECT_EQ(read.bytes, "X");
        EXPECT_EQ(reads.reads(), 3);
    }
}

TEST_F(CardReadTest, CardArrivingLater) {
    // The card is there from the fourth read, 800 ms into the read.
    load(reader, IdCardPath, R"({"id_card": {"card": {"texts": ["late"]}}})");
    const spy::CardRead reads(reader, nullptr, 4);
    const Read read = run(1, 5);
    EXPECT_EQ(read.bytes, "late");
    EXPECT_EQ(reads.reads(), 4);
    EXPECT_EQ(clock.passedMs(), 800.0);
}

// A stop raised during attempt k, in its pause or in its read, ends the read
// before attempt k + 1: the pause ends at once, the attempt's read still
// happens (the driver sees the calls it always saw), and even a card that
// read finds is dropped.
TEST_F(CardReadTest, AStopDuringAnAttemptEndsTheReadBeforeTheNext) {
    const struct {
        const char* name;
        const char* scenario;
        int attempt;
        bool inThePause;  // else while the driver reads
    } cases[] = {
        {"first pause", R"({"id_card": {"card": null}})", 1, true},
        {"third pause", R"({"id_card": {"card": null}})", 3, true},
        {"second read", R"({"id_card": {"card": null}})", 2, false},
        {"the read that finds the card", R"({"id_card": {"card": {"texts": ["X"]}}})", 1, false},
        {"the pause before the card", R"({"id_card": {"card": {"texts": ["X"]}}})", 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        IDCardReader fresh;
        FakePollClock fake;
        std::atomic<bool> flag{false};
        load(fresh, IdCardPath, c.scenario);
        fake.onPause = [&](int pause) {
            if (c.inThePause && pause == c.attempt) {
                flag = true;
            }
        };
        const spy::CardRead reads(fresh, [&](int read) {
            if (!c.inThePause && read == c.attempt) {
                flag = true;
            }
        });
        const std::size_t before = logBodies().size();
        const Read read =
            readWith([&](char* buffer) { return runCardRead(fresh, buffer, 1, 0, flag, fake); });
        EXPECT_EQ(read.status, -10);
        EXPECT_TRUE(read.intact);
        EXPECT_EQ(read.bytes, "");
        EXPECT_EQ(reads.reads(), c.attempt);
        EXPECT_EQ(journal("id_card").back(), "fnDeviceClose");
        EXPECT_EQ(bodiesFrom(before), Lines{StopMessage});
    }
}

TEST_F(CardReadTest, StopFromAnotherThread) {
    // On the real clock, through the exports: the host's EndOper reaches a
    // read that waits in its pause.
    IDCardReader& shared = Devices::instance().idCardReader;
    for (const char* name : {"ReadIDCard", "all"}) {
        SCOPED_TRACE(name);
        load(shared, IdCardPath, R"({"id_card": {"card": null}})");
        std::int32_t stopStatus = 1;
        bool readSeen = false;
        // The stop goes once the driver has been asked for a card: a stop
        // before the read has no effect, and the read would never end.
        std::thread canceller([&stopStatus, &readSeen, name, this] {
            readSeen = waitForCall("id_card", "fnIDCardRead", std::chrono::seconds(10));
            stopStatus = EndOper(name);
        });
        Read read{};
        {
            const CallDeadline deadline("ReadIDCard", std::chrono::seconds(30));
            read = readCard(0, 0);  // no limit: only the stop ends it
        }
        canceller.join();
        EXPECT_TRUE(readSeen);
        EXPECT_EQ(stopStatus, 0);
        EXPECT_EQ(read.status, -10);
        EXPECT_TRUE(read.intact);
        EXPECT_LT(read.ms, 5000);
        const Lines bodies = logBodies();
        EXPECT_NE(std::find(bodies.begin(), bodies.end(), StopMessage), bodies.end());
        EXPECT_EQ(journal("id_card").back(), "fnDeviceClose");
        EXPECT_FALSE(stopRequests().idCard);
        (void)shared.unload();
    }
    StopRequests& flags = stopRequests();
    flags.qrScan = flags.socialCard = flags.medicalCard = false;
}

TEST_F(CardReadTest, AStopEndsThePauseBeforeAnAttemptAtOnce) {
    // The product's pause, on the real clock: attempts are paced at 200 ms,
    // but a stop does not wait for the pause to run out; the attempt's read
    // still happens, as it always did.
    load(reader, IdCardPath, R"({"id_card": {"card": null}})");
    StopRequests requests;
    SteadyPollClock steady(requests);
    std::atomic<bool>& flag = requests.idCard;
    const struct {
        bool stopped;
        long atLeastMs;
        long belowMs;
    } cases[] = {{false, 190, 100000}, {true, 0, 150}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stopped ? "stop raised" : "no stop");
        flag = false;
        if (c.stopped) {
            requests.raise(flag);
        }
        const std::size_t readsBefore = journal("id_card").size();
        IdCardInfo info;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(readCardOnce(reader, info, flag, steady), -5);
        const long ms = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::steady_clock::now() - start)
                                              .count());
        EXPECT_GE(ms, c.atLeastMs);
        EXPECT_LT(ms, c.belowMs);
        const Lines calls = journal("id_card");
        ASSERT_EQ(calls.size(), readsBefore + 1);
        EXPECT_EQ(calls.back(), "fnIDCardRead");
    }
}

TEST_F(CardReadTest, StopRaisedBeforeTheReadHasNoEffect) {
    load(Devices::instance().idCardReader, IdCardPath, CardAToI);
    EXPECT_EQ(EndOper("ReadIDCard"), 0);
    EXPECT_EQ(readCard(1, 5).bytes, "A");
}

TEST_F(CardReadTest, FailedCloseSkipsTheNextOpen) {
    load(reader, IdCardPath, R"({"id_card": {"close_error": "jammed"}})");
    EXPECT_GT(run(0, 5).status, 0);
    EXPECT_TRUE(reader.opened);
    EXPECT_GT(run(0, 5).status, 0);
    EXPECT_EQ(journal("id_card"), (Lines{"fnDeviceOpen", "fnIDCardRead", "fnDeviceClose",
                                         "fnIDCardRead", "fnDeviceClose"}));
}

TEST_F(CardReadTest, NullBufferIsRefusedWithoutTouchingTheReader) {
    load(Devices::instance().idCardReader, IdCardPath, CardAToI);
    EXPECT_EQ(ReadIDCard(nullptr, 0, 5), -11);
    EXPECT_EQ(journal("id_card"), Lines{});
    EXPECT_EQ(logBodies(), (Lines{"[C_S] ReadIDCard type = 0, secTimeout = 5",
                                  "[C_E] ReadIDCard type = 0, secTimeout = 5; ret = -11"}));
}

TEST(EndOper, RaisesTheNamedFlags) {
    struct Case {
        const char* type;
        std::int32_t status;
        bool idCard, qrScan, socialCard, medicalCard;
    };
    const Case cases[] = {
        {"ReadIDCard", 0, true, false, false, false},
        {"QrScan", 0, false, true, false, false},
        {"ReadSocialCard", 0, false, false, true, false},
        {"ReadMedicalCard", 0, false, false, false, true},
        {"all", 0, true, true, true, true},
        {"readidcard", -11, false, false, false, false},
        {"ReadIDCard ", -11, false, false, false, false},
        {"ALL", -11, false, false, false, false},
        {"", -11, false, false, false, false},
        {nullptr, -11, false, false, false, false},
    };
    StopRequests& flags = stopRequests();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type != nullptr ? c.type : "(null)");
        flags.idCard = flags.qrScan = flags.socialCard = flags.medicalCard = false;
        EXPECT_EQ(EndOper(c.type), c.status);
        EXPECT_EQ(flags.idCard, c.idCard);
        EXPECT_EQ(flags.qrScan, c.qrScan);
        EXPECT_EQ(flags.socialCard, c.socialCard);
        EXPECT_EQ(flags.medicalCard, c.medicalCard);
    }
    flags.idCard = flags.qrScan = flags.socialCard = flags.medicalCard = false;
}

TEST_F(CardReadTest, SocialAndMedicalCardsAreNotOffered) {
    char buffer[4] = {Sentinel, Sentinel, Sentinel, Sentinel};
    EXPECT_EQ(ReadSocialCard(buffer, 0, 5), -2);
    EXPECT_EQ(ReadMedicalCard(nullptr, 3, -1), -2);
    EXPECT_EQ(buffer[0], Sentinel);
    EXPECT_EQ(logBodies(), (Lines{"[C_S] ReadSocialCard type = 0, secTimeout = 5",
                                  "[C_E] ReadSocialCard type = 0, secTimeout = 5; ret = -2",
                                  "[C_S] ReadMedicalCard type = 3, secTimeout = -1",
                                  "[C_E] ReadMedicalCard type = 3, secTimeout = -1; ret = -2"}));
}

}  // namespace
