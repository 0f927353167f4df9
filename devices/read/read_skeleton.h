#pragma once

#include <atomic>
#include <climits>
#include <cstdint>
#include <optional>

#include "core/scope_guard.h"
#include "devices/device_error.h"
#include "devices/read/polling.h"
#include "devices/read/read_session.h"
#include "devices/ret_code.h"
#include "log/log_texts.h"
#include "log/logger.h"

// What an attempt gives when its driver call was left behind: the poll ends
// (it is not "nothing yet"), and the read with -10.
inline constexpr std::int32_t LeftBehind = INT32_MIN;

// The course of every read of a device (the ID card read, the code scan),
// with its driver calls made through session:
//
//   driver loaded? -> the device free (session.begin) -> open -> attempt
//   -> poll: stop? data? limit? attempt ... -> end steps -> close
//
// An open left behind ends the read with -10 and queues the close behind it
// (should the open succeed late); an attempt left behind ends it with -10,
// as the limit or the stop would have. Steps says what differs:
//
//   Device& device                the driver (its deviceOpen and deviceClose
//                                 name the calls, as the driver contract does)
//   static StoppedLine            the line a stop writes
//   static StopAfterData          whether a stop raised after the attempt that
//                                 brought data still ends the read as stopped
//   openCall(), closeCall()       the open and the close, as calls that may
//                                 run after the read has ended: they hold
//                                 nothing of the read's stack
//   openFailed(result)            the status of a failed open (and its line)
//   attempt(session)              one attempt: 0 data, -5 nothing yet,
//                                 LeftBehind, or the read's status
//   end(session)                  what ends the attempts before the close
//                                 (made once the first attempt was made)
//   deliver()                     the data into the host's buffer: its length
template <class Steps>
std::int32_t runReadSteps(Steps& steps, ReadSession& session) {
    auto& device = steps.device;
    const std::atomic<bool>& stopFlag = session.stopFlag();
    const auto stopped = [] {
        tavrel::log::processLogger().writeMsg(Steps::StoppedLine);
        return toStatus(RetCode::Err_Timeout);
    };
    if (!device.isLoaded()) {
        tavrel::log::processLogger().writeError(tavrel::log::texts::DriverNotLoaded);
        return toStatus(RetCode::Err_LoadLib);
    }
    // Another read may still hold the device (its driver call stuck).
    if (!session.begin()) {
        return stopFlag ? stopped() : toStatus(RetCode::Err_Timeout);
    }
    const char* const closeName = device.deviceClose.name;
    const std::optional<TextResult> opened =
        session.template run<TextResult>(device.deviceOpen.name, steps.openCall());
    if (!opened) {
        session.finish(closeName, steps.closeCall());
        return stopFlag ? stopped() : toStatus(RetCode::Err_Timeout);
    }
    if (opened->hasError()) {
        return steps.openFailed(*opened);
    }
    const tavrel::ScopeGuard closeGuard([&] { session.finish(closeName, steps.closeCall()); });

    std::int32_t status = steps.attempt(session);
    const tavrel::ScopeGuard endGuard([&] { steps.end(session); });
    const PollEnd end =
        poll(stopFlag, session.deadline(), status, [&] { return steps.attempt(session); });
    if (end == PollEnd::TimedOut) {
        return toStatus(RetCode::Err_Timeout);
    }
    if (end == PollEnd::Stopped || (Steps::StopAfterData && stopFlag)) {
        return stopped();
    }
    if (status == LeftBehind) {
        return toStatus(RetCode::Err_Timeout);
    }
    return status == 0 ? steps.deliver() : status;
}

// The read as a whole: a read whose closing calls found no memory to be
// queued fails with -12 and its line, whatever it had found.
template <class Steps>
std::int32_t runRead(Steps& steps, ReadSession& session) {
    const std::int32_t status = runReadSteps(steps, session);
    return session.failed() ? session.failedStatus() : status;
}
