#include "tools/cli/waiting_read.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <thread>
#include <utility>

#include "platform/host_platform.h"
#include "platform/platform.h"

namespace kiosk {

namespace {

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::milliseconds;

// Ctrl-C presses; the handler may run in a signal handler, so it only counts.
std::atomic<int> interrupts{0};

void countInterrupt() {
    interrupts.fetch_add(1);
}

// One line on the terminal, rewritten in place with a carriage return.
class Countdown {
  public:
    Countdown(bool enabled, std::string what, int timeoutSeconds)
        : enabled_(enabled), what_(std::move(what)), timeoutSeconds_(timeoutSeconds) {}

    void show(Milliseconds elapsed) {
        if (!enabled_) {
            return;
        }
        const long long passed = elapsed.count() / 1000;
        std::string line;
        if (timeoutSeconds_ > 0) {
            const long long left =
                std::max(0LL, (timeoutSeconds_ * 1000LL - elapsed.count() + 999) / 1000);
            line = "waiting for " + what_ + ": " + std::to_string(left) + " s left";
        } else {
            line = "waiting for " + what_ + ", no time limit: " + std::to_string(passed) + " s";
        }
        line += " (Ctrl-C cancels)";
        if (line != shown_) {
            write(line);
        }
    }

    void clear() {
        if (enabled_ && !shown_.empty()) {
            std::cout << '\r' << std::string(shown_.size(), ' ') << '\r' << std::flush;
            shown_.clear();
        }
    }

  private:
    void write(const std::string& line) {
        const std::size_t pad = shown_.size() > line.size() ? shown_.size() - line.size() : 0;
        std::cout << '\r' << line << std::string(pad, ' ') << std::flush;
        shown_ = line;
    }

    const bool enabled_;
    const std::string what_;
    const int timeoutSeconds_;
    std::string shown_;
};

}  // namespace

// The library clears its stop flag when a read starts, so a stop that lands
// before the read has begun would be lost: it is sent again every second
// until the read returns.
WaitOutcome runWaitingRead(const WaitingRead& request) {
    std::cerr << "kioskctl: waiting "
              << (request.timeoutSeconds > 0
                      ? "up to " + std::to_string(request.timeoutSeconds) + " s for " + request.what
                      : "for " + request.what + " with no time limit")
              << (request.cancelAfterMs >= 0
                      ? ", cancelling after " + std::to_string(request.cancelAfterMs) + " ms"
                      : std::string())
              << " (Ctrl-C cancels)" << std::endl;

    std::atomic<bool> finished{false};
    // Written by the watcher only, read after it has been joined.
    WaitOutcome outcome{0, false, false, 0};
    interrupts = 0;
    tavrel::platform::onInterrupt(countInterrupt);
    const Clock::time_point start = Clock::now();

    std::thread watcher([&] {
        Countdown countdown(tavrel::platform::outputIsTerminal(), request.what,
                            request.timeoutSeconds);
        Clock::time_point lastStop;
        int pressesAtStop = 0;
        while (!finished) {
            const Clock::time_point now = Clock::now();
            const auto elapsed = std::chrono::duration_cast<Milliseconds>(now - start);
            const int presses = interrupts;
            if (outcome.stopRequested && presses > pressesAtStop) {
                // The read has not ended on the stop (a driver call that
                // hangs, say): Ctrl-C once more leaves without it.
                countdown.clear();
                std::cerr << "kioskctl: interrupted again; leaving without waiting for the read"
                          << std::endl;
                std::_Exit(130);
            }
            const bool wanted = presses > 0 || (request.cancelAfterMs >= 0 &&
                                                elapsed.count() >= request.cancelAfterMs);
            if (wanted && (!outcome.stopRequested || now - lastStop >= std::chrono::seconds(1))) {
                if (!outcome.stopRequested) {
                    outcome.stopRequested = true;
                    outcome.byKey = presses > 0;
                    outcome.stoppedAfterMs = elapsed.count();
                    pressesAtStop = presses;
                }
                lastStop = now;
                request.stop();
            }
            countdown.show(elapsed);
            std::this_thread::sleep_for(Milliseconds(20));
        }
        countdown.clear();
    });
    const std::int32_t status = request.read();
    finished = true;
    watcher.join();
    outcome.status = status;
    return outcome;
}

}  // namespace kiosk
