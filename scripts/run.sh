#!/usr/bin/env bash
# Builds the application when needed and starts it; arguments are files to open.
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "No display: Vellora PDF Solution is a desktop application and needs a graphical session (DISPLAY is not set)." >&2
  echo "Under a virtual X server: xvfb-run scripts/run.sh [FILE.pdf]" >&2
  exit 1
fi
exe=build/app/Vellora-PDF-Solution
if [[ ! -x "$exe" ]] || [[ -n "$(find app services platform widgets -newer "$exe" -name '*.[ch]*' -print -quit)" ]]; then
  if ! command -v cmake >/dev/null || ! pkg-config --exists tk8.6 2>/dev/null; then scripts/install-deps.sh; fi
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build -j"$(nproc)" --target Vellora-PDF-Solution
fi
exec "$exe" "$@"
