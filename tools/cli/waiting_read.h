#pragma once

// A read that waits (read-id, scan), with a countdown on the terminal and a
// way to stop it: Ctrl-C, or a delay given on the command line, sends the
// library's own stop call.

#include <cstdint>
#include <functional>
#include <string>

namespace kiosk {

struct WaitingRead {
    std::string what;  // "a card", "a code"
    int timeoutSeconds;
    long long cancelAfterMs;  // negative: only Ctrl-C cancels
    std::function<std::int32_t()> read;
    std::function<void()> stop;
};

struct WaitOutcome {
    std::int32_t status;
    bool stopRequested;
    bool byKey;  // Ctrl-C rather than --cancel-after
    long long stoppedAfterMs;
};

// Runs read on this thread while a second one keeps the countdown and sends
// the stop when Ctrl-C is pressed or cancelAfterMs has passed. A second
// Ctrl-C after the stop, while the read still has not returned, ends the
// program with exit status 130.
WaitOutcome runWaitingRead(const WaitingRead& request);

}  // namespace kiosk
