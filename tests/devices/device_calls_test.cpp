// Calls on one device, made at once from several host threads, and a stop
// sent while a read's start line is being written.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "devices/stop_requests.h"
#include "driver_fixture.h"
#include "quorbel.h"

namespace {

using Lines = std::vector<std::string>;

const char* const LaserPrinterPath = "library\\LaserPrinter\\LaserPrinter_TV.dll";
const char* const BillPrinterPath = "library\\quorbel\\printer\\Tavrel_TV4410Q\\Quorbel.dll";

// One exported call, what it must give the host, and whether it opens the
// device (one session in the driver's journal).
struct Call {
    std::function<HostRead()> run;
    std::int32_t status;
    std::string bytes;
    bool opens;
};

Call plain(std::function<std::int32_t()> call, std::int32_t status, bool opens) {
    return {[call] { return HostRead{call(), "", true, 0}; }, status, "", opens};
}

Call reading(std::function<std::int32_t(char*)> call, std::int32_t status, std::string bytes,
             bool opens) {
    return {[call] { return readWith(call); }, status, std::move(bytes), opens};
}

// Runs calls[t % size] rounds times on each of threads threads, all released
// at once; answers the calls that gave something other than expected.
std::vector<std::string> runAtOnce(const std::vector<Call>& calls, int threads, int rounds) {
    std::atomic<bool> go{false};
    std::mutex wrongMutex;
    std::vector<std::string> wrong;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            const Call& call = calls[static_cast<std::size_t>(t) % calls.size()];
            while (!go) {
                std::this_thread::yield();
            }
            for (int round = 0; round < rounds; ++round) {
                const HostRead read = call.run();
                if (read.status != call.status || read.bytes != call.bytes || !read.intact) {
                    std::lock_guard<std::mutex> lock(wrongMutex);
                    wrong.push_back("thread " + std::to_string(t) + ": " +
                                    std::to_string(read.status) + " \"" + read.bytes + "\"");
                }
            }
        });
    }
    go = true;
    for (std::thread& worker : workers) {
        worker.join();
    }
    return wrong;
}

// The calls' trace lines must come in pairs, start then end of the same call
// on the same thread: one call on the device at a time, its trace lines
// included.
void expectOneCallAtATime(const Lines& lines, std::size_t calls) {
    std::vector<std::string> traced;
    for (const std::string& line : lines) {
        const std::string body = qtest::lineBody(line);
        if (body.rfind("[C_S] ", 0) == 0 || body.rfind("[C_E] ", 0) == 0) {
            traced.push_back(line);
        }
    }
    ASSERT_EQ(traced.size(), 2 * calls);
    for (std::size_t i = 0; i + 1 < traced.size(); i += 2) {
        const std::string start = qtest::lineBody(traced[i]);
        const std::string end = qtest::lineBody(traced[i + 1]);
        ASSERT_EQ(start.rfind("[C_S] ", 0), 0u) << "line " << i << ": " << start;
        ASSERT_EQ(end.rfind("[C_E] " + start.substr(6) + "; ret = ", 0), 0u)
            << "line " << i << ": " << start << "\n  then: " << end;
        ASSERT_EQ(qtest::lineThread(traced[i]), qtest::lineThread(traced[i + 1])) << start;
    }
}

// The driver's journal as a row of whole sessions: an open, the work, a
// close, and only then the next open.
void expectWholeSessions(const Lines& journal, const std::string& openPrefix,
                         std::size_t sessions) {
    std::size_t opens = 0;
    bool open = false;
    for (std::size_t i = 0; i < journal.size(); ++i) {
        const std::string& line = journal[i];
        if (line.rfind(openPrefix, 0) == 0) {
            ASSERT_FALSE(open) << "journal line " << i << ": opened again before a close";
            open = true;
            ++opens;
        } else if (line == "fnDeviceClose") {
            ASSERT_TRUE(open) << "journal line " << i << ": closed while not open";
            open = false;
        } else {
            ASSERT_TRUE(open) << "journal line " << i << ": " << line << " while not open";
        }
    }
    EXPECT_FALSE(open);
    EXPECT_EQ(opens, sessions);
}

class DeviceCallsTest : public DriverTest {
  protected:
    void TearDown() override {
        StopRequests& flags = stopRequests();
        flags.idCard = flags.qrScan = flags.socialCard = flags.medicalCard = false;
        DriverTest::TearDown();
    }
};

