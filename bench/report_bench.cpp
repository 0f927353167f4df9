// kioskctl report on a busy day: 49,000 calls (the log and its backup full,
// as a kiosk leaves them), read from the files and made into the page, as
// the command does. Goal: under 2 s natively, the page under 1 MB.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/busy_day.h"
#include "tools/logs/log_reader.h"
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

}  // namespace

BENCHMARK_MAIN();
