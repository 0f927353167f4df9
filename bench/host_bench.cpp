// The library as a host loads it, measured the same way on every platform
// (natively and, cross-built, under Wine, where Google Benchmark is not
// built): from a kiosk folder of its own (build/NAME/bench-kiosk/, where
// this program lives) whose bill printer driver answers at once.
//
//     host_bench [--smoke] [--json] [--start-ups N] [--cycles N]
//
// - exported call: IsPrintOK (printer type 0) against its floor, the two
//   platform writes of its two trace lines (write(2) or WriteFile on a file
//   opened for appending), interleaved in rounds; the median of the rounds'
//   ratios;
// - the call's heap allocations after the first call: none, but for the
//   log's look at its file once a second and a rotation (at most one in
//   these calls' few MB of lines), which on Windows allocate the paths'
//   UTF-16 forms; the program fails when more calls allocate than that;
// - start-up beyond the driver loads: loading the library (its whole
//   start-up) less loading the four drivers on their own, median of cycles;
// - a thread's start and join, median: what a read's start costs at least
//   while each read runs its driver calls on a thread started for it;
// - load and unload: what the process holds after many cycles, against what
//   it held after the first few.
//
// --smoke runs each case briefly: the numbers then mean nothing, but the
// program must still load, call and report.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "core/driver_contract.h"
#include "platform/platform.h"
#include "support/allocation_count.h"
#include "support/process_usage.h"
#include "tools/exports/host_library.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace platform = tavrel::platform;

double nanoseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::nano>(duration).count();
}

double median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

struct Sizes {
    int rounds;
    int callsPerRound;
    int startUps;
    int warmCycles;
    int cycles;
    int threads;
};

struct CallFigures {
    double callNs = 0;
    double floorNs = 0;
    double ratio = 0;
};

// Rounds alternate the call and its floor, so that both see the same state
// of the machine; each round's ratio counts, and the median of them.
CallFigures exportedCall(const kiosk::Exports& exports, const Sizes& sizes) {
    const std::string floorPath = kiosk::programFolder() + "library/quorbel/bench_call_floor.log";
    platform::File floorFile;
    (void)platform::removeFile(floorPath);
    if (floorFile.open(floorPath, platform::File::Mode::Append) != platform::File::Opened::Yes) {
        std::fprintf(stderr, "cannot open %s\n", floorPath.c_str());
        return {};
    }
    // The two lines the call writes, at their length.
    const std::string start =
        "2026-12-24 09:15:02 _123456 [C_S] IsPrintOK printerName = BILL01, printerType = 0" +
        std::string(platform::textLineEnd());
    const std::string end =
        "2026-12-24 09:15:02 _123456 [C_E] IsPrintOK printerName = BILL01, printerType = 0; ret "
        "= 0" +
        std::string(platform::textLineEnd());
    std::vector<double> ratios;
    std::vector<double> calls;
    std::vector<double> floors;
    for (int round = 0; round < sizes.rounds; ++round) {
        const auto before = Clock::now();
        for (int i = 0; i < sizes.callsPerRound; ++i) {
            if (exports.isPrintOK("BILL01", 0) != 0) {
                std::fprintf(stderr, "IsPrintOK did not answer 0\n");
                return {};
            }
        }
        const auto between = Clock::now();
        for (int i = 0; i < sizes.callsPerRound; ++i) {
            (void)floorFile.write(start.data(), start.size());
            (void)floorFile.write(end.data(), end.size());
        }
        const auto after = Clock::now();
        const double call = nanoseconds(between - before) / sizes.callsPerRound;
        const double floor = nanoseconds(after - between) / sizes.callsPerRound;
        calls.push_back(call);
        floors.push_back(floor);
        ratios.push_back(floor > 0 ? call / floor : 0);
    }
    (void)floorFile.close();
    (void)platform::removeFile(floorPath);
    return {median(calls), median(floors), median(ratios)};
}

