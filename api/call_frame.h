#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>

#include "core/call_count.h"
#include "devices/read/stop_requests.h"
#include "devices/ret_code.h"
#include "log/logger.h"
#include "record/export_record.h"

// One error line for a failure of the library itself; never throws, even
// when memory for the line is short.
inline void logInternalError(const char* what) noexcept {
    try {
        tavrel::log::processLogger().writeError(std::string("internal error: ") + what);
    } catch (...) {
    }
}

// The frame of every exported call: a "C_S" line with the call's name and
// arguments, the work, a "C_E" line with the same items and the status. The
// end line is written on every path, and no exception leaves the frame: the
// host is a C program, and on i686 mingw an exception cannot cross a module
// boundary anyway.
//
// The exported calls under way, each counted from its arrival (before a
// read's stop ticket) to its return, also while it waits for the laser
// printer's lock, for its device behind another read or for a driver call on
// the device's driver thread. The shut-down waits on this count for up to a
// second (not at all where the other threads are gone, a process's end on
// Windows), and keeps the library's objects when a call is still under way
// then, so that a host thread in a call never finds them destroyed. A driver
// call that its read left behind is no exported call: the shut-down waits
// for the driver threads apart (Devices::drainReads).
inline tavrel::CallCount activeCalls;

// Set when the shut-down begins: a call that arrives then answers -1 (its
// driver is about to be released) at once and writes nothing, so that the
// end banner stays the log's last line.
inline std::atomic<bool> libraryStopped{false};

class ActiveCall {
  public:
    ActiveCall() noexcept { activeCalls.enter(); }
    ~ActiveCall() { activeCalls.leave(); }
    ActiveCall(const ActiveCall&) = delete;
    ActiveCall& operator=(const ActiveCall&) = delete;
};

// The one line that says the recording stopped for a write error.
inline void logRecordingFailure() noexcept {
    try {
        std::string path;
        std::int64_t written = 0;
        if (tavrel::record::takeStopFailure(path, written)) {
            tavrel::log::processLogger().writeError(
                std::string(tavrel::log::texts::RecordingStopped) + path + " (" +
                std::to_string(written) + " bytes written; is the disk full?)");
        }
    } catch (...) {
    }
}

// The frame's lines and work, for a call that its caller counts among the
// active ones: a device call's frame counts from before its stop ticket.
template <class Work, class... Items>
std::int32_t runCountedExport(Work&& work, const Items&... items) noexcept {
    tavrel::log::Logger& logger = tavrel::log::processLogger();
    const tavrel::record::ExportRecord recorded;
    recorded.start(items...);
    // The items go into both lines: put together once, when lines are
    // written at all (an item that cannot be put together, for want of
    // memory, leaves each line to put them together on its own).
    tavrel::log::LineText itemsText;
    bool together = false;
    if (logger.tagLinesOn()) {
        try {
            (itemsText.add(items), ...);
            together = true;
        } catch (...) {
        }
    }
    if (together) {
        logger.writeTaggedAfter(tavrel::log::texts::CallStartTag, itemsText);
    } else {
        logger.writeTagged(tavrel::log::texts::CallStartTag, items...);
    }
    std::int32_t status = toStatus(RetCode::Err_Internal);
    try {
        status = work();
    } catch (const std::exception& error) {
        logInternalError(error.what());
    } catch (...) {
        logInternalError("unknown exception");
    }
    if (together) {
        logger.writeTaggedAfter(tavrel::log::texts::CallEndTag, itemsText,
                                tavrel::log::texts::ReturnSeparator, status);
    } else {
        logger.writeTagged(tavrel::log::texts::CallEndTag, items...,
                           tavrel::log::texts::ReturnSeparator, status);
    }
    recorded.finish(status, items...);
    logRecordingFailure();
    return status;
}

template <class Work, class... Items>
std::int32_t runExport(Work&& work, const Items&... items) noexcept {
    if (libraryStopped.load()) {
        return toStatus(RetCode::Err_LoadLib);
    }
    const ActiveCall active;
    return runCountedExport(work, items...);
}

// What a call that uses a device holds: the device's call lock, for a
// device whose calls must not overlap (the laser printer, opened and closed
// by each call), and, for a read, its stop flag.
struct DeviceCall {
    std::mutex* lock = nullptr;             // null: the call takes no lock
    std::atomic<bool>* stopFlag = nullptr;  // null: the call is not a read
};

// The frame of a call that uses a device; select() names the DeviceCall,
// work(stopFlag) does the call with the read's own stop (a flag that never
// rises for a call that is not a read).
//
// A read's stop is taken before the start line: a stop that the host sends
// from another thread as soon as the read has been called must not be lost
// while that line takes its time (the logger's lock may be busy with other
// threads). From then on every stop of its kind reaches it, also while it
// waits for its device behind another read. EndOper and EndQrScan take no
// lock. A call with a lock writes its start line when it arrives and waits
// for the lock after it, so that the log shows when the host called.
template <class Select, class Work, class... Items>
std::int32_t runDeviceExport(Select&& select, Work&& work, const Items&... items) noexcept {
    if (libraryStopped.load()) {
        return toStatus(RetCode::Err_LoadLib);
    }
    // Counted from before the stop ticket is made to after it is gone: the
    // ticket is registered with the stop requests, which the shut-down frees
    // once no call is under way.
    const ActiveCall active;
    DeviceCall call;
    // In place: a printer call's ticket (no stop kind) costs no allocation.
    std::optional<StopTicket> ticket;
    try {
        call = select();
        ticket.emplace(stopRequests(), call.stopFlag);
    } catch (...) {
        // No memory for the read's stop: the call is not made.
        return runCountedExport(
            [] {
                logInternalError("read stop not available");
                return toStatus(RetCode::Err_Internal);
            },
            items...);
    }
    return runCountedExport(
        [&] {
            std::unique_lock<std::mutex> turn;
            if (call.lock != nullptr) {
                turn = std::unique_lock<std::mutex>(*call.lock);
            }
            if constexpr (std::is_invocable_v<Work&, std::atomic<bool>&>) {
                return work(ticket->stopped);
            } else {
                return work();
            }
        },
        items...);
}

// Texts from the host go into trace lines as they are; a null pointer as the
// empty text (which the recording tells apart, as null).
inline const char* traceText(const char* text) {
    return text != nullptr ? text : tavrel::record::NullText;
}
