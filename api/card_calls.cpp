// The card calls and the cancel call. Only the ID card is read; the social
// and medical card calls exist for hosts that call them and always answer -2.

#include <cstring>

#include "api/call_frame.h"
#include "devices/read/exported_reads.h"
#include "devices/read/stop_requests.h"
#include "log/log_texts.h"
#include "quorbel.h"

namespace {

// ReadIDCard's stop flag. It takes no lock: the reads of one reader are
// kept apart by its lane (devices/read/read_lane.h), so that the host's
// thread is never held past its limit or stop by a read before it.
DeviceCall idCardRead() {
    return {nullptr, &idCardStopKind()};
}

// The social and medical card calls touch no device.
DeviceCall otherCardRead() {
    return {};
}

std::int32_t unsupportedCard() {
    return toStatus(RetCode::Err_NoFunction);
}

// EndOper's operation names and the flags each raises.
std::int32_t requestStop(const char* type) {
    if (type == nullptr) {
        return toStatus(RetCode::Err_BadArgument);
    }
    StopRequests& requests = stopRequests();
    const struct {
        const char* name;
        std::atomic<bool>* flag;
    } operations[] = {
        {"ReadIDCard", &requests.idCard},
        {"QrScan", &requests.qrScan},
        {"ReadSocialCard", &requests.socialCard},
        {"ReadMedicalCard", &requests.medicalCard},
    };
    if (std::strcmp(type, "all") == 0) {
        for (const auto& operation : operations) {
            requests.raise(*operation.flag);
        }
        return 0;
    }
    for (const auto& operation : operations) {
        if (std::strcmp(type, operation.name) == 0) {
            requests.raise(*operation.flag);
            return 0;
        }
    }
    return toStatus(RetCode::Err_BadArgument);
}

}  // namespace

extern "C" {

QUORBEL_API std::int32_t QUORBEL_CALL ReadIDCard(char* buffer, std::int32_t type,
                                                 std::int32_t secTimeout) {
    const tavrel::record::CallPointers pointers(buffer);
    return runDeviceExport(
        idCardRead,
        [&](std::atomic<bool>& stop) { return readIdCard(buffer, type, secTimeout, stop); },
        "ReadIDCard", " type = ", type, tavrel::log::texts::TimeLimitItem, secTimeout);
}

QUORBEL_API std::int32_t QUORBEL_CALL ReadSocialCard(char*, std::int32_t type,
                                                     std::int32_t secTimeout) {
    return runDeviceExport(otherCardRead, unsupportedCard, "ReadSocialCard", " type = ", type,
                           tavrel::log::texts::TimeLimitItem, secTimeout);
}

QUORBEL_API std::int32_t QUORBEL_CALL ReadMedicalCard(char*, std::int32_t type,
                                                      std::int32_t secTimeout) {
    return runDeviceExport(otherCardRead, unsupportedCard, "ReadMedicalCard", " type = ", type,
                           tavrel::log::texts::TimeLimitItem, secTimeout);
}

// Takes no lock and waits for nothing: the stop has to reach a read that
// holds its device, or waits for it, at once.
QUORBEL_API std::int32_t QUORBEL_CALL EndOper(const char* type) {
    return runExport([&] { return requestStop(type); }, "EndOper", " type = ", traceText(type));
}

}  // extern "C"
