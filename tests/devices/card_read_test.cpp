#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstddef>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "devices/folders.h"
#include "devices/id_card/card_read.h"
#include "devices/stop_requests.h"
#include "driver_fixture.h"
#include "quorbel.h"

namespace {

using Lines = std::vector<std::string>;

using Read = HostRead;

Read readCard(std::int32_t type, std::int32_t secTimeout) {
    return readWith([&](char* buffer) { return ReadIDCard(buffer, type, secTimeout); });
}

std::string photoPath() {
    return moduleFolder() + qtest::native("temp\\IDphoto.bmp");
}

const char* const CardAToI =
    R"({"id_card": {"card": {"texts": ["A", "B", "C", "D", "E", "F", "G", "H", "I"]}}})";

class CardReadTest : public DriverTest {
  protected:
    IDCardReader& reader = Devices::instance().idCardReader;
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
        const Read read = readCard(c.type, 5);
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
    const Read read = readCard(0, 5);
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
    EXPECT_EQ(readCard(2, 5).bytes, std::string(32, '2'));
    EXPECT_EQ(readCard(9, 5).bytes, std::string(32, '9'));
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
        reader.opened = false;
        const std::string variant =
            c.without != nullptr
                ? qtest::simVariant("id_card_reader", c.without, "IDCardReader_TV.dll")
                : "";
        load(reader, IdCardPath, c.scenario, variant);
        const std::size_t before = logBodies().size();
        const Read read = readCard(0, 5);
        if (c.status > 0) {
            EXPECT_GT(read.status, 0);  // the card is read; the close failure only logged
        } else {
            EXPECT_EQ(read.status, c.status);
        }
        EXPECT_EQ(errorLinesFrom(before), c.errors);
        EXPECT_EQ(journal("id_card"), c.journal);
        EXPECT_FALSE(stopRequests().idCard);
        (void)reader.unload();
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

// The time limit ends the read at the first check after it: within one
// attempt after the limit, never a whole attempt later. Each attempt takes
// at least its 200 ms pause plus the driver's 30 ms, so the fifth one ends
// past 1 s: a correct read makes at most five attempts (fewer on a machine
// that slows them down), one that overruns the limit by an attempt makes a
// sixth.
constexpr long long AttemptMs = 230;
constexpr int MostAttemptsInOneSecond = 5;
// What a loaded machine adds to the last attempt and to the close. Measured
// with a load of 6 to 8 on two cores, natively, under ASan and under Wine:
// the read ended 151 to 162 ms after the limit, within the attempt that
// was running, so no more than 12 ms past the attempt's own end. The margin
// is forty times that, and still half the second that a limit rounded up
// to whole seconds would add.
constexpr long long LoadMarginMs = 500;

TEST_F(CardReadTest, NoCardEndsAtTheTimeLimit) {
    const struct {
        const char* name;
        const char* scenario;
    } cases[] = {
        {"no card", R"({"id_card": {"card": null, "fnIDCardRead": {"delay_ms": 30}}})"},
        // A read that reports null has read no card: asked again, not logged.
        {"read reports null",
         R"({"id_card": {"fnIDCardRead": {"delay_ms": 30, "null_report": true}}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        load(reader, IdCardPath, c.scenario);
        const std::size_t before = logBodies().size();
        const Read read = readCard(0, 1);
        EXPECT_EQ(read.status, -10);
        EXPECT_TRUE(read.intact);
        EXPECT_GE(read.ms, 1000);
        EXPECT_LE(read.ms, 1000 + AttemptMs + LoadMarginMs);
        const Lines calls = journal("id_card");
        ASSERT_GE(calls.size(), 4u);
        EXPECT_EQ(calls.front(), "fnDeviceOpen");
        EXPECT_EQ(calls.back(), "fnDeviceClose");
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "fnDeviceOpen"), 1);
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "fnDeviceClose"), 1);
        EXPECT_LE(std::count(calls.begin(), calls.end(), "fnIDCardRead"), MostAttemptsInOneSecond);
        // A time-out writes no message, and the reader's "no card" is not an
        // error.
        const Lines bodies = logBodies();
        EXPECT_EQ(Lines(bodies.begin() + static_cast<std::ptrdiff_t>(before), bodies.end()),
                  (Lines{"[C_S] ReadIDCard type = 0, secTimeout = 1",
                         "[C_E] ReadIDCard type = 0, secTimeout = 1; ret = -10"}));
        (void)reader.unload();
    }
}

