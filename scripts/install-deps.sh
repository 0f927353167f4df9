#!/bin/sh
# Installs what a fresh Debian 12 machine lacks to build and test Quorbel:
# the native toolchain and libraries, mingw-w64 for the Windows DLL, and Wine
# (with its 32-bit half) to run the Windows tests. Does nothing when all is
# there already. llvm-14 (llvm-dlltool) and lld-14 (lld-link) make and test
# the import library for Visual C++ hosts.
set -eu

packages="cmake ninja-build g++ clang clang-format libclang-rt-14-dev libgtest-dev googletest libbenchmark-dev
nlohmann-json3-dev g++-mingw-w64-i686-posix binutils-mingw-w64-i686 mingw-w64-i686-dev
wine wine32:i386 valgrind locales libspdlog-dev pkg-config llvm-14 lld-14"

missing=""
for package in $packages; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed"; then
        missing="$missing $package"
    fi
done
[ -z "$missing" ] && exit 0

echo "installing:$missing"
run_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}
export DEBIAN_FRONTEND=noninteractive
if ! dpkg --print-foreign-architectures | grep -qx i386; then
    run_root dpkg --add-architecture i386
fi
run_root apt-get update -qq
# shellcheck disable=SC2086
run_root apt-get install -y -qq --no-install-recommends $missing </dev/null
