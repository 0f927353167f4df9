// The cost of one trace line, against the floor and against the best-known
// peers, in one run. Every case writes the same bytes per line: the call
// frame's end line of IsPrintOK with its date, time and thread prefix. Each
// iteration writes one line through the case's own path and then the same
// preformatted bytes with one raw write(2) to a file of its own, timed apart,
// so that the floor is measured in the same moment and the ratio
// ("vs_floor") does not depend on what the machine does meanwhile.
//     logger_bench --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/spdlog.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>

#include "log/file_logger.h"
#include "log/line_format.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string scratchPath(const std::string& name) {
    return "/tmp/quorbel_bench_" + name + ".log";
}

// The body of the line after its prefix, as the call frame writes it.
constexpr const char* Body = "IsPrintOK printerName = BILL01, printerType = 0; ret = 0";

// The whole line with this thread's prefix, as the logger writes it.
std::string preformatted() {
    char prefix[64];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const int length =
        std::snprintf(prefix, sizeof prefix, "%04d-%02d-%02d %02d:%02d:%02d _%ld [C_E] ",
                      local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                      local.tm_min, local.tm_sec, static_cast<long>(syscall(SYS_gettid)));
    return std::string(prefix, static_cast<std::size_t>(length)) + Body + "\n";
}

// The bytes of the first line of a file, without the date and time (which
// may differ by a second between two files).
std::string firstLineAfterTime(const std::string& path) {
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line.size() > 20 ? line.substr(20) : line;
}

// The files of one case and the time its threads spent on both paths, made
// by the first thread and shared.
struct Shared {
    std::string path;
    std::string floorPath;
    int floorFd = -1;
    std::atomic<long long> ownNs{0};
    std::atomic<long long> floorNs{0};
};

