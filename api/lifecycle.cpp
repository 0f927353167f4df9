#include "api/lifecycle.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "api/call_frame.h"
#include "config/common_ini.h"
#include "devices/devices.h"
#include "devices/folders.h"
#include "devices/read/lane_lines.h"
#include "devices/read/poll_clock.h"
#include "devices/read/stop_requests.h"
#include "log/guarded_step.h"
#include "log/log_texts.h"
#include "log/logger.h"
#include "platform/platform.h"
#include "record/recording.h"

using tavrel::platform::nativePath;

namespace {

const char* const MakerLine = "power by Tavrel     -- https://quorbel.dev";

// Constant data, so that nothing the banners need is ever destroyed before
// the end banner is written, whenever the host ends the process.
constexpr std::size_t BannerWidth = 89;

// The banner's three lines go out as one block: one write, and no other
// thread's or process's line between them.
void writeBanner(const char* title) {
    const std::size_t blanks = (BannerWidth - 4 - std::strlen(title)) / 2;
    const std::string side(blanks, ' ');
    tavrel::log::processLogger().writeRaw(std::string(BannerWidth, '>') + "\n>>" + side + title +
                                          side + "<<\n" + std::string(BannerWidth, '<'));
}

// One step of start-up or shut-down: whatever it throws is logged as an
// internal error (once the log is open), and the steps after it still run.
template <class Step>
void attempt(Step&& step) noexcept {
    tavrel::log::runGuarded(step);
}

// The support tool that loads the library, as it names itself: printable
// ASCII only and at most a short name's length, since the environment is
// outside input and goes into the log.
std::string loadedBy() {
    constexpr std::size_t Longest = 64;
    std::string tool;
    for (const char c : tavrel::platform::getEnvironment(tavrel::log::texts::LoadedByVariable)) {
        if (tool.size() == Longest) {
            break;
        }
        tool += c >= 0x20 && c < 0x7f ? c : '?';
    }
    return tool;
}

// How long a shut-down waits for host threads still in calls and for driver
// calls still inside their drivers.
constexpr auto ShutDownWait = std::chrono::seconds(1);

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
    attempt([] { writeBanner(tavrel::log::texts::StartBannerTitle); });
    logger.writeMsg(MakerLine);
    attempt([&] { logger.writeMsg(("curr url: " + tavrel::platform::systemText(base)).c_str()); });
    attempt([&] {
        const std::string tool = loadedBy();
        if (!tool.empty()) {
            logger.writeMsg((tavrel::log::texts::LoadedBy + tool).c_str());
        }
    });
    attempt([&] { tavrel::record::startIfMarked(base, data); });
}

void stop(bool othersGone) {
    using Clock = std::chrono::steady_clock;
    // Reads under way end now; a host thread still in a call (a process
    // that ends while its threads call) gets a second to leave, and a driver
    // call that stays inside its driver keeps that driver loaded. Where the
    // other threads are gone already (Windows at a process's end), nothing
    // is waited for.
    // From now on a call that arrives answers -1 (its driver is about to
    // go) and writes nothing.
    libraryStopped = true;
    attempt([] { stopRequests().raiseAll(); });
    const Clock::time_point deadline =
        Clock::now() + (othersGone ? Clock::duration::zero() : ShutDownWait);
    (void)activeCalls.waitForNone(deadline);
    attempt([&] {
        Devices& devices = Devices::instance();
        devices.drainReads(deadline);
        devices.unload(deadline);
    });
    attempt([] { logRecordingFailure(); });
    // A driver thread still running writes nothing from here on: the end
    // banner stays whole and last.
    closeLaneLines();
    attempt([] { writeBanner(tavrel::log::texts::EndBannerTitle); });
    attempt([] { tavrel::record::stop(); });
    if (activeCalls.load() > 0 || Devices::instance().anyCallInside()) {
        tavrel::keepInstances = true;
    }
    // The end banner stays the log's last line: a call that returns late
    // writes into a closed log, which drops its lines.
    attempt([] { tavrel::log::processLogger().close(); });
}

void onLibraryAttach() noexcept {
    stopped = false;
    libraryStopped = false;
    openLaneLines();
    // Made now, with the logger and the registry, so that they are destroyed
    // only after shut-down even at a process's exit: what is made later (at
    // a first read) would go before it, under threads still in calls.
    attempt([] {
        (void)stopRequests();
        (void)steadyPollClock();
        const tavrel::platform::DriverChar text[] = {'a', 0};
        (void)tavrel::platform::toMultibyte(text);
    });
    attempt([] { start(LibraryName); });
    // Loading the library never fails; whatever did not start answers its
    // calls with its own status.
    attempt([] { Devices::instance().init(LibraryName); });
}

void onLibraryDetach(bool othersGone) noexcept {
    if (!stopped.exchange(true)) {
        stop(othersGone);
    }
}
