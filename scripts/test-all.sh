#!/bin/bash
# Builds and runs every test: natively with g++ and clang, under ASan+UBSan
# and under ThreadSanitizer, the fuzz targets for a short run, and the Windows
# DLL cross-built and tested under Wine. Give preset names to run only those
# (linux, linux-clang, linux-asan, linux-tsan, linux-fuzz, windows); the release
# presets (windows-release, linux-release) also pack the archives and run only
# when named: their tests are those of windows and linux, in Release.
#
# The presets are built one after another, and each one's tests run as soon as
# its build is done, while the next preset builds: building takes every core,
# while tests mostly wait (on Wine, on timers, on driver threads). The builds
# run at a low priority, so that they take only what the tests leave and the
# tests' time limits see an ordinary machine. Each preset's test output goes
# to build/PRESET.test.log and is printed when its tests end.
#
# The build folders of the presets that only test (linux-clang, linux-asan,
# linux-tsan, linux-fuzz) are removed once their tests pass, so that a run
# fits a laptop's disk; QUORBEL_KEEP_BUILDS=1 keeps them (for a faster next
# run), and a preset that fails keeps its folder for a look.
set -eu
# Each background job (a preset's tests) in a process group of its own, so
# that a failed build or Ctrl-C ends the tests still running, whole.
set -m
cd "$(dirname "$0")/.."
./scripts/install-deps.sh --test

presets=${*:-"windows linux linux-asan linux-tsan linux-clang linux-fuzz"}
started=$(date +%s)
mkdir -p build
# The most that build/ took during the run, looked at every five seconds.
peak_file=build/.disk-peak
echo 0 >"$peak_file"
(
    peak=0
    while :; do
        used=$(du -sk build 2>/dev/null | cut -f1)
        if [ "${used:-0}" -gt "$peak" ]; then
            peak=$used
            echo "$peak" >"$peak_file"
        fi
        sleep 5
    done
) &
sampler=$!
testers=""
# The time and the disk the run took, printed at its end whether it passed or
# not: the build folders left, each and in all, and the most it took.
report() {
    status=$?
    kill "$sampler" 2>/dev/null || true
    for tester in $testers; do
        kill -TERM -- "-$tester" 2>/dev/null || true
    done
    elapsed=$(($(date +%s) - started))
    for preset in $presets; do
        [ -d "build/$preset" ] && echo "disk: $(du -sh "build/$preset" | cut -f1) build/$preset"
    done
    [ -d build ] && echo "disk: $(du -sh build | cut -f1) build/ in all"
    echo "disk: at most $(($(cat "$peak_file") / 1024)) MB during the run"
    rm -f "$peak_file"
    echo "time: $((elapsed / 60)) min $((elapsed % 60)) s"
    exit $status
}
trap report EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# test_only PRESET: whether PRESET's build is there only for its tests (and
# goes once they pass), unless QUORBEL_KEEP_BUILDS=1 keeps it.
test_only() {
    [ "${QUORBEL_KEEP_BUILDS:-0}" != 1 ] || return 1
    case $1 in
        linux-clang | linux-asan | linux-tsan | linux-fuzz) return 0 ;;
    esac
    return 1
}

# run_tests PRESET: the preset's tests, their output in build/PRESET.test.log,
# printed whole when they end; build/PRESET.test.status holds 0 when they pass.
run_tests() {
    log=build/$1.test.log
    begun=$(date +%s)
    status=0
    ctest --preset "$1" >"$log" 2>&1 || status=$?
    echo "=== $1: tests ended with status $status after $(($(date +%s) - begun)) s"
    cat "$log"
    if [ "$status" = 0 ]; then
        if test_only "$1"; then
            echo "disk: $(du -sh "build/$1" | cut -f1) build/$1, removed as it passed"
            rm -rf "build/$1"
        fi
    else
        echo "=== $1: tests failed; the build stays in build/$1, the output in $log"
    fi
    echo "$status" >"build/$1.test.status"
}

# Tests beside the next build want the cores to spare: on a machine with
# fewer than eight, each preset's tests run after its build, alone.
# QUORBEL_OVERLAP=0 or 1 decides instead.
overlap=${QUORBEL_OVERLAP:-}
if [ -z "$overlap" ]; then
    overlap=0
    [ "$(nproc 2>/dev/null || echo 1)" -ge 8 ] && overlap=1
fi

./scripts/format.sh --check
for preset in $presets; do
    rm -f "build/$preset.test.status" "build/$preset.test.log"
done
built=""
for preset in $presets; do
    case $preset in
        *-release)
            # These also pack the archive, after their tests: the whole
            # workflow, in the foreground.
            echo "=== $preset"
            cmake --workflow --preset "$preset"
            continue
            ;;
    esac
    echo "=== $preset: build"
    cmake --preset "$preset"
    nice -n 19 cmake --build --preset "$preset"
    if test_only "$preset"; then
        # Its folder goes once its tests pass, so nothing will build in it
        # again: the object files (a third of a build) go now, while the
        # tests run beside the next build. The archives stay
        # (upward_call_fails_to_link links with them).
        find "build/$preset" -name '*.o' -type f -delete
    fi
    if [ "$overlap" = 1 ]; then
        run_tests "$preset" &
        testers="$testers $!"
    else
        run_tests "$preset"
    fi
    built="$built $preset"
done
failed=""
for tester in $testers; do
    wait "$tester" || true
done
testers=""
for preset in $built; do
    [ "$(cat "build/$preset.test.status" 2>/dev/null)" = 0 ] || failed="$failed $preset"
    rm -f "build/$preset.test.status"
done
if [ -n "$failed" ]; then
    echo "tests failed:$failed"
    exit 1
fi
echo "all tests passed: $presets"
