// The stress host: sixteen threads call every export of the library, loaded
// from the kiosk folder as the kiosk application loads it, for at least
// SECONDS seconds and until each thread has made every call:
//     stress_host SECONDS
//
// The threads work in rounds. Even rounds keep to one call per device at a
// time, as hosts are told to (the host takes a lock of its own per device
// around each call), and their trace lines never overlap on a device; odd
// rounds overlap calls on the same device on purpose: each call writes its
// start line as it comes, and the library keeps them apart at the driver
// (the laser printer's lock, the readers' lanes), which the log cannot show. Each round two threads
// read the ID card and a third stops the read from outside; the stops and code scans run in every
// round too.
//
// The log is checked after every round, the threads quiet. Started with the
// test hook QUORBEL_TEST_LOG_MAX_SIZE at a few bytes, it rotates at every
// size check, one line in 200, and only it and its backup are left: a round
// writes fewer lines than that, so it rotates at most once and every line
// since the round's start is still in the two files. The start is marked by
// a call of the main thread alone, with a name of its own. Each thread's
// printer names carry its number and the number of the call, so that its
// lines show their order.
//
// Prints one line of figures (see Totals) and exits 0 when every check held.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "e2e/trace_check.h"
#include "tools/exports/host_library.h"
#include "tools/logs/log_reader.h"

namespace {

using load::Device;
using load::TracedCall;

constexpr int Threads = 16;
// Calls per thread per round besides the card reads and the stop: with the
// laser printer's state blocks and the stop messages, a round stays well
// under the 200 lines between two size checks of the log.
constexpr int CallsPerRound = 4;
constexpr int ReadersPerRound = 2;

kiosk::HostLibrary host;

enum class Export {
    TicketNumScan,
    IsPrintOK,
    GetPrinterStatus,
    ClearPrinterJob,
    PaperMove,
    ReadSocialCard,
    ReadMedicalCard,
    QrScan,
    EndOper,
    EndQrScan,
    ReadIDCard,
};
constexpr int ExportCount = 11;
// The calls that return at once; each thread goes round them.
constexpr int QuickCount = 10;

constexpr std::int32_t StatusStopped = -10;
constexpr std::int32_t StatusNoFunction = -2;
constexpr std::int32_t StatusBadArgument = -11;

class Barrier {
  public:
    explicit Barrier(int parties) : parties_(parties) {}

    void arriveAndWait() {
        std::unique_lock<std::mutex> lock(mutex_);
        const long generation = generation_;
        if (++arrived_ == parties_) {
            arrived_ = 0;
            ++generation_;
            changed_.notify_all();
            return;
        }
        changed_.wait(lock, [&] { return generation_ != generation; });
    }

  private:
    const int parties_;
    int arrived_ = 0;
    long generation_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
};

// A call ready to be made: its start line's body and what it does.
struct Call {
    Export which;
    std::string start;
    Device device;
    std::function<std::int32_t()> run;
    std::function<bool(std::int32_t)> expected;
};

bool isZero(std::int32_t status) {
    return status == 0;
}

std::string twoDigits(int number) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d", number);
    return text;
}

std::string sequenced(const char* prefix, int number) {
    char text[32];
    std::snprintf(text, sizeof text, "%s%06d", prefix, number);
    return text;
}

Call stopCall(const std::string& operation) {
    const kiosk::Exports& library = host.exports();
    return {Export::EndOper, "[C_S] EndOper type = " + operation, Device::None,
            [&library, operation] { return library.endOper(operation.c_str()); }, isZero};
}

