#!/usr/bin/env bash
# Cross-builds the setup logic and its tests for Windows with mingw-w64 and runs them under wine, in a
# fresh wine prefix inside the build folder, against the real registry, shell links and processes.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build/wine}
start=$(date +%s)
launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache); fi
cmake -S . -B "$out" -DCMAKE_TOOLCHAIN_FILE="$PWD/setup/mingw-w64.cmake" -DVELLORA_SETUP_ONLY=ON \
  -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" >/dev/null
cmake --build "$out" -j"$(nproc)"
export WINEPREFIX="$PWD/$out/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
rm -rf "$WINEPREFIX"
wineboot --init >/dev/null 2>&1
trap 'wineserver -k || true' EXIT
wineserver -w
ctest --test-dir "$out" -j"$(nproc)" --output-on-failure
echo "wine lane: $(( $(date +%s) - start )) s"
