// kioskctl read-id and scan: a card or a code read that waits, with a
// countdown, and that Ctrl-C or --cancel-after stops through the library's
// own stop calls (EndOper, EndQrScan).

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "log/line_format.h"
#include "log/log_texts.h"
#include "tools/cli/call_output.h"
#include "tools/cli/commands.h"
#include "tools/cli/library_loading.h"
#include "tools/cli/waiting_read.h"
#include "tools/logs/log_reader.h"
#include "tools/logs/log_summary.h"

namespace kiosk {

namespace {

constexpr int DefaultTimeoutSeconds = 30;

struct WaitOptions {
    int timeoutSeconds;
    long long cancelAfterMs;
};

WaitOptions waitOptions(const CommandLine& line) {
    return {static_cast<int>(line.number("--timeout", DefaultTimeoutSeconds)),
            line.number("--cancel-after", -1)};
}

// The line after a -10: who ended the wait.
void printEnding(const WaitOutcome& outcome, const std::string& stopCall, const std::string& what,
                 int timeoutSeconds) {
    if (outcome.stopRequested) {
        std::cout << "cancelled: " << (outcome.byKey ? "Ctrl-C" : "--cancel-after") << " sent "
                  << stopCall << " after " << outcome.stoppedAfterMs << " ms" << std::endl;
    } else {
        std::cout << "no " << what << " within " << timeoutSeconds << " s" << std::endl;
    }
}

// What the log says of a read's driver calls that were still running when
// the read ended (a driver that stopped answering): the library ends the
// read by its time limit or stop all the same and leaves the call to finish
// on its own thread, and says so in the log.
class DriverWatch {
  public:
    explicit DriverWatch(std::string exportName)
        : exportName_(std::move(exportName)),
          tail_(kioskLogPath(), tavrel::log::line::backupPathOf(kioskLogPath())) {
        (void)tail_.readNewLines();
    }

    // After the read: the driver functions it ended without.
    void afterRead() {
        for (const LateDriverLine& late : newLateLines()) {
            if (late.seconds < 0) {
                stillRunning_.push_back(late.function);
                std::cout << "the driver was still busy: " << late.function
                          << " had not returned when " << exportName_
                          << " ended; the next read waits for it" << std::endl;
            }
        }
    }

    // After the library's unload: whether those calls return, waited for
    // about as long as the library's own shut-down waits for its drivers.
    void afterUnload() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        std::vector<std::string> waiting = stillRunning_;
        while (!waiting.empty()) {
            for (const LateDriverLine& late : newLateLines()) {
                const auto function = std::find(waiting.begin(), waiting.end(), late.function);
                if (late.seconds >= 0 && function != waiting.end()) {
                    char seconds[32];
                    std::snprintf(seconds, sizeof seconds, "%.1f", late.seconds);
                    std::cout << late.function << " returned " << seconds << " s after "
                              << exportName_ << " ended" << std::endl;
                    waiting.erase(function);
                }
            }
            if (waiting.empty() || std::chrono::steady_clock::now() >= until) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        for (const std::string& function : waiting) {
            std::cout << function << " had still not returned when kioskctl ended" << std::endl;
        }
    }

  private:
    // The lines about this export's late driver calls written since the last
    // look.
    std::vector<LateDriverLine> newLateLines() {
        std::vector<LateDriverLine> found;
        for (const std::string& line : tail_.readNewLines()) {
            tavrel::log::line::Fields fields;
            LateDriverLine late;
            if (tavrel::log::line::splitLine(line, fields) &&
                fields.tag == tavrel::log::texts::ErrorTag &&
                parseLateDriverLine(std::string(fields.message), late) &&
                late.call == exportName_) {
                found.push_back(late);
            }
        }
        return found;
    }

    std::string exportName_;
    LogTail tail_;
    std::vector<std::string> stillRunning_;
};

}  // namespace

int runReadId(const CommandLine& line) {
    const WaitOptions wait = waitOptions(line);
    const auto type = static_cast<std::int32_t>(line.number("--type", 0));
    const bool show = line.has("--show");

    HostLibrary library;
    if (!loadLibrary(library, "read-id") ||
        !hasExport(library.exports().readIDCard != nullptr, "ReadIDCard") ||
        !hasExport(library.exports().endOper != nullptr, "EndOper")) {
        return 1;
    }
    const Exports& exports = library.exports();
    std::vector<char> buffer(ReadBufferSize, '\0');
    DriverWatch watch("ReadIDCard");
    const WaitOutcome outcome = runWaitingRead(
        {"a card", wait.timeoutSeconds, wait.cancelAfterMs,
         [&] { return exports.readIDCard(buffer.data(), type, wait.timeoutSeconds); },
         [&] { (void)exports.endOper("ReadIDCard"); }});
    printStatus("ReadIDCard", outcome.status);
    if (outcome.status >= 0) {
        std::cout << cardLine(written(buffer, outcome.status), type, show) << std::endl;
    } else if (outcome.status == -10) {
        printEnding(outcome, "EndOper(\"ReadIDCard\")", "card", wait.timeoutSeconds);
    }
    watch.afterRead();
    unloadLibrary(library);
    watch.afterUnload();
    return outcome.status >= 0 ? 0 : 1;
}

int runScan(const CommandLine& line) {
    const WaitOptions wait = waitOptions(line);

    HostLibrary library;
    if (!loadLibrary(library, "scan") ||
        !hasExport(library.exports().qrScan != nullptr, "QrScan") ||
        !hasExport(library.exports().endQrScan != nullptr, "EndQrScan")) {
        return 1;
    }
    const Exports& exports = library.exports();
    std::vector<char> buffer(ReadBufferSize, '\0');
    DriverWatch watch("QrScan");
    const WaitOutcome outcome =
        runWaitingRead({"a code", wait.timeoutSeconds, wait.cancelAfterMs,
                        [&] { return exports.qrScan(buffer.data(), wait.timeoutSeconds); },
                        [&] { (void)exports.endQrScan(); }});
    printStatus("QrScan", outcome.status);
    if (outcome.status > 0) {
        std::cout << codeLine(written(buffer, outcome.status)) << std::endl;
    } else if (outcome.status == -10) {
        printEnding(outcome, "EndQrScan()", "code", wait.timeoutSeconds);
    }
    watch.afterRead();
    unloadLibrary(library);
    watch.afterUnload();
    return outcome.status > 0 ? 0 : 1;
}

}  // namespace kiosk
