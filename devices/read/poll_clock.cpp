#include "devices/read/poll_clock.h"

#include "core/singleton.h"
#include "devices/read/stop_requests.h"

PollClock& steadyPollClock() {
    static tavrel::Lasting<SteadyPollClock> clock(stopRequests());
    return clock.get();
}

std::int64_t SteadyPollClock::now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool SteadyPollClock::pause(const std::atomic<bool>& stopFlag, std::chrono::milliseconds limit) {
    return requests_.waitFor(stopFlag, limit);
}

bool SteadyPollClock::waitUntil(Condition done, std::int64_t deadline) {
    if (deadline == Never) {
        requests_.wait(done);
        return true;
    }
    const std::chrono::steady_clock::time_point at{
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::nanoseconds(deadline))};
    return requests_.waitUntil(done, at);
}