// The call of export which by a thread as its call number seq; its printer
// name, or its card type where it has no printer, tells the two apart.
Call makeCall(Export which, int thread, int seq) {
    const kiosk::Exports& library = host.exports();
    const std::string name = sequenced(("T" + twoDigits(thread) + "-").c_str(), seq);
    // Every third printer query goes to the laser printer.
    const std::int32_t type = seq % 3 == 0 ? 1 : 0;
    const Device printer = type == 1 ? Device::LaserPrinter : Device::BillPrinter;
    const std::string printerItems =
        " printerName = " + name + ", printerType = " + std::to_string(type);
    static const char* const StopNames[] = {"ReadIDCard", "QrScan", "all", "ReadSocialCard",
                                            "ReadMedicalCard"};
    switch (which) {
        case Export::TicketNumScan:
            return {which, "[C_S] TicketNumScan printerName = " + name, Device::BillPrinter,
                    [&library, name] { return library.ticketNumScan(nullptr, name.c_str()); },
                    isZero};
        case Export::IsPrintOK:
            return {which, "[C_S] IsPrintOK" + printerItems, printer,
                    [&library, name, type] { return library.isPrintOK(name.c_str(), type); },
                    isZero};
        case Export::GetPrinterStatus:
            return {which, "[C_S] GetPrinterStatus" + printerItems, printer,
                    [&library, name, type] { return library.getPrinterStatus(name.c_str(), type); },
                    isZero};
        case Export::ClearPrinterJob:
            // The laser printer's is answered by the library itself, beside
            // whatever query runs.
            return {which, "[C_S] ClearPrinterJob" + printerItems,
                    type == 1 ? Device::None : printer,
                    [&library, name, type] { return library.clearPrinterJob(name.c_str(), type); },
                    isZero};
        case Export::PaperMove: {
            const std::int32_t size = seq % 100;
            return {which,
                    "[C_S] PaperMove type = 1, printerName = " + name +
                        ", printerType = 0, size = " + std::to_string(size),
                    Device::BillPrinter,
                    [&library, name, size] { return library.paperMove(1, name.c_str(), 0, size); },
                    isZero};
        }
        case Export::ReadSocialCard:
            return {which,
                    "[C_S] ReadSocialCard type = " + std::to_string(seq) + ", secTimeout = 0",
                    Device::CardReader,
                    [&library, seq] {
                        char buffer[64];
                        return library.readSocialCard(buffer, seq, 0);
                    },
                    [](std::int32_t status) { return status == StatusNoFunction; }};
        case Export::ReadMedicalCard:
            return {which,
                    "[C_S] ReadMedicalCard type = " + std::to_string(seq) + ", secTimeout = 0",
                    Device::CardReader,
                    [&library, seq] {
                        char buffer[64];
                        return library.readMedicalCard(buffer, seq, 0);
                    },
                    [](std::int32_t status) { return status == StatusNoFunction; }};
        case Export::QrScan:
            return {which, "[C_S] QrScan secTimeout = 5", Device::Scanner,
                    [&library] {
                        std::vector<char> buffer(8192);
                        return library.qrScan(buffer.data(), 5);
                    },
                    [](std::int32_t status) { return status > 0 || status == StatusStopped; }};
        case Export::EndOper:
            return stopCall(StopNames[seq % 5]);
        case Export::EndQrScan:
            return {which, "[C_S] EndQrScan", Device::None,
                    [&library] { return library.endQrScan(); }, isZero};
        case Export::ReadIDCard:
            break;
    }
    return {which, "[C_S] ReadIDCard type = 0, secTimeout = 5", Device::CardReader,
            [&library] {
                std::vector<char> buffer(8192);
                return library.readIDCard(buffer.data(), 0, 5);
            },
            [](std::int32_t status) { return status > 0 || status == StatusStopped; }};
}

std::string endBody(const std::string& start, std::int32_t status) {
    return "[C_E]" + start.substr(5) + "; ret = " + std::to_string(status);
}

// What the main thread sets before a round and the threads read in it.
struct RoundPlan {
    int number = 0;
    bool polite = true;
    int readers[ReadersPerRound] = {};
    int stopper = 0;
    int stopDelayMs = 0;
    bool finished = false;
};

struct Worker {
    std::string threadId;
    int seq = 0;
    int quick = 0;  // the next of the quick calls
    bool called[ExportCount] = {};
    std::vector<TracedCall> traced;  // this round's
    int wrongStatuses = 0;
    int stopped = 0;
};

Barrier barrier(Threads + 1);
RoundPlan plan;
Worker workers[Threads];
// The host's own locks, one per device, taken in the polite rounds.
std::mutex deviceLocks[5];

void makeOne(Worker& worker, const Call& call) {
    std::unique_lock<std::mutex> turn;
    if (plan.polite && call.device != Device::None) {
        turn = std::unique_lock<std::mutex>(deviceLocks[static_cast<int>(call.device)]);
    }
    const std::int32_t status = call.run();
    worker.traced.push_back({call.start, endBody(call.start, status), call.device});
    worker.called[static_cast<int>(call.which)] = true;
    worker.wrongStatuses += call.expected(status) ? 0 : 1;
    worker.stopped += status == StatusStopped ? 1 : 0;
}

void runRound(int index) {
    Worker& worker = workers[index];
    worker.traced.clear();
    if (index == plan.stopper) {
        std::this_thread::sleep_for(std::chrono::milliseconds(plan.stopDelayMs));
        makeOne(worker, stopCall("ReadIDCard"));
    }
    for (int reader : plan.readers) {
        if (reader == index) {
            makeOne(worker, makeCall(Export::ReadIDCard, index, worker.seq++));
        }
    }
    for (int i = 0; i < CallsPerRound; ++i) {
        const Export which = static_cast<Export>((index + worker.quick++) % QuickCount);
        makeOne(worker, makeCall(which, index, worker.seq++));
    }
}

