#!/usr/bin/env bash
# Fetches the Lua source that every build compiles as C++ (cmake/LumoLua.cmake) into
# .cache/lua5.4 (or LUMO_LUA_SOURCE_DIR): the lua5.4 source package of Debian's newest
# suite (5.4.9 in unstable), or its upstream tarball alone when the mirror serves only
# that; failing both, the next release's (5.4.7). A script could crash this release's
# 5.4.4 through an unbounded recursion while naming a value in an error message, and
# 5.4.7 still frees a table that a store into a weak metatable's __newindex is using when
# the store runs out of memory (fixed in 5.4.8).
#
# The folder is the user's to name, so nothing in it is ever removed or overwritten: one
# that already holds a Lua source the build takes is used as it is (only the first run
# needs the mirror), one that holds anything else is refused, and a fetched tree is
# unpacked in .cache/debian-source and moved into place only where nothing is (no
# folder, or an empty one). apt's own lines go to .cache/debian-source/apt.log; the
# terminal gets one closing line, or what was tried and what to do.
#
# Usage: scripts/fetch-lua.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dest="$(realpath -m "${LUMO_LUA_SOURCE_DIR:-$root/.cache/lua5.4}")"
debian_apt_dir="$root/.cache/debian-source"
# shellcheck source=scripts/debian-source.sh
. "$root/scripts/debian-source.sh"
me="$(basename "$0")"
# The oldest release the build takes, as the build states it.
minimum="$(sed -n 's/^set(LUMO_LUA_MINIMUM_VERSION \([0-9.]*\))$/\1/p' "$root/cmake/LumoLua.cmake")"

# A folder as the user knows it: relative to the project when it is inside.
shown() {
  case "$1" in
    "$root"/*) echo "${1#"$root"/}" ;;
    *) echo "$1" ;;
  esac
}

# The release a Lua source tree's src/lua.h declares ("5.4.9"); nothing without one.
lua_version() {
  local header="$1/src/lua.h"
  [ -f "$header" ] || return 0
  awk -F'"' '/^#define[ \t]+LUA_VERSION_MAJOR[ \t]/ { major = $2 }
             /^#define[ \t]+LUA_VERSION_MINOR[ \t]/ { minor = $2 }
             /^#define[ \t]+LUA_VERSION_RELEASE[ \t]/ { release = $2 }
             END { if (major != "" && minor != "" && release != "") print major "." minor "." release }' "$header"
}

# VERSION is MINIMUM or newer.
at_least() {
  [ "$(printf '%s\n' "$2" "$1" | sort -V | head -n 1)" = "$2" ]
}

refuse() {
  echo "$me: $dest is left as it is: $1. Name a Lua $minimum (or newer) source tree in LUMO_LUA_SOURCE_DIR, or a folder that does not exist yet (or an empty one) for this script to fill." >&2
  exit 1
}

if ! is_free_place "$dest"; then
  version="$(lua_version "$dest")"
  if [ -z "$version" ]; then refuse "it holds no Lua source (no src/lua.h)"; fi
  if ! at_least "$version" "$minimum"; then refuse "it holds Lua $version, and the build needs $minimum or newer"; fi
  echo "Lua $version source ready in $(shown "$dest") (already there)"
  exit 0
fi

if fetch_source lua5.4 "$dest" "$debian_newest_suite"; then
  how="Debian source package of $debian_newest_suite"
elif fetch_upstream_source lua5.4 "$dest" "$debian_newest_suite"; then
  how="upstream tarball, checked against the signed index"
elif fetch_source lua5.4 "$dest" "$debian_next_release"; then
  how="Debian source package of $debian_next_release"
else
  mirrors="$(debian_mirror_uris)"
  cat >&2 <<FAILED
$me: Lua's source could not be had. Tried: Debian's lua5.4 source package of $debian_newest_suite, its upstream tarball alone, and the package of $debian_next_release, from ${mirrors:-no mirror} through apt (its output is in $(shown "$debian_apt_log")). Check the network and that the mirror answers, or name another Debian mirror in LUMO_DEBIAN_MIRROR; or unpack a Lua $minimum (or newer) source tree yourself and name its folder in LUMO_LUA_SOURCE_DIR.
FAILED
  exit 1
fi
echo "Lua $(lua_version "$dest") source ready in $(shown "$dest") ($how)"
