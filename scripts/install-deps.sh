#!/bin/sh
# Installs what a fresh Debian 12 machine lacks to build and test Quorbel:
# the native toolchain and libraries, mingw-w64 for the Windows DLL, and Wine
# (with its 32-bit half) to run the Windows tests. Does nothing when all is
# there already. llvm-14 (llvm-dlltool) and lld-14 (lld-link) make and test
# the import library for Visual C++ hosts; mono-mcs and mono-runtime compile
# and run the C# host sample; zlib (native and mingw) reads the screenshots
# of the report's tests.
#
#   scripts/install-deps.sh          what building and the demo need
#   scripts/install-deps.sh --test   and what only the tests need (what
#                                    scripts/test-all.sh asks for): the real
#                                    Prometheus engines that read kioskctl
#                                    metrics' output (prometheus, which brings
#                                    promtool, and prometheus-node-exporter),
#                                    python3, which drives them, and chromium,
#                                    the browser the report's pages open in
#
# Prints one line per step; the package manager's output goes to
# build/install-deps.log, shown in full only when a step fails. Runs as root,
# or through sudo otherwise; it reads nothing from standard input.
set -eu

packages="cmake ninja-build g++ clang clang-format libclang-rt-14-dev libgtest-dev googletest libbenchmark-dev
nlohmann-json3-dev g++-mingw-w64-i686-posix binutils-mingw-w64-i686 mingw-w64-i686-dev
wine wine32:i386 valgrind locales libspdlog-dev pkg-config llvm-14 lld-14 mono-mcs mono-runtime
zlib1g-dev libz-mingw-w64-dev"
if [ "${1:-}" = --test ]; then
    packages="$packages prometheus prometheus-node-exporter python3 chromium"
fi

missing=""
for package in $packages; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed"; then
        missing="$missing $package"
    fi
done
if [ -z "$missing" ]; then
    echo "install-deps: all packages are installed"
    exit 0
fi

# The log sits in the build folder of the checkout, written by the calling
# user (sudo runs only the package manager).
build="$(cd "$(dirname "$0")/.." && pwd)/build"
mkdir -p "$build"
log="$build/install-deps.log"
: >"$log"

run_root() {
    if [ "$(id -u)" -eq 0 ]; then
        env DEBIAN_FRONTEND=noninteractive "$@"
    else
        # sudo clears the environment: the front end is passed on the command.
        sudo env DEBIAN_FRONTEND=noninteractive "$@"
    fi
}

# step DESCRIPTION COMMAND...: one line, the command's output to the log.
step() {
    description=$1
    shift
    echo "install-deps: $description (log: $log)"
    echo "=== $description: $*" >>"$log"
    if ! run_root "$@" >>"$log" 2>&1 </dev/null; then
        echo "install-deps: FAILED: $description; the log follows" >&2
        cat "$log" >&2
        exit 1
    fi
}

if ! dpkg --print-foreign-architectures | grep -qx i386; then
    step "adding the i386 architecture (for wine32)" dpkg --add-architecture i386
fi
step "updating the package lists" apt-get update -q
# shellcheck disable=SC2086
step "installing$missing" apt-get install -y -q --no-install-recommends $missing
echo "install-deps: done"
