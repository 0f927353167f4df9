/*
 * Runs the QR code scan against a simulated scanner driver and checks the status and bytes it
 * returns, the driver calls it makes and the lines it logs. A case loads a JSON scenario into a
 * scanner, scans, and then compares the result with the driver's journal and the log. The scan
 * goes either straight through runScan, with a scanner, stop flag and clock that the case owns, or
 * through the exported QrScan, which works on state shared by the process. The load has to come
 * before the scan. The port name and the card stop flags outlive a case, so a case that touches
 * them puts them back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <string>
#include <thread>
#include <vector>

#include "config/hw_ini.h"
#include "devices/qr_scanner/scan.h"
#include "devices/read/stop_requests.h"
#include "driver_fixture.h"
#include "driver_spy.h"
#include "fake_poll_clock.h"
#include "quorbel.h"

namespace {

using Lines = std::vector<std::string>;

using Scan = HostRead;

// Through the export, on the process's scanner and the real clock.
Scan scan(std::int32_t secTimeout) {
    // The export takes no port, stop flag or clock, so a case that needs control over one of these
    // has to use run or runOn instead.
    return readWith([&](char* buffer) { return QrScan(buffer, secTimeout); });
}

// Compared with whole log bodies, so it has to match the logged text letter for letter.
constexpr const char* StopMessage = "[Msg] scan timout caused by request stop";

// Most cases run the scan itself on a scanner of their own, on port COM5,
// with their own stop flag and a fake clock; the export's cases use the
// process's scanner. The driver's reads take no fake time unless a case
// passes it with a spy.
class ScanTest : public DriverTest {
  protected:
    Scan run(std::int32_t secTimeout) { return runOn(scanner, secTimeout); }

    // The scanner is taken by reference, so what a scan leaves in it, such as the opened mark, is
    // still there for the next scan on the same object. The stop flag and the clock are the
    // fixture's, shared by every run of a case.
    Scan runOn(QRCodeScanner& device, std::int32_t secTimeout, const std::string& port = "COM5") {
        return readWith([&](char* buffer) {
            return runScan(device, port, buffer, secTimeout, stopFlag, clock);
        });
    }

    // The log's lines from line number first on.
    Lines bodiesFrom(std::size_t first) const {
        // Callers take logBodies().size() before the scan and pass it here, which leaves only the
        // lines that scan added. The log must not have shrunk since: a number above its current
        // size would start the range past the end.
        const Lines bodies = logBodies();
        return Lines(bodies.begin() + static_cast<std::ptrdiff_t>(first), bodies.end());
    }

    QRCodeScanner scanner;
    // No case raises this one. The cases about stopping use a flag of their own or the process's.
    std::atomic<bool> stopFlag{false};
    FakePollClock clock;
};

TEST_F(ScanTest, CodeOnTheFirstAttempt) {
    QRCodeScanner& shared = Devices::instance().qrCodeScanner;
    load(shared, QrScannerPath, R"({"qr_scanner": {"code": "HELLO"}})");
    const Scan result = scan(5);
    // This 5 is the length of HELLO, not the 5 s limit passed in. A positive status is the number
    // of bytes delivered.
    EXPECT_EQ(result.status, 5);
    EXPECT_EQ(result.bytes, "HELLO");
    EXPECT_TRUE(result.intact);
    // 0x31 turns read mode on before the read and 0x30 turns it off before the close.
    EXPECT_EQ(journal("qr_scanner"),
              (Lines{"fnDeviceOpen port=COM5", "fnReadMode mode=0x31", "fnReadCode",
                     "fnReadMode mode=0x30", "fnDeviceClose"}));
    EXPECT_EQ(logBodies(),
              (Lines{"[C_S] QrScan secTimeout = 5", "[C_E] QrScan secTimeout = 5; ret = 5"}));
}

TEST_F(ScanTest, CodeAfterEmptyReadsWithZeroBytes) {
    // Three empty reads and then the code make four attempts, and read mode is turned on again
    // before each of them.
    load(scanner, QrScannerPath,
         R"({"qr_scanner": {"code": [65, 0, 66, 0], "empty_reads": 3, "empty_read_ms": 0}})");
    const Scan result = run(5);
    EXPECT_EQ(result.status, 4);
    // The explicit length is needed: without it the string would end at the first zero byte and
    // hold only "A". The status of 4 counts both zero bytes as part of the code.
    EXPECT_EQ(result.bytes, std::string("A\0B\0", 4));
    EXPECT_EQ(
        journal("qr_scanner"),
        (Lines{"fnDeviceOpen port=COM5", "fnReadMode mode=0x31", "fnReadCode",
               "fnReadMode mode=0x31", "fnReadCode", "fnReadMode mode=0x31", "fnReadCode",
               "fnReadMode mode=0x31", "fnReadCode", "fnReadMode mode=0x30", "fnDeviceClose"}));
}

TEST_F(ScanTest, PortNameComesFromTheConfiguration) {
    // The scan opens the port it is handed, and QrScan hands it the
    // configured one.
    load(scanner, QrScannerPath, "{}");
    (void)runOn(scanner, 5, "COM7");
    EXPECT_EQ(journal("qr_scanner").front(), "fnDeviceOpen port=COM7");
    // The port name belongs to the whole process. It is set back before the last check, so that
    // later cases see COM5 again even if that check fails.
    HwIni::instance().data.portName = "COM9";
    load(Devices::instance().qrCodeScanner, QrScannerPath, "{}");
    (void)scan(5);
    HwIni::instance().data.portName = "COM5";
    // The first entry can be COM9 only because the journal begins anew with the load above;
    // otherwise COM7 would still be in front.
    EXPECT_EQ(journal("qr_scanner").front(), "fnDeviceOpen port=COM9");
}

// The time limit ends the scan at the first check at or past it. The scan
// has no pause of its own: here each empty read takes 220 ms of fake time,
// so the tenth ends at 2200 ms, the first check past a 2 s limit. A scan
// that overran the limit by an attempt would make an eleventh read; one
// that ended an attempt early, nine.
TEST_F(ScanTest, NoCodeEndsAtTheTimeLimit) {
    load(scanner, QrScannerPath, R"({"qr_scanner": {"code": null, "empty_read_ms": 0}})");
    const spy::CodeRead reads(scanner,
                              [this](int) { clock.advance(std::chrono::milliseconds(220)); });
    const std::size_t before = logBodies().size();
    const Scan result = run(2);
    EXPECT_EQ(result.status, -10);
    EXPECT_TRUE(result.intact);
    EXPECT_EQ(reads.reads(), 10);
    // Ten reads of 220 ms and nothing else: the scan itself adds no time to the clock. After nine
    // reads it stood at 1980 ms, still under the limit.
    EXPECT_EQ(clock.passedMs(), 2200.0);
    const Lines calls = journal("qr_scanner");
    // One open, ten pairs of read mode and read, one read mode off and one close: 1 + 20 + 1 + 1 =
    // 23. This has to be an ASSERT, since the lines below index into the list and would run
    // outside a shorter one.
    ASSERT_EQ(calls.size(), 23u);
    // Read mode on before every read, off once at the end, then the close.
    for (std::size_t i = 1; i + 2 < calls.size(); i += 2) {
        // The index takes the odd values 1 to 19, so the last pair is entries 19 and 20. Entries
        // 21 and 22 are left for the two checks after the loop.
        EXPECT_EQ(calls[i], "fnReadMode mode=0x31");
        EXPECT_EQ(calls[i + 1], "fnReadCode");
    }
    EXPECT_EQ(calls[calls.size() - 2], "fnReadMode mode=0x30");
    EXPECT_EQ(calls.back(), "fnDeviceClose");
    // A time-out writes no message.
    EXPECT_EQ(bodiesFrom(before), Lines{});
}

TEST_F(ScanTest, NoLimitAtZeroOrBelowNorAtTheLargestLimit) {
    // Each read takes a day, and the code comes with the third. A limit
    // taken for 0 s (or a 32-bit product that wraps to a negative count)
    // would end the scan after the first read.
    for (const std::int32_t secTimeout : {0, -1, INT_MIN, INT_MAX}) {
        // In 32 bits, INT_MAX * 1000 wraps to -1000 and INT_MIN * 1000 to 0, which is why both
        // ends of the range are tried. INT_MAX seconds is about 68 years, so three fake days stay
        // far below it even when it is kept as a real limit.
        SCOPED_TRACE(secTimeout);
        QRCodeScanner fresh;
        FakePollClock fake;
        load(fresh, QrScannerPath,
             R"({"qr_scanner": {"code": "C1", "empty_reads": 2, "empty_read_ms": 0}})");
        // Declared after the scanner and the clock it refers to, so it is destroyed before them.
        const spy::CodeRead reads(fresh, [&fake](int) { fake.advance(std::chrono::hours(24)); });
        const Scan result = readWith([&](char* buffer) {
            // Calls runScan directly because runOn would pass the fixture's clock, which this spy
            // does not move.
            return runScan(fresh, "COM5", buffer, secTimeout, stopFlag, fake);
        });
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.bytes, "C1");
        EXPECT_EQ(reads.reads(), 3);
    }
}

// A stop raised during read k ends the scan before read k + 1, and even a
// code that read delivers is dropped: nothing is written.
TEST_F(ScanTest, AStopDuringAReadEndsTheScanBeforeTheNext) {
    const struct {
        const char* name;
        const char* scenario;
        // Number of the read during which the stop is raised, counted from 1. It is also the
        // number of reads expected in total.
        int read;
    } cases[] = {
        {"the read that delivers a code", R"({"qr_scanner": {"code": "C1"}})", 1},
        {"the first empty read", R"({"qr_scanner": {"code": null, "empty_read_ms": 0}})", 1},
        {"the fourth empty read", R"({"qr_scanner": {"code": null, "empty_read_ms": 0}})", 4},
        // The code would come with the third read.
        {"the read before the code",
         R"({"qr_scanner": {"code": "C1", "empty_reads": 2, "empty_read_ms": 0}})", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QRCodeScanner fresh;
        // A new flag for each case, so that a stop raised in one cannot reach the next.
        std::atomic<bool> flag{false};
        load(fresh, QrScannerPath, c.scenario);
        const spy::CodeRead reads(fresh, [&](int read) {
            if (read == c.read) {
                flag = true;
            }
        });
        const std::size_t before = logBodies().size();
        // The limit of 0 means none, so only the stop can end the scan. The scenarios without a
        // code would otherwise have a second way to finish.
        const Scan result =
            readWith([&](char* buffer) { return runScan(fresh, "COM5", buffer, 0, flag, clock); });
        // The same status as for a time-out. Only the log message checked below tells the two
        // apart.
        EXPECT_EQ(result.status, -10);
        EXPECT_TRUE(result.intact);
        EXPECT_EQ(result.bytes, "");
        EXPECT_EQ(reads.reads(), c.read);
        // The expected journal grows with the read number: a stop in the fourth read gives 1 + 4 *
        // 2 + 2 = 11 entries. Read mode is still turned off and the port closed after a stop.
        Lines expected{"fnDeviceOpen port=COM5"};
        for (int i = 0; i < c.read; ++i) {
            expected.insert(expected.end(), {"fnReadMode mode=0x31", "fnReadCode"});
        }
        expected.insert(expected.end(), {"fnReadMode mode=0x30", "fnDeviceClose"});
        EXPECT_EQ(journal("qr_scanner"), expected);
        EXPECT_EQ(bodiesFrom(before), Lines{StopMessage});
    }
}

TEST_F(ScanTest, StopFromAnotherThread) {
    // The three ways to stop a scan: its own export, the general one by name, and the general one
    // for all operations.
    const std::function<std::int32_t()> stops[] = {[] { return EndQrScan(); },
                                                   [] { return EndOper("QrScan"); },
                                                   [] { return EndOper("all"); }};
    QRCodeScanner& shared = Devices::instance().qrCodeScanner;
    for (const auto& stop : stops) {
        load(shared, QrScannerPath, R"({"qr_scanner": {"code": null, "empty_read_ms": 20}})");
        // Starts at a value other than the expected 0, so a stop that never ran cannot pass. This
        // and readSeen are plain variables written by the other thread, so they may be read only
        // after the join.
        std::int32_t stopStatus = 1;
        bool readSeen = false;
        // The stop goes once the scanner has been asked for a code: a stop
        // before the scan has no effect, and the scan would never end.
        std::thread canceller([&] {
            readSeen = waitForCall("qr_scanner", "fnReadCode", std::chrono::seconds(10));
            stopStatus = stop();
        });
        Scan result{};
        {
            // The inner block ends the deadline as soon as the scan returns, so it does not cover
            // the join or the checks.
            const CallDeadline deadline("QrScan", std::chrono::seconds(30));
            result = scan(0);  // no limit: only the stop ends it
        }
        canceller.join();
        EXPECT_TRUE(readSeen);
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
        // The scan has to leave its flag lowered, or the stop would still be standing after the
        // scan it was meant for.
        EXPECT_FALSE(stopRequests().qrScan);
        (void)shared.unload();
    }
    // The card flags are shared by the process and no card read runs here, so they are lowered by
    // hand to keep anything left by the "all" stop from later cases.
    StopRequests& flags = stopRequests();
    flags.idCard = flags.socialCard = flags.medicalCard = false;
}

TEST_F(ScanTest, StopWhileNoScanRunsHasNoEffect) {
    load(Devices::instance().qrCodeScanner, QrScannerPath, R"({"qr_scanner": {"code": "X1"}})");
    // The stop answers 0 although there is nothing to stop, and it must not linger: the scan that
    // follows still delivers its code.
    EXPECT_EQ(EndQrScan(), 0);
    EXPECT_EQ(scan(5).bytes, "X1");
}

TEST_F(ScanTest, FailuresAndTheirStatuses) {
    // One failure to provoke and everything it should leave behind: the status, the error lines
    // and the driver calls.
    struct Case {
        const char* name;
        const char* scenario;
        // Driver function to leave out of the simulated library, or null for the complete one. A
        // missing function appears in the error lines but not in the journal, as it is never
        // called.
        const char* without;
        std::int32_t status;
        Lines errors;
        Lines journal;
    };
    // Once the open has succeeded, read mode off and the close are attempted whatever failed in
    // between, which is why a broken read mode logs its error twice. A failure in those last two
    // steps is logged but does not change the status, so a code already read still counts: "OK"
    // gives 2. The mode 48 in one scenario is 0x30, the final call. A failed read gives -9 with no
    // error line.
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
        // A scanner cannot be reused across rows: "close fails" leaves its scanner marked as open,
        // and a scan on an open scanner skips fnDeviceOpen.
        QRCodeScanner fresh;  // never opened
        const std::string variant =
            c.without != nullptr
                ? qtest::simVariant("qr_code_scanner", c.without, "QRCodeScanner_TV.dll")
                : "";
        load(fresh, QrScannerPath, c.scenario, variant);
        const std::size_t before = logBodies().size();
        const Scan result = runOn(fresh, 5);
        EXPECT_EQ(result.status, c.status);
        EXPECT_TRUE(result.intact);
        EXPECT_EQ(errorLinesFrom(before), c.errors);
        EXPECT_EQ(journal("qr_scanner"), c.journal);
    }
}

TEST_F(ScanTest, WithoutTheDriverLibrary) {
    // Nothing is loaded in this case, so the scan ends at the library check with -1 and logs the
    // reason between its start and end lines.
    const Scan result = scan(5);
    EXPECT_EQ(result.status, -1);
    EXPECT_EQ(logBodies(), (Lines{"[C_S] QrScan secTimeout = 5", "[Err] RetCode::Err_LoadLib",
                                  "[C_E] QrScan secTimeout = 5; ret = -1"}));
}

TEST_F(ScanTest, ReportedLengthNeverLeavesTheReadBuffer) {
    // Too long: the whole 2048-byte buffer, no more.
    load(scanner, QrScannerPath, R"({"qr_scanner": {"code": "ABC", "length": 5000}})");
    const Scan result = run(5);
    EXPECT_EQ(result.status, 2048);
    EXPECT_EQ(result.bytes.substr(0, 3), "ABC");
    // The driver supplies 3 bytes and the length is cut from 5000 to 2048, so the other 2045 must
    // be zeros and not leftovers from memory.
    EXPECT_EQ(result.bytes.substr(3), std::string(2045, '\0'));
    EXPECT_TRUE(result.intact);
    // Negative: nothing delivered, so the scan goes on until its limit (each
    // read taking 100 ms: ten of them).
    QRCodeScanner fresh;
    load(fresh, QrScannerPath, R"({"qr_scanner": {"code": "ABC", "length": -7}})");
    const spy::CodeRead reads(fresh,
                              [this](int) { clock.advance(std::chrono::milliseconds(100)); });
    // The tenth read ends at exactly 1000 ms, and reaching the 1 s limit already ends the scan. An
    // eleventh read would mean that only going past it counts.
    EXPECT_EQ(runOn(fresh, 1).status, -10);
    EXPECT_EQ(reads.reads(), 10);
}

TEST_F(ScanTest, FailedCloseSkipsTheNextOpen) {
    load(scanner, QrScannerPath, R"({"qr_scanner": {"code": "OK", "close_error": "stuck"}})");
    EXPECT_EQ(run(5).status, 2);
    // The failed close leaves the scanner marked as open. The second scan relies on that mark and
    // reads without opening the port again.
    EXPECT_TRUE(scanner.opened);
    EXPECT_EQ(run(5).status, 2);
    const Lines calls = journal("qr_scanner");
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "fnDeviceOpen port=COM5"), 1);
    // The close is tried again after the second scan, even though the first attempt failed.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "fnDeviceClose"), 2);
}

TEST_F(ScanTest, NullBufferIsRefusedWithoutTouchingTheScanner) {
    load(Devices::instance().qrCodeScanner, QrScannerPath, "{}");
    EXPECT_EQ(QrScan(nullptr, 5), -11);
    // A driver is loaded, so an empty journal shows that the buffer was refused before any driver
    // call.
    EXPECT_EQ(journal("qr_scanner"), Lines{});
    EXPECT_EQ(logBodies(),
              (Lines{"[C_S] QrScan secTimeout = 5", "[C_E] QrScan secTimeout = 5; ret = -11"}));
}

TEST_F(ScanTest, CodesNeverReachTheLog) {
    load(Devices::instance().qrCodeScanner, QrScannerPath,
         R"({"qr_scanner": {"code": "PATIENT-4711"}})");
    EXPECT_EQ(scan(5).bytes, "PATIENT-4711");
    // Searches for the tail of the code only, so a partly logged code is found as well. The end
    // line may carry the length, 12, but no part of the text.
    EXPECT_EQ(logText().find("4711"), std::string::npos);
}

TEST_F(ScanTest, CardReadAndScanAtOnce) {
    // The card comes after 600 ms and the code after ten empty reads of 50 ms, about 500 ms, so
    // the two calls overlap. Both loads pass the same text, which describes both devices.
    load(Devices::instance().idCardReader, IdCardPath,
         R"({"id_card": {"card": {"after_ms": 600, "texts": ["CARD"]}},
             "qr_scanner": {"code": "CODE", "empty_reads": 10, "empty_read_ms": 50}})");
    load(Devices::instance().qrCodeScanner, QrScannerPath,
         R"({"id_card": {"card": {"after_ms": 600, "texts": ["CARD"]}},
             "qr_scanner": {"code": "CODE", "empty_reads": 10, "empty_read_ms": 50}})");
    std::string card;
    std::int32_t cardStatus = 0;
    std::thread reader([&] {
        std::vector<char> buffer(4096, Sentinel);
        cardStatus = ReadIDCard(buffer.data(), 1, 10);
        // A failed read has a negative status, which would turn into a huge length if converted to
        // size_t, so it yields an empty string instead.
        card.assign(buffer.data(), cardStatus > 0 ? static_cast<std::size_t>(cardStatus) : 0);
    });
    const Scan result = scan(10);
    // The card variables are written by the reader thread and may be read only after this join.
    reader.join();
    EXPECT_EQ(result.bytes, "CODE");
    EXPECT_EQ(card, "CARD");
    // Each call's lines are whole lines, whatever the interleaving.
    for (const std::string& body : logBodies()) {
        // rfind with position 0 tests for a prefix. An error line or a message from either call
        // would fail here too, as only start and end lines are accepted.
        EXPECT_TRUE(body.rfind("[C_S] ", 0) == 0 || body.rfind("[C_E] ", 0) == 0) << body;
    }
}

}  // namespace
