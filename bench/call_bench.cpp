// The library as a host sees it, loaded from a kiosk folder of its own
// (build/NAME/bench-kiosk/, where this program lives) with an instant bill
// printer driver:
// - an exported call (IsPrintOK, printer type 0) against its floor, the two
//   raw writes of its two trace lines, timed in the same iteration;
// - how long ReadIDCard and QrScan take to return after EndOper or
//   EndQrScan, p50 and p99 over many stops at random moments;
// - how far a read runs past its time limit.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tools/exports/host_library.h"

namespace {

using Clock = std::chrono::steady_clock;

double milliseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

kiosk::HostLibrary& library() {
    static kiosk::HostLibrary host;
    if (!host.isLoaded() && !host.load()) {
        std::fprintf(stderr, "%s\n", host.error().c_str());
    }
    return host;
}

// The scenario the simulated drivers read beside this program: no card and
// no code ever, so that only a stop or the time limit ends a read.
void writeScenario() {
    const std::string path = tavrel::platform::executableFolder() + "sim_scenario.json";
    const std::string scenario = R"({"id_card": {"card": null}, "qr_scanner": {"code": null}})";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
        (void)!::write(fd, scenario.data(), scenario.size());
        ::close(fd);
    }
}

void ExportedCall(benchmark::State& state) {
    const kiosk::Exports& exports = library().exports();
    if (exports.isPrintOK == nullptr) {
        state.SkipWithError("library not loaded");
        return;
    }
    // Beside the log, on the same file system.
    const std::string floorPath =
        tavrel::platform::executableFolder() + "library/quorbel/bench_call_floor.log";
    const int floorFd = ::open(floorPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_TRUNC, 0644);
    // The two lines the call writes, at their length.
    const std::string start =
        "2026-12-24 09:15:02 _123456 [C_S] IsPrintOK printerName = BILL01, printerType = 0\n";
    const std::string end =
        "2026-12-24 09:15:02 _123456 [C_E] IsPrintOK printerName = BILL01, printerType = 0; ret "
        "= 0\n";
    Clock::duration own{};
    Clock::duration floor{};
    for (auto _ : state) {
        const auto before = Clock::now();
        benchmark::DoNotOptimize(exports.isPrintOK("BILL01", 0));
        const auto between = Clock::now();
        (void)!::write(floorFd, start.data(), start.size());
        (void)!::write(floorFd, end.data(), end.size());
        const auto after = Clock::now();
        own += between - before;
        floor += after - between;
        state.SetIterationTime(std::chrono::duration<double>(between - before).count());
    }
    ::close(floorFd);
    ::unlink(floorPath.c_str());
    state.counters["vs_floor"] =
        floor.count() > 0 ? static_cast<double>(own.count()) / floor.count() : 0;
}
BENCHMARK(ExportedCall)->UseManualTime();

// Stops at random moments of a read that never ends by itself; each
// iteration is one read. Reports the time from the stop to the read's return.
template <class Read, class Stop>
void stopLatency(benchmark::State& state, Read&& read, Stop&& stop) {
    if (library().exports().readIDCard == nullptr) {
        state.SkipWithError("library not loaded");
        return;
    }
    std::mt19937 random(20261224);
    std::uniform_int_distribution<int> moment(5, 450);
    std::vector<double> latencies;
    for (auto _ : state) {
        std::atomic<bool> done{false};
        Clock::time_point stopped;
        const int delay = moment(random);
        std::thread stopper([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            stopped = Clock::now();
            // A stop that arrives before the read has started is ignored:
            // send it again until the read returns, as kioskctl does.
            while (!done) {
                stop();
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        const std::int32_t status = read();
        const auto returned = Clock::now();
        done = true;
        stopper.join();
        if (status != -10) {
            state.SkipWithError("the read did not end with -10");
            break;
        }
        latencies.push_back(milliseconds(returned - stopped));
    }
    if (latencies.empty()) {
        return;
    }
    std::sort(latencies.begin(), latencies.end());
    const auto at = [&latencies](double share) {
        return latencies[static_cast<std::size_t>(share *
                                                  static_cast<double>(latencies.size() - 1))];
    };
    state.counters["p50_ms"] = at(0.50);
    state.counters["p99_ms"] = at(0.99);
}

void ReadIDCardStop(benchmark::State& state) {
    char buffer[4096];
    stopLatency(
        state, [&buffer] { return library().exports().readIDCard(buffer, 0, 0); },
        [] { return library().exports().endOper("ReadIDCard"); });
}
BENCHMARK(ReadIDCardStop)->Iterations(40)->Unit(benchmark::kMillisecond);

void QrScanStop(benchmark::State& state) {
    char buffer[4096];
    stopLatency(
        state, [&buffer] { return library().exports().qrScan(buffer, 0); },
        [] { return library().exports().endQrScan(); });
}
BENCHMARK(QrScanStop)->Iterations(40)->Unit(benchmark::kMillisecond);

// A read with a one-second limit and nothing to read: how long after the
// limit it returns.
void TimeLimitOvershoot(benchmark::State& state) {
    char buffer[4096];
    double worst = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        const std::int32_t status = library().exports().readIDCard(buffer, 0, 1);
        const double overshoot = milliseconds(Clock::now() - start) - 1000.0;
        worst = std::max(worst, overshoot);
        if (status != -10) {
            state.SkipWithError("the read did not end with -10");
        }
    }
    state.counters["worst_overshoot_ms"] = worst;
}
BENCHMARK(TimeLimitOvershoot)->Iterations(5)->Unit(benchmark::kMillisecond);

// Heap and resident memory after 100,000 rounds of the calls that return at
// once (the reads wait for their driver and are measured above): nothing a
// call leaves behind may pile up on a kiosk that runs for months.
long residentKb() {
    long pages = 0;
    long resident = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) {
            resident = 0;
        }
        std::fclose(statm);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

void MemoryAfterCalls(benchmark::State& state) {
    const kiosk::Exports& exports = library().exports();
    if (exports.isPrintOK == nullptr) {
        state.SkipWithError("library not loaded");
        return;
    }
    char buffer[64];
    const auto round = [&] {
        exports.isPrintOK("BILL01", 0);
        exports.getPrinterStatus("BILL01", 0);
        exports.clearPrinterJob("BILL01", 0);
        exports.paperMove(1, "BILL01", 0, 10);
        exports.ticketNumScan(nullptr, "BILL01");
        exports.readSocialCard(buffer, 0, 1);
        exports.readMedicalCard(buffer, 0, 1);
        exports.endOper("ReadIDCard");
        exports.endQrScan();
    };
    // Warm up: the first calls make what lives as long as the library.
    for (int i = 0; i < 1000; ++i) {
        round();
    }
    const std::size_t heapBefore = mallinfo2().uordblks;
    const long residentBefore = residentKb();
    for (auto _ : state) {
        for (int i = 0; i < 100000; ++i) {
            round();
        }
    }
    state.counters["heap_growth_bytes"] =
        static_cast<double>(mallinfo2().uordblks) - static_cast<double>(heapBefore);
    state.counters["rss_growth_kb"] = static_cast<double>(residentKb() - residentBefore);
}
BENCHMARK(MemoryAfterCalls)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    writeScenario();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
