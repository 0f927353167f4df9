#!/bin/sh
# Builds and runs every test: natively with g++ and clang, under ASan+UBSan
# and under ThreadSanitizer, the fuzz targets for a short run, and the Windows
# DLL cross-built and tested under Wine. Give preset names to run only those
# (linux, linux-clang, linux-asan, linux-tsan, linux-fuzz, windows); the release
# presets (windows-release, linux-release) also pack the archives and run only
# when named: their tests are those of windows and linux, in Release.
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh --test

presets=${*:-"linux linux-clang linux-asan linux-tsan linux-fuzz windows"}
started=$(date +%s)
# The time and the disk the run took, printed at its end whether it passed or
# not: the build folders, each and in all.
report() {
    status=$?
    elapsed=$(($(date +%s) - started))
    for preset in $presets; do
        [ -d "build/$preset" ] && echo "disk: $(du -sh "build/$preset" | cut -f1) build/$preset"
    done
    [ -d build ] && echo "disk: $(du -sh build | cut -f1) build/ in all"
    echo "time: $((elapsed / 60)) min $((elapsed % 60)) s"
    exit $status
}
trap report EXIT
./scripts/format.sh --check
for preset in $presets; do
    echo "=== $preset"
    cmake --workflow --preset "$preset"
done
echo "all tests passed: $presets"
