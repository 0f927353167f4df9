#!/bin/sh
# Runs one libFuzzer target and prints one summary line:
#   fuzz NAME: RUNS runs, corpus N inputs, 0 crashes
# Exits non-zero on a finding (a crash, a leak, a failed property, a time-out),
# naming the input that caused it.
#
# run_fuzzer.sh [--fresh] NAME PROGRAM CORPUS SEEDS FINDINGS [LIBFUZZER OPTIONS...]
#   CORPUS    folder the run grows (made if missing; emptied first with --fresh)
#   SEEDS     our seed inputs, read but never written
#   FINDINGS  folder for the crashing input and the run's output (NAME.log)
set -u
fresh=no
if [ "${1:-}" = "--fresh" ]; then
    fresh=yes
    shift
fi
if [ $# -lt 5 ]; then
    echo "usage: $0 [--fresh] NAME PROGRAM CORPUS SEEDS FINDINGS [OPTIONS...]" >&2
    exit 2
fi
name=$1 program=$2 corpus=$3 seeds=$4 findings=$5
shift 5
[ "$fresh" = yes ] && rm -rf "$corpus"
mkdir -p "$corpus" "$findings"
log=$findings/$name.log
[ -d "$seeds" ] || seeds=

"$program" -artifact_prefix="$findings/$name-" -print_final_stats=1 "$@" "$corpus" $seeds \
    >"$log" 2>&1
status=$?

# The final statistics count the runs, even when the first input crashed;
# "corp: N/SIZE" in the last status line is the corpus in memory, and before
# any status line the files of the corpus folder are.
runs=$(sed -n 's/^stat::number_of_executed_units: *\([0-9]*\).*/\1/p' "$log" | tail -n 1)
corpus_size=$(sed -n 's/.* corp: \([0-9]*\)\/.*/\1/p' "$log" | tail -n 1)
[ -n "$corpus_size" ] || corpus_size=$(ls "$corpus" | wc -l)
if [ "$status" -eq 0 ]; then
    echo "fuzz $name: ${runs:-0} runs, corpus ${corpus_size:-0} inputs, 0 crashes"
    exit 0
fi
input=$(sed -n 's/.*Test unit written to \(.*\)$/\1/p' "$log" | tail -n 1)
tail -n 60 "$log"
echo "fuzz $name: ${runs:-0} runs, corpus ${corpus_size:-0} inputs, 1 crash: ${input:-see $log}"
exit 1