struct AllocationFigures {
    bool counted = false;
    int calls = 0;
    std::uint64_t allocations = 0;
    int allocatingCalls = 0;
    long long newSeconds = 0;
};

AllocationFigures callAllocations(const kiosk::Exports& exports, int calls) {
    AllocationFigures figures;
    const void* const code =
        reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(exports.isPrintOK));
    if (!qtest::countAllocationsOf(code)) {
        return figures;
    }
    figures.counted = true;
    figures.calls = calls;
    // The seconds from before the first call on: a new second's first line
    // may look at the log's file.
    const std::time_t before = std::time(nullptr);
    (void)exports.isPrintOK("BILL01", 0);
    qtest::startCountingAllocations();
    for (int i = 0; i < calls; ++i) {
        const std::uint64_t was = qtest::allocationsSoFar();
        (void)exports.isPrintOK("BILL01", 0);
        if (qtest::allocationsSoFar() != was) {
            ++figures.allocatingCalls;
        }
    }
    figures.allocations = qtest::stopCountingAllocations();
    figures.newSeconds = static_cast<long long>(std::time(nullptr) - before);
    return figures;
}

void nothing(void*) {}

double threadStartUs(int threads) {
    std::vector<double> durations;
    for (int i = 0; i < threads; ++i) {
        platform::Thread thread;
        const auto before = Clock::now();
        if (!thread.start(&nothing, nullptr)) {
            return 0;
        }
        thread.join();
        durations.push_back(nanoseconds(Clock::now() - before) / 1000);
    }
    return median(durations);
}

struct StartUpFigures {
    double startUpNs = 0;
    double driverLoadsNs = 0;
};

StartUpFigures startUp(const Sizes& sizes) {
    std::vector<double> beyond;
    std::vector<double> drivers;
    for (int cycle = 0; cycle < sizes.startUps; ++cycle) {
        const auto driversStart = Clock::now();
        std::vector<platform::ModuleHandle> modules;
        // The four drivers at their kiosk paths, in the library's order.
        for (const tavrel::contract::Driver* driver : tavrel::contract::Drivers) {
            modules.push_back(platform::loadLibrary(
                kiosk::programFolder() +
                platform::nativePath(tavrel::contract::windowsPath(driver->path))));
        }
        const auto driversLoaded = Clock::now();
        for (platform::ModuleHandle module : modules) {
            if (module != nullptr) {
                (void)platform::freeLibrary(module);
            }
        }
        kiosk::HostLibrary library;
        const auto loadStart = Clock::now();
        if (!library.load()) {
            std::fprintf(stderr, "%s\n", library.error().c_str());
            return {};
        }
        const auto loaded = Clock::now();
        const double driverNs = nanoseconds(driversLoaded - driversStart);
        drivers.push_back(driverNs);
        beyond.push_back(nanoseconds(loaded - loadStart) - driverNs);
    }
    return {median(beyond), median(drivers)};
}

struct ReloadFigures {
    qtest::ProcessUsage warm;
    qtest::ProcessUsage last;
};

ReloadFigures reload(const Sizes& sizes) {
    ReloadFigures figures;
    for (int cycle = 0; cycle < sizes.warmCycles + sizes.cycles; ++cycle) {
        if (cycle == sizes.warmCycles) {
            figures.warm = qtest::processUsage();
        }
        kiosk::HostLibrary library;
        if (!library.load() || library.exports().isPrintOK("BILL01", 0) != 0) {
            std::fprintf(stderr, "cycle %d failed: %s\n", cycle, library.error().c_str());
            return {};
        }
    }
    figures.last = qtest::processUsage();
    return figures;
}

double growth(std::int64_t before, std::int64_t after) {
    return before < 0 || after < 0 ? 0 : static_cast<double>(after - before);
}

}  // namespace

