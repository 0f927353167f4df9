// Calls on one device, made at once from several host threads, and a stop
// sent while a read's start line is being written.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "devices/read/stop_requests.h"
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

// Every call's trace lines: on each thread, a start line and then the end
// line of the same call, before that thread's next call. Calls on other
// threads may come between them: each call writes its start line when the
// host makes it, also when it then waits for its device.
void expectEveryCallTraced(const Lines& lines, std::size_t calls) {
    std::map<std::string, std::string> openOnThread;
    std::size_t ended = 0;
    for (const std::string& line : lines) {
        const std::string body = qtest::lineBody(line);
        const std::string thread = qtest::lineThread(line);
        if (body.rfind("[C_S] ", 0) == 0) {
            ASSERT_EQ(openOnThread.count(thread), 0u) << "a second start on one thread: " << body;
            openOnThread[thread] = body.substr(6);
        } else if (body.rfind("[C_E] ", 0) == 0) {
            ASSERT_EQ(openOnThread.count(thread), 1u) << "an end without its start: " << body;
            ASSERT_EQ(body.rfind("[C_E] " + openOnThread[thread] + "; ret = ", 0), 0u)
                << openOnThread[thread] << "\n  then: " << body;
            openOnThread.erase(thread);
            ++ended;
        }
    }
    EXPECT_TRUE(openOnThread.empty());
    EXPECT_EQ(ended, calls);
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
// the later call waits for the earlier one where the device is opened and
// closed by each call. Each device's calls, several threads at once: every
// call gives what it gives alone, the driver sees whole open-to-close
// sessions, and the log every call's start and end line.
TEST_F(DeviceCallsTest, OverlappingCallsOnOneDeviceGiveWholeSessions) {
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
        expectEveryCallTraced(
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

// A path as the text of a JSON string (Windows paths hold backslashes).
std::string jsonText(const std::string& text) {
    std::string escaped;
    for (const char c : text) {
        if (c == '\\' || c == '"') {
            escaped += '\\';
        }
        escaped += c;
    }
    return escaped;
}

// Waits until done() holds, looking every millisecond; false when it does
// not within ten seconds (the test then fails instead of hanging). What it
// waits for is a driver's journal or the log: a latch, not a time.
template <class Done>
bool eventually(Done&& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

long countStarting(const Lines& lines, const std::string& prefix) {
    return static_cast<long>(std::count_if(
        lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

// The bill printer's calls take no lock: the library stands in for that
// driver, and the host's calls reach it as they are made. Four calls from
// four threads, each held inside the driver until the test lets them go:
// all four are inside it at once, each having written its start line.
TEST_F(DeviceCallsTest, BillPrinterCallsReachTheDriverTogether) {
    const std::string go = folder() + "go";
    load(Devices::instance().billPrinter, BillPrinterPath,
         R"({"bill_printer": {"IsPrintOK": {"ret": 3, "block_until_file": ")" + jsonText(go) +
             R"("}}})");
    std::vector<std::thread> callers;
    std::atomic<int> threes{0};
    for (int t = 0; t < 4; ++t) {
        callers.emplace_back([&threes] { threes += IsPrintOK("BILL", 0) == 3 ? 1 : 0; });
    }
    const bool allInside =
        eventually([&] { return countStarting(journal("bill_printer"), "IsPrintOK") == 4; });
    const Lines bodies = logBodies();
    qtest::writeFile(go, "");
    for (std::thread& caller : callers) {
        caller.join();
    }
    EXPECT_TRUE(allInside) << "the calls waited for each other";
    EXPECT_EQ(countStarting(bodies, "[C_S] IsPrintOK"), 4);
    EXPECT_EQ(countStarting(bodies, "[C_E] "), 0);
    EXPECT_EQ(threes.load(), 4);
    (void)Devices::instance().billPrinter.unload();
}

// While a laser printer query is held inside its driver: a second query
// writes its start line when it arrives and then waits for the printer;
// ClearPrinterJob and PaperMove of the laser printer, which the library
// answers itself, answer at once (0 and -11) without waiting for it.
TEST_F(DeviceCallsTest, LaserCallsBesideAQueryHeldInItsDriver) {
    const std::string go = folder() + "go";
    load(Devices::instance().laserPrinter, LaserPrinterPath,
         R"({"laser_printer": {"fnGetPrinterStatus": {"block_until_file": ")" + jsonText(go) +
             R"("}}})");
    std::thread first([] { (void)IsPrintOK("LASER", 1); });
    ASSERT_TRUE(eventually(
        [&] { return countStarting(journal("laser_printer"), "fnGetPrinterStatus") == 1; }));
    std::thread second([] { (void)GetPrinterStatus("LASER", 1); });
    const bool secondStarted = eventually([&] {
        return countStarting(logBodies(),
                             "[C_S] GetPrinterStatus printerName = LASER, printerType = 1") == 1;
    });
    std::int32_t cleared = 1;
    std::int32_t moved = 1;
    std::thread answered([&] {
        cleared = ClearPrinterJob("LASER", 1);
        moved = PaperMove(1, "LASER", 1, 2);
    });
    const bool answeredAtOnce =
        eventually([&] { return countStarting(logBodies(), "[C_E] PaperMove") == 1; });
    const Lines during = logBodies();
    const Lines calls = journal("laser_printer");
    qtest::writeFile(go, "");
    first.join();
    second.join();
    answered.join();
    EXPECT_TRUE(secondStarted) << "the waiting call's start line was held back";
    EXPECT_TRUE(answeredAtOnce) << "ClearPrinterJob or PaperMove waited for the printer";
    EXPECT_EQ(cleared, 0);
    EXPECT_EQ(moved, -11);
    EXPECT_EQ(countStarting(during, "[C_E] IsPrintOK"), 0);
    EXPECT_EQ(countStarting(during, "[C_E] GetPrinterStatus"), 0);
    // The second query had not reached the driver.
    EXPECT_EQ(countStarting(calls, "fnDeviceOpen"), 1);
    (void)Devices::instance().laserPrinter.unload();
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
            flags.raise(c.flag);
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

