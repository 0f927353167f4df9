#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <string>
#include <thread>
#include <vector>

#include "config/hw_ini.h"
#include "devices/stop_requests.h"
#include "driver_fixture.h"
#include "quorbel.h"

namespace {

using Lines = std::vector<std::string>;

using Scan = HostRead;

Scan scan(std::int32_t secTimeout) {
    return readWith([&](char* buffer) { return QrScan(buffer, secTimeout); });
}

class ScanTest : public DriverTest {
  protected:
    QRCodeScanner& scanner = Devices::instance().qrCodeScanner;
};

TEST_F(ScanTest, CodeOnTheFirstAttempt) {
    load(scanner, QrScannerPath, R"({"qr_scanner": {"code": "HELLO"}})");
    const Scan result = scan(5);
    EXPECT_EQ(result.status, 5);
    EXPECT_EQ(result.bytes, "HELLO");
    EXPECT_TRUE(result.intact);
    EXPECT_EQ(journal("qr_scanner"),
              (Lines{"fnDeviceOpen port=COM5", "fnReadMode mode=0x31", "fnReadCode",
                     "fnReadMode mode=0x30", "fnDeviceClose"}));
    EXPECT_EQ(logBodies(),
              (Lines{"[C_S] QrScan secTimeout = 5", "[C_E] QrScan secTimeout = 5; ret = 5"}));
}

TEST_F(ScanTest, CodeAfterEmptyReadsWithZeroBytes) {
    load(scanner, QrScannerPath,
         R"({"qr_scanner": {"code": [65, 0, 66, 0], "empty_reads": 3, "empty_read_ms": 0}})");
    const Scan result = scan(5);
    EXPECT_EQ(result.status, 4);
    EXPECT_EQ(result.bytes, std::string("A\0B\0", 4));
    EXPECT_EQ(
        journal("qr_scanner"),
        (Lines{"fnDeviceOpen port=COM5", "fnReadMode mode=0x31", "fnReadCode",
               "fnReadMode mode=0x31", "fnReadCode", "fnReadMode mode=0x31", "fnReadCode",
               "fnReadMode mode=0x31", "fnReadCode", "fnReadMode mode=0x30", "fnDeviceClose"}));
}

TEST_F(ScanTest, PortNameComesFromTheConfiguration) {
    HwIni::instance().data.portName = "COM9";
    load(scanner, QrScannerPath, "{}");
    (void)scan(5);
    HwIni::instance().data.portName = "COM5";
    EXPECT_EQ(journal("qr_scanner").front(), "fnDeviceOpen port=COM9");
}

// The time limit ends the scan at the first check after it: within one
// attempt after the limit. Each attempt takes at least the driver's 220 ms
// empty read, so the tenth ends past 2 s: a correct scan makes at most ten
// reads, one that overruns the limit by an attempt an eleventh.
constexpr long long AttemptMs = 220;
constexpr int MostReadsInTwoSeconds = 10;
// What a loaded machine adds to the last attempt and to the close (see the
// card read's time limit test).
constexpr long long LoadMarginMs = 500;

TEST_F(ScanTest, NoCodeEndsAtTheTimeLimit) {
    load(scanner, QrScannerPath, R"({"qr_scanner": {"code": null, "empty_read_ms": 220}})");
    const Scan result = scan(2);
    EXPECT_EQ(result.status, -10);
    EXPECT_TRUE(result.intact);
    EXPECT_GE(result.ms, 2000);
    EXPECT_LE(result.ms, 2000 + AttemptMs + LoadMarginMs);
    const Lines calls = journal("qr_scanner");
    ASSERT_GE(calls.size(), 5u);
    // Read mode on before every read, off once at the end, then the close.
    for (std::size_t i = 1; i + 2 < calls.size(); i += 2) {
        EXPECT_EQ(calls[i], "fnReadMode mode=0x31");
        EXPECT_EQ(calls[i + 1], "fnReadCode");
    }
    EXPECT_EQ(calls[calls.size() - 2], "fnReadMode mode=0x30");
    EXPECT_EQ(calls.back(), "fnDeviceClose");
    EXPECT_LE(std::count(calls.begin(), calls.end(), "fnReadCode"), MostReadsInTwoSeconds);
    EXPECT_EQ(logBodies(),
              (Lines{"[C_S] QrScan secTimeout = 2", "[C_E] QrScan secTimeout = 2; ret = -10"}));
}

TEST_F(ScanTest, NoLimitAtZeroOrBelowNorAtTheLargestLimit) {
    // The code comes with the third read. A limit taken for 0 s
    // (or a 32-bit product that wraps to a negative count) would end the
    // scan after the first read.
    for (const std::int32_t secTimeout : {0, -1, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(secTimeout);
        load(scanner, QrScannerPath,
             R"({"qr_scanner": {"code": "C1", "empty_reads": 2, "empty_read_ms": 50}})");
        const Scan result = scan(secTimeout);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.bytes, "C1");
        (void)scanner.unload();
    }
}

TEST_F(ScanTest, StopDuringTheReadThatDeliversACode) {
    // The driver takes 1.5 s over the read that delivers the code, and the
    // stop comes while it is at it: the code is dropped, nothing written.
    load(scanner, QrScannerPath,
         R"({"qr_scanner": {"code": "C1", "fnReadCode": {"delay_ms": 1500}}})");
    std::int32_t stopStatus = 1;
    std::thread canceller([&stopStatus] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        stopStatus = EndQrScan();
    });
    const Scan result = scan(0);
    canceller.join();
    EXPECT_EQ(stopStatus, 0);
    EXPECT_EQ(result.status, -10);
    EXPECT_TRUE(result.intact);
    EXPECT_EQ(result.bytes, "");
    EXPECT_EQ(journal("qr_scanner"),
              (Lines{"fnDeviceOpen port=COM5", "fnReadMode mode=0x31", "fnReadCode",
                     "fnReadMode mode=0x30", "fnDeviceClose"}));
    const Lines bodies = logBodies();
    EXPECT_NE(std::find(bodies.begin(), bodies.end(), "[Msg] scan timout caused by request stop"),
              bodies.end());
    EXPECT_FALSE(stopRequests().qrScan);
}