// Hosts are told not to overlap calls on one device; when they do anyway,
// the later call waits for the earlier one. Each device's calls, several
// threads at once: every call gives what it gives alone, the driver sees
// whole open-to-close sessions, and the log one call after the other.
TEST_F(DeviceCallsTest, OverlappingCallsOnOneDeviceAreSerialised) {
    Devices& devices = Devices::instance();
    struct Case {
        const char* device;
        DeviceLibrary& library;
        const char* path;
        const char* scenario;
        std::vector<Call> calls;  // thread t makes calls[t % size], rounds times
        const char* journal;      // the driver's journal; null: it has no sessions
        const char* openPrefix;
    };
    const int threads = 4;
    const int rounds = 3;
    const Case cases[] = {
        {"card reader",
         devices.idCardReader,
         IdCardPath,
         R"({"id_card": {"card": {"texts": ["T"]}, "fnIDCardRead": {"delay_ms": 10}}})",
         {reading([](char* b) { return ReadIDCard(b, 1, 10); }, 1, "T", true),
          reading([](char* b) { return ReadSocialCard(b, 1, 10); }, -2, "", false),
          reading([](char* b) { return ReadIDCard(b, 1, 10); }, 1, "T", true),
          reading([](char* b) { return ReadMedicalCard(b, 1, 10); }, -2, "", false)},
         "id_card",
         "fnDeviceOpen"},
        {"scanner",
         devices.qrCodeScanner,
         QrScannerPath,
         R"({"qr_scanner": {"code": "C1", "empty_reads": 1, "empty_read_ms": 10}})",
         {reading([](char* b) { return QrScan(b, 10); }, 2, "C1", true)},
         "qr_scanner",
         "fnDeviceOpen "},
        {"laser printer",
         devices.laserPrinter,
         LaserPrinterPath,
         R"({"laser_printer": {"empty_trays": [2], "fnGetPrinterStatus": {"delay_ms": 10}}})",
         {plain([] { return IsPrintOK("LASER", 1); }, 25, true),
          plain([] { return GetPrinterStatus("LASER", 1); }, 25, true),
          plain([] { return ClearPrinterJob("LASER", 1); }, 0, false)},
         "laser_printer",
         "fnDeviceOpen "},
        {"bill printer",
         devices.billPrinter,
         BillPrinterPath,
         R"({"bill_printer": {"IsPrintOK": {"ret": 3, "delay_ms": 10},
                              "PaperMove": {"ret": 4, "delay_ms": 10},
                              "TicketNumScan": {"ret": 5, "delay_ms": 10}}})",
         {plain([] { return IsPrintOK("BILL", 0); }, 3, false),
          plain([] { return PaperMove(1, "BILL", 0, 2); }, 4, false),
          plain([] { return TicketNumScan(nullptr, "BILL"); }, 5, false)},
         nullptr,
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        load(c.library, c.path, c.scenario);
        const std::size_t before = qtest::splitLines(logText()).size();
        EXPECT_EQ(runAtOnce(c.calls, threads, rounds), Lines{});
        const Lines lines = qtest::splitLines(logText());
        expectOneCallAtATime(
            Lines(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end()),
            static_cast<std::size_t>(threads * rounds));
        if (c.journal != nullptr) {
            std::size_t sessions = 0;
            for (int t = 0; t < threads; ++t) {
                sessions += c.calls[static_cast<std::size_t>(t) % c.calls.size()].opens ? 1 : 0;
            }
            expectWholeSessions(journal(c.journal), c.openPrefix,
                                sessions * static_cast<std::size_t>(rounds));
        }
        (void)c.library.unload();
    }
}

// A stop that the host sends from another thread just after calling a read
// ends the read, even while the read's start line is still being written
// (here the test holds the logger's lock, as a busy logger would): the read
// clears its stop flag before that line. A stop left from before the call is
// still wiped out.
TEST_F(DeviceCallsTest, StopSentWhileTheStartLineIsWrittenEndsTheRead) {
    StopRequests& flags = stopRequests();
    struct Case {
        const char* call;
        DeviceLibrary& library;
        const char* path;
        const char* scenario;
        std::atomic<bool>& flag;
        std::function<std::int32_t(char*)> read;
        const char* message;
    };
    const Case cases[] = {
        {"ReadIDCard", Devices::instance().idCardReader, IdCardPath,
         R"({"id_card": {"card": null}})", flags.idCard,
         [](char* b) { return ReadIDCard(b, 0, 3); },
         "[Msg] read card timout caused by request stop"},
        {"QrScan", Devices::instance().qrCodeScanner, QrScannerPath,
         R"({"qr_scanner": {"code": null, "empty_read_ms": 20}})", flags.qrScan,
         [](char* b) { return QrScan(b, 3); }, "[Msg] scan timout caused by request stop"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        load(c.library, c.path, c.scenario);
        c.flag = true;  // sent while no read ran: no effect on this one
        HostRead read{};
        bool clearedBeforeStartLine = false;
        {
            std::unique_lock<std::mutex> logLock(tavrel::log::processLogger().mutex);
            std::thread reader([&read, &c] { read = readWith(c.read); });
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (c.flag && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            clearedBeforeStartLine = !c.flag;
            // The host's stop, as EndOper raises it (EndOper itself would
            // wait for the logger's lock for its own start line).
            c.flag = true;
            logLock.unlock();
            reader.join();
        }
        EXPECT_TRUE(clearedBeforeStartLine) << "the read wrote its start line first";
        EXPECT_EQ(read.status, -10);
        EXPECT_TRUE(read.intact);
        const Lines bodies = logBodies();
        EXPECT_NE(std::find(bodies.begin(), bodies.end(), c.message), bodies.end())
            << "the stop was lost";
        EXPECT_FALSE(c.flag);
        (void)c.library.unload();
    }
}

}  // namespace