namespace {

// A driver whose read sticks (held until the test lets it go) never holds
// the host past its limit or its stop: the read ends by the limit (plus its
// grace) or soon after the stop. Cut at its limit, the stuck call is
// reported as still running and, once it returns, as late; either way the
// reader is closed behind it before the next read. The bounds are wide: the
// library's own promise is 250 ms past the limit and 100 ms after the stop.
TEST_F(DeviceCallsTest, AStuckDriverHoldsNoReadPastItsLimitOrStop) {
    struct Case {
        const char* call;
        DeviceLibrary& library;
        const char* path;
        const char* device;
        const char* function;
        std::function<std::int32_t(char*, std::int32_t)> read;  // with secTimeout
        const char* stopName;                                   // EndOper's; null: no stop
        const char* message;
    };
    Devices& devices = Devices::instance();
    const auto readCard = [](char* b, std::int32_t limit) { return ReadIDCard(b, 0, limit); };
    const auto scanCode = [](char* b, std::int32_t limit) { return QrScan(b, limit); };
    const Case cases[] = {
        {"ReadIDCard limit", devices.idCardReader, IdCardPath, "id_card", "fnIDCardRead", readCard,
         nullptr, nullptr},
        {"ReadIDCard stop", devices.idCardReader, IdCardPath, "id_card", "fnIDCardRead", readCard,
         "ReadIDCard", "[Msg] read card timout caused by request stop"},
        {"QrScan limit", devices.qrCodeScanner, QrScannerPath, "qr_scanner", "fnReadCode", scanCode,
         nullptr, nullptr},
        {"QrScan stop", devices.qrCodeScanner, QrScannerPath, "qr_scanner", "fnReadCode", scanCode,
         "QrScan", "[Msg] scan timout caused by request stop"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        const std::string release = folder() + c.call + " release";
        const std::string stuck =
            std::string(R"({"block_until_file": ")") + jsonText(release) + R"("})";
        load(c.library, c.path,
             std::string(R"({"id_card": {"card": null, "fnIDCardRead": )") + stuck +
                 R"(}, "qr_scanner": {"code": null, "fnReadCode": )" + stuck + "}}");
        using Clock = std::chrono::steady_clock;
        const std::size_t before = logBodies().size();
        std::atomic<bool> ended{false};
        std::int32_t status = 0;
        Clock::time_point endedAt;
        const Clock::time_point started = Clock::now();
        std::thread reader([&] {
            char buffer[4096];
            status = c.read(buffer, c.stopName != nullptr ? 0 : 1);
            endedAt = Clock::now();
            ended = true;
        });
        Clock::time_point stoppedAt = started;
        if (c.stopName != nullptr) {
            // Stopped once the read is inside the stuck driver.
            EXPECT_TRUE(
                eventually([&] { return countStarting(journal(c.device), c.function) == 1; }));
            stoppedAt = Clock::now();
            EXPECT_EQ(EndOper(c.stopName), 0);
        }
        const bool endedWhileStuck = eventually([&] { return ended.load(); });
        qtest::writeFile(release, "");
        reader.join();
        EXPECT_TRUE(endedWhileStuck) << "the read waited for its driver";
        EXPECT_EQ(status, -10);
        if (c.stopName != nullptr) {
            EXPECT_LT(endedAt - stoppedAt, std::chrono::milliseconds(1000)) << "the stop waited";
        } else {
            EXPECT_LT(endedAt - started, std::chrono::milliseconds(3000)) << "the limit waited";
        }
        // Closed behind the late call once the driver let it go; the driver
        // thread has put the device down before the next case.
        EXPECT_TRUE(eventually([&] {
            const Lines calls = journal(c.device);
            return !calls.empty() && calls.back() == "fnDeviceClose";
        }));
        ReadLane& lane = &c.library == &devices.idCardReader ? devices.idCardReader.lane
                                                             : devices.qrCodeScanner.lane;
        stopRequests().wait([&lane] { return !lane.claimed; });
        lane.thread.finish(true);
        const Lines bodies = logBodies();
        const Lines read(bodies.begin() + static_cast<std::ptrdiff_t>(before), bodies.end());
        if (c.message != nullptr) {
            EXPECT_EQ(std::count(read.begin(), read.end(), c.message), 1);
        } else {
            const std::string exportName =
                c.call == std::string("QrScan limit") ? "QrScan" : "ReadIDCard";
            EXPECT_EQ(countStarting(read, std::string("[Err] ") + c.function + " still running, " +
                                              exportName + " ends without it"),
                      1);
            // The late line, written once the call returned: after the
            // read's end.
            ASSERT_TRUE(eventually([&] {
                return countStarting(logBodies(),
                                     std::string("[Err] ") + c.function + " returned ") == 1;
            }));
        }
        (void)c.library.unload();
    }
}

}  // namespace
