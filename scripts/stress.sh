#!/bin/sh
# The load tests for longer than the test run gives them: sixteen threads
# calling the library for SECONDS seconds (default 60) while its log rotates,
# and CYCLES loads and unloads in one process (default 10000). Builds the
# preset named as the third argument (default linux; linux-tsan, linux-asan
# and windows work too) in build/PRESET/ first. CTest stops a test after 600
# seconds: keep SECONDS plus the cycles' time below that.
#     scripts/stress.sh [SECONDS] [CYCLES] [PRESET]
set -eu
cd "$(dirname "$0")/.."
seconds=${1:-60}
cycles=${2:-10000}
preset=${3:-linux}
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" --target load_test
output=build/$preset/stress-output.txt
status=0
QUORBEL_STRESS_SECONDS=$seconds QUORBEL_RELOAD_CYCLES=$cycles \
    ctest --test-dir "build/$preset" -R '^(load_test|wine_prefix_.*)$' --output-on-failure -V \
    >"$output" 2>&1 || status=$?
grep -E '^([0-9]+: )?(stress|reload):|Failure|FAILED|tests passed|tests failed' "$output" || true
exit $status
