#include "devices/devices.h"

#include "config/hw_ini.h"
#include "core/driver_contract.h"

#include "devices/folders.h"
#include "devices/read/stop_requests.h"
#include "log/guarded_step.h"
#include "platform/platform.h"

using tavrel::platform::nativePath;

namespace {

// The child of a fork has only the thread that forked: no read of the parent
// runs in it, so no device is held and no driver thread is there.
void forgetReadsInChild() {
    Devices& devices = Devices::instance();
    for (ReadLane* lane : {&devices.idCardReader.lane, &devices.qrCodeScanner.lane}) {
        lane->thread.forgetInChild();
        lane->claimed = false;
    }
    devices.idCardReader.opened = false;
    devices.qrCodeScanner.opened = false;
    stopRequests().forgetInChild();
}

}  // namespace

Devices::Devices() {
    // Once per load (the registration goes with the library at its unload).
    tavrel::platform::runInForkChild(&forgetReadsInChild);
}

void Devices::init(const std::string& libraryName) {
    const std::string base = moduleFolder();
    const std::string data = dataFolder(libraryName);
    tavrel::log::runGuarded([&base] { createFolder(base + nativePath("temp\\")); });

    // The drivers at their contract paths. The bill printer's lies in the
    // data folder of LibraryName, which its path names (a test holds the two
    // together).
    namespace contract = tavrel::contract;
    const auto pathOf = [&base](const contract::Driver& driver) {
        return base + nativePath(contract::windowsPath(driver.path));
    };
    idCardReader.path = pathOf(contract::IdCardReader);
    qrCodeScanner.path = pathOf(contract::QrCodeScanner);
    billPrinter.path = pathOf(contract::BillPrinter);
    laserPrinter.path = pathOf(contract::LaserPrinter);
    // Each load on its own: one that throws is logged and skips neither the
    // other drivers nor hw.ini.
    for (DeviceLibrary* device : libraries()) {
        tavrel::log::runGuarded([device] { DeviceLibrary::logResult(device->load()); });
    }

    // The device settings, whatever the loads gave. A missing file is
    // reported and then written with the defaults; one that exists but could
    // not be read is reported and left as it is.
    tavrel::log::runGuarded([&data] {
        HwIni& settings = HwIni::instance();
        tavrel::utility::DataIniOption option;
        option.url = data + "hw.ini";
        settings.init(option);
        const tavrel::MessagesResult read = settings.read();
        DeviceLibrary::logResult(read);
        if (settings.mayWriteBack(read)) {
            DeviceLibrary::logResult(settings.write());
        }
    });
}

void Devices::unload(std::chrono::steady_clock::time_point deadline) {
    for (DeviceLibrary* device : libraries()) {
        DeviceLibrary::logResult(device->unload(deadline));
    }
}

void Devices::drainReads(std::chrono::steady_clock::time_point deadline) {
    for (ReadLane* lane : {&idCardReader.lane, &qrCodeScanner.lane}) {
        (void)lane->thread.waitIdleUntil(deadline);
    }
}

bool Devices::anyCallInside() const {
    for (const DeviceLibrary* device : {static_cast<const DeviceLibrary*>(&idCardReader),
                                        static_cast<const DeviceLibrary*>(&qrCodeScanner),
                                        static_cast<const DeviceLibrary*>(&billPrinter),
                                        static_cast<const DeviceLibrary*>(&laserPrinter)}) {
        if (device->callsInside() > 0) {
            return true;
        }
    }
    return false;
}

std::array<DeviceLibrary*, 4> Devices::libraries() {
    return {&idCardReader, &qrCodeScanner, &billPrinter, &laserPrinter};
}
