// kioskctl report on a busy day: 49,000 calls (the log and its backup full,
// as a kiosk leaves them), read from the files and made into the page, as
// the command does. Goal: under 2 s natively, the page under 1 MB.
//
// kioskctl metrics on 95,000 calls in one log: from a fresh state (cold),
// and with nothing new since the last run (warm: the cursor's neighbourhood
// of the log and the library file's version). Against the floor, a raw read
// of the whole log. Goals: cold <= 100 ms, warm <= 20 ms natively.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/busy_day.h"
#include "tools/doctor/library_version.h"
#include "tools/logs/log_reader.h"
#include "tools/metrics/log_counter.h"
#include "tools/metrics/log_cursor.h"
#include "tools/report/day_report.h"

namespace {

namespace fs = std::filesystem;

struct BusyLog {
    std::string log;
    std::string backup;
    BusyLog() {
        const fs::path folder = fs::temp_directory_path() / "quorbel-report-bench";
        fs::create_directories(folder);
        log = (folder / "hw_common.log").string();
        backup = (folder / "hw_common_bak.log").string();
        const qtest::BusyDay day = qtest::busyDay("2026-12-21", 49000);
        std::ofstream older(backup, std::ios::binary | std::ios::trunc);
        std::ofstream newer(log, std::ios::binary | std::ios::trunc);
        for (std::size_t i = 0; i < day.lines.size(); ++i) {
            (i < day.lines.size() / 2 ? older : newer) << day.lines[i] << "\n";
        }
    }
};

void BM_BusyDayReport(benchmark::State& state) {
    static const BusyLog files;
    std::size_t bytes = 0;
    for (auto _ : state) {
        kiosk::ReportInput input;
        kiosk::readLines(files.backup, input.lines);
        kiosk::readLines(files.log, input.lines);
        input.files = {files.backup, files.log};
        input.day = "2026-12-21";
        const kiosk::DayReport report = kiosk::makeDayReport(input);
        bytes = report.html.size();
        benchmark::DoNotOptimize(report.html.data());
    }
    state.counters["page_bytes"] = static_cast<double>(bytes);
    state.counters["calls"] = 49000;
}
BENCHMARK(BM_BusyDayReport)->Unit(benchmark::kMillisecond);

struct MetricsLog {
    std::string log;
    MetricsLog() {
        const fs::path folder = fs::temp_directory_path() / "quorbel-metrics-bench";
        fs::create_directories(folder);
        log = (folder / "hw_common.log").string();
        fs::remove(folder / "hw_common_bak.log");
        const qtest::BusyDay day = qtest::busyDay("2026-12-21", 95000);
        std::ofstream out(log, std::ios::binary | std::ios::trunc);
        for (const std::string& line : day.lines) {
            out << line << "\n";
        }
    }
};

// The floor: the log's bytes read whole, as a plain read of the file does.
void BM_MetricsFloor(benchmark::State& state) {
    static const MetricsLog files;
    for (auto _ : state) {
        std::string bytes;
        benchmark::DoNotOptimize(tavrel::platform::readFileBytes(files.log, bytes));
        benchmark::DoNotOptimize(bytes.data());
    }
}
BENCHMARK(BM_MetricsFloor)->Unit(benchmark::kMillisecond);

void BM_MetricsCold(benchmark::State& state) {
    static const MetricsLog files;
    for (auto _ : state) {
        kiosk::MetricsState metrics;
        const std::unique_ptr<kiosk::LogEvents> counter = kiosk::countingInto(metrics.counts);
        kiosk::readSince(files.log, metrics, *counter);
        benchmark::DoNotOptimize(metrics.counts.lines);
    }
}
BENCHMARK(BM_MetricsCold)->Unit(benchmark::kMillisecond);

void BM_MetricsWarm(benchmark::State& state) {
    static const MetricsLog files;
    kiosk::MetricsState after;
    {
        const std::unique_ptr<kiosk::LogEvents> counter = kiosk::countingInto(after.counts);
        kiosk::readSince(files.log, after, *counter);
    }
    for (auto _ : state) {
        kiosk::MetricsState metrics = after;
        const std::unique_ptr<kiosk::LogEvents> counter = kiosk::countingInto(metrics.counts);
        kiosk::readSince(files.log, metrics, *counter);
        const kiosk::FileVersion version = kiosk::readFileVersion(QUORBEL_BENCH_LIBRARY);
        benchmark::DoNotOptimize(version.version.data());
        benchmark::DoNotOptimize(metrics.counts.lines);
    }
}
BENCHMARK(BM_MetricsWarm)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
