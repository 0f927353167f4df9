#pragma once

// The library as a host loads it: from the host program's own folder, with
// its eleven exports looked up by name. Used by kioskctl and the test host.

#include <string>

#include "devices/base_folder.h"
#include "platform/host_platform.h"
#include "platform/platform.h"
#include "quorbel.h"

namespace kiosk {

struct Exports {
    decltype(&::TicketNumScan) ticketNumScan = nullptr;
    decltype(&::IsPrintOK) isPrintOK = nullptr;
    decltype(&::GetPrinterStatus) getPrinterStatus = nullptr;
    decltype(&::ClearPrinterJob) clearPrinterJob = nullptr;
    decltype(&::PaperMove) paperMove = nullptr;
    decltype(&::ReadIDCard) readIDCard = nullptr;
    decltype(&::ReadSocialCard) readSocialCard = nullptr;
    decltype(&::ReadMedicalCard) readMedicalCard = nullptr;
    decltype(&::EndOper) endOper = nullptr;
    decltype(&::QrScan) qrScan = nullptr;
    decltype(&::EndQrScan) endQrScan = nullptr;
};

// The folder of the running program, with its separator: the platform's
// executableFolder(), under the name kioskctl's commands know it by.
inline std::string programFolder() {
    return tavrel::platform::executableFolder();
}
// A path as a page that may be mailed shows it: within the kiosk folder,
// from there ("library/quorbel/hw_common.log"); anywhere else, whole.
inline std::string shownPath(const std::string& path) {
    const std::string base = programFolder();
    return path.compare(0, base.size(), base) == 0 ? path.substr(base.size()) : path;
}
// The library's file name on this platform, as a host loads it: Quorbel.dll,
// or the shared object's soname (libquorbel.so.0).
std::string libraryFileName();
// The base folder that the library beside this program chooses when this
// program loads it (its drivers, INI files and log are there), and the rule
// that chose it.
tavrel::BaseFolder libraryBase();
// library/quorbel/ in that base folder, with its separator: the kiosk's INI
// files, its log and its record folder.
std::string kioskDataFolder();
// The kiosk's log there.
std::string kioskLogPath();

// Loading the library runs its start-up (log, configuration, drivers);
// destroying this object unloads it, which releases the drivers.
class HostLibrary {
  public:
    HostLibrary() = default;
    ~HostLibrary();
    HostLibrary(const HostLibrary&) = delete;
    HostLibrary& operator=(const HostLibrary&) = delete;

    // Loads path (by default the library beside this program). On failure
    // error tells why.
    bool load(const std::string& path = tavrel::platform::executableFolder() + libraryFileName());
    // Unloads it now; false when the system refused.
    bool unload();
    // Forgets the library without unloading it, so that the process ends
    // with it loaded, as many hosts do.
    void leaveLoaded() { module_ = nullptr; }

    bool isLoaded() const { return module_ != nullptr; }
    const std::string& error() const { return error_; }
    // Exports the library lacks stay null.
    const Exports& exports() const { return exports_; }

  private:
    tavrel::platform::ModuleHandle module_ = nullptr;
    Exports exports_;
    std::string error_;
};

}  // namespace kiosk
