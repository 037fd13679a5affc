#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the benchmarks need, and any
# further packages named as arguments (scripts/fuzz.sh adds its compiler,
# scripts/build-windows.sh MinGW-w64 and its libraries, tests/windows/smoke.sh Wine and
# Xvfb).
# Only missing packages are installed; nothing is ever removed.
set -euo pipefail

packages=(
  ca-certificates
  cmake ninja-build g++ pkg-config binutils python3 sqlite3
  # links the test programs faster than the default linker
  mold
  libgtest-dev libgmock-dev libbenchmark-dev
  libsqlite3-dev zlib1g-dev libminizip-dev libtinyxml2-dev
  # unpacks Lua's Debian source package, which the build compiles (scripts/fetch-lua.sh)
  dpkg-dev
  libboost-dev libboost-filesystem-dev libboost-date-time-dev
  libcgif-dev libgcrypt20-dev
  # the screensaver's bitmap font on Linux: FreeType and the Liberation fonts, which have
  # the metrics of the Windows core fonts
  libfreetype-dev fonts-liberation2
  # the Linux program's windows, sound and keyboard
  libsdl2-dev
  # the free ZX Spectrum ROM the Linux program's first run gives the 48K
  opense-basic
  # tests only: a virtual X display the Linux program's window test runs on, and Xlib
  # to read its picture
  xvfb libx11-dev
  # benchmarks only: the reference Z80 core the CPU's speed is compared with
  libz80ex-dev
  # tests only: reading the per-opcode CPU reference vectors
  nlohmann-json3-dev
  # tests only: the screensaver's golden frames are PNG files
  libpng-dev
  # tests only: an independent BASIC tokenizer to cross-check against
  zmakebas
  # tests: independent Z80 assemblers the instruction encoder is cross-checked with;
  # pasmo also assembles the tape loading tests' program and remakes the real Pasmo
  # symbol file in tests/fixtures/symbols
  pasmo z80asm
  # tests only: independent Z80, Z180 and Game Boy disassemblers to cross-check against
  z80dasm binutils-z80
  # tests only: tzxlist, tape2pulses and listbasic, the independent reading of tape
  # images and of the BASIC on them, and snapconv and snapdump, the independent
  # conversion and dumps of snapshots
  fuse-emulator-utils
  # tests only: srec_cat, the independent reading of the assembler's Intel HEX output
  srecord
  # tests only: gifsicle and netpbm's giftopnm, the independent reading of recorded GIFs
  gifsicle netpbm
  # fixtures only: remake the CP/M disk image in tests/fixtures/disk
  libdsk-utils cpmtools
  # fixtures only: remake the input recordings in tests/fixtures/rzx
  libspectrum-dev
  "$@"
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "deps.sh: installing ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update
$sudo apt-get install -y --no-install-recommends "${missing[@]}"
