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
for _ in $(seq 100); do [ -s "$displayfd" ] && break; sleep 0.1; done
export DISPLAY=":$(head -1 "$displayfd")"
rm -f "$displayfd"

rm -rf "$WINEPREFIX"
wineboot --init >/dev/null 2>&1
wineserver -w
ctest --test-dir "$out" -j"$(nproc)" --output-on-failure

# The program as a user starts it: its window found by its title and captured, then closed by its
# close box, after which it ends with 0.
shots="$out/screenshots"
mkdir -p "$shots"
wine "$out/setup-bundle/Vellora-PDF-Solution-Setup.exe" >"$out/setup-run.log" 2>&1 &
setup_pid=$!
title='Vellora PDF Solution — Setup'
win=
for _ in $(seq 300); do
  win=$(xdotool search --name "^${title}\$" 2>/dev/null | head -1 || true)
  [ -n "$win" ] && break
  sleep 0.2
done
if [ -z "$win" ]; then echo "wine lane: no window titled '$title'" >&2; exit 1; fi
sleep 2  # let the Welcome page draw
geometry=$(xdotool getwindowgeometry "$win" | sed -n 's/.*Geometry: //p')
if [ "$geometry" != "640x540" ]; then echo "wine lane: setup window is $geometry, not 640x540" >&2; exit 1; fi
xwd -id "$win" -silent | xwdtopnm 2>/dev/null | pnmtopng >"$shots/wine_setup_welcome.png"
echo "wine lane: captured '$title' ($geometry) to $shots/wine_setup_welcome.png"
xdotool key --window "$win" alt+F4 || true
for _ in $(seq 100); do kill -0 "$setup_pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$setup_pid" 2>/dev/null; then echo "wine lane: the setup program did not close" >&2; exit 1; fi
wait "$setup_pid" && code=0 || code=$?
if [ "$code" -ne 0 ]; then echo "wine lane: the setup program ended with $code" >&2; exit 1; fi
echo "wine lane: $(( $(date +%s) - start )) s (Tcl/Tk for Windows: $(( tk_done - start )) s)"