TEST_F(ScanTest, StopFromAnotherThread) {
    const std::function<std::int32_t()> stops[] = {[] { return EndQrScan(); },
                                                   [] { return EndOper("QrScan"); },
                                                   [] { return EndOper("all"); }};
    for (const auto& stop : stops) {
        load(scanner, QrScannerPath, R"({"qr_scanner": {"code": null, "empty_read_ms": 20}})");
        std::int32_t stopStatus = 1;
        std::thread canceller([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            stopStatus = stop();
        });
        const Scan result = scan(0);  // no limit: only the stop ends it
        canceller.join();
        EXPECT_EQ(stopStatus, 0);
        EXPECT_EQ(result.status, -10);
        EXPECT_TRUE(result.intact);
        EXPECT_LT(result.ms, 5000);
        const Lines bodies = logBodies();
        EXPECT_NE(
            std::find(bodies.begin(), bodies.end(), "[Msg] scan timout caused by request stop"),
            bodies.end());
        const Lines calls = journal("qr_scanner");
        EXPECT_EQ(calls[calls.size() - 2], "fnReadMode mode=0x30");
        EXPECT_EQ(calls.back(), "fnDeviceClose");
        EXPECT_FALSE(stopRequests().qrScan);
        (void)scanner.unload();
    }
    StopRequests& flags = stopRequests();
    flags.idCard = flags.socialCard = flags.medicalCard = false;
}

TEST_F(ScanTest, StopWhileNoScanRunsHasNoEffect) {
    load(scanner, QrScannerPath, R"({"qr_scanner": {"code": "X1"}})");
    EXPECT_EQ(EndQrScan(), 0);
    EXPECT_EQ(scan(5).bytes, "X1");
}

