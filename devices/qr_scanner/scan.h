#pragma once

#include <atomic>
#include <cstdint>
#include <string>

// One attempt, without a pause of its own: read mode on, then a read. 0 a
// code was read, -2 the read function is missing, -5 nothing delivered yet,
// -9 the read mode or the read failed.
std::int32_t scanOnce(std::string& code);

// The whole scan of QrScan: open on the configured port, poll until a code,
// the time limit or a stop request, copy the code into buffer, read mode off,
// close. Returns the code's length or a negative status. The caller clears
// stopFlag before and after (the exported call's frame does).
std::int32_t runScan(char* buffer, std::int32_t secTimeout, std::atomic<bool>& stopFlag);
