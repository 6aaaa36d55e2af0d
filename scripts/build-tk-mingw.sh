#!/usr/bin/env bash
# Builds Tcl/Tk 8.6 for 64-bit Windows as static libraries with mingw-w64, from Debian's own source
# packages, into OUT/prefix. Kept in OUT: a second run with the same sources does nothing.
set -euo pipefail
out=$(realpath -m "${1:?usage: build-tk-mingw.sh OUT}")
stamp="$out/prefix/.built"
if [ -f "$stamp" ]; then echo "Tcl/Tk for Windows: cached in $out/prefix"; exit 0; fi
start=$(date +%s)
rm -rf "$out/src" "$out/build-tcl" "$out/build-tk" "$out/prefix"
mkdir -p "$out/src" "$out/build-tcl" "$out/build-tk"
(cd "$out/src" && apt-get source --download-only tcl8.6 tk8.6 >"$out/src/apt-source.log" 2>&1) || {
  cat "$out/src/apt-source.log" >&2
  echo "apt-get source failed: is a deb-src line configured (scripts/install-deps.sh)?" >&2
  exit 1
}
(cd "$out/src" && for t in tcl8.6_*.orig.tar.gz tk8.6_*.orig.tar.gz; do tar xzf "$t"; done)
tcl_src=$(ls -d "$out"/src/tcl8.6.*/ | head -1)
tk_src=$(ls -d "$out"/src/tk8.6.*/ | head -1)
jobs=$(nproc)
opts=(--host=x86_64-w64-mingw32 --enable-64bit --enable-threads --disable-shared --prefix="$out/prefix")
build() {  # name source-dir build-dir [configure options...]
  local name=$1 src=$2 dir=$3
  shift 3
  echo "building $name for Windows in $dir"
  (cd "$dir" && "$src/win/configure" "${opts[@]}" "$@" >configure.log 2>&1 && make -j"$jobs" >make.log 2>&1 &&
    make install >install.log 2>&1) || {
    tail -40 "$dir"/*.log >&2
    echo "building $name for Windows failed (logs in $dir)" >&2
    exit 1
  }
}
build Tcl "$tcl_src" "$out/build-tcl"
build Tk "$tk_src" "$out/build-tk" --with-tcl="$out/build-tcl"
# Tk's own resources (cursors, the directory dialog) must be linked into a static program.
cp -r "$tk_src/win/rc" "$out/prefix/tk-rc"
touch "$stamp"
echo "Tcl/Tk for Windows: built in $(( $(date +%s) - start )) s"
