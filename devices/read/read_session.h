#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "core/acting_thread.h"
#include "devices/read/poll_clock.h"
#include "devices/read/read_lane.h"
#include "devices/read/stop_requests.h"

// The driver calls of one card read or code scan. The read's own steps (the
// checks, the pauses, the lines) stay on the host's thread; each driver call
// goes through run() or finish().
//
// Inline (the default), a call runs where it is made. On a device's lane, it
// runs on the device's driver thread, and the host's thread waits for it
// only as long as the read may last. A call that is still inside its driver
// then is left behind: the read ends on the host's thread, the remaining
// calls that end the read (the close, the read mode off) are queued behind
// it, and whatever the late call delivers is dropped.
//
// A driver that is slow by nature is not stuck. The time a call is given is
// measured by the device's usual time, twice the longest call that it
// answered in recently (ReadLane::longestRecent):
//  - an attempt under way at the limit keeps up to its usual time from its
//    start, at least MinGrace and at most MaxGrace past the limit, and so
//    delivers its card or code as the poll does when the driver is not
//    stuck; a driver that usually answers in 20 ms and sticks is cut at
//    MinGrace past the limit;
//  - after a stop, the host's call returns within StopGrace (StopEndGrace
//    with the calls that end the read), and a driver call that was left
//    behind then finishes on its thread with its result dropped;
//  - only a call that overruns its usual time is reported: "still running"
//    when the read ends while it overruns, "returned N s after" when it
//    comes back after its usual time. A healthy stop writes neither.
class ReadSession {
  public:
    // Nanoseconds on the read's clock (PollClock::now).
    using Time = std::int64_t;
    static constexpr Time Ms = 1000000;

    static constexpr Time MinGrace = 250 * Ms;
    static constexpr Time MaxGrace = 2000 * Ms;
    // How long after a stop the host's call waits for an attempt under way,
    // and for that and the calls that end the read.
    static constexpr Time StopGrace = 60 * Ms;
    static constexpr Time StopEndGrace = 85 * Ms;
    // A call that ends the read is waited for this long at most.
    static constexpr Time EndLimit = 1000 * Ms;

    // Inline, with no clock, no limit and no stop.
    ReadSession() = default;
    // Inline, with its stop and time limit (none when secTimeout is 0 or
    // less) on clock.
    ReadSession(PollClock& clock, const std::atomic<bool>& stopFlag, std::int32_t secTimeout);
    // On lane, for the exported call exportName of the calling thread, with
    // its stop and time limit (none when secTimeout is 0 or less), on clock.
    ReadSession(ReadLane& lane, StopRequests& requests, PollClock& clock,
                const std::atomic<bool>& stopFlag, std::int32_t secTimeout, const char* exportName);
    ~ReadSession();
    ReadSession(const ReadSession&) = delete;
    ReadSession& operator=(const ReadSession&) = delete;

    // Waits until no other read holds the device, and holds it; false when
    // the limit or a stop came first.
    bool begin();

    // The value of call() (a driver call of function); none when the read
    // stopped waiting for it.
    template <class Value, class Call>
    std::optional<Value> run(const char* function, Call call);

    // A call that ends the read (close, read mode off), waited for briefly;
    // after a call was left behind, queued behind it and not waited for.
    // Never throws: with no memory to queue it, it is made here when nothing
    // was left behind (else the device stays open, as after a failed close),
    // and failed() tells the read.
    template <class Call>
    void finish(const char* function, Call call) noexcept;

    // The read's time limit, which its poll checks and its waits go by.
    const ReadDeadline& deadline() const { return deadline_; }
    // The read's clock, for its pauses; only a session made with one has it.
    PollClock& clock() const { return deadline_.clock(); }
    const std::atomic<bool>& stopFlag() const { return *stopFlag_; }

    // Whether a driver call was left behind.
    bool leftBehind() const { return leftBehind_; }
    // Whether a call that ends the read could not be queued (no memory).
    bool failed() const { return failed_; }
    // The status of a read that failed so: -12, with its line.
    std::int32_t failedStatus() const noexcept;

    // The error line of a driver call that is still running as its read ends.
    static void logStillRunning(const char* function, const char* exportName) noexcept;
    // The error line of a driver call that returned late after its read ended.
    static void logLateReturn(const char* function, const char* exportName, Time late) noexcept;

