#pragma once

#include <exception>
#include <string>

#include "log/logger.h"

namespace tavrel::log {

// One "internal error" line for a failure of the library itself, where the
// log is open; never throws, even when memory for the line is short.
inline void writeInternalError(const char* what) noexcept {
    try {
        processLogger().writeError(std::string("internal error: ") + what);
    } catch (...) {
    }
}

// Runs one step of start-up or shut-down: whatever it throws is written as
// one internal error line, and the steps after it still run.
template <class Step>
void runGuarded(Step&& step) noexcept {
    try {
        step();
    } catch (const std::exception& error) {
        writeInternalError(error.what());
    } catch (...) {
        writeInternalError("unknown exception");
    }
}

}  // namespace tavrel::log
