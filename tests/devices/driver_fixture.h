#pragma once

// In-process tests of the device operations against the simulated drivers:
// each case gets a scratch folder with its own scenario, journals and log,
// and loads the drivers it needs into devices of its own (handed to the
// operations) or, for the exported calls, into the process-wide Devices.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "devices/devices.h"
#include "log/logger.h"
#include "platform/host_platform.h"
#include "platform/platform.h"
#include "support/test_support.h"

class DriverTest : public testing::Test {
  protected:
    void SetUp() override {
        folder_ = qtest::scratchFolder();
        tavrel::platform::setEnvironment("QUORBEL_SIM_SCENARIO", folder_ + "scenario.json");
        tavrel::platform::setEnvironment("QUORBEL_SIM_JOURNAL_DIR", folder_ + "journal");
        tavrel::log::FileLoggerConfig config;
        config.path = folder_ + "log.log";
        ASSERT_TRUE(tavrel::log::processLogger().open(config));
    }

    void TearDown() override {
        Devices& devices = Devices::instance();
        devices.idCardReader.opened = false;
        devices.qrCodeScanner.opened = false;
        devices.laserPrinter.opened = false;
        devices.unload();
        tavrel::log::processLogger().close();
    }

    // Writes the scenario, then loads the driver at its kiosk path (or the
    // given file) and has it start afresh.
    void load(DeviceLibrary& device, const std::string& kioskPath, const std::string& scenario,
              const std::string& file = "") {
        qtest::writeFile(folder_ + "scenario.json", scenario);
        device.path = file.empty() ? qtest::kioskTemplate() + qtest::native(kioskPath) : file;
        const tavrel::MessagesResult loaded = device.load();
        ASSERT_TRUE(loaded.hasValue()) << loaded.getError();
        auto reset =
            reinterpret_cast<void (*)()>(tavrel::platform::findFunction(device.module, "SimReset"));
        ASSERT_NE(reset, nullptr);
        reset();
    }

    std::vector<std::string> journal(const std::string& device) const {
        return qtest::splitLines(
            qtest::readFile(folder_ + qtest::native("journal\\") + device + ".log"));
    }

    std::string logText() const { return qtest::readFile(folder_ + "log.log"); }

    std::vector<std::string> logBodies() const { return qtest::logBodies(folder_ + "log.log"); }

    // The log's error lines from line number first on.
    std::vector<std::string> errorLinesFrom(std::size_t first) const {
        std::vector<std::string> errors;
        const std::vector<std::string> bodies = logBodies();
        for (std::size_t i = first; i < bodies.size(); ++i) {
            if (bodies[i].rfind("[Err]", 0) == 0) {
                errors.push_back(bodies[i]);
            }
        }
        return errors;
    }

    // Waits until the journal of device shows a call of function (the
    // drivers journal a call as it begins); false when it has not by the
    // deadline.
    bool waitForCall(const std::string& device, const std::string& function,
                     std::chrono::milliseconds deadline) const {
        const auto until = std::chrono::steady_clock::now() + deadline;
        for (;;) {
            const std::vector<std::string> calls = journal(device);
            const bool seen = std::any_of(calls.begin(), calls.end(), [&](const std::string& c) {
                return c.compare(0, function.size(), function) == 0;
            });
            if (seen) {
                return true;
            }
            if (std::chrono::steady_clock::now() >= until) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    const std::string& folder() const { return folder_; }

  private:
    std::string folder_;
};

inline const char* const IdCardPath = "library\\IDCardReader\\IDCardReader_TV.dll";
inline const char* const QrScannerPath = "library\\QRCodeScanner\\QRCodeScanner_TV.dll";

// What a reading call (ReadIDCard, QrScan) gave the host: its status, the
// bytes the status counts, whether the byte after them is still the
// sentinel the buffer was filled with, and how long the call took.
struct HostRead {
    std::int32_t status;
    std::string bytes;
    bool intact;
    long long ms;
};

inline constexpr char Sentinel = '\x5a';

inline HostRead readWith(const std::function<std::int32_t(char*)>& call) {
    std::vector<char> buffer(4096, Sentinel);
    const auto start = std::chrono::steady_clock::now();
    const std::int32_t status = call(buffer.data());
    const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - start)
                             .count();
    const std::size_t length = status > 0 ? static_cast<std::size_t>(status) : 0;
    return {status, std::string(buffer.data(), length), buffer[length] == Sentinel, ms};
}

// A call that only a stop ends, given a deadline: should it still run then
// (the stop lost), the test program ends failing, naming it, instead of
// hanging until CTest's own time limit.
class CallDeadline {
  public:
    CallDeadline(const char* what, std::chrono::seconds limit)
        : watcher_([this, what, limit] {
              std::unique_lock<std::mutex> lock(mutex_);
              if (!ended_.wait_for(lock, limit, [this] { return done_; })) {
                  std::fprintf(stderr, "FAILED: %s did not end within %d s: its stop was lost\n",
                               what, static_cast<int>(limit.count()));
                  std::fflush(stderr);
                  std::_Exit(1);
              }
          }) {}
    CallDeadline(const CallDeadline&) = delete;
    CallDeadline& operator=(const CallDeadline&) = delete;
    ~CallDeadline() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        ended_.notify_all();
        watcher_.join();
    }

  private:
    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
    std::thread watcher_;  // last: started once the rest is made
};
