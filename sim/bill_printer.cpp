// Simulated bill printer driver: the five printer functions, callee-cleans,
// under their plain names. Each answers its scenario's "ret" (0 by default)
// after its "delay_ms". Built once per left-out function as well
// (SIM_WITHOUT_<name>), for kiosks whose driver lacks one, and once as an
// instant driver for the benchmarks (SIM_INSTANT).

#include <cstdint>
#include <string>

#include "core/driver_contract.h"
#include "platform/abi.h"
#include "sim/script.h"
#include "sim/sim_support.h"

namespace {

// Made when the driver is loaded, not at its first call: a process that
// exits while a call is inside the driver destroys the objects made after
// the library that loaded it before that library's shut-down, and this one
// must outlive the call (and a call stuck in the driver, see sim/kept.h).
sim::Kept<sim::Driver> instance(tavrel::contract::BillPrinter.key);

sim::Driver& driver() {
    return instance.get();
}

// The journal line is made inside the guard, so that nothing it throws can
// leave the driver, and not at all by the instant driver.
template <class JournalLine>
std::int32_t answer(const char* function, JournalLine&& journalLine) noexcept {
#ifdef SIM_INSTANT
    // The benchmarks' driver: it answers at once and keeps no journal, so
    // that what is measured is the library.
    (void)function;
    (void)journalLine;
    return 0;
#else
    try {
        driver().enter(function, journalLine());
        const nlohmann::json scripted = driver().answer(function);
        if (scripted.is_object()) {
            return sim::scriptedRet(scripted);
        }
        return driver().intSetting(function, "ret", 0);
    } catch (...) {
        return -100;  // nothing may leave a driver function
    }
#endif
}

[[maybe_unused]] std::string queryLine(const char* function, const char* printerName,
                                       std::int32_t printerType) {
    return std::string(function) + " printerName=" + sim::hostText(printerName) +
           " printerType=" + std::to_string(printerType);
}

}  // namespace

extern "C" {

SIM_EXPORT void SimReset() noexcept {
    try {
        driver().reset();
    } catch (...) {
    }
}

#ifndef SIM_WITHOUT_TicketNumScan
SIM_EXPORT std::int32_t QB_STDCALL TicketNumScan(void* ticketArg, const char* printerName) {
    return answer("TicketNumScan", [&] {
        return "TicketNumScan ticketArg=" + sim::pointerText(ticketArg) +
               " printerName=" + sim::hostText(printerName);
    });
}
#endif

#ifndef SIM_WITHOUT_IsPrintOK
SIM_EXPORT std::int32_t QB_STDCALL IsPrintOK(const char* printerName, std::int32_t printerType) {
    return answer("IsPrintOK", [&] { return queryLine("IsPrintOK", printerName, printerType); });
}
#endif

#ifndef SIM_WITHOUT_GetPrinterStatus
SIM_EXPORT std::int32_t QB_STDCALL GetPrinterStatus(const char* printerName,
                                                    std::int32_t printerType) {
    return answer("GetPrinterStatus",
                  [&] { return queryLine("GetPrinterStatus", printerName, printerType); });
}
#endif

#ifndef SIM_WITHOUT_ClearPrinterJob
SIM_EXPORT std::int32_t QB_STDCALL ClearPrinterJob(const char* printerName,
                                                   std::int32_t printerType) {
    return answer("ClearPrinterJob",
                  [&] { return queryLine("ClearPrinterJob", printerName, printerType); });
}
#endif

#ifndef SIM_WITHOUT_PaperMove
SIM_EXPORT std::int32_t QB_STDCALL PaperMove(std::int32_t type, const char* printerName,
                                             std::int32_t printerType, std::int32_t size) {
    return answer("PaperMove", [&] {
        return "PaperMove type=" + std::to_string(type) +
               " printerName=" + sim::hostText(printerName) +
               " printerType=" + std::to_string(printerType) + " size=" + std::to_string(size);
    });
}
#endif

}  // extern "C"
