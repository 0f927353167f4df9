#include "tools/exports/host_library.h"

namespace kiosk {

namespace {

template <class Fn>
void bind(tavrel::platform::ModuleHandle module, const char* name, Fn& function) {
    function = reinterpret_cast<Fn>(tavrel::platform::findFunction(module, name));
}

}  // namespace

std::string libraryFileName() {
    // On Linux the name a host that linked with -lquorbel loads: the shared
    // object's soname (libquorbel.so is only for linking).
    return tavrel::platform::IsWindows ? "Quorbel.dll" : "libquorbel.so." QUORBEL_SOVERSION;
}

tavrel::BaseFolder libraryBase() {
    return tavrel::chooseBaseFolder(tavrel::platform::executableFolder());
}

std::string kioskDataFolder() {
    return libraryBase().path + tavrel::platform::nativePath("library\\quorbel\\");
}

std::string kioskLogPath() {
    return kioskDataFolder() + "hw_common.log";
}

HostLibrary::~HostLibrary() {
    (void)unload();
}

bool HostLibrary::load(const std::string& path) {
    if (module_ != nullptr) {
        return true;
    }
    module_ = tavrel::platform::loadLibrary(path);
    if (module_ == nullptr) {
        const tavrel::platform::LastError error = tavrel::platform::lastError();
        error_ = "can't load " + path + ": system error " + std::to_string(error.number) +
                 (error.text.empty() ? "" : " (" + error.text + ")");
        return false;
    }
    bind(module_, "TicketNumScan", exports_.ticketNumScan);
    bind(module_, "IsPrintOK", exports_.isPrintOK);
    bind(module_, "GetPrinterStatus", exports_.getPrinterStatus);
    bind(module_, "ClearPrinterJob", exports_.clearPrinterJob);
    bind(module_, "PaperMove", exports_.paperMove);
    bind(module_, "ReadIDCard", exports_.readIDCard);
    bind(module_, "ReadSocialCard", exports_.readSocialCard);
    bind(module_, "ReadMedicalCard", exports_.readMedicalCard);
    bind(module_, "EndOper", exports_.endOper);
    bind(module_, "QrScan", exports_.qrScan);
    bind(module_, "EndQrScan", exports_.endQrScan);
    return true;
}

bool HostLibrary::unload() {
    if (module_ == nullptr) {
        return true;
    }
    if (!tavrel::platform::freeLibrary(module_)) {
        return false;
    }
    module_ = nullptr;
    exports_ = Exports();
    return true;
}

}  // namespace kiosk
