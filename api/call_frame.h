#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>

#include "devices/polling.h"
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
template <class Work, class... Items>
std::int32_t runExport(Work&& work, const Items&... items) noexcept {
    tavrel::log::Logger& logger = tavrel::log::processLogger();
    const tavrel::record::ExportRecord recorded;
    logger.writeTagged(tavrel::log::texts::CallStartTag, items...);
    std::int32_t status = toStatus(RetCode::Err_Internal);
    try {
        status = work();
    } catch (const std::exception& error) {
        logInternalError(error.what());
    } catch (...) {
        logInternalError("unknown exception");
    }
    logger.writeTagged(tavrel::log::texts::CallEndTag, items...,
                       tavrel::log::texts::ReturnSeparator, status);
    recorded.finish(status, items...);
    return status;
}

// What a call that uses a device holds for its whole length: the device's
// call lock and, for a read, its stop flag.
struct DeviceCall {
    std::mutex* lock = nullptr;             // null: the call reaches no device
    std::atomic<bool>* stopFlag = nullptr;  // null: the call is not a read
};

// The frame of a call that uses a device; select() names the DeviceCall.
//
// Calls on one device are serialised, though hosts are told not to overlap
// them: the device's lock is taken before anything else and held until the
// end line has been written, so a call made while another runs on the same
// device waits for it, then runs as if it had been alone, its trace lines
// included. The calls share the driver and the device's opened flag, and
// the reads of one device share its stop flag.
//
// A read's stop flag is cleared next, still before the start line: a stop
// that the host sends from another thread as soon as the read has been
// called must not be wiped out after that line took its time (the logger's
// lock may be busy with other threads). EndOper and EndQrScan take no device
// lock, since they have to reach a read that is running. The flag is
// cleared again after the end line, so a stop sent while no read runs has
// no effect on the next one.
template <class Select, class Work, class... Items>
std::int32_t runDeviceExport(Select&& select, Work&& work, const Items&... items) noexcept {
    DeviceCall call;
    std::unique_lock<std::mutex> turn;
    try {
        call = select();
        if (call.lock != nullptr) {
            turn = std::unique_lock<std::mutex>(*call.lock);
        }
    } catch (...) {
        // No lock to be had (the system refused it): the call is not made.
        return runExport(
            [] {
                logInternalError("device lock not available");
                return toStatus(RetCode::Err_Internal);
            },
            items...);
    }
    const StopFlagScope stopScope(call.stopFlag);
    return runExport(work, items...);
}

// Texts from the host go into trace lines as they are; a null pointer as the
// empty text.
inline const char* traceText(const char* text) {
    return text != nullptr ? text : "";
}
