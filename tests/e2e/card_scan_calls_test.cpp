// Card reads and code scans through the loaded library, on the real clock:
// the stop requests coming from another host thread, and the time limits.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/host_platform.h"
#include "platform/platform.h"
#include "support/test_support.h"

namespace {

using Lines = std::vector<std::string>;

using qtest::withoutDuration;

Lines outcomes(const qtest::KioskFolder::Run& run) {
    Lines lines;
    for (const std::string& line : run.output) {
        lines.push_back(withoutDuration(line));
    }
    return lines;
}

Lines sorted(Lines lines) {
    std::sort(lines.begin(), lines.end());
    return lines;
}

TEST(CardAndScanCalls, ReadAndScanInAKiosk) {
    qtest::KioskFolder kiosk;
    kiosk.writeScenario(R"({
        "id_card": {"card": {"texts": ["WANG WU", "F", "", "", "", "", "", "", ""]}},
        "qr_scanner": {"code": [81, 0, 66], "empty_reads": 2, "empty_read_ms": 10}})");
    const auto run =
        kiosk.host({"ReadIDCard", "1", "5", "--", "ReadIDCard", "15", "5", "--", "QrScan", "5",
                    "--", "ReadIDCard", "0", "5", "@null", "--", "QrScan", "5", "@null"});
    const std::string photo = kiosk.root() + qtest::native("temp\\IDphoto.bmp");
    ASSERT_EQ(run.output.size(), 5u);
    EXPECT_EQ(withoutDuration(run.output[0]), "ReadIDCard -> 7 \"WANG WU\" intact");
    // The photo path is the kiosk folder's (backslashes show escaped).
    EXPECT_EQ(run.output[1].rfind("ReadIDCard -> " + std::to_string(photo.size()) + " \"", 0), 0u);
    EXPECT_EQ(withoutDuration(run.output[2]), "QrScan -> 3 \"Q\\x00B\" intact");
    EXPECT_EQ(withoutDuration(run.output[3]), "ReadIDCard -> -11 \"\" intact");
    EXPECT_EQ(withoutDuration(run.output[4]), "QrScan -> -11 \"\" intact");
    const std::string log = kiosk.logText();
    EXPECT_EQ(log.find("WANG"), std::string::npos);
    EXPECT_NE(log.find("[C_E] ReadIDCard type = 1, secTimeout = 5; ret = 7"), std::string::npos);
    EXPECT_NE(log.find("[C_E] QrScan secTimeout = 5; ret = 3"), std::string::npos);
}

TEST(CardAndScanCalls, StopsFromAnotherThread) {
    qtest::KioskFolder kiosk;
    kiosk.writeScenario(
        R"({"id_card": {"card": null}, "qr_scanner": {"code": null, "empty_read_ms": 20}})");
    // Nothing arrives: only the stop ends each wait well before its 30 s.
    const auto read =
        kiosk.host({"ReadIDCard", "0", "30", "--", "@after=600", "EndOper", "ReadIDCard"});
    const auto scan = kiosk.host({"QrScan", "30", "--", "@after=600", "EndQrScan"});
    EXPECT_EQ(read.exitCode, 0);
    EXPECT_EQ(scan.exitCode, 0);
    // The two host threads' calls end within moments of each other, in
    // either order: each one's outcome is held, not their order.
    EXPECT_EQ(sorted(outcomes(read)), (Lines{"EndOper -> 0", "ReadIDCard -> -10 \"\" intact"}));
    EXPECT_EQ(sorted(outcomes(scan)), (Lines{"EndQrScan -> 0", "QrScan -> -10 \"\" intact"}));
    const Lines bodies = kiosk.logBodies();
    EXPECT_NE(
        std::find(bodies.begin(), bodies.end(), "[Msg] read card timout caused by request stop"),
        bodies.end());
    EXPECT_NE(std::find(bodies.begin(), bodies.end(), "[Msg] scan timout caused by request stop"),
              bodies.end());
    EXPECT_EQ(kiosk.journal("id_card").back(), "fnDeviceClose");
    EXPECT_EQ(kiosk.journal("qr_scanner").back(), "fnDeviceClose");
}

// How long the host saw a call take: the "NNNms" that ends its line.
long long durationMs(const std::string& line) {
    const std::size_t blank = line.rfind(' ');
    return std::stoll(line.substr(blank + 1, line.size() - blank - 3));
}