TEST_F(ScanTest, FailuresAndTheirStatuses) {
    struct Case {
        const char* name;
        const char* scenario;
        const char* without;
        std::int32_t status;
        Lines errors;
        Lines journal;
    };
    const Case cases[] = {
        {"open fails",
         R"({"qr_scanner": {"open_error": "port busy"}})",
         nullptr,
         -3,
         {R"([Err] { "groupId": 1, "code": 2, "brief": "openDevice", "detail": "fail fnDeviceOpen: port busy" })"},
         {"fnDeviceOpen port=COM5"}},
        {"no open function",
         "{}",
         "fnDeviceOpen",
         -3,
         {R"([Err] { "groupId": 1, "code": 1, "brief": "openDevice", "detail": "fnDeviceOpen == nullptr" })"},
         {}},
        {"read mode fails",
         R"({"qr_scanner": {"read_mode_error": "no mode"}})",
         nullptr,
         -9,
         {R"([Err] { "groupId": 1, "code": 50, "brief": "setReadMode", "detail": "fail fnReadMode: no mode" })",
          R"([Err] { "groupId": 1, "code": 50, "brief": "setReadMode", "detail": "fail fnReadMode: no mode" })"},
         {"fnDeviceOpen port=COM5", "fnReadMode mode=0x31", "fnReadMode mode=0x30",
          "fnDeviceClose"}},
        {"no read mode function",
         "{}",
         "fnReadMode",
         -9,
         {R"([Err] { "groupId": 1, "code": 1, "brief": "setReadMode", "detail": "fnReadMode == nullptr" })",
          R"([Err] { "groupId": 1, "code": 1, "brief": "setReadMode", "detail": "fnReadMode == nullptr" })"},
         {"fnDeviceOpen port=COM5", "fnDeviceClose"}},
        {"no read function",
         "{}",
         "fnReadCode",
         -2,
         {R"([Err] { "groupId": 1, "code": 1, "brief": "readData", "detail": "fnReadCode == nullptr" })"},
         {"fnDeviceOpen port=COM5", "fnReadMode mode=0x31", "fnReadMode mode=0x30",
          "fnDeviceClose"}},
        {"read fails",
         R"({"qr_scanner": {"read_error": "framing"}})",
         nullptr,
         -9,
         {},
         {"fnDeviceOpen port=COM5", "fnReadMode mode=0x31", "fnReadCode", "fnReadMode mode=0x30",
          "fnDeviceClose"}},
        {"only the final read mode fails",
         R"({"qr_scanner": {"code": "OK", "read_mode_error": "stuck", "read_mode_error_mode": 48}})",
         nullptr,
         2,
         {R"([Err] { "groupId": 1, "code": 50, "brief": "setReadMode", "detail": "fail fnReadMode: stuck" })"},
         {"fnDeviceOpen port=COM5", "fnReadMode mode=0x31", "fnReadCode", "fnReadMode mode=0x30",
          "fnDeviceClose"}},
        {"close fails",
         R"({"qr_scanner": {"code": "OK", "close_error": "stuck"}})",
         nullptr,
         2,
         {R"([Err] { "groupId": 1, "code": 3, "brief": "closeDevice", "detail": "fail fnDeviceClose: stuck" })"},
         {"fnDeviceOpen port=COM5", "fnReadMode mode=0x31", "fnReadCode", "fnReadMode mode=0x30",
          "fnDeviceClose"}},
        // A null pointer instead of a report is that function's failure.
        {"open reports null",
         R"({"qr_scanner": {"fnDeviceOpen": {"null_report": true}}})",
         nullptr,
         -3,
         {R"([Err] { "groupId": 1, "code": 2, "brief": "openDevice", "detail": "fail fnDeviceOpen: null pointer instead of a report text" })"},
         {"fnDeviceOpen port=COM5"}},
        {"read mode reports null",
         R"({"qr_scanner": {"fnReadMode": {"null_report": true}}})",
         nullptr,
         -9,
         {R"([Err] { "groupId": 1, "code": 50, "brief": "setReadMode", "detail": "fail fnReadMode: null pointer instead of a report text" })",
          R"([Err] { "groupId": 1, "code": 50, "brief": "setReadMode", "detail": "fail fnReadMode: null pointer instead of a report text" })"},
         {"fnDeviceOpen port=COM5", "fnReadMode mode=0x31", "fnReadMode mode=0x30",
          "fnDeviceClose"}},
        {"read reports null",
         R"({"qr_scanner": {"code": "OK", "fnReadCode": {"null_report": true}}})",
         nullptr,
         -9,
         {},
         {"fnDeviceOpen port=COM5", "fnReadMode mode=0x31", "fnReadCode", "fnReadMode mode=0x30",
          "fnDeviceClose"}},
        {"close reports null",
         R"({"qr_scanner": {"code": "OK", "fnDeviceClose": {"null_report": true}}})",
         nullptr,
         2,
         {R"([Err] { "groupId": 1, "code": 3, "brief": "closeDevice", "detail": "fail fnDeviceClose: null pointer instead of a report text" })"},
         {"fnDeviceOpen port=COM5", "fnReadMode mode=0x31", "fnReadCode", "fnReadMode mode=0x30",
          "fnDeviceClose"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scanner.opened = false;
        const std::string variant =
            c.without != nullptr
                ? qtest::simVariant("qr_code_scanner", c.without, "QRCodeScanner_TV.dll")
                : "";
        load(scanner, QrScannerPath, c.scenario, variant);
        const std::size_t before = logBodies().size();
        const Scan result = scan(5);
        EXPECT_EQ(result.status, c.status);
        EXPECT_TRUE(result.intact);
        EXPECT_EQ(errorLinesFrom(before), c.errors);
        EXPECT_EQ(journal("qr_scanner"), c.journal);
        (void)scanner.unload();
    }
}

TEST_F(ScanTest, WithoutTheDriverLibrary) {
    const Scan result = scan(5);
    EXPECT_EQ(result.status, -1);
    EXPECT_EQ(logBodies(), (Lines{"[C_S] QrScan secTimeout = 5", "[Err] RetCode::Err_LoadLib",
                                  "[C_E] QrScan secTimeout = 5; ret = -1"}));
}

TEST_F(ScanTest, ReportedLengthNeverLeavesTheReadBuffer) {
    // Too long: the whole 2048-byte buffer, no more.
    load(scanner, QrScannerPath, R"({"qr_scanner": {"code": "ABC", "length": 5000}})");
    Scan result = scan(5);
    EXPECT_EQ(result.status, 2048);
    EXPECT_EQ(result.bytes.substr(0, 3), "ABC");
    EXPECT_EQ(result.bytes.substr(3), std::string(2045, '\0'));
    EXPECT_TRUE(result.intact);
    // Negative: nothing delivered, so the scan goes on until its limit.
    (void)scanner.unload();
    load(scanner, QrScannerPath, R"({"qr_scanner": {"code": "ABC", "length": -7}})");
    result = scan(1);
    EXPECT_EQ(result.status, -10);
}

TEST_F(ScanTest, FailedCloseSkipsTheNextOpen) {
    load(scanner, QrScannerPath, R"({"qr_scanner": {"code": "OK", "close_error": "stuck"}})");
    EXPECT_EQ(scan(5).status, 2);
    EXPECT_TRUE(scanner.opened);
    EXPECT_EQ(scan(5).status, 2);
    const Lines calls = journal("qr_scanner");
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "fnDeviceOpen port=COM5"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "fnDeviceClose"), 2);
}

