#!/usr/bin/env bash
# Fetches the Lua source that every build compiles as C++ (cmake/LumoLua.cmake) into
# .cache/lua5.4 (or LUMO_LUA_SOURCE_DIR): the lua5.4 source package of Debian's next
# release, 5.4.7, with Debian's patches applied. In this release's 5.4.4 a script could
# crash the program through an unbounded recursion while naming a value in an error
# message. A folder that already holds the source is left as it is, so only the first
# run needs the mirror.
#
# Usage: scripts/fetch-lua.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dest="$(realpath -m "${LUMO_LUA_SOURCE_DIR:-$root/.cache/lua5.4}")"
debian_apt_dir="$root/.cache/debian-source"
# shellcheck source=scripts/debian-source.sh
. "$root/scripts/debian-source.sh"

fetch_source lua5.4 "$dest" "$debian_next_release"
