#!/bin/bash
# Builds and runs every test: natively with g++ and clang, under ASan+UBSan
# and under ThreadSanitizer, the fuzz targets for a short run, and the Windows
# DLL cross-built and tested under Wine. Give preset names to run only those
# (linux, linux-clang, linux-asan, linux-tsan, linux-fuzz, windows); the release
# presets (windows-release, linux-release) also pack the archives and run only
# when named: their tests are those of windows and linux, in Release.
#
# Each preset is configured, built and tested in turn; CTest runs its tests
# side by side (each test case is a CTest test of its own, so the slots stay
# full), one slot per core and at least four, since most tests wait on Wine,
# driver threads or their child processes rather than compute. A preset whose
# tests fail does not stop the run: the others still run, and the run fails at
# the end naming them.
#
# The build folders of the presets that only test (linux-clang, linux-asan,
# linux-tsan, linux-fuzz) lose their object files once built and go once their
# tests pass, so that a run fits a laptop's disk: on 2027-01-03 the six
# folders took 3.5 GB at their largest, and build/ held at most 2.4 GB this
# way. QUORBEL_KEEP_BUILDS=1 keeps them (for a faster next run), and a preset
# that fails keeps its folder for a look.
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh --test

presets=${*:-"windows linux linux-asan linux-tsan linux-clang linux-fuzz"}
started=$(date +%s)
jobs=$(nproc 2>/dev/null || echo 4)
[ "$jobs" -ge 4 ] || jobs=4

# The disk: each preset's folder when it was largest (once built, before its
# object files go, or after its tests), and the most build/ held at once,
# counted from those: what earlier presets left plus the one under way.
kept_kb=0
peak_kb=0
sizes=""
# measure PRESET: its folder's size in KB, in $used.
measure() {
    used=$(du -sk "build/$1" 2>/dev/null | cut -f1)
    used=${used:-0}
    [ $((kept_kb + used)) -le "$peak_kb" ] || peak_kb=$((kept_kb + used))
}
report() {
    status=$?
    elapsed=$(($(date +%s) - started))
    [ -z "$sizes" ] || printf '%b' "$sizes"
    [ -d build ] && echo "disk: $(du -sh build | cut -f1) build/ left"
    echo "disk: at most $((peak_kb / 1024)) MB in build/ at once for this run's presets"
    echo "time: $((elapsed / 60)) min $((elapsed % 60)) s"
    exit $status
}
trap report EXIT

# test_only PRESET: whether PRESET's build is there only for its tests (and
# goes once they pass), unless QUORBEL_KEEP_BUILDS=1 keeps it.
test_only() {
    [ "${QUORBEL_KEEP_BUILDS:-0}" != 1 ] || return 1
    case $1 in
        linux-clang | linux-asan | linux-tsan | linux-fuzz) return 0 ;;
    esac
    return 1
}

./scripts/format.sh --check
failed=""
for preset in $presets; do
    case $preset in
        *-release)
            # These also pack the archive, after their tests: the whole
            # workflow.
            echo "=== $preset"
            cmake --workflow --preset "$preset"
            continue
            ;;
    esac
    echo "=== $preset: build"
    cmake --preset "$preset"
    cmake --build --preset "$preset"
    measure "$preset"
    largest=$used
    if test_only "$preset"; then
        # Nothing builds in this folder again: its object files (a third of
        # it) go before the tests. The archives stay (upward_call_fails_to_link
        # links with them).
        find "build/$preset" -name '*.o' -type f -delete
    fi
    echo "=== $preset: tests"
    begun=$(date +%s)
    status=0
    ctest --preset "$preset" --parallel "$jobs" || status=$?
    echo "=== $preset: tests ended with status $status after $(($(date +%s) - begun)) s"
    measure "$preset"
    after=$used
    [ "$after" -le "$largest" ] || largest=$after
    if [ "$status" != 0 ]; then
        failed="$failed $preset"
        echo "=== $preset: tests failed; the build stays in build/$preset"
        kept_kb=$((kept_kb + after))
        sizes="${sizes}disk: $((largest / 1024)) MB build/$preset at most, kept\n"
    elif test_only "$preset"; then
        rm -rf "build/$preset"
        sizes="${sizes}disk: $((largest / 1024)) MB build/$preset at most, removed as it passed\n"
    else
        kept_kb=$((kept_kb + after))
        sizes="${sizes}disk: $((largest / 1024)) MB build/$preset at most, kept\n"
    fi
done
if [ -n "$failed" ]; then
    echo "tests failed:$failed"
    exit 1
fi
echo "all tests passed: $presets"
