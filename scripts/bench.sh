#!/bin/sh
# Runs the benchmarks in the native release-like build RUNS times and prints
# one table: each figure's median over the runs with its spread (the lowest
# and highest run), its goal and whether the median meets it, and the machine
# it ran on. A cost is a ratio to the floor, a raw write of the same bytes
# timed in the same iteration. The host's view of the library (host_bench) is
# measured natively and, when the windows build is configured or "windows" is
# given, with the DLL under Wine, the two taking turns run by run.
#     scripts/bench.sh [RUNS] [windows]
set -eu
cd "$(dirname "$0")/.."
runs=${1:-5}
wine=${2:-}
[ -z "$wine" ] && [ -f build/windows/CMakeCache.txt ] && wine=windows
cmake --preset linux >/dev/null
cmake --build --preset linux --target logger_bench call_bench host_bench report_bench \
    read_session_bench >/dev/null
if [ "$wine" = windows ]; then
    cmake --preset windows >/dev/null
    cmake --build --preset windows --target host_bench >/dev/null
fi
out=build/linux/bench-runs
rm -rf "$out"
mkdir -p "$out"
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
# The logger's cases: one program, its repetitions interleaved.
build/linux/bench/logger_bench --benchmark_repetitions="$runs" \
    --benchmark_enable_random_interleaving=true \
    --benchmark_out="$out/logger.json" --benchmark_out_format=json >/dev/null 2>&1
# The day report and the reads' driver thread: one program each, repeated.
build/linux/bench/report_bench --benchmark_repetitions="$runs" \
    --benchmark_out="$out/report.json" --benchmark_out_format=json >/dev/null 2>&1
build/linux/bench/read_session_bench --benchmark_repetitions="$runs" \
    --benchmark_out="$out/reads.json" --benchmark_out_format=json >/dev/null 2>&1
run=1
while [ "$run" -le "$runs" ]; do
    build/linux/bench-kiosk/call_bench --benchmark_out="$out/calls-$run.json" \
        --benchmark_out_format=json >/dev/null 2>&1
    build/linux/bench-kiosk/host_bench --json >"$out/host-$run.json"
    if [ "$wine" = windows ]; then
        (cd build/windows/bench-kiosk && ../wine-run.sh ./host_bench.exe --json) |
            tr -d '\r' >"$out/wine-$run.json"
    fi
    run=$((run + 1))
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)
cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)
wine_version=$([ "$wine" = windows ] && wine --version 2>/dev/null || echo "-")
python3 - "$out" "$runs" "$cpu" "$(nproc)" "$load_before" "$load_after" "$wine_version" <<'PY'
import glob, json, os, statistics, sys

out, runs, cpu, cores, load_before, load_after, wine_version = sys.argv[1:8]
runs = int(runs)


def load(pattern):
    return [json.load(open(path)) for path in sorted(glob.glob(os.path.join(out, pattern)))]


def spread(values):
    values = [v for v in values if v is not None]
    if not values:
        return None
    return statistics.median(values), min(values), max(values)


def cell(figures, unit, digits=2):
    if figures is None:
        return "-"
    median, low, high = figures
    form = "%%.%df" % digits
    return (form + "%s (" + form + "-" + form + ")") % (median, unit, low, high)


def verdict(figures, goal):
    if figures is None or goal is None:
        return ""
    return "met" if figures[0] <= goal else "NOT met"


print("machine: %s, %s cores, load %s before, %s after; Wine %s" %
      (cpu, cores, load_before, load_after, wine_version))
print("median of %d runs (lowest-highest run)" % runs)
print()

# The logger: each repetition's figures, paired by repetition.
logger = [b for b in json.load(open(os.path.join(out, "logger.json")))["benchmarks"]
          if b.get("run_type") == "iteration"]


def repetitions(name, threads):
    found = {}
    for b in logger:
        if b["run_name"].startswith(name + "/") and b.get("threads") == threads:
            found[b.get("repetition_index", 0)] = b
    return found


raw = repetitions("RawWrite", 8)
print("%-16s %26s %26s %12s" % ("logger", "1 thread", "8 threads", "goal"))
for name, goals in (("QuorbelLogger", (1.2, 1.1)), ("SpdlogRotating", None),
                    ("FprintfFlush", None)):
    one = spread([b.get("vs_floor") for b in repetitions(name, 1).values()])
    eight = spread([raw[i]["items_per_second"] / b["items_per_second"]
                    for i, b in repetitions(name, 8).items() if i in raw])
    goal = ""
    if goals:
        goal = "%.2f/%.2f %s/%s" % (goals[0], goals[1], verdict(one, goals[0]),
                                    verdict(eight, goals[1]))
    print("%-16s %26s %26s %s" % (name, cell(one, "x"), cell(eight, "x"), goal))
print()

calls = [{b["run_name"].split("/")[0]: b for b in run["benchmarks"]} for run in load("calls-*.json")]


def from_calls(name, key):
    return spread([run[name][key] for run in calls if name in run and key in run[name]])