void work(int index) {
    workers[index].threadId = std::to_string(tavrel::platform::currentThreadId());
    for (;;) {
        barrier.arriveAndWait();
        if (plan.finished) {
            return;
        }
        runRound(index);
        barrier.arriveAndWait();
    }
}

bool everyCallMade() {
    for (const Worker& worker : workers) {
        for (bool called : worker.called) {
            if (!called) {
                return false;
            }
        }
    }
    return true;
}

std::string logPath() {
    return tavrel::platform::executableFolder() +
           tavrel::platform::nativePath("library\\quorbel\\hw_common.log");
}

struct Totals {
    int rounds = 0;
    int calls = 0;
    int lines = 0;
    int lost = 0;
    int mixed = 0;
    int errors = 0;
    int late = 0;
    int overlaps = 0;
    int wrongStatuses = 0;
    int stopped = 0;
    int rotations = 0;
    int uncovered = 0;  // rounds whose lines had left the log and its backup

    bool clean() const {
        return lost == 0 && mixed == 0 && errors == 0 && overlaps == 0 && wrongStatuses == 0 &&
               uncovered == 0;
    }
};

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
    if (!host.load()) {
        std::cout << host.error() << std::endl;
        return 3;
    }
    const kiosk::Exports& library = host.exports();
    const std::string log = logPath();
    const std::string backup = kiosk::backupPathOf(log);

    std::vector<std::thread> threads;
    for (int i = 0; i < Threads; ++i) {
        threads.emplace_back(work, i);
    }

    Totals totals;
    std::string backupStart;
    const auto began = std::chrono::steady_clock::now();
    for (int round = 0;; ++round) {
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - began;
        if (elapsed.count() >= seconds && everyCallMade()) {
            plan.finished = true;
            barrier.arriveAndWait();
            break;
        }
        plan.number = round;
        plan.polite = round % 2 == 0;
        for (int r = 0; r < ReadersPerRound; ++r) {
            plan.readers[r] = (round * ReadersPerRound + r) % Threads;
        }
        plan.stopper = (round * ReadersPerRound + Threads / 2) % Threads;
        plan.stopDelayMs = (round * 7919) % 300;

        const std::string marker = sequenced("ROUND-", round);
        const std::int32_t markerStatus = library.isPrintOK(marker.c_str(), 2);
        totals.wrongStatuses += markerStatus == StatusBadArgument ? 0 : 1;
        barrier.arriveAndWait();
        barrier.arriveAndWait();

        std::vector<std::string> lines;
        (void)kiosk::readLines(backup, lines);
        if (!lines.empty() && lines.front() != backupStart) {
            ++totals.rotations;
            backupStart = lines.front();
        }
        if (!kiosk::readLines(log, lines)) {
            std::cout << "can't read the log " << log << std::endl;
            return 3;
        }
        std::map<std::string, std::vector<TracedCall>> calls;
        for (const Worker& worker : workers) {
            calls[worker.threadId] = worker.traced;
            totals.calls += static_cast<int>(worker.traced.size());
        }
        const load::RoundFigures figures = load::checkRound(
            lines,
            endBody("[C_S] IsPrintOK printerName = " + marker + ", printerType = 2", markerStatus),
            calls);
        ++totals.rounds;
        totals.lines += figures.lines;
        totals.lost += figures.lost;
        totals.mixed += figures.mixed;
        totals.errors += figures.errors;
        totals.late += figures.late;
        for (const std::string& line : figures.errorLines) {
            std::cout << "error line: " << line << std::endl;
        }
        totals.overlaps += plan.polite ? figures.overlaps : 0;
        totals.uncovered += figures.markerFound ? 0 : 1;
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const Worker& worker : workers) {
        totals.wrongStatuses += worker.wrongStatuses;
        totals.stopped += worker.stopped;
    }
    const bool unloaded = host.unload();

    std::cout << "threads " << Threads << ", rounds " << totals.rounds << ", calls " << totals.calls
              << ", lines " << totals.lines << ", lost " << totals.lost << ", mixed "
              << totals.mixed << ", errors " << totals.errors << ", late driver lines "
              << totals.late << ", overlaps " << totals.overlaps << ", wrong statuses "
              << totals.wrongStatuses << ", stopped " << totals.stopped << ", rotations "
              << totals.rotations << ", uncovered rounds " << totals.uncovered << std::endl;
    return totals.clean() && unloaded ? 0 : 1;
}
