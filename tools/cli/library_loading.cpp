/*
 * Brings the library up for a command, puts a time limit on a call into it and writes failures to
 * standard error. A command loads first, checks the exports it needs, makes its calls and unloads
 * last. Once callWithin has returned false, a thread may still be running library code, so the
 * command has to end through giveUp instead of unloading.
 */
#include "tools/cli/library_loading.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>

#include "core/driver_contract.h"
#include "log/log_texts.h"

namespace kiosk {

bool loadLibrary(HostLibrary& library, const char* command) {
    // The start-up names kioskctl in the log, so that the log's readers
    // (metrics, summary) tell a technician's run from the kiosk
    // application's start; only for this load, not for any later one.
    tavrel::platform::setEnvironment(tavrel::log::texts::LoadedByVariable,
                                     std::string("kioskctl ") + command);
    const bool loaded = library.load();
    tavrel::platform::setEnvironment(tavrel::log::texts::LoadedByVariable, "");
    if (loaded) {
        return true;
    }
    std::cerr << "kioskctl: " << library.error() << "\n"
              << "kioskctl: it loads " << libraryFileName()
              << " from its own folder, which must be the kiosk folder\n";
    return false;
}

bool hasExport(bool bound, const char* name) {
    if (!bound) {
        std::cerr << "kioskctl: the library lacks the export " << name << "\n";
    }
    return bound;
}

bool callWithin(HostLibrary& library, std::chrono::milliseconds limit, const std::string& what,
                const char* device, const std::function<std::int32_t()>& call,
                std::int32_t& status) {
    // Shared with the thread, which may outlive this call.
    struct Outcome {
        std::mutex mutex;
        std::condition_variable returned;
        // Guarded by mutex, like status. Testing it in the wait covers a spurious wake-up and a
        // call that returned before the wait began.
        bool done = false;
        std::int32_t status = 0;
    };
    const auto outcome = std::make_shared<Outcome>();
    // The thread holds its own copies of outcome and call. Whatever call refers to must also
    // outlive a timeout, since the thread is detached and nobody joins it.
    std::thread([outcome, call] {
        // Runs without the lock, so that the waiting side can time out meanwhile.
        const std::int32_t result = call();
        {
            std::lock_guard<std::mutex> lock(outcome->mutex);
            outcome->done = true;
            outcome->status = result;
        }
        outcome->returned.notify_all();
    }).detach();
    std::unique_lock<std::mutex> lock(outcome->mutex);
    if (outcome->returned.wait_for(lock, limit, [&] { return outcome->done; })) {
        status = outcome->status;
        return true;
    }
    // Stays so when device is null or matches no driver's key.
    std::string driver = "no driver";
    for (const tavrel::contract::Driver* each : tavrel::contract::Drivers) {
        if (device != nullptr && std::string(device) == each->key) {
            driver = std::string("the ") + each->device + "'s driver";
        }
    }
    // Whole seconds, rounded down: 1500 ms shows as 1 s, while 500 ms gives 0 and is shown as 500
    // ms.
    const long long seconds = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
    const long long shown = seconds > 0 ? seconds : limit.count();
    std::cerr << "kioskctl: " << what << " has not returned after " << shown
              << (seconds > 0 ? " s" : " ms") << ": " << driver
              << " is still running it (a hung driver?); kioskctl gives up on it\n";
    library.leaveLoaded();
    return false;
}

void giveUp(int exitCode) {
    std::cout.flush();
    std::cerr.flush();
    // _Exit flushes no stream, so C output still buffered must go out here.
    std::fflush(nullptr);
    std::_Exit(exitCode);
}

void unloadLibrary(HostLibrary& library) {
    if (!library.unload()) {
        std::cerr << "kioskctl: the system refused to unload the library\n";
    }
}

}  // namespace kiosk