print("%-36s %26s %10s" % ("the library as a host calls it", "measured", "goal"))
rows = [
    ("IsPrintOK vs its two raw writes", from_calls("ExportedCall", "vs_floor"), "x", 2, 1.25,
     "<= 1.25x"),
    ("ReadIDCard after EndOper, p50", from_calls("ReadIDCardStop", "p50_ms"), " ms", 2, None, ""),
    ("ReadIDCard after EndOper, p99", from_calls("ReadIDCardStop", "p99_ms"), " ms", 2, 5.0,
     "<= 5 ms"),
    ("QrScan after EndQrScan, p50", from_calls("QrScanStop", "p50_ms"), " ms", 1, None, ""),
    ("QrScan after EndQrScan, p99", from_calls("QrScanStop", "p99_ms"), " ms", 1, 100.0,
     "<= 100 ms"),
    ("1 s time limit, worst overshoot", from_calls("TimeLimitOvershoot", "worst_overshoot_ms"),
     " ms", 1, None, ""),
    ("heap growth, 900k calls", from_calls("MemoryAfterCalls", "heap_growth_bytes"), " B", 0,
     None, "flat"),
    ("resident growth, 900k calls", from_calls("MemoryAfterCalls", "rss_growth_kb"), " kB", 0,
     None, "flat"),
]
for label, figures, unit, digits, goal, goal_text in rows:
    print("%-36s %26s %10s %s" % (label, cell(figures, unit, digits), goal_text,
                                  verdict(figures, goal)))
print()

def iterations(name):
    found = []
    for b in json.load(open(os.path.join(out, name)))["benchmarks"]:
        if b.get("run_type") == "iteration":
            found.append(b)
    return found


def of(benchmarks, name, key, scale=1.0):
    return spread([b[key] * scale for b in benchmarks if b["run_name"].split("/")[0] == name
                   and key in b])


report = iterations("report.json")
reads = iterations("reads.json")
start = of(reads, "LaneReadStart", "real_time", 1e-3)
lane = of(reads, "LaneRead", "real_time", 1e-3)
floor = of(reads, "ThreadFloor", "real_time", 1e-3)
print("%-36s %26s %10s" % ("reports and reads", "measured", "goal"))
for label, figures, unit, digits, goal, goal_text in [
    ("report of a 49,000-call day", of(report, "BM_BusyDayReport", "real_time"), " ms", 0, 2000.0,
     "< 2000 ms"),
    ("its page", of(report, "BM_BusyDayReport", "page_bytes", 1e-3), " kB", 0, 1000.0, "< 1000 kB"),
    ("metrics of 95,000 calls, cold", of(report, "BM_MetricsCold", "real_time"), " ms", 0, 100.0,
     "<= 100 ms"),
    ("metrics, nothing new (warm)", of(report, "BM_MetricsWarm", "real_time"), " ms", 1, 20.0,
     "<= 20 ms"),
    ("floor: the log read whole", of(report, "BM_MetricsFloor", "real_time"), " ms", 1, None, ""),
    ("read start on the driver thread", start, " us", 1, 100.0, "<= 100 us"),
    ("a read's 3 driver calls on it", lane, " us", 1, None, ""),
    ("floor: a thread's start and join", floor, " us", 1, None, ""),
]:
    print("%-36s %26s %10s %s" % (label, cell(figures, unit, digits), goal_text,
                                  verdict(figures, goal)))
print()

hosts = [("native", load("host-*.json")), ("Wine", load("wine-*.json"))]
print("%-36s %26s %26s %10s" % ("the host's view (host_bench)", "native", "Wine", "goal"))


def host_row(label, key, unit, digits, goals=None, goal_text="", per_cycle=False):
    cells = []
    verdicts = []
    for index, (_, figures) in enumerate(hosts):
        values = [f[key] / max(1, f["cycles"]) if per_cycle else f[key]
                  for f in figures if key in f]
        found = spread(values)
        cells.append(cell(found, unit, digits))
        if goals:
            verdicts.append(verdict(found, goals[index]) or "-")
    print("%-36s %26s %26s %10s %s" % (label, cells[0], cells[1], goal_text, "/".join(verdicts)))


host_row("IsPrintOK vs its two raw writes", "vs_floor", "x", 2, (1.25, 1.2), "1.25x/1.2x")
host_row("start-up beyond the driver loads", "startup_beyond_drivers_ms", " ms", 2, (1.0, 1.0),
         "1 ms")
host_row("the four driver loads", "driver_loads_ms", " ms", 2)
host_row("load/unload: memory growth", "memory_growth_kb", " kB", 0, goal_text="flat")
host_row("load/unload: heap growth a cycle", "heap_growth_bytes", " B", 0, goal_text="flat",
         per_cycle=True)
host_row("IsPrintOK calls that allocated", "allocating_calls", "", 0, goal_text="none")
host_row("a thread's start and join", "thread_start_join_us", " us", 1)
PY
