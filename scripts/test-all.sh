#!/bin/sh
# Builds and runs every test: natively with g++ and clang, under ASan+UBSan
# and under ThreadSanitizer, the fuzz targets for a short run, and the Windows
# DLL cross-built and tested under Wine. Give preset names to run only those
# (linux, linux-clang, linux-asan, linux-tsan, linux-fuzz, windows); the release
# presets (windows-release, linux-release) also pack the archives and run only
# when named: their tests are those of windows and linux, in Release.
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh

presets=${*:-"linux linux-clang linux-asan linux-tsan linux-fuzz windows"}
./scripts/format.sh --check
for preset in $presets; do
    echo "=== $preset"
    cmake --workflow --preset "$preset"
done
echo "all tests passed: $presets"
