#!/usr/bin/env bash
# The project's run command: installs what building and running lack (scripts/deps.sh
# --run, none of the test tools, and Lua's source through scripts/fetch-lua.sh), builds
# the Release program once, prepares a base folder on the first run and starts the saver
# in its test window. Arguments go to the program instead of "/t" ("/s": full screen).
#
# The base folder is $LUMOSCRIVE_BASE, by default the LumoScrive folder in the user's
# data folder ($XDG_DATA_HOME, by default ~/.local/share). A first run (no such folder
# yet) makes it with Roms, Scripts, Snapshots and States, puts the demo script and its
# snapshots in, and gives the 48K the free OpenSE BASIC ROM of Debian's opense-basic
# package as its replacement ROM. Afterwards the folder is the user's: nothing here
# writes into it again.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/release"
opense_rom=/usr/share/spectrum-roms/opense.rom

bash "$root/scripts/deps.sh" --run
bash "$root/scripts/fetch-lua.sh"
# Configured once, without the tests and benchmarks (scripts/test.sh switches them on);
# later runs rebuild only what changed, in seconds.
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUMO_BUILD_TESTS=OFF -DLUMO_BUILD_BENCH=OFF
fi
cmake --build "$build" -j "$(nproc)" --target lumoscrive lumo_first_run lumo_demo

export LUMOSCRIVE_BASE="${LUMOSCRIVE_BASE:-${XDG_DATA_HOME:-$HOME/.local/share}/LumoScrive}"
if [ ! -e "$LUMOSCRIVE_BASE" ]; then
  echo "run.sh: first run: preparing $LUMOSCRIVE_BASE"
  mkdir -p "$LUMOSCRIVE_BASE"/{Roms,Scripts,Snapshots,States}
  cp -R "$build/demo-base/Scripts/." "$LUMOSCRIVE_BASE/Scripts/"
  cp -R "$build/demo-base/Snapshots/." "$LUMOSCRIVE_BASE/Snapshots/"
  if [ ! -e "$LUMOSCRIVE_BASE/Roms/48.rom" ]; then "$build/bin/lumo_first_run" "$opense_rom"; fi
fi

if [ $# -eq 0 ]; then set -- /t; fi
exec "$build/bin/lumoscrive" "$@"
