#!/bin/sh
# Builds and runs every test: natively with g++ and clang, under ASan+UBSan
# and under ThreadSanitizer, the fuzz targets for a short run, and the Windows
# DLL cross-built and tested under Wine. Give preset names to run only those
# (linux, linux-clang, linux-asan, linux-tsan, linux-fuzz, windows); the release
# presets (windows-release, linux-release) also pack the archives and run only
# when named: their tests are those of windows and linux, in Release.
#
# The build folders of the presets that only test (linux-clang, linux-asan,
# linux-tsan, linux-fuzz) are removed once their tests pass, so that a run
# fits a laptop's disk; QUORBEL_KEEP_BUILDS=1 keeps them (for a faster next
# run), and a preset that fails keeps its folder for a look.
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh --test

presets=${*:-"linux linux-clang linux-asan linux-tsan linux-fuzz windows"}
started=$(date +%s)
# The most that build/ took during the run, looked at every five seconds.
mkdir -p build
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
# The time and the disk the run took, printed at its end whether it passed or
# not: the build folders left, each and in all, and the most it took.
report() {
    status=$?
    kill "$sampler" 2>/dev/null || true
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
./scripts/format.sh --check
for preset in $presets; do
    echo "=== $preset"
    cmake --workflow --preset "$preset"
    case $preset in
        linux-clang | linux-asan | linux-tsan | linux-fuzz)
            if [ "${QUORBEL_KEEP_BUILDS:-0}" != 1 ]; then
                echo "disk: $(du -sh "build/$preset" | cut -f1) build/$preset, removed as it passed"
                rm -rf "build/$preset"
            fi
            ;;
    esac
done
echo "all tests passed: $presets"
