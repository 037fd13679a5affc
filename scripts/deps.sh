#!/usr/bin/env bash
# Installs the Debian packages the project needs, and any further packages named as
# arguments (scripts/build-windows.sh adds MinGW-w64 and its libraries,
# tests/windows/smoke.sh Wine and Xvfb).
#
#   deps.sh [--run] [package...]
#
# With --run, only what building and running the Linux program needs (scripts/run.sh);
# otherwise also what the tests, benchmarks and fixtures add (scripts/test.sh).
# Only missing packages are installed; nothing is ever removed.
set -euo pipefail

# Building and running the Linux program.
run_packages=(
  ca-certificates
  cmake ninja-build g++ pkg-config
  libsqlite3-dev zlib1g-dev libminizip-dev libtinyxml2-dev libboost-dev
  # unpacks Lua's Debian source package, which the build compiles (scripts/fetch-lua.sh)
  dpkg-dev
  libcgif-dev libgcrypt20-dev
  # the screensaver's bitmap font on Linux: FreeType and the Liberation fonts, which have
  # the metrics of the Windows core fonts
  libfreetype-dev fonts-liberation2
  # the Linux program's windows, sound and keyboard
  libsdl2-dev
  # the free ZX Spectrum ROM the Linux program's first run gives the 48K
  opense-basic
  # choosing the saver's scripts and play time in its database
  sqlite3
)

# What the tests, benchmarks and fixtures add.
test_packages=(
  binutils python3
  # links the test programs faster than the default linker
  mold
  # the sanitizer build's and the fuzz targets' compiler, its sanitizer and libFuzzer
  # runtimes, and llvm-symbolizer, which puts file and line into the sanitizers' reports
  clang-14 libclang-rt-14-dev llvm
  libgtest-dev libgmock-dev libbenchmark-dev
  libboost-filesystem-dev libboost-date-time-dev
  # a virtual X display the Linux program's window test runs on, and Xlib to read its
  # picture; xauth, which xvfb only recommends, for xvfb-run (the README's way to run
  # the program without a desktop)
  xvfb xauth libx11-dev
  # benchmarks only: the reference Z80 core the CPU's speed is compared with
  libz80ex-dev
  # reading the per-opcode CPU reference vectors
  nlohmann-json3-dev
  # the screensaver's golden frames are PNG files
  libpng-dev
  # an independent BASIC tokenizer to cross-check against
  zmakebas
  # independent Z80 assemblers the instruction encoder is cross-checked with; pasmo also
  # assembles the tape loading tests' program and remakes the real Pasmo symbol file in
  # tests/fixtures/symbols
  pasmo z80asm
  # independent Z80, Z180 and Game Boy disassemblers to cross-check against
  z80dasm binutils-z80
  # tzxlist, tape2pulses and listbasic, the independent reading of tape images and of the
  # BASIC on them, and snapconv and snapdump, the independent conversion and dumps of
  # snapshots
  fuse-emulator-utils
  # srec_cat, the independent reading of the assembler's Intel HEX output
  srecord
  # gifsicle and netpbm's giftopnm, the independent reading of recorded GIFs
  gifsicle netpbm
  # fixtures only: remake the CP/M disk image in tests/fixtures/disk
  libdsk-utils cpmtools
  # fixtures only: remake the input recordings in tests/fixtures/rzx
  libspectrum-dev
)

packages=("${run_packages[@]}")
if [ "${1:-}" = "--run" ]; then
  shift
else
  packages+=("${test_packages[@]}")
fi
packages+=("$@")

# One query for all of them: one per package takes seconds.
declare -A installed=()
while read -r name; do
  installed[$name]=1
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null |
         awk '$NF == "installed" && $(NF-1) == "ok" { print $1 }')

missing=()
for p in "${packages[@]}"; do
  if [ -z "${installed[$p]:-}" ]; then missing+=("$p"); fi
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
