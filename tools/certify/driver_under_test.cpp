/*
 * Loads a driver library, looks up its contract functions by name and makes numbered, timed calls
 * to them while a second thread watches for calls that do not return. load() has to succeed before
 * call(), which needs the address that load() found. A call puts its name in the calling thread's
 * in-flight slot and in its crash line, stamps the start time, runs the function and clears the
 * stamp. The watchdog reads those slots, and when a stamp is too old it prints a line and kills
 * the process. Its line and the report lines share one output mutex.
 */
#include "tools/certify/driver_under_test.h"

#include <chrono>
#include <cstring>
#include <iostream>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/host_platform.h"
#include "platform/platform.h"
#include "tools/certify/certify_platform.h"

namespace kiosk::certify {

namespace contract = tavrel::contract;
namespace platform = tavrel::platform;

namespace {

using Clock = std::chrono::steady_clock;

// The argument lists of the library's call sites (devices/), by name.
struct Arguments {
    const char* name;
    std::size_t count;
};
constexpr Arguments CardArguments[] = {
    {"fnGetLibInfo", 0}, {"fnDeviceOpen", 0}, {"fnDeviceClose", 0}, {"fnIDCardRead", 13}};
constexpr Arguments ScannerArguments[] = {{"fnGetLibInfo", 0},
                                          {"fnDeviceOpen", 1},
                                          {"fnDeviceClose", 0},
                                          {"fnReadMode", 1},
                                          {"fnReadCode", 3}};
constexpr Arguments BillArguments[] = {{"TicketNumScan", 2},
                                       {"IsPrintOK", 2},
                                       {"GetPrinterStatus", 2},
                                       {"ClearPrinterJob", 2},
                                       {"PaperMove", 4}};
constexpr Arguments LaserArguments[] = {
    {"fnDeviceOpen", 2}, {"fnDeviceClose", 1}, {"fnGetPrinterStatus", 6}, {"fnGetRemainToner", 0}};

// A name the table does not list gets 0, the same as a listed function without arguments, so a new
// contract function needs its row above for its count to be right.
template <std::size_t N>
std::size_t countIn(const Arguments (&table)[N], const char* name) {
    for (const Arguments& entry : table) {
        if (std::strcmp(entry.name, name) == 0) {
            return entry.count;
        }
    }
    return 0;
}

// The calls in flight, one slot per calling thread, for the watchdog.
struct InFlight {
    // The owner's id, 0 while the slot is unclaimed. It is claimed by compare-and-exchange in
    // mySlot() and not given back.
    std::atomic<std::uint64_t> thread{0};
    std::atomic<long long> startedNs{0};  // 0: no call
    // Guards the text below, which the watchdog copies while the calling thread may be replacing
    // it.
    std::mutex mutex;
    std::string during;
};
constexpr int InFlightSlots = 32;
InFlight inFlight[InFlightSlots];
std::mutex inFlightMutex;

// The search runs under the lock on a thread's first call; after that the thread_local pointer
// answers without it.
InFlight& mySlot() {
    thread_local InFlight* slot = nullptr;
    if (slot == nullptr) {
        const std::uint64_t self = platform::currentThreadId();
        std::lock_guard<std::mutex> lock(inFlightMutex);
        for (InFlight& candidate : inFlight) {
            std::uint64_t expected = 0;
            if (candidate.thread.compare_exchange_strong(expected, self)) {
                slot = &candidate;
                break;
            }
        }
        if (slot == nullptr) {
            slot = &inFlight[InFlightSlots - 1];
        }
    }
    return *slot;
}

// Steady time, so a change of the system clock neither trips nor delays the watchdog.
long long nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

std::mutex outputMutex;

}  // namespace

// The argument table is picked by the address of the driver object, so the caller must pass the
// contract's own object: a copy would match none of the three comparisons and fall through to the
// laser table.
std::vector<FunctionShape> shapesOf(const contract::Driver& driver) {
    std::vector<FunctionShape> shapes;
    const bool bill = &driver == &contract::BillPrinter;
    for (const contract::Function& function : driver.functions) {
        std::size_t count = 0;
        if (&driver == &contract::IdCardReader) {
            count = countIn(CardArguments, function.name);
        } else if (&driver == &contract::QrCodeScanner) {
            count = countIn(ScannerArguments, function.name);
        } else if (bill) {
            count = countIn(BillArguments, function.name);
        } else {
            count = countIn(LaserArguments, function.name);
        }
        Reply reply = Reply::Nothing;
        if (function.answer == contract::Answer::Status) {
            reply = Reply::Status;
        } else if (function.answer == contract::Answer::TextReport) {
            reply = Reply::TextReport;
        }
        // Only the bill printer's functions are marked as removing their own arguments from the
        // stack. A function whose contract answer is Nothing is marked as not called.
        shapes.push_back(
            {function.name, count, bill, reply, function.answer != contract::Answer::Nothing});
    }
    return shapes;
}

DriverUnderTest::DriverUnderTest(const contract::Driver& driver, std::string path)
    : driver_(driver), path_(std::move(path)), shapes_(shapesOf(driver)) {
    for (const FunctionShape& shape : shapes_) {
        // Each contract name gets its counter here, exported or not. The counters are not reset by
        // unload(), so numbering runs on over a reload.
        counts_[shape.name] = 0;
    }
}

DriverUnderTest::~DriverUnderTest() {
    unload();
}

// A function the driver lacks does not fail the load: it is left out of addresses_, and has() then
// answers false for it.
bool DriverUnderTest::load(std::string& why) {
    // A driver's start-up runs its code too.
    setCrashLine("{\"fault\":\"crash\",\"during\":\"the driver's load\"");
    module_ = platform::loadLibrary(path_);
    if (module_ == nullptr) {
        // Read straight after the failed load, before another system call can replace the error.
        const platform::LastError error = platform::lastError();
        why = "does not load: system error " + std::to_string(error.number);
        const std::string meaning =
            error.text.empty() ? loadErrorMeaning(error.number) : error.text;
        if (!meaning.empty()) {
            why += " (" + meaning + ")";
        }
        return false;
    }
    addresses_.clear();
    for (const FunctionShape& shape : shapes_) {
        if (const platform::RawFunction found = platform::findFunction(module_, shape.name)) {
            addresses_[shape.name] = reinterpret_cast<void*>(found);
        }
    }
    return true;
}

void DriverUnderTest::unload() {
    if (module_ != nullptr) {
        setCrashLine("{\"fault\":\"crash\",\"during\":\"the driver's unload\"");
        (void)platform::freeLibrary(module_);
        module_ = nullptr;
        // These addresses point into the library just freed; dropping them makes has() answer
        // false until the next load.
        addresses_.clear();
    }
}

const FunctionShape& DriverUnderTest::shape(const char* name) const {
    for (const FunctionShape& shape : shapes_) {
        if (std::strcmp(shape.name, name) == 0) {
            return shape;
        }
    }
    // An unknown name yields the first shape, so the result means something only for a contract
    // name.
    return shapes_.front();
}

bool DriverUnderTest::has(const char* name) const {
    return addresses_.count(name) != 0;
}

DriverCall DriverUnderTest::call(const char* name, const std::vector<std::uintptr_t>& arguments) {
    DriverCall result;
    // Counted before the call, so a crash or stuck line carries the number of the call in flight:
    // the first one reads "fnDeviceOpen, call 1".
    result.number = ++counts_.at(name);
    const std::string during = std::string(name) + ", call " + std::to_string(result.number);
    InFlight& slot = mySlot();
    {
        std::lock_guard<std::mutex> lock(slot.mutex);
        slot.during = during;
    }
    // The crash line is whole before the call: the fault handler only
    // copies it out.
    setCrashLine(
        "{\"fault\":\"crash\",\"during\":" +
        nlohmann::json(during).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    const Clock::time_point started = Clock::now();
    // Stamped after the slot's text is set, so a watchdog that sees this time also finds this
    // call's name and not the previous one's.
    slot.startedNs.store(nowNs());
    const RawCall raw = callFunction(addresses_.at(name), arguments);
    slot.startedNs.store(0);
    result.ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    result.value = raw.value;
    result.removed = raw.removed;
    return result;
}

void startWatchdog() {
    std::thread([] {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            const long long now = nowNs();
            for (InFlight& slot : inFlight) {
                const long long started = slot.startedNs.load();
                // With StuckSeconds at 10 the limit is 10,000,000,000 ns, too large for a 32-bit
                // int, hence the LL. The 20 ms poll adds a little to that at most.
                if (started == 0 || now - started < StuckSeconds * 1000000000LL) {
                    continue;
                }
                std::string during;
                {
                    std::lock_guard<std::mutex> lock(slot.mutex);
                    during = slot.during;
                }
                const std::string line =
                    nlohmann::json{{"fault", "stuck"}, {"during", during}}.dump(
                        -1, ' ', false, nlohmann::json::error_handler_t::replace) +
                    "\n";
                {
                    // Whatever another thread was writing, this line goes
                    // after it, whole.
                    std::lock_guard<std::mutex> lock(outputMutex);
                    // Killing the process does not flush cout, so report lines still buffered have
                    // to go out first.
                    std::cout.flush();
                    writeOutputNow(line.data(), line.size());
                }
                platform::killThisProcess();
            }
        }
    }).detach();
}

// One lock covers the text, the newline and the flush, so lines from two threads cannot mix.
void reportLine(const std::string& json) {
    std::lock_guard<std::mutex> lock(outputMutex);
    std::cout << json << "\n";
    std::cout.flush();
}

}  // namespace kiosk::certify
