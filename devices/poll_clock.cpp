/*
 * Reads the steady clock in nanoseconds and leaves pauses to the shared StopRequests, whose raise
 * ends them early.
 */
#include "devices/poll_clock.h"

#include "devices/stop_requests.h"

std::int64_t SteadyPollClock::now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool SteadyPollClock::pause(const std::atomic<bool>& stopFlag, std::chrono::milliseconds limit) {
    return requests_.waitFor(stopFlag, limit);
}
