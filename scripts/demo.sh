#!/bin/sh
# The kiosk in a box: builds the library, the simulated drivers and kioskctl,
# lays out a fresh kiosk folder with a demo scenario, and walks through a
# patient's visit with kioskctl. Needs no input and no hardware.
#   scripts/demo.sh            native Linux build
#   scripts/demo.sh windows    the Windows DLL and kioskctl.exe under Wine
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh

preset=${1:-linux}
build=build/$preset
if [ ! -f "$build/build.ninja" ]; then
    cmake --preset "$preset" >/dev/null
fi
cmake --build "$build" --target quorbel_kiosk >/dev/null

kiosk=$PWD/build/demo-$preset/kiosk
rm -rf "$kiosk"
mkdir -p "$(dirname "$kiosk")"
cp -R "$build/kiosk" "$kiosk"
# A kiosk that was never started, whatever runs in the build's own folder left.
rm -rf "$kiosk/sim_journal" "$kiosk/sim_scenario.json" "$kiosk/temp" \
    "$kiosk/library/quorbel/hw.ini" "$kiosk/library/quorbel/hw_common.ini" \
    "$kiosk/library/quorbel/hw_common.log" "$kiosk/library/quorbel/hw_common_bak.log"
cp scenarios/patient-visit.json "$kiosk/sim_scenario.json"

if [ "$preset" = windows ]; then
    kioskctl() { "$build/wine-run.sh" "$kiosk/kioskctl.exe" "$@"; }
else
    kioskctl() { "$kiosk/kioskctl" "$@"; }
fi

step() { printf '\n\033[1m== %s\033[0m\n' "$*"; }
# Non-zero exits are part of the story (an empty tray, a cancelled read).
show() { "$@" || printf '   (exit status %s)\n' "$?"; }

echo "Kiosk folder: $kiosk"
echo "Scenario: scenarios/patient-visit.json (card after 2.5 s, code after 3 empty reads, laser tray 2 empty)"

step "1. Morning check: both printers (the laser printer's tray 2 is empty)"
show kioskctl status

step "2. The patient puts an ID card on the reader (texts masked)"
show kioskctl read-id --timeout 10

step "3. The patient shows the appointment QR code"
show kioskctl scan --timeout 10

step "4. A patient walks away mid-read: the kiosk cancels after 1 s"
show kioskctl read-id --timeout 0 --cancel-after 1000

step "5. The technician checks the kiosk folder"
show kioskctl doctor

step "6. What the log says about the visit"
show kioskctl log --summary

step "7. The visit's day on one page (open it in any browser; it loads nothing)"
show kioskctl report

if [ "$preset" = windows ]; then
    WINEPREFIX=$PWD/$build/wineprefix wineserver -k 2>/dev/null || true
fi
if [ "$preset" = windows ]; then
    printf '\nDone. Run kioskctl yourself: %s %s/kioskctl.exe --help\n' "$build/wine-run.sh" "$kiosk"
else
    printf '\nDone. Run kioskctl yourself: cd %s && ./kioskctl --help\n' "$kiosk"
fi
