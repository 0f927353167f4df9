#!/bin/sh
# Runs every fuzz target for MINUTES minutes each, two at a time, after
# building the linux-fuzz preset if needed:
#
#   scripts/fuzz.sh MINUTES [TARGET...]
#
# Each target's corpus grows in build/linux-fuzz/corpus/<target>/ (or under
# QUORBEL_FUZZ_CORPUS), seeded from fuzz/corpus/<target>/ and kept from one
# run to the next; findings and each run's output go to
# build/linux-fuzz/fuzz-findings/. Each run prints one summary line; the
# script exits non-zero when any target found something, naming the input.
set -eu
cd "$(dirname "$0")/.."
if [ $# -lt 1 ] || ! [ "$1" -gt 0 ] 2>/dev/null; then
    echo "usage: $0 MINUTES [TARGET...]" >&2
    exit 2
fi
minutes=$1
shift
build=${QUORBEL_FUZZ_BUILD:-build/linux-fuzz}
corpus=${QUORBEL_FUZZ_CORPUS:-$build/corpus}
findings=$build/fuzz-findings

[ -f "$build/CMakeCache.txt" ] || cmake --preset linux-fuzz -B "$build"
cmake --build "$build" -j2 --target quorbel_fuzzers

list=$build/fuzz/fuzzers.txt
targets=${*:-$(cut -d' ' -f1 "$list")}
results=$(mktemp)
trap 'rm -f "$results"' EXIT

run() {
    line=$(grep "^$1 " "$list") || { echo "fuzz $1: no such target" >&2; echo 1 >>"$results"; return; }
    set -- $line
    if ./fuzz/run_fuzzer.sh "$1" "$2" "$corpus/$1" fuzz/corpus/$1 "$findings" \
        -max_total_time=$((minutes * 60)) -max_len="$3" -timeout=25; then
        echo 0 >>"$results"
    else
        echo 1 >>"$results"
    fi
}

# Two at a time: the machine has two cores.
running=0
for target in $targets; do
    run "$target" &
    running=$((running + 1))
    if [ "$running" -ge 2 ]; then
        wait
        running=0
    fi
done
wait

if grep -q 1 "$results"; then
    echo "fuzz: a target found a crash (see above)" >&2
    exit 1
fi
echo "fuzz: $(wc -l <"$results") targets, $minutes min each, no finding"
