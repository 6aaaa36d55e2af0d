#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test and run. Safe to run again.
set -euo pipefail

PACKAGES=(
  # toolchain
  cmake g++ pkg-config make
  # PDF engine (static MuPDF and what it links against)
  libmupdf-dev libmujs-dev libgumbo-dev libopenjp2-7-dev libjbig2dec0-dev
  libharfbuzz-dev libfreetype-dev libjpeg-dev zlib1g-dev
  # OCR and images
  libtesseract-dev libleptonica-dev tesseract-ocr tesseract-ocr-eng tesseract-ocr-hin
  # linearised save, HTTP, archives, XML, regex, Unicode, JSON
  libqpdf-dev libcurl4-openssl-dev libzip-dev libpugixml-dev libpcre2-dev libicu-dev
  nlohmann-json3-dev
  # Office conversions (headless LibreOffice)
  libreoffice-core-nogui libreoffice-writer-nogui libreoffice-calc-nogui libreoffice-impress-nogui
  # windowing
  tk8.6-dev tcl8.6-dev tkdnd libx11-dev libfontconfig-dev
  # a window manager, to try the application as a user meets it under Xvfb
  openbox
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev libssl-dev openssl xvfb xauth
  mupdf-tools qpdf poppler-utils time
  # reads the summary's Word file back in tests
  python3-docx
  # compression benchmark reference
  ghostscript
  # peer of the OCR benchmark (bench/ocr_bench)
  ocrmypdf
  # fuzz targets (libFuzzer builds with clang)
  clang libclang-rt-14-dev
  # fonts used by PDF output and tests
  fonts-liberation2 fonts-dejavu-core
  # the setup logic's Windows lane: cross-build with mingw-w64, run under wine
  wine wine64 g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools
  # the setup program's window under wine: found by title, captured to PNG
  xdotool x11-apps netpbm
)

if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

# Tcl/Tk for the Windows setup program is built from Debian's own source packages.
need_update=
src_list=/etc/apt/sources.list.d/vellora-deb-src.sources
if [ ! -f "$src_list" ]; then
  printf '%s\n' 'Types: deb-src' 'URIs: http://deb.debian.org/debian' 'Suites: bookworm' 'Components: main' \
    'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg' | $SUDO tee "$src_list" >/dev/null
fi
apt-cache showsrc tcl8.6 2>/dev/null | grep -q '^Package: tcl8.6' || need_update=1

if [ ${#missing[@]} -gt 0 ] || [ -n "$need_update" ]; then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get -o DPkg::Lock::Timeout=600 update
fi
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends "${missing[@]}"
fi
