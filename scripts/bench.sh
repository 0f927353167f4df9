#!/bin/sh
# Runs the benchmarks in the native release-like build and prints one table:
# each case's cost against the floor (a raw write of the same bytes), medians
# of interleaved repetitions.
#     scripts/bench.sh [REPETITIONS]
set -eu
cd "$(dirname "$0")/.."
repetitions=${1:-9}
cmake --preset linux >/dev/null
cmake --build --preset linux --target logger_bench >/dev/null
out=build/linux/bench/logger_bench.json
build/linux/bench/logger_bench --benchmark_repetitions="$repetitions" \
    --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
    --benchmark_out="$out" --benchmark_out_format=json >/dev/null 2>&1
python3 - "$out" <<'PY'
import json, sys
runs = [b for b in json.load(open(sys.argv[1]))["benchmarks"] if b.get("aggregate_name") == "median"]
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
PY
