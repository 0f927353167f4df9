// A bill printer driver that imports a library of its vendor's
// (VendorRuntime.dll) which is not beside it, nor in the kiosk folder or the
// system: it does not load.

#include <cstdint>

#include "platform/abi.h"

extern "C" int vendorRuntimeStatus();

extern "C" {

QB_EXPORT std::int32_t QB_STDCALL TicketNumScan(void*, const char*) {
    return vendorRuntimeStatus();
}

QB_EXPORT std::int32_t QB_STDCALL IsPrintOK(const char*, std::int32_t) {
    return vendorRuntimeStatus();
}

QB_EXPORT std::int32_t QB_STDCALL GetPrinterStatus(const char*, std::int32_t) {
    return 0;
}

QB_EXPORT std::int32_t QB_STDCALL ClearPrinterJob(const char*, std::int32_t) {
    return 0;
}

QB_EXPORT std::int32_t QB_STDCALL PaperMove(std::int32_t, const char*, std::int32_t, std::int32_t) {
    return 0;
}

}  // extern "C"
