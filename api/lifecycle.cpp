#include "api/lifecycle.h"

#include <string>

#include "config/common_ini.h"
#include "devices/devices.h"
#include "devices/folders.h"
#include "log/logger.h"
#include "platform/platform.h"

using tavrel::platform::nativePath;

namespace {

const char* const MakerLine = "power by Tavrel     -- https://quorbel.dev";

const std::string FrameFirst(89, '>');
const std::string FrameLast(89, '<');

std::string bannerLine(const char* title, std::size_t blanks) {
    const std::string side(blanks, ' ');
    return ">>" + side + title + side + "<<";
}

void writeBanner(const std::string& middle) {
    tavrel::log::Logger& logger = tavrel::log::processLogger();
    logger.writeRaw(FrameFirst.c_str());
    logger.writeRaw(middle.c_str());
    logger.writeRaw(FrameLast.c_str());
}

}  // namespace

void start(const std::string& libraryName) {
    const std::string base = moduleFolder();
    const std::string data = base + nativePath("library\\" + libraryName + "\\");
    // The log is not open yet: a failure here leaves no trace.
    createFolder(data + nativePath("temp\\"));

    // A missing or unreadable hw_common.ini keeps the defaults (logging on)
    // and is written anew; nothing can be reported before the log exists.
    hw_lib::CommonIni& common = hw_lib::CommonIni::instance();
    tavrel::utility::DataIniOption option;
    option.url = data + "hw_common.ini";
    common.init(option);
    (void)common.read();
    (void)common.write();

    tavrel::log::Logger& logger = tavrel::log::processLogger();
    if (common.data.isEnable) {
        tavrel::log::FileLoggerConfig config;
        config.path = data + "hw_common.log";
        (void)logger.open(config);
    }
    writeBanner(bannerLine("Lib Start", 38));
    logger.writeMsg(MakerLine);
    logger.writeMsg(("curr url: " + base).c_str());
}

void stop() {
    Devices::instance().unload();
    writeBanner(bannerLine("Lib End", 39));
}

void onLibraryAttach() noexcept {
    try {
        start(LibraryName);
        Devices::instance().init(LibraryName);
    } catch (...) {
        // Loading the library never fails; whatever did not start answers
        // its calls with its own status.
    }
}

void onLibraryDetach() noexcept {
    try {
        stop();
    } catch (...) {
    }
}