int main(int argc, char** argv) {
    bool smoke = false;
    bool json = false;
    int startUps = -1;
    int cycleCount = -1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--smoke") == 0) {
            smoke = true;
        } else if (std::strcmp(argv[i], "--json") == 0) {
            json = true;
        } else if (std::strcmp(argv[i], "--start-ups") == 0 && i + 1 < argc) {
            startUps = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--cycles") == 0 && i + 1 < argc) {
            cycleCount = std::atoi(argv[++i]);
        } else {
            std::fprintf(stderr,
                         "usage: host_bench [--smoke] [--json] [--start-ups N] [--cycles N]\n");
            return 2;
        }
    }
    Sizes sizes = smoke ? Sizes{3, 200, 3, 2, 4, 3} : Sizes{9, 20000, 21, 20, 200, 201};
    if (startUps > 0) {
        sizes.startUps = startUps;
    }
    if (cycleCount > 0) {
        sizes.cycles = cycleCount;
    }

    CallFigures call;
    AllocationFigures allocated;
    {
        kiosk::HostLibrary library;
        if (!library.load()) {
            std::fprintf(stderr, "%s\n", library.error().c_str());
            return 1;
        }
        call = exportedCall(library.exports(), sizes);
        allocated = callAllocations(library.exports(), sizes.callsPerRound);
    }
    if (allocated.counted && allocated.allocatingCalls > allocated.newSeconds + 1) {
        std::fprintf(stderr,
                     "%d of %d IsPrintOK calls allocated (%llu allocations) in %lld new "
                     "seconds, at most one rotation\n",
                     allocated.allocatingCalls, allocated.calls,
                     static_cast<unsigned long long>(allocated.allocations), allocated.newSeconds);
        return 1;
    }
    const StartUpFigures start = startUp(sizes);
    const ReloadFigures cycles = reload(sizes);
    const double threadUs = threadStartUs(sizes.threads);
    if (call.ratio == 0 || threadUs == 0 || start.startUpNs == 0 || cycles.last.memoryKb == -1) {
        return 1;
    }
    const double memoryKb = growth(cycles.warm.memoryKb, cycles.last.memoryKb);
    const double heapBytes = growth(cycles.warm.heapBytes, cycles.last.heapBytes);
    const double files = growth(cycles.warm.files, cycles.last.files);
    if (json) {
        std::printf(
            "{\"call_ns\": %.1f, \"floor_ns\": %.1f, \"vs_floor\": %.3f, "
            "\"startup_beyond_drivers_ms\": %.3f, \"driver_loads_ms\": %.3f, "
            "\"cycles\": %d, \"memory_growth_kb\": %.0f, \"heap_growth_bytes\": %.0f, "
            "\"files_growth\": %.0f, \"counted_calls\": %d, \"call_allocations\": %lld, "
            "\"allocating_calls\": %d, \"thread_start_join_us\": %.1f}\n",
            call.callNs, call.floorNs, call.ratio, start.startUpNs / 1e6, start.driverLoadsNs / 1e6,
            sizes.cycles, memoryKb, heapBytes, files, allocated.calls,
            allocated.counted ? static_cast<long long>(allocated.allocations) : -1LL,
            allocated.allocatingCalls, threadUs);
    } else {
        std::printf("exported call: %.0f ns, two raw writes: %.0f ns, ratio %.2f\n", call.callNs,
                    call.floorNs, call.ratio);
        std::printf("start-up beyond the driver loads: %.3f ms (driver loads %.3f ms)\n",
                    start.startUpNs / 1e6, start.driverLoadsNs / 1e6);
        std::printf("%d load/unload cycles: memory %+.0f kB, heap %+.0f bytes, open files %+.0f\n",
                    sizes.cycles, memoryKb, heapBytes, files);
        std::printf("a thread's start and join: %.1f us\n", threadUs);
        if (allocated.counted) {
            std::printf("%d IsPrintOK calls after the first: %llu allocations in %d calls\n",
                        allocated.calls, static_cast<unsigned long long>(allocated.allocations),
                        allocated.allocatingCalls);
        }
    }
    return 0;
}
