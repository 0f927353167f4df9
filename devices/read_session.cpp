#include "devices/read_session.h"

#include <algorithm>
#include <string>

#include "log/late_call_text.h"
#include "log/logger.h"
#include "platform/platform.h"

ReadSession::ReadSession(ReadLane& lane, StopRequests& requests, const std::atomic<bool>& stopFlag,
                         std::int32_t secTimeout, const char* exportName)
    : lane_(&lane),
      requests_(&requests),
      stopFlag_(&stopFlag),
      exportName_(exportName),
      hostThread_(tavrel::actingForThread != 0 ? tavrel::actingForThread
                                               : tavrel::platform::currentThreadId()),
      limited_(secTimeout > 0),
      limitAt_(Clock::now() + std::chrono::seconds(secTimeout > 0 ? secTimeout : 0)) {}

ReadSession::~ReadSession() {
    if (!claimed_) {
        return;
    }
    // Nothing left behind: the thread is idle and goes now, so no thread of
    // ours runs while no read does. Otherwise it goes once the late call and
    // the calls queued behind it have run.
    if (leftBehind_) {
        // The device stays held until the late call and the calls queued
        // behind it (the close) have run: a later read waits for it within
        // its own limit and stop, and puts nothing in the queue meanwhile,
        // so no call of a read that has ended reaches the driver.
        ReadLane* const lane = lane_;
        StopRequests* const requests = requests_;
        const bool posted = lane->thread.post(
            [lane, requests] { requests->notify([lane] { lane->claimed = false; }); });
        lane_->thread.finish(false);
        if (posted) {
            claimed_ = false;
        } else {
            release();
        }
        return;
    }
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
    if (limited_) {
        requests_->waitUntil(taken, limitAt_);
    } else {
        requests_->wait(taken);
    }
    if (claimed_ && stopFlag_->load()) {
        // Taken as the stop came: the read ends without its driver.
        release();
    }
    return claimed_;
}

void ReadSession::release() {
    requests_->notify([this] { lane_->claimed = false; });
    claimed_ = false;
}

void ReadSession::noteStop() {
    if (!stopSeen_) {
        stopSeen_ = true;
        stopAt_ = Clock::now();
    }
}

ReadSession::Clock::time_point ReadSession::attemptDeadline() const {
    return limited_ ? limitAt_ + AttemptGrace : Clock::time_point::max();
}

ReadSession::Clock::time_point ReadSession::endDeadline() {
    Clock::time_point deadline = Clock::now() + EndLimit;
    if (limited_) {
        deadline = std::min(deadline, limitAt_ + EndGrace);
    }
    if (stopFlag_->load()) {
        noteStop();
    }
    if (stopSeen_) {
        deadline = std::min(deadline, stopAt_ + StopEndGrace);
    }
    return deadline;
}

bool ReadSession::await(CallState& state, Clock::time_point deadline, bool stopEnds) {
    const auto returned = [&state] { return state.returned.load(); };
    if (stopEnds) {
        const auto returnedOrStopped = [&] { return returned() || stopFlag_->load(); };
        if (deadline == Clock::time_point::max()) {
            requests_->wait(returnedOrStopped);
        } else {
            requests_->waitUntil(returnedOrStopped, deadline);
        }
        if (!returned() && stopFlag_->load()) {
            noteStop();
            requests_->waitUntil(returned, std::min(deadline, stopAt_ + StopGrace));
        }
    } else {
        requests_->waitUntil(returned, deadline);
    }
    bool done = false;
    requests_->notify([&] {
        done = state.returned;
        if (!done) {
            state.abandoned = true;
            state.abandonedAt = Clock::now();
        }
    });
    return done;
}

void ReadSession::logStillRunning(const char* function, const char* exportName) {
    tavrel::log::processLogger().writeError(tavrel::log::stillRunningText(function, exportName));
}

void ReadSession::logLateReturn(const char* function, const char* exportName,
                                Clock::duration late) {
    const long long tenths =
        std::chrono::duration_cast<std::chrono::milliseconds>(late).count() / 100;
    tavrel::log::processLogger().writeError(
        tavrel::log::returnedLateText(function, exportName, tenths));
}
