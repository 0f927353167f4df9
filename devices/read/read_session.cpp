#include "devices/read/read_session.h"

#include <algorithm>
#include <string>

#include "devices/read/lane_lines.h"
#include "devices/ret_code.h"
#include "log/late_call_text.h"
#include "log/logger.h"
#include "platform/platform.h"

namespace {

void releaseLane(void* lane, void* requests) noexcept {
    static_cast<StopRequests*>(requests)->notify(
        [lane] { static_cast<ReadLane*>(lane)->claimed = false; });
}

}  // namespace

const std::atomic<bool> ReadSession::neverStopped_{false};

ReadSession::ReadSession(PollClock& clock, const std::atomic<bool>& stopFlag,
                         std::int32_t secTimeout)
    : stopFlag_(&stopFlag), deadline_(clock, secTimeout) {}

ReadSession::ReadSession(ReadLane& lane, StopRequests& requests, PollClock& clock,
                         const std::atomic<bool>& stopFlag, std::int32_t secTimeout,
                         const char* exportName)
    : lane_(&lane),
      requests_(&requests),
      stopFlag_(&stopFlag),
      exportName_(exportName),
      hostThread_(tavrel::actingForThread != 0 ? tavrel::actingForThread
                                               : tavrel::platform::currentThreadId()),
      deadline_(clock, secTimeout) {}

ReadSession::~ReadSession() {
    if (!claimed_) {
        return;
    }
    if (leftBehind_) {
        // The device stays held until the late call and the calls queued
        // behind it (the close) have run: a later read waits for it within
        // its own limit and stop, and puts nothing in the queue meanwhile,
        // so no call of a read that has ended reaches the driver. The
        // thread lets go of it when its queue has run (no allocation here:
        // a destructor must not fail).
        lane_->thread.whenDrained(&releaseLane, lane_, requests_);
        lane_->thread.finish(false);
        claimed_ = false;
        return;
    }
    // Nothing left behind: the thread is idle and goes now, so no thread of
    // ours runs while no read does.
    lane_->thread.finish(true);
    release();
}

bool ReadSession::begin() {
    if (!threaded()) {
        return true;
    }
    // Tested and taken under one lock, so that of several reads woken at
    // once one takes the device and the others wait on.
    const auto taken = [this] {
        if (stopFlag_->load()) {
            return true;
        }
        if (!lane_->claimed) {
            lane_->claimed = true;
            claimed_ = true;
        }
        return claimed_;
    };
    (void)clock().waitUntil(taken, deadline_.at());
    if (claimed_ && stopFlag_->load()) {
        // Taken as the stop came: the read ends without its driver.
        release();
    }
    return claimed_;
}

void ReadSession::release() noexcept {
    releaseLane(lane_, requests_);
    claimed_ = false;
}

void ReadSession::runInline() {
    // One line for the read; its other calls run here as well, as the
    // library once made them all, and nothing claims they ran elsewhere.
    try {
        tavrel::log::processLogger().writeError(std::string("no driver thread to be had: ") +
                                                exportName_ + " calls its driver itself");
    } catch (...) {
    }
    inline_ = true;
}

std::int32_t ReadSession::failedStatus() const noexcept {
    try {
        tavrel::log::processLogger().writeError(
            std::string("internal error: no memory for the calls that end ") + exportName_);
    } catch (...) {
    }
    return toStatus(RetCode::Err_Internal);
}

void ReadSession::noteStop() {
    if (!stopSeen_) {
        stopSeen_ = true;
        stopAt_ = clock().now();
    }
}

ReadSession::Time ReadSession::usualTime() const {
    Time longest = 0;
    requests_->notify([&] { longest = lane_->longestRecent(); });
    return 2 * longest;
}

ReadSession::Time ReadSession::attemptDeadline(Time postedAt) const {
    if (!deadline_.limited()) {
        return PollClock::Never;
    }
    const Time limitAt = deadline_.at();
    return std::clamp(postedAt + usualTime(), limitAt + MinGrace, limitAt + MaxGrace);
}

ReadSession::Time ReadSession::endDeadline(Time postedAt) {
    Time deadline = postedAt + std::clamp(usualTime(), MinGrace, EndLimit);
    if (stopFlag_->load()) {
        noteStop();
    }
    if (stopSeen_) {
        deadline = std::min(deadline, stopAt_ + StopEndGrace);
    }
    return deadline;
}

bool ReadSession::await(CallState& state, Time postedAt, Time deadline, bool stopEnds, Time floor,
                        const char* function) {
    const auto returned = [&state] { return state.returned.load(); };
    if (stopEnds) {
        const auto returnedOrStopped = [&] { return returned() || stopFlag_->load(); };
        (void)clock().waitUntil(returnedOrStopped, deadline);
        if (!returned() && stopFlag_->load()) {
            noteStop();
            (void)clock().waitUntil(returned, std::min(deadline, stopAt_ + StopGrace));
        }
    } else {
        (void)clock().waitUntil(returned, deadline);
    }
    if (stopSeen_) {
        // A stop cuts a call short whatever it usually takes.
        floor = std::max(floor, MinGrace);
    }
    const Time usual = std::max(usualTime(), floor);
    bool done = false;
    bool overran = false;
    requests_->notify([&] {
        done = state.returned;
        if (!done) {
            const Time now = clock().now();
            state.abandoned = true;
            state.abandonedAt = now;
            state.usualEnd = postedAt + std::min(usual, MaxGrace);
            state.overran = now >= postedAt + usual;
            overran = state.overran;
        }
    });
    if (overran) {
        logStillRunning(function, exportName_);
    }
    return done;
}

void ReadSession::logStillRunning(const char* function, const char* exportName) noexcept {
    try {
        tavrel::log::processLogger().writeError(
            tavrel::log::stillRunningText(function, exportName));
    } catch (...) {
        // No memory for the line: the read ends all the same.
    }
}

void ReadSession::logLateReturn(const char* function, const char* exportName, Time late) noexcept {
    try {
        writeLaneError(tavrel::log::returnedLateText(function, exportName, late / (100 * Ms)));
    } catch (...) {
        // No memory for the line: nothing else depends on it.
    }
}
