// The card calls and the cancel call. Only the ID card is read; the social
// and medical card calls exist for hosts that call them and always answer -2.

#include <cstring>

#include "api/call_frame.h"
#include "devices/devices.h"
#include "devices/id_card/card_read.h"
#include "devices/poll_clock.h"
#include "devices/stop_requests.h"
#include "quorbel.h"

namespace {

// The three card calls share the card reader, ReadIDCard with its stop flag.
DeviceCall idCardRead() {
    return {&Devices::instance().idCardReader.callLock(), &stopRequests().idCard};
}

DeviceCall otherCardRead() {
    return {&Devices::instance().idCardReader.callLock(), nullptr};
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
    return runDeviceExport(
        idCardRead,
        [&] {
            if (buffer == nullptr) {
                return toStatus(RetCode::Err_BadArgument);
            }
            StopRequests& requests = stopRequests();
            SteadyPollClock clock(requests);
            return runCardRead(Devices::instance().idCardReader, buffer, type, secTimeout,
                               requests.idCard, clock);
        },
        "ReadIDCard", " type = ", type, ", secTimeout = ", secTimeout);
}

QUORBEL_API std::int32_t QUORBEL_CALL ReadSocialCard(char*, std::int32_t type,
                                                     std::int32_t secTimeout) {
    return runDeviceExport(otherCardRead, unsupportedCard, "ReadSocialCard", " type = ", type,
                           ", secTimeout = ", secTimeout);
}

QUORBEL_API std::int32_t QUORBEL_CALL ReadMedicalCard(char*, std::int32_t type,
                                                      std::int32_t secTimeout) {
    return runDeviceExport(otherCardRead, unsupportedCard, "ReadMedicalCard", " type = ", type,
                           ", secTimeout = ", secTimeout);
}

// No device lock: the stop has to reach a read that holds it.
QUORBEL_API std::int32_t QUORBEL_CALL EndOper(const char* type) {
    return runExport([&] { return requestStop(type); }, "EndOper", " type = ", traceText(type));
}

}  // extern "C"
