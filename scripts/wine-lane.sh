#!/usr/bin/env bash
# Cross-builds the setup logic, the setup program (with Tcl/Tk built for Windows from Debian's sources,
# kept in OUT/tk-mingw) and their tests for Windows with mingw-w64, and runs them under wine with a
# private X server, in a fresh wine prefix inside the build folder, against the real registry, shell
# links and processes. Then starts the setup program from its bundle, finds its window by its title
# and captures it to OUT/screenshots.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build/wine}
start=$(date +%s)
scripts/build-tk-mingw.sh "$out/tk-mingw"
tk_done=$(date +%s)
launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache); fi
cmake -S . -B "$out" -DCMAKE_TOOLCHAIN_FILE="$PWD/setup/mingw-w64.cmake" -DVELLORA_SETUP_ONLY=ON \
  -DVELLORA_TK_MINGW_PREFIX="$PWD/$out/tk-mingw/prefix" -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" >/dev/null
cmake --build "$out" -j"$(nproc)"
test -f "$out/setup-bundle/Vellora-PDF-Solution-Setup.exe"
test -f "$out/setup-bundle/payload/payload.sha256"

export WINEPREFIX="$PWD/$out/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Wine links the user's Desktop and Documents to the home folder: keep the shortcuts the tests make in
# the build folder.
export HOME="$PWD/$out/home"
mkdir -p "$HOME"
xvfb_pid=
cleanup() {
  wineserver -k 2>/dev/null || true
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
}
trap cleanup EXIT
# A private X server for the windows the tests open.
displayfd=$(mktemp)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$displayfd" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 300); do [ -s "$displayfd" ] && break; sleep 0.1; done
[ -s "$displayfd" ] || { echo "wine lane: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -1 "$displayfd")"
rm -f "$displayfd"

rm -rf "$WINEPREFIX" "$HOME"/*
wineboot --init >/dev/null 2>&1
wineserver -w
ctest --test-dir "$out" -j"$(nproc)" --output-on-failure

# The program as a user runs it, in a fresh prefix: its window found by its title, each page captured,
# an installation of the bundle's stand-in payload through its buttons, Start app, then Finish.
wineserver -k 2>/dev/null || true
rm -rf "$WINEPREFIX" "$HOME"/*
wineboot --init >/dev/null 2>&1
wineserver -w
shots="$out/screenshots"
mkdir -p "$shots"
fail() { echo "wine lane: $*" >&2; exit 1; }
find_window() {  # exact title -> window id, waiting up to 60 s
  local id=
  for _ in $(seq 300); do
    id=$(xdotool search --name "^$1\$" 2>/dev/null | head -1 || true)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.2
  done
  return 1
}
capture() { xwd -id "$1" -silent | xwdtopnm 2>/dev/null | pnmtopng >"$shots/$2.png"; }
# The buttons sit at the bottom right of the 640x540 window: Close, Next, Start app from the right.
click() { xdotool mousemove --window "$win" "$1" 508 click 1; sleep "${2:-1}"; }
NEXT_X=492 START_X=405
dismiss() {  # the box titled $1: captured, then answered with Return
  local box
  box=$(find_window "$1") || fail "no box titled '$1'"
  sleep 0.5
  capture "$box" "$2"
  xdotool windowfocus "$box" 2>/dev/null || true
  xdotool key --window "$box" Return
  for _ in $(seq 100); do
    xdotool search --name "^$1\$" >/dev/null 2>&1 || { sleep 0.5; return 0; }
    sleep 0.1
  done
  fail "the box titled '$1' did not close"
}
wine "$out/setup-bundle/Vellora-PDF-Solution-Setup.exe" >"$out/setup-run.log" 2>&1 &
setup_pid=$!
title='Vellora PDF Solution — Setup'
win=$(find_window "$title") || fail "no window titled '$title'"
sleep 2  # let the Welcome page draw
geometry=$(xdotool getwindowgeometry "$win" | sed -n 's/.*Geometry: //p')
[ "$geometry" = "640x540" ] || fail "the setup window is $geometry, not 640x540"
capture "$win" wine_setup_1_welcome
echo "wine lane: found '$title' ($geometry)"
click $NEXT_X
capture "$win" wine_setup_2_location
click $NEXT_X 0.2  # Install: the stand-in installs in about a second
capture "$win" wine_setup_3_installing
dismiss "Installation complete" wine_setup_box_complete
capture "$win" wine_setup_4_finished
users="$WINEPREFIX/drive_c/users"
wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\VelloraPDFSolution' /v DisplayName 2>/dev/null |
  grep -q 'Vellora PDF Solution' || fail "no installed-apps entry after the installation"
wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\App Paths\Vellora-PDF-Solution.exe' /v Path >/dev/null 2>&1 ||
  fail "no App Paths entry after the installation"
for link in "$users"/*/Desktop/'Vellora PDF Solution.lnk' \
  "$users"/*/AppData/Roaming/Microsoft/Windows/'Start Menu'/Programs/'Vellora PDF Solution'/'Vellora PDF Solution.lnk'; do
  [ -f "$link" ] || fail "no shortcut $link after the installation"
done
installed=$(find "$users" -path '*VelloraPDFSolution/Vellora-PDF-Solution.exe' | head -1)
[ -n "$installed" ] || fail "the program was not installed"
cmp -s "$installed" "$out/setup-bundle/payload/Vellora-PDF-Solution.exe" || fail "the installed program differs from the payload"
click $START_X
dismiss "Starting" wine_setup_box_starting
for _ in $(seq 100); do [ -f "$(dirname "$installed")/started.txt" ] && break; sleep 0.2; done
[ "$(wc -l <"$(dirname "$installed")/started.txt" 2>/dev/null || echo 0)" -eq 1 ] || fail "Start app did not start the program once"
click $NEXT_X  # Finish
for _ in $(seq 100); do kill -0 "$setup_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$setup_pid" 2>/dev/null && fail "Finish did not close the setup program"
wait "$setup_pid" && code=0 || code=$?
[ "$code" -eq 0 ] || fail "the setup program ended with $code"
echo "wine lane: installed through the setup program's window; pages captured in $shots"
echo "wine lane: $(( $(date +%s) - start )) s (Tcl/Tk for Windows: $(( tk_done - start )) s)"
