// The cost of one trace line: the logger's whole per-line path (lock, size
// count, prefix, items, newline, flush) against a bare formatted write and
// flush of a line of the same length.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "log/file_logger.h"
#include "platform/platform.h"

namespace {

std::string scratchPath(const char* name) {
    return std::string("/tmp/quorbel_bench_") + name + ".log";
}

void TraceLine(benchmark::State& state) {
    tavrel::log::FileLogger logger;
    tavrel::log::FileLoggerConfig config;
    config.path = scratchPath("trace");
    tavrel::platform::removeFile(config.path);
    logger.open(config);
    for (auto _ : state) {
        logger.writeTagged("C_E", "IsPrintOK", " printerName = ", "BILL01", ", printerType = ", 0,
                           "; ret = ", 0);
    }
    logger.close();
    tavrel::platform::removeFile(config.path);
    tavrel::platform::removeFile(logger.backupPath);
}
BENCHMARK(TraceLine);

void RawLine(benchmark::State& state) {
    const std::string path = scratchPath("raw");
    std::FILE* file = std::fopen(path.c_str(), "a");
    for (auto _ : state) {
        std::fprintf(file,
                     "2026-12-22 16:03:25 _%d [C_E] IsPrintOK printerName = %s, "
                     "printerType = %d; ret = %d\n",
                     5124, "BILL01", 0, 0);
        std::fflush(file);
    }
    std::fclose(file);
    tavrel::platform::removeFile(path);
}
BENCHMARK(RawLine);

}  // namespace
