// kioskctl read-id and scan: a card or a code read that waits, with a
// countdown, and that Ctrl-C or --cancel-after stops through the library's
// own stop calls (EndOper, EndQrScan).

#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include "tools/call_output.h"
#include "tools/commands.h"
#include "tools/library_loading.h"
#include "tools/waiting_read.h"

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

}  // namespace

int runReadId(const CommandLine& line) {
    const WaitOptions wait = waitOptions(line);
    const auto type = static_cast<std::int32_t>(line.number("--type", 0));
    const bool show = line.has("--show");

    HostLibrary library;
    if (!loadLibrary(library) ||
        !hasExport(library.exports().readIDCard != nullptr, "ReadIDCard") ||
        !hasExport(library.exports().endOper != nullptr, "EndOper")) {
        return 1;
    }
    const Exports& exports = library.exports();
    std::vector<char> buffer(ReadBufferSize, '\0');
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
    unloadLibrary(library);
    return outcome.status >= 0 ? 0 : 1;
}

int runScan(const CommandLine& line) {
    const WaitOptions wait = waitOptions(line);

    HostLibrary library;
    if (!loadLibrary(library) || !hasExport(library.exports().qrScan != nullptr, "QrScan") ||
        !hasExport(library.exports().endQrScan != nullptr, "EndQrScan")) {
        return 1;
    }
    const Exports& exports = library.exports();
    std::vector<char> buffer(ReadBufferSize, '\0');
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
    unloadLibrary(library);
    return outcome.status > 0 ? 0 : 1;
}

}  // namespace kiosk
