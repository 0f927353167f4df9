#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "core/acting_thread.h"
#include "devices/driver_thread.h"
#include "devices/stop_requests.h"

// The driver calls of one card read or code scan. The read's own steps (the
// checks, the pauses, the lines) stay on the host's thread; each driver call
// goes through run() or finish().
//
// Inline (the default), a call runs where it is made. On a device's lane, it
// runs on the device's driver thread, and the host's thread waits for it
// only as long as the read may last: to its time limit (with a little grace
// for an attempt under way) and to a stop (with less). A call that is still
// inside its driver then is left behind: the read ends on the host's thread,
// the remaining calls that end the read (the close, the read mode off) are
// queued behind it, whatever the late call delivers is dropped, and one
// error line says how late it returned.
class ReadSession {
  public:
    using Clock = std::chrono::steady_clock;

    // How long past its limit a read may wait for an attempt under way, for
    // the calls that end it, and after a stop (all of it).
    static constexpr auto AttemptGrace = std::chrono::milliseconds(200);
    static constexpr auto EndGrace = std::chrono::milliseconds(240);
    static constexpr auto StopGrace = std::chrono::milliseconds(60);
    static constexpr auto StopEndGrace = std::chrono::milliseconds(85);
    // A read that ended early waits this long at most for its close.
    static constexpr auto EndLimit = std::chrono::milliseconds(1000);

    ReadSession() = default;
    // On lane, for the exported call exportName of the calling thread, with
    // its stop and time limit (none when secTimeout is 0 or less).
    ReadSession(ReadLane& lane, StopRequests& requests, const std::atomic<bool>& stopFlag,
                std::int32_t secTimeout, const char* exportName);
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
    template <class Call>
    void finish(const char* function, Call call);

    // Whether a driver call was left behind.
    bool leftBehind() const { return leftBehind_; }

    // The error line of a driver call that is still running as its read ends.
    static void logStillRunning(const char* function, const char* exportName);
    // The error line of a driver call that returned after its read ended.
    static void logLateReturn(const char* function, const char* exportName, Clock::duration late);

  private:
    struct CallState {
        std::atomic<bool> returned{false};
        // Guarded by the lock of StopRequests.
        bool abandoned = false;
        Clock::time_point abandonedAt;
    };
    template <class Value>
    struct Slot : CallState {
        std::optional<Value> value;
    };

    bool threaded() const { return lane_ != nullptr; }
    void release();
    // Waits for state's call until deadline (for an attempt, a stop shortens
    // it); whether it returned. Otherwise it is marked abandoned.
    bool await(CallState& state, Clock::time_point deadline, bool stopEnds);
    Clock::time_point attemptDeadline() const;
    Clock::time_point endDeadline();
    void noteStop();

    template <class Value, class Call>
    std::shared_ptr<Slot<Value>> post(const char* function, Call&& call);

    ReadLane* lane_ = nullptr;
    StopRequests* requests_ = nullptr;
    const std::atomic<bool>* stopFlag_ = nullptr;
    const char* exportName_ = "";
    std::uint64_t hostThread_ = 0;
    bool limited_ = false;
    Clock::time_point limitAt_;
    bool stopSeen_ = false;
    Clock::time_point stopAt_;
    bool claimed_ = false;
    bool leftBehind_ = false;
};

template <class Value, class Call>
std::shared_ptr<ReadSession::Slot<Value>> ReadSession::post(const char* function, Call&& call) {
    auto slot = std::make_shared<Slot<Value>>();
    StopRequests* const requests = requests_;
    const char* const exportName = exportName_;
    const std::uint64_t host = hostThread_;
    const bool posted =
        lane_->thread.post([slot, call, requests, function, exportName, host]() mutable {
            const tavrel::ActingForScope acting(host);
            std::optional<Value> value(call());
            bool late = false;
            Clock::time_point endedAt;
            requests->notify([&] {
                slot->value = std::move(value);
                slot->returned = true;
                late = slot->abandoned;
                endedAt = slot->abandonedAt;
            });
            if (late) {
                logLateReturn(function, exportName, Clock::now() - endedAt);
            }
        });
    return posted ? slot : nullptr;
}

template <class Value, class Call>
std::optional<Value> ReadSession::run(const char* function, Call call) {
    if (!threaded()) {
        return std::optional<Value>(call());
    }
    if (leftBehind_) {
        return std::nullopt;
    }
    const std::shared_ptr<Slot<Value>> slot = post<Value>(function, call);
    if (slot == nullptr) {
        // No thread to be had: the call is made here, as it always was.
        return std::optional<Value>(call());
    }
    if (!await(*slot, attemptDeadline(), true)) {
        leftBehind_ = true;
        logStillRunning(function, exportName_);
        return std::nullopt;
    }
    return std::move(slot->value);
}

template <class Call>
void ReadSession::finish(const char* function, Call call) {
    const auto done = [call] {
        call();
        return true;
    };
    if (!threaded()) {
        done();
        return;
    }
    const Clock::time_point deadline = endDeadline();
    const std::shared_ptr<Slot<bool>> slot = post<bool>(function, done);
    if (slot == nullptr) {
        done();
        return;
    }
    if (leftBehind_) {
        // Queued behind the call left behind, which alone reports its delay;
        // the read does not wait.
        return;
    }
    if (!await(*slot, deadline, false)) {
        leftBehind_ = true;
        logStillRunning(function, exportName_);
    }
}
