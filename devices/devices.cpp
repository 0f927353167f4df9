#include "devices/devices.h"

#include "config/hw_ini.h"

#include "devices/folders.h"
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

    // The device settings, whatever the loads gave. A missing file is
    // reported and then written with the defaults; one that exists but could
    // not be read is reported and left as it is.
    HwIni& settings = HwIni::instance();
    tavrel::utility::DataIniOption option;
    option.url = data + "hw.ini";
    settings.init(option);
    const tavrel::MessagesResult read = settings.read();
    DeviceLibrary::logResult(read);
    if (settings.mayWriteBack(read)) {
        DeviceLibrary::logResult(settings.write());
    }
}

void Devices::unload() {
    for (DeviceLibrary* device : libraries()) {
        DeviceLibrary::logResult(device->unload());
    }
}

std::array<DeviceLibrary*, 4> Devices::libraries() {
    return {&idCardReader, &qrCodeScanner, &billPrinter, &laserPrinter};
}