  private:
    struct CallState {
        std::atomic<bool> returned{false};
        // Guarded by the lock of StopRequests.
        bool abandoned = false;
        // Abandoned with its "still running" line: any return is late.
        bool overran = false;
        Time abandonedAt = 0;
        // A call abandoned within its usual time is late only after this.
        Time usualEnd = 0;
    };
    template <class Value>
    struct Slot : CallState {
        std::optional<Value> value;
    };

    bool threaded() const { return lane_ != nullptr && !inline_; }
    void release() noexcept;
    // The usual time of this device's calls: twice the longest recent one.
    Time usualTime() const;
    // Waits for state's call (posted at postedAt) until deadline; for an
    // attempt (stopEnds) a stop shortens it. Whether it returned; otherwise
    // it is marked abandoned, with its "still running" line when it has run
    // longer than its usual time (and at least floor).
    bool await(CallState& state, Time postedAt, Time deadline, bool stopEnds, Time floor,
               const char* function);
    Time attemptDeadline(Time postedAt) const;
    Time endDeadline(Time postedAt);
    void noteStop();
    // No thread to be had: said once, and the rest of the read runs here.
    void runInline();

    template <class Value, class Call>
    std::shared_ptr<Slot<Value>> post(const char* function, Call&& call);

    // The stop of a session that has none: never raised.
    static const std::atomic<bool> neverStopped_;

    ReadLane* lane_ = nullptr;
    StopRequests* requests_ = nullptr;
    const std::atomic<bool>* stopFlag_ = &neverStopped_;
    const char* exportName_ = "";
    std::uint64_t hostThread_ = 0;
    ReadDeadline deadline_;
    bool stopSeen_ = false;
    Time stopAt_ = 0;
    bool claimed_ = false;
    bool leftBehind_ = false;
    bool failed_ = false;
    bool inline_ = false;
};

template <class Value, class Call>
std::shared_ptr<ReadSession::Slot<Value>> ReadSession::post(const char* function, Call&& call) {
    auto slot = std::make_shared<Slot<Value>>();
    ReadLane* const lane = lane_;
    StopRequests* const requests = requests_;
    PollClock* const clock = &deadline_.clock();
    const char* const exportName = exportName_;
    const std::uint64_t host = hostThread_;
    const bool posted = lane_->thread.post(
        [slot, call, lane, requests, clock, function, exportName, host]() mutable {
            const tavrel::ActingForScope acting(host);
            const Time startedAt = clock->now();
            std::optional<Value> value(call());
            const Time returnedAt = clock->now();
            bool late = false;
            Time endedAt = 0;
            requests->notify([&] {
                slot->value = std::move(value);
                slot->returned = true;
                late = slot->abandoned && (slot->overran || returnedAt > slot->usualEnd);
                endedAt = slot->abandonedAt;
                if (!late) {
                    lane->noteAnswered(returnedAt - startedAt);
                }
            });
            if (late) {
                logLateReturn(function, exportName, returnedAt - endedAt);
            }
        });
    if (!posted) {
        runInline();
        return nullptr;
    }
    return slot;
}

template <class Value, class Call>
std::optional<Value> ReadSession::run(const char* function, Call call) {
    if (!threaded()) {
        return std::optional<Value>(call());
    }
    if (leftBehind_) {
        return std::nullopt;
    }
    const Time postedAt = clock().now();
    const std::shared_ptr<Slot<Value>> slot = post<Value>(function, call);
    if (slot == nullptr) {
        // No thread to be had: the call is made here, as it always was.
        return std::optional<Value>(call());
    }
    if (!await(*slot, postedAt, attemptDeadline(postedAt), true, 0, function)) {
        leftBehind_ = true;
        return std::nullopt;
    }
    return std::move(slot->value);
}

template <class Call>
void ReadSession::finish(const char* function, Call call) noexcept {
    const auto done = [call] {
        call();
        return true;
    };
    try {
        if (!threaded()) {
            done();
            return;
        }
        const Time postedAt = clock().now();
        const Time deadline = endDeadline(postedAt);
        const std::shared_ptr<Slot<bool>> slot = post<bool>(function, done);
        if (slot == nullptr) {
            done();
            return;
        }
        if (leftBehind_) {
            // Queued behind the call left behind; the read does not wait.
            return;
        }
        if (!await(*slot, postedAt, deadline, false, MinGrace, function)) {
            leftBehind_ = true;
        }
    } catch (...) {
        // No memory to queue the call: made here when the driver thread
        // holds nothing of this read, else left as a failed close leaves the
        // device (the next read closes it).
        failed_ = true;
        if (!leftBehind_) {
            try {
                done();
            } catch (...) {
            }
        }
    }
}