TEST_F(CardReadTest, NoLimitAtZeroOrBelowNorAtTheLargestLimit) {
    // The card comes after the second attempt. A limit taken for 0 s (or a
    // 32-bit product that wraps to a negative count) would end the read
    // after the first.
    for (const std::int32_t secTimeout : {0, -1, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(secTimeout);
        load(reader, IdCardPath, R"({"id_card": {"card": {"after_ms": 300, "texts": ["X"]}}})");
        const Read read = readCard(1, secTimeout);
        EXPECT_EQ(read.status, 1);
        EXPECT_EQ(read.bytes, "X");
        (void)reader.unload();
    }
}

TEST_F(CardReadTest, StopDuringTheAttemptThatReadsTheCard) {
    // The driver takes 1.5 s over the read that finds the card, and the stop
    // comes while it is at it: the card is dropped and nothing is written.
    load(reader, IdCardPath,
         R"({"id_card": {"card": {"texts": ["X"]}, "fnIDCardRead": {"delay_ms": 1500}}})");
    std::int32_t stopStatus = 1;
    std::thread canceller([&stopStatus] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        stopStatus = EndOper("ReadIDCard");
    });
    const Read read = readCard(1, 0);
    canceller.join();
    EXPECT_EQ(stopStatus, 0);
    EXPECT_EQ(read.status, -10);
    EXPECT_TRUE(read.intact);
    EXPECT_EQ(read.bytes, "");
    EXPECT_EQ(journal("id_card"), (Lines{"fnDeviceOpen", "fnIDCardRead", "fnDeviceClose"}));
    const Lines bodies = logBodies();
    EXPECT_NE(
        std::find(bodies.begin(), bodies.end(), "[Msg] read card timout caused by request stop"),
        bodies.end());
    EXPECT_FALSE(stopRequests().idCard);
}

TEST_F(CardReadTest, CardArrivingLater) {
    load(reader, IdCardPath, R"({"id_card": {"card": {"after_ms": 700, "texts": ["late"]}}})");
    const Read read = readCard(1, 5);
    EXPECT_EQ(read.bytes, "late");
    EXPECT_GE(read.ms, 700);
}

TEST_F(CardReadTest, StopFromAnotherThread) {
    for (const char* name : {"ReadIDCard", "all"}) {
        SCOPED_TRACE(name);
        load(reader, IdCardPath, R"({"id_card": {"card": null}})");
        std::int32_t stopStatus = 1;
        std::thread canceller([&stopStatus, name] {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            stopStatus = EndOper(name);
        });
        const Read read = readCard(0, 0);  // no limit: only the stop ends it
        canceller.join();
        EXPECT_EQ(stopStatus, 0);
        EXPECT_EQ(read.status, -10);
        EXPECT_TRUE(read.intact);
        EXPECT_LT(read.ms, 5000);
        const Lines bodies = logBodies();
        EXPECT_NE(std::find(bodies.begin(), bodies.end(),
                            "[Msg] read card timout caused by request stop"),
                  bodies.end());
        EXPECT_EQ(journal("id_card").back(), "fnDeviceClose");
        EXPECT_FALSE(stopRequests().idCard);
        (void)reader.unload();
    }
}

TEST_F(CardReadTest, AStopEndsThePauseBeforeAnAttemptAtOnce) {
    // Attempts are paced at 200 ms, but a stop does not wait for the pause to
    // run out; the attempt's read still happens, as it always did.
    load(reader, IdCardPath, R"({"id_card": {"card": null}})");
    std::atomic<bool>& flag = stopRequests().idCard;
    const struct {
        bool stopped;
        long atLeastMs;
        long belowMs;
    } cases[] = {{false, 190, 100000}, {true, 0, 150}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stopped ? "stop raised" : "no stop");
        flag = false;
        if (c.stopped) {
            stopRequests().raise(flag);
        }
        const std::size_t readsBefore = journal("id_card").size();
        IdCardInfo info;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(readCardOnce(info, flag), -5);
        const long ms = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::steady_clock::now() - start)
                                              .count());
        EXPECT_GE(ms, c.atLeastMs);
        EXPECT_LT(ms, c.belowMs);
        const Lines calls = journal("id_card");
        ASSERT_EQ(calls.size(), readsBefore + 1);
        EXPECT_EQ(calls.back(), "fnIDCardRead");
    }
    flag = false;
}

TEST_F(CardReadTest, StopRaisedBeforeTheReadHasNoEffect) {
    load(reader, IdCardPath, CardAToI);
    EXPECT_EQ(EndOper("ReadIDCard"), 0);
    EXPECT_EQ(readCard(1, 5).bytes, "A");
}

TEST_F(CardReadTest, FailedCloseSkipsTheNextOpen) {
    load(reader, IdCardPath, R"({"id_card": {"close_error": "jammed"}})");
    EXPECT_GT(readCard(0, 5).status, 0);
    EXPECT_TRUE(reader.opened);
    EXPECT_GT(readCard(0, 5).status, 0);
    EXPECT_EQ(journal("id_card"), (Lines{"fnDeviceOpen", "fnIDCardRead", "fnDeviceClose",
                                         "fnIDCardRead", "fnDeviceClose"}));
}

TEST_F(CardReadTest, NullBufferIsRefusedWithoutTouchingTheReader) {
    load(reader, IdCardPath, CardAToI);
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
