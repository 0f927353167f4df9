#include "devices/devices.h"

#include "devices/folders.h"
#include "log/logger.h"
#include "platform/platform.h"

using tavrel::platform::nativePath;

void Devices::init(const std::string& libraryName) {
    const std::string base = moduleFolder();
    const std::string data = dataFolder(libraryName);
    createFolder(base + nativePath("temp\\"));

    idCardReader.path = base + nativePath("library\\IDCardReader\\IDCardReader_TV.dll");
    qrCodeScanner.path = base + nativePath("library\\QRCodeScanner\\QRCodeScanner_TV.dll");
    billPrinter.path = data + nativePath("printer\\Tavrel_TV4410Q\\Quorbel.dll");
    laserPrinter.path = base + nativePath("library\\LaserPrinter\\LaserPrinter_TV.dll");
    for (DeviceLibrary* device : libraries()) {
        DeviceLibrary::logResult(device->load());
    }
}

void Devices::unload() {
    for (DeviceLibrary* device : libraries()) {
        const tavrel::MessagesResult outcome = device->unload();
        if (outcome.hasError()) {
            tavrel::log::processLogger().writeError(outcome.getError());
        }
    }
}

std::array<DeviceLibrary*, 4> Devices::libraries() {
    return {&idCardReader, &qrCodeScanner, &billPrinter, &laserPrinter};
}
