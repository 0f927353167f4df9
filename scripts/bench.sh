#!/bin/sh
# Runs the benchmarks in the native release-like build and prints one table:
# each case's cost against the floor (a raw write of the same bytes), medians
# of interleaved repetitions. The host's view of the library (host_bench) is
# measured natively and, when the windows build is configured or "windows" is
# given, with the DLL under Wine.
#     scripts/bench.sh [REPETITIONS] [windows]
set -eu
cd "$(dirname "$0")/.."
repetitions=${1:-9}
wine=${2:-}
[ -z "$wine" ] && [ -f build/windows/CMakeCache.txt ] && wine=windows
cmake --preset linux >/dev/null
cmake --build --preset linux --target logger_bench call_bench host_bench report_bench >/dev/null
out=build/linux/bench/logger_bench.json
build/linux/bench/logger_bench --benchmark_repetitions="$repetitions" \
    --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
    --benchmark_out="$out" --benchmark_out_format=json >/dev/null 2>&1
calls=build/linux/bench-kiosk/call_bench.json
build/linux/bench-kiosk/call_bench --benchmark_out="$calls" --benchmark_out_format=json \
    >/dev/null 2>&1
report=build/linux/bench/report_bench.json
build/linux/bench/report_bench --benchmark_repetitions="$repetitions" \
    --benchmark_report_aggregates_only=true --benchmark_out="$report" \
    --benchmark_out_format=json >/dev/null 2>&1
host=build/linux/bench-kiosk/host_bench.json
build/linux/bench-kiosk/host_bench --json >"$host"
wine_host=build/linux/bench-kiosk/host_bench_wine.json
echo '{}' >"$wine_host"
if [ "$wine" = windows ]; then
    cmake --preset windows >/dev/null
    cmake --build --preset windows --target host_bench >/dev/null
    (cd build/windows/bench-kiosk && ../wine-run.sh ./host_bench.exe --json) | tr -d '\r' >"$wine_host"
fi
python3 - "$out" "$calls" "$host" "$wine_host" "$report" <<'PY'
import json, sys
runs = [b for b in json.load(open(sys.argv[1]))["benchmarks"] if b.get("aggregate_name") == "median"]
calls = {b["run_name"].split("/")[0]: b for b in json.load(open(sys.argv[2]))["benchmarks"]}
def find(name, threads):
    for b in runs:
        if b["run_name"].startswith(name + "/") and b.get("threads") == threads:
            return b
    return None
goals = {"QuorbelLogger": (1.25, 1.5)}
print("%-16s %10s %10s %8s" % ("logger", "1 thread", "8 threads", "goal"))
raw = find("RawWrite", 8)
for name in ("QuorbelLogger", "SpdlogRotating", "FprintfFlush"):
    one = find(name, 1)
    eight = find(name, 8)
    single = one["vs_floor"] if one else float("nan")
    many = raw["items_per_second"] / eight["items_per_second"] if eight and raw else float("nan")
    goal = goals.get(name)
    print("%-16s %9.2fx %9.2fx %8s" % (name, single, many,
          "%.2f/%.2f" % goal if goal else ""))
print()
print("%-34s %10s %10s" % ("call", "measured", "goal"))
print("%-34s %9.2fx %10s" % ("IsPrintOK vs its two raw writes", calls["ExportedCall"]["vs_floor"], "<= 1.30x"))
for name in ("ReadIDCardStop", "QrScanStop"):
    b = calls[name]
    print("%-34s %7.2f ms %10s" % (name + " p50", b["p50_ms"], ""))
    print("%-34s %7.2f ms %10s" % (name + " p99", b["p99_ms"],
          "<= 5 ms" if name == "ReadIDCardStop" else "one read"))
print("%-34s %7.2f ms" % ("time limit overshoot, worst", calls["TimeLimitOvershoot"]["worst_overshoot_ms"]))
memory = calls["MemoryAfterCalls"]
print("%-34s %7d B  %10s" % ("heap growth, 900k calls", memory["heap_growth_bytes"], "flat"))
print("%-34s %7d kB %10s" % ("resident growth, 900k calls", memory["rss_growth_kb"], "flat"))
print()
hosts = [("native", json.load(open(sys.argv[3]))), ("Wine", json.load(open(sys.argv[4])))]
print("%-34s %10s %10s %10s" % ("the host's view (host_bench)", "native", "Wine", "goal"))
def row(label, key, unit, goal, perCycle=False):
    cells = []
    for _, figures in hosts:
        if key not in figures:
            cells.append("-")
            continue
        value = figures[key] / max(1, figures["cycles"]) if perCycle else figures[key]
        cells.append("%.2f%s" % (value, unit))
    print("%-34s %10s %10s %10s" % (label, cells[0], cells[1], goal))
row("IsPrintOK vs its two raw writes", "vs_floor", "x", "1.3x/1.5x")
row("start-up beyond the driver loads", "startup_beyond_drivers_ms", " ms", "kept")
row("the four driver loads", "driver_loads_ms", " ms", "")
row("load/unload: memory growth", "memory_growth_kb", " kB", "flat")
row("load/unload: heap growth a cycle", "heap_growth_bytes", " B", "flat", perCycle=True)
print()
report = [b for b in json.load(open(sys.argv[5]))["benchmarks"] if b.get("aggregate_name") == "median"][0]
print("%-34s %7.0f ms %10s" % ("report of a 49,000-call day", report["real_time"], "< 2000 ms"))
print("%-34s %7.0f kB %10s" % ("its page", report["page_bytes"] / 1000, "< 1000 kB"))
PY
