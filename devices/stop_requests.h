#pragma once

#include <atomic>

// The stop flags the host raises from another thread (EndOper, EndQrScan) to
// end a running card read or code scan. Each is written by one thread and
// read by another, and carries nothing but its own value.
struct StopRequests {
    std::atomic<bool> idCard{false};
    std::atomic<bool> qrScan{false};
    std::atomic<bool> socialCard{false};
    std::atomic<bool> medicalCard{false};
};

StopRequests& stopRequests();
