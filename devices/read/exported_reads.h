#pragma once

#include <atomic>
#include <cstdint>

// The reads of the exported calls ReadIDCard and QrScan, made up here: the
// product's clock, the device's lane and a session for the calling thread.
// The exported call's frame takes the read's stop ticket on the kind's flag
// (idCardStopKind, qrScanStopKind) and hands in the ticket's own stop.

std::atomic<bool>& idCardStopKind();
std::atomic<bool>& qrScanStopKind();

// ReadIDCard(buffer, type, secTimeout) with its stop.
std::int32_t readIdCard(char* buffer, std::int32_t type, std::int32_t secTimeout,
                        std::atomic<bool>& stop);
// QrScan(buffer, secTimeout) with its stop, on the configured port.
std::int32_t scanQrCode(char* buffer, std::int32_t secTimeout, std::atomic<bool>& stop);