// One thread: times one line of the case's own path, then one raw write of
// the same bytes, the floor measured in the same moment. Several threads:
// only the case's own line; the floor is RawWrite with as many threads, and
// scripts/bench.sh divides the two rates of the same run.
template <class Line>
void measure(benchmark::State& state, Shared& shared, const std::string& bytes, Line&& line) {
    if (state.threads() > 1) {
        line();
        return;
    }
    const auto start = Clock::now();
    line();
    const auto between = Clock::now();
    if (::write(shared.floorFd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        state.SkipWithError("raw write failed");
    }
    const auto end = Clock::now();
    using std::chrono::nanoseconds;
    shared.ownNs += std::chrono::duration_cast<nanoseconds>(between - start).count();
    shared.floorNs += std::chrono::duration_cast<nanoseconds>(end - between).count();
    state.SetIterationTime(std::chrono::duration<double>(between - start).count());
}

Shared& setUp(benchmark::State& state, const std::string& name, Shared& shared) {
    if (state.thread_index() == 0) {
        shared.ownNs = 0;
        shared.floorNs = 0;
        shared.path = scratchPath(name);
        shared.floorPath = scratchPath(name + "_floor");
        std::remove(shared.path.c_str());
        std::remove(shared.floorPath.c_str());
        shared.floorFd = ::open(shared.floorPath.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
    }
    return shared;
}

// Called by every thread after the loop, when all lines are written.
void tearDown(benchmark::State& state, Shared& shared) {
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() != 0) {
        return;
    }
    ::close(shared.floorFd);
    if (state.threads() == 1) {
        const double lines = static_cast<double>(state.iterations());
        state.counters["vs_floor"] =
            shared.floorNs > 0 ? static_cast<double>(shared.ownNs) / shared.floorNs : 0;
        state.counters["floor_ns"] = static_cast<double>(shared.floorNs) / lines;
    }
    // Byte-identical lines, or the comparison means nothing. (Thread ids
    // differ between threads; the first line of each file is the first
    // thread's.)
    if (state.threads() == 1 &&
        firstLineAfterTime(shared.path) != firstLineAfterTime(shared.floorPath)) {
        state.SkipWithError(("lines differ from the floor's: " + firstLineAfterTime(shared.path) +
                             " / " + firstLineAfterTime(shared.floorPath))
                                .c_str());
    }
    std::remove(shared.path.c_str());
    std::remove(shared.floorPath.c_str());
    std::remove(tavrel::log::line::backupPathOf(shared.path).c_str());
}

// This library's per-line path: the call frame's writeTagged through a file
// logger opened as the start-up opens it.
void QuorbelLogger(benchmark::State& state) {
    static Shared shared;
    static tavrel::log::FileLogger* logger = nullptr;
    setUp(state, "quorbel", shared);
    if (state.thread_index() == 0) {
        logger = new tavrel::log::FileLogger;
        tavrel::log::FileLoggerConfig config;
        config.path = shared.path;
        if (!logger->open(config)) {
            state.SkipWithError("cannot open the log");
        }
    }
    const std::string bytes = preformatted();
    for (auto _ : state) {
        measure(state, shared, bytes, [] {
            logger->writeTagged("C_E", "IsPrintOK", " printerName = ", "BILL01",
                                ", printerType = ", 0, "; ret = ", 0);
        });
    }
    if (state.thread_index() == 0) {
        delete logger;
    }
    tearDown(state, shared);
}
BENCHMARK(QuorbelLogger)->UseManualTime()->Threads(1);
BENCHMARK(QuorbelLogger)->UseRealTime()->Threads(8);

// spdlog's rotating sink, thread-safe, flushed after every line: the peer.
void SpdlogRotating(benchmark::State& state) {
    static Shared shared;
    static std::shared_ptr<spdlog::logger> logger;
    setUp(state, "spdlog", shared);
    if (state.thread_index() == 0) {
        auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(shared.path, 8388608, 1);
        logger = std::make_shared<spdlog::logger>("bench", sink);
        logger->set_pattern("%Y-%m-%d %H:%M:%S _%t [C_E] %v");
        logger->flush_on(spdlog::level::trace);
    }
    const std::string bytes = preformatted();
    for (auto _ : state) {
        measure(state, shared, bytes, [] {
            logger->info("IsPrintOK printerName = {}, printerType = {}; ret = {}", "BILL01", 0, 0);
        });
    }
    if (state.thread_index() == 0) {
        logger.reset();
    }
    tearDown(state, shared);
}
BENCHMARK(SpdlogRotating)->UseManualTime()->Threads(1);
BENCHMARK(SpdlogRotating)->UseRealTime()->Threads(8);

// The C library's formatted output with a flush per line.
void FprintfFlush(benchmark::State& state) {
    static Shared shared;
    static std::FILE* file = nullptr;
    static std::atomic<bool> failed{false};
    setUp(state, "fprintf", shared);
    if (state.thread_index() == 0) {
        file = std::fopen(shared.path.c_str(), "a");
    }
    const std::string bytes = preformatted();
    const long thread = static_cast<long>(syscall(SYS_gettid));
    for (auto _ : state) {
        measure(state, shared, bytes, [thread] {
            const std::time_t now = std::time(nullptr);
            std::tm local{};
            localtime_r(&now, &local);
            if (std::fprintf(file,
                             "%04d-%02d-%02d %02d:%02d:%02d _%ld [C_E] IsPrintOK printerName = %s, "
                             "printerType = %d; ret = %d\n",
                             local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                             local.tm_min, local.tm_sec, thread, "BILL01", 0, 0) < 0) {
                failed = true;
            }
            std::fflush(file);
        });
    }
    if (state.thread_index() == 0) {
        std::fclose(file);
        if (failed) {
            state.SkipWithError("fprintf failed");
        }
    }
    tearDown(state, shared);
}
BENCHMARK(FprintfFlush)->UseManualTime()->Threads(1);
BENCHMARK(FprintfFlush)->UseRealTime()->Threads(8);

// The floor with several threads: the same bytes, one raw write(2) a line,
// every thread appending to one file.
void RawWrite(benchmark::State& state) {
    static Shared shared;
    setUp(state, "raw", shared);
    const std::string bytes = preformatted();
    for (auto _ : state) {
        if (::write(shared.floorFd, bytes.data(), bytes.size()) !=
            static_cast<ssize_t>(bytes.size())) {
            state.SkipWithError("raw write failed");
        }
    }
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0) {
        ::close(shared.floorFd);
        std::remove(shared.floorPath.c_str());
    }
}
BENCHMARK(RawWrite)->UseRealTime()->Threads(8);

}  // namespace
