// The unload host: a kiosk application that unloads the library while reads
// it gave up on are still inside their drivers, RUNS times in one process:
//     unload_host together RUNS   a card read and a code scan, both stuck and
//                                 stopped; the host unloads, then both
//                                 drivers return at the same moment, while
//                                 the host holds the loader lock (it loads
//                                 loader_lock_holder.dll, whose start-up
//                                 takes 100 ms)
//     unload_host late RUNS       a code scan, stuck and stopped; its driver
//                                 returns, the read's close follows, and the
//                                 host unloads 0 to 12 ms later (one more
//                                 each run)
// Each run waits for the library's end banner, the unload having happened
// once the last call left the library, and the next run loads the library
// afresh (its start banner). After the runs the host starts a thread, loads
// and unloads the library once more and exits.
//
// The host decides nothing by the clock: it waits for the drivers' journal
// and the library's log. Should a step hang (a deadlock under the loader
// lock), a watchdog says which and kills the process, which then exits 3.
// Prints "runs N" and exits 0 when every run loaded afresh and unloaded.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/host_platform.h"
#include "platform/platform.h"
#include "tools/exports/host_library.h"

namespace {

using tavrel::platform::nativePath;

std::string kioskFile(const std::string& name) {
    return tavrel::platform::executableFolder() + nativePath(name);
}

// Lines of a file that grows, from where the last look ended.
class Tail {
  public:
    explicit Tail(std::string path) : path_(std::move(path)) {}

    // How many of the lines added since the last look contain text.
    int count(const std::string& text) {
        std::ifstream file(path_, std::ios::binary);
        if (!file) {
            return 0;
        }
        file.seekg(0, std::ios::end);
        const std::streamoff size = file.tellg();
        if (size < offset_) {
            offset_ = 0;  // rotated
        }
        file.seekg(offset_);
        std::string line;
        int found = 0;
        while (std::getline(file, line)) {
            if (file.eof()) {
                break;  // a line still being written: looked at next time
            }
            offset_ = file.tellg();
            found += line.find(text) != std::string::npos ? 1 : 0;
        }
        return found;
    }

  private:
    std::string path_;
    std::streamoff offset_ = 0;
};

// What the host is doing, for the watchdog's message; any step taking more
// than WatchdogSeconds ends the process.
constexpr int WatchdogSeconds = 60;
std::mutex stepMutex;
std::string step = "starting";
std::atomic<std::int64_t> stepSince{0};

std::int64_t nowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void startStep(const std::string& what) {
    const std::lock_guard<std::mutex> lock(stepMutex);
    step = what;
    stepSince = nowSeconds();
}

void watch() {
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (nowSeconds() - stepSince.load() > WatchdogSeconds) {
            {
                const std::lock_guard<std::mutex> lock(stepMutex);
                std::cout << "hung: " << step << std::endl;
            }
            tavrel::platform::killThisProcess();
        }
    }
}

// Waits until tail has shown wanted lines with text in all.
void awaitLines(Tail& tail, int& seen, int wanted, const std::string& text) {
    while (seen < wanted) {
        seen += tail.count(text);
        if (seen < wanted) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
}

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "together";
    const int runs = argc > 2 ? std::atoi(argv[2]) : 50;
    const bool together = mode == "together";
    stepSince = nowSeconds();
    std::thread(watch).detach();

    Tail log(kiosk::kioskLogPath());
    Tail cardJournal(kioskFile("sim_journal\\id_card.log"));
    Tail scanJournal(kioskFile("sim_journal\\qr_scanner.log"));
    int starts = 0;
    int ends = 0;
    int cardReads = 0;
    int codeReads = 0;
    int scanCloses = 0;
    for (int run = 0; run < runs; ++run) {
        const std::string release = "release-" + std::to_string(run);
        const std::string blocked = R"({"block_until_file": ")" + release + R"("})";
        writeFile(kioskFile("sim_scenario.json"),
                  std::string("{") +
                      (together ? R"("id_card": {"card": null, "fnIDCardRead": )" + blocked + "}, "
                                : "") +
                      R"("qr_scanner": {"code": null, "fnReadCode": )" + blocked + "}}");
        startStep("run " + std::to_string(run) + ": load");
        kiosk::HostLibrary library;
        if (!library.load()) {
            std::cout << "run " << run << ": " << library.error() << std::endl;
            return 1;
        }
        awaitLines(log, starts, run + 1, " Lib Start ");

        startStep("run " + std::to_string(run) + ": stuck reads");
        const kiosk::Exports& exports = library.exports();
        std::thread card;
        if (together) {
            card = std::thread([&exports] {
                char buffer[4096];
                (void)exports.readIDCard(buffer, 0, 0);
            });
        }
        std::thread scan([&exports] {
            char buffer[4096];
            (void)exports.qrScan(buffer, 0);
        });
        if (together) {
            awaitLines(cardJournal, cardReads, run + 1, "fnIDCardRead");
        }
        awaitLines(scanJournal, codeReads, run + 1, "fnReadCode");
        (void)exports.endOper("all");
        if (together) {
            card.join();
        }
        scan.join();

        startStep("run " + std::to_string(run) + ": unload");
        if (together) {
            if (!library.unload()) {
                std::cout << "run " << run << ": can't unload" << std::endl;
                return 1;
            }
            writeFile(kioskFile(release), "");
            // Holds the loader lock (a slow library's start-up) while the
            // drivers return: the driver threads leaving through the loader
            // and the library's unload meet there.
            const tavrel::platform::ModuleHandle holder =
                tavrel::platform::loadLibrary(kioskFile("loader_lock_holder.dll"));
            if (holder == nullptr || !tavrel::platform::freeLibrary(holder)) {
                std::cout << "run " << run << ": can't load loader_lock_holder.dll" << std::endl;
                return 1;
            }
        } else {
            writeFile(kioskFile(release), "");
            // The late call has returned and the read's close has run; the
            // driver thread is on its way out.
            awaitLines(scanJournal, scanCloses, run + 1, "fnDeviceClose");
            std::this_thread::sleep_for(std::chrono::milliseconds(run % 13));
            if (!library.unload()) {
                std::cout << "run " << run << ": can't unload" << std::endl;
                return 1;
            }
        }
        awaitLines(log, ends, run + 1, " Lib End ");
    }

    startStep("after the runs: a thread");
    std::thread([] {}).join();
    startStep("after the runs: load and unload");
    {
        kiosk::HostLibrary library;
        if (!library.load() || !library.unload()) {
            std::cout << "can't load the library after the runs" << std::endl;
            return 1;
        }
    }
    startStep("exit");
    std::cout << "runs " << runs << std::endl;
    return 0;
}
