#include "api/lifecycle.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "config/common_ini.h"
#include "devices/devices.h"
#include "devices/folders.h"
#include "log/guarded_step.h"
#include "log/logger.h"
#include "platform/platform.h"
#include "record/recording.h"

using tavrel::platform::nativePath;

namespace {

const char* const MakerLine = "power by Tavrel     -- https://quorbel.dev";

// Constant data, so that nothing the banners need is ever destroyed before
// the end banner is written, whenever the host ends the process.
constexpr std::size_t BannerWidth = 89;

void writeBanner(const char* title) {
    const std::size_t blanks = (BannerWidth - 4 - std::strlen(title)) / 2;
    const std::string side(blanks, ' ');
    tavrel::log::Logger& logger = tavrel::log::processLogger();
    logger.writeRaw(std::string(BannerWidth, '>').c_str());
    logger.writeRaw((">>" + side + title + side + "<<").c_str());
    logger.writeRaw(std::string(BannerWidth, '<').c_str());
}

// One step of start-up or shut-down: whatever it throws is logged as an
// internal error (once the log is open), and the steps after it still run.
template <class Step>
void attempt(Step&& step) noexcept {
    tavrel::log::runGuarded(step);
}

// Set by the first shut-down: the platform may deliver the unload more than
// once (at exit and from the shared object's own hook).
std::atomic<bool> stopped{false};

}  // namespace

void start(const std::string& libraryName) {
    std::string base;
    std::string data;
    attempt([&] {
        base = moduleFolder();
        data = base + nativePath("library\\" + libraryName + "\\");
    });
    // The log is not open yet: a failure here leaves no trace.
    attempt([&] { createFolder(data + nativePath("temp\\")); });

    // A missing or unreadable hw_common.ini keeps the defaults (logging on);
    // nothing can be reported before the log exists.
    hw_lib::CommonIni& common = hw_lib::CommonIni::instance();
    attempt([&] {
        tavrel::utility::DataIniOption option;
        option.url = data + "hw_common.ini";
        common.init(option);
        const tavrel::MessagesResult read = common.read();
        if (common.mayWriteBack(read)) {
            (void)common.write();
        }
    });

    tavrel::log::Logger& logger = tavrel::log::processLogger();
    attempt([&] {
        if (common.data.isEnable) {
            tavrel::log::FileLoggerConfig config;
            config.path = data + "hw_common.log";
            // A test hook, not a kiosk setting (hw_common.ini has none): the
            // load tests make the log rotate at every size check with it.
            const std::string maxSize =
                tavrel::platform::getEnvironment("QUORBEL_TEST_LOG_MAX_SIZE");
            if (!maxSize.empty()) {
                config.maxSize = std::strtoll(maxSize.c_str(), nullptr, 10);
            }
            (void)logger.open(config);
        }
    });
    attempt([] { writeBanner("Lib Start"); });
    logger.writeMsg(MakerLine);
    attempt([&] { logger.writeMsg(("curr url: " + tavrel::platform::systemText(base)).c_str()); });
    attempt([&] { tavrel::record::startIfMarked(base, data); });
}

void stop() {
    attempt([] { Devices::instance().unload(); });
    attempt([] { writeBanner("Lib End"); });
    attempt([] { tavrel::record::stop(); });
}

void onLibraryAttach() noexcept {
    stopped = false;
    attempt([] { start(LibraryName); });
    // Loading the library never fails; whatever did not start answers its
    // calls with its own status.
    attempt([] { Devices::instance().init(LibraryName); });
}

void onLibraryDetach() noexcept {
    if (!stopped.exchange(true)) {
        stop();
    }
}
