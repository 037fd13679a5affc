#!/usr/bin/env bash
# Fetches the Lua source that every build compiles as C++ (cmake/LumoLua.cmake) into
# .cache/lua5.4 (or LUMO_LUA_SOURCE_DIR): the lua5.4 source package of Debian's newest
# suite (5.4.9 in unstable), or its upstream tarball alone when the mirror serves only
# that; failing both, the next release's (5.4.7). A script could crash this release's
# 5.4.4 through an unbounded recursion while naming a value in an error message, and
# 5.4.7 still frees a table that a store into a weak metatable's __newindex is using when
# the store runs out of memory (fixed in 5.4.8). A folder that already holds the source
# is left as it is, so only the first run needs the mirror.
#
# Usage: scripts/fetch-lua.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dest="$(realpath -m "${LUMO_LUA_SOURCE_DIR:-$root/.cache/lua5.4}")"
debian_apt_dir="$root/.cache/debian-source"
# shellcheck source=scripts/debian-source.sh
. "$root/scripts/debian-source.sh"

fetch_source lua5.4 "$dest" "$debian_newest_suite" ||
  fetch_upstream_source lua5.4 "$dest" "$debian_newest_suite" ||
  fetch_source lua5.4 "$dest" "$debian_next_release"
