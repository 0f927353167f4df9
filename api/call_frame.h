#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "devices/ret_code.h"
#include "log/logger.h"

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
    logger.writeTagged("C_S", items...);
    std::int32_t status = toStatus(RetCode::Err_Internal);
    try {
        status = work();
    } catch (const std::exception& error) {
        logInternalError(error.what());
    } catch (...) {
        logInternalError("unknown exception");
    }
    logger.writeTagged("C_E", items..., "; ret = ", status);
    return status;
}

// Texts from the host go into trace lines as they are; a null pointer as the
// empty text.
inline const char* traceText(const char* text) {
    return text != nullptr ? text : "";
}