// The time limits on the real clock (the attempt counts are tested on a fake
// one, with the devices' unit tests). A read without a card runs at least its
// limit and ends within one attempt after it; so does a scan without a code.
// An attempt of the read is its 200 ms pause and the driver's 30 ms; one of
// the scan, the driver's 220 ms empty read. The margin is what a loaded
// machine adds to the last attempt and to the close: measured with a load of
// 6 to 8 on two cores, natively, under ASan and under Wine, the read ended
// within 12 ms of its attempt's end. The margin is forty times that, and
// still half the second that a limit rounded up to whole seconds would add.
TEST(CardAndScanCalls, TimeLimitsOnTheRealClock) {
    constexpr long long LoadMarginMs = 500;
    qtest::KioskFolder kiosk;
    kiosk.writeScenario(R"({"id_card": {"card": null, "fnIDCardRead": {"delay_ms": 30}},
                            "qr_scanner": {"code": null, "empty_read_ms": 220}})");
    const auto run = kiosk.host({"ReadIDCard", "0", "1", "--", "QrScan", "2"});
    ASSERT_EQ(run.output.size(), 2u);
    EXPECT_EQ(withoutDuration(run.output[0]), "ReadIDCard -> -10 \"\" intact");
    EXPECT_EQ(withoutDuration(run.output[1]), "QrScan -> -10 \"\" intact");
    const long long readMs = durationMs(run.output[0]);
    const long long scanMs = durationMs(run.output[1]);
    EXPECT_GE(readMs, 1000);
    EXPECT_LE(readMs, 1000 + 230 + LoadMarginMs);
    EXPECT_GE(scanMs, 2000);
    EXPECT_LE(scanMs, 2000 + 220 + LoadMarginMs);
    // A time-out writes no message of its own.
    const std::string log = kiosk.logText();
    EXPECT_NE(log.find("[C_E] ReadIDCard type = 0, secTimeout = 1; ret = -10"), std::string::npos);
    EXPECT_NE(log.find("[C_E] QrScan secTimeout = 2; ret = -10"), std::string::npos);
    EXPECT_EQ(log.find("timout caused by request stop"), std::string::npos);
}

TEST(CardAndScanCalls, CardReadAndScanOnTwoThreads) {
    qtest::KioskFolder kiosk;
    kiosk.writeScenario(R"({
        "id_card": {"card": {"after_ms": 500, "texts": ["LI SI"]}},
        "qr_scanner": {"code": "TICKET-7", "empty_reads": 20, "empty_read_ms": 25}})");
    const auto run = kiosk.host({"ReadIDCard", "1", "10", "--", "@after=0", "QrScan", "10"});
    Lines sorted = outcomes(run);
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted,
              (Lines{"QrScan -> 8 \"TICKET-7\" intact", "ReadIDCard -> 5 \"LI SI\" intact"}));
}

}  // namespace

namespace {

// The driver's UTF-16 failure texts reach the log in the user's code page:
// as far as that code page holds their characters.
TEST(CardAndScanCalls, FailureTextsInTheUsersCodePage) {
    qtest::KioskFolder kiosk;
    kiosk.writeScenario(R"({"id_card": {"open_error": "lecteur d\u00e9branch\u00e9 \u4e2d"}})");
    tavrel::platform::setEnvironment("LC_ALL", "C.UTF-8");
    const auto run = kiosk.host({"ReadIDCard", "0", "1"});
    tavrel::platform::setEnvironment("LC_ALL", "");
    ASSERT_EQ(run.output.size(), 1u);
    EXPECT_EQ(run.output[0].rfind("ReadIDCard -> -3 ", 0), 0u);
    // UTF-8 holds every character; the Windows code page of that locale
    // (1252) holds the accents but not the last one, where the text ends.
    const std::string detail = qtest::onWindows() ? "fail fnDeviceOpen: lecteur d\xe9"
                                                    "branch\xe9 "
                                                  : "fail fnDeviceOpen: lecteur d\xc3\xa9"
                                                    "branch\xc3\xa9 \xe4\xb8\xad";
    const std::string line =
        std::string(R"([Err] { "groupId": 0, "code": 2, "brief": "openDevice", )") +
        "\"detail\": \"" + detail + "\" }";
    const auto bodies = kiosk.logBodies();
    EXPECT_NE(std::find(bodies.begin(), bodies.end(), line), bodies.end());
}

}  // namespace