TEST_F(ScanTest, NullBufferIsRefusedWithoutTouchingTheScanner) {
    load(scanner, QrScannerPath, "{}");
    EXPECT_EQ(QrScan(nullptr, 5), -11);
    EXPECT_EQ(journal("qr_scanner"), Lines{});
    EXPECT_EQ(logBodies(),
              (Lines{"[C_S] QrScan secTimeout = 5", "[C_E] QrScan secTimeout = 5; ret = -11"}));
}

TEST_F(ScanTest, CodesNeverReachTheLog) {
    load(scanner, QrScannerPath, R"({"qr_scanner": {"code": "PATIENT-4711"}})");
    EXPECT_EQ(scan(5).bytes, "PATIENT-4711");
    EXPECT_EQ(logText().find("4711"), std::string::npos);
}

TEST_F(ScanTest, CardReadAndScanAtOnce) {
    load(Devices::instance().idCardReader, IdCardPath,
         R"({"id_card": {"card": {"after_ms": 600, "texts": ["CARD"]}},
             "qr_scanner": {"code": "CODE", "empty_reads": 10, "empty_read_ms": 50}})");
    load(scanner, QrScannerPath,
         R"({"id_card": {"card": {"after_ms": 600, "texts": ["CARD"]}},
             "qr_scanner": {"code": "CODE", "empty_reads": 10, "empty_read_ms": 50}})");
    std::string card;
    std::int32_t cardStatus = 0;
    std::thread reader([&] {
        std::vector<char> buffer(4096, Sentinel);
        cardStatus = ReadIDCard(buffer.data(), 1, 10);
        card.assign(buffer.data(), cardStatus > 0 ? static_cast<std::size_t>(cardStatus) : 0);
    });
    const Scan result = scan(10);
    reader.join();
    EXPECT_EQ(result.bytes, "CODE");
    EXPECT_EQ(card, "CARD");
    // Each call's lines are whole lines, whatever the interleaving.
    for (const std::string& body : logBodies()) {
        EXPECT_TRUE(body.rfind("[C_S] ", 0) == 0 || body.rfind("[C_E] ", 0) == 0) << body;
    }
}

}  // namespace
