#!/usr/bin/env bash
# scripts/fetch-lua.sh against the folders a user may name in LUMO_LUA_SOURCE_DIR, run
# offline from a copy of the project's scripts, so that its cache is the test's own.
#
#   fetch-lua-test.sh CASE      (exit 0: passed, 1: failed, 77: skipped)
set -euo pipefail
project="$(cd "$(dirname "$0")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
root="$work/project"
mkdir -p "$root/scripts" "$root/cmake"
cp "$project/scripts/fetch-lua.sh" "$project/scripts/debian-source.sh" "$root/scripts/"
cp "$project/cmake/LumoLua.cmake" "$root/cmake/"

# shellcheck source=tests/scripts/expect.sh
. "$project/tests/scripts/expect.sh"

# A Lua source tree of VERSION in FOLDER, as far as the script looks: its src/lua.h.
make_lua_tree() { # folder, version
  local major minor release
  IFS=. read -r major minor release <<< "$2"
  mkdir -p "$1/src"
  printf '#define LUA_VERSION_MAJOR\t"%s"\n#define LUA_VERSION_MINOR\t"%s"\n#define LUA_VERSION_RELEASE\t"%s"\n' \
    "$major" "$minor" "$release" > "$1/src/lua.h"
  printf '#define LUA_VERSION_RELEASE_NUM\t\t(LUA_VERSION_NUM * 100 + %s)\n' "$release" >> "$1/src/lua.h"
}

# Every file under FOLDER with its checksum, to see that nothing in it changed.
snapshot() {
  (cd "$1" && find . -printf '%y %p\n' | sort && find . -type f -exec sha1sum {} + | sort)
}

# Runs the script with the given environment (and none of the test's settings of its
# variables); sets status, out and err.
run_fetch() {
  set +e
  env -u LUMO_LUA_SOURCE_DIR -u LUMO_DEBIAN_MIRROR -u LUMO_DEBIAN_NEXT_RELEASE -u LUMO_DEBIAN_NEWEST_SUITE "$@" bash "$root/scripts/fetch-lua.sh" > "$work/out" 2> "$work/err"
  status=$?
  set -e
  out="$(cat "$work/out")"
  err="$(cat "$work/err")"
}

# A folder of the user's own files is refused with a line saying why, and stays as it
# was; nothing is made beside it and the mirror is not asked.
case_UserFolderStays() {
  local folder="$work/mine/lua"
  mkdir -p "$folder/notes"
  echo "where I keep my Lua notes" > "$folder/notes.txt"
  echo "draft" > "$folder/notes/draft.txt"
  local before beside
  before="$(snapshot "$folder")"
  beside="$(ls -A "$work/mine")"
  run_fetch LUMO_LUA_SOURCE_DIR="$folder"
  expect_equal "exit status" 1 "$status"
  expect_equal "refusal" "fetch-lua.sh: $folder is left as it is: it holds no Lua source (no src/lua.h). Name a Lua 5.4.7 (or newer) source tree in LUMO_LUA_SOURCE_DIR, or a folder that does not exist yet (or an empty one) for this script to fill." "$err"
  expect_equal "standard output" "" "$out"
  expect_equal "the folder's files" "$before" "$(snapshot "$folder")"
  expect_equal "beside the folder" "$beside" "$(ls -A "$work/mine")"
  [ ! -e "$root/.cache" ] || fail "the script made its cache, so it went on to fetch"
}

# A Lua source older than the build takes is refused and left as it is.
case_OlderLuaIsRefused() {
  local folder="$work/lua-5.4.4"
  make_lua_tree "$folder" 5.4.4
  local before
  before="$(snapshot "$folder")"
  run_fetch LUMO_LUA_SOURCE_DIR="$folder"
  expect_equal "exit status" 1 "$status"
  expect_contains "refusal" "fetch-lua.sh: $folder is left as it is: it holds Lua 5.4.4, and the build needs 5.4.7 or newer." "$err"
  expect_equal "the folder's files" "$before" "$(snapshot "$folder")"
}

# A folder that holds a Lua source the build takes is used as it is, with the closing
# line naming its version and place; the folder inside the project is named relative to it.
case_NeededLuaIsUsedAsItIs() {
  local folder="$work/lua"
  make_lua_tree "$folder" 5.4.7
  echo "kept" > "$folder/MyPatch.diff"
  local before
  before="$(snapshot "$folder")"
  run_fetch LUMO_LUA_SOURCE_DIR="$folder"
  expect_equal "exit status" 0 "$status"
  expect_equal "closing line" "Lua 5.4.7 source ready in $folder (already there)" "$out"
  expect_equal "standard error" "" "$err"
  expect_equal "the folder's files" "$before" "$(snapshot "$folder")"
  [ ! -e "$root/.cache/debian-source" ] || fail "the script asked the mirror"

  make_lua_tree "$root/.cache/lua5.4" 5.4.9
  run_fetch
  expect_equal "exit status in the project" 0 "$status"
  expect_equal "closing line in the project" "Lua 5.4.9 source ready in .cache/lua5.4 (already there)" "$out"
}

# When nothing can be fetched (here a mirror that is not there) the user gets one
# paragraph: what was tried, where apt's own lines are, and what to do; apt's lines stay
# in the log, and the folder is not made.
case_UnreachableMirrorSaysWhatToDo() {
  if ! command -v apt-get > /dev/null; then
    echo "fetch-lua-test.sh: Skipped"
    echo "apt-get is not installed"
    [ -n "${CI:-}" ] && exit 1
    exit 77
  fi
  local folder="$work/new/lua"
  run_fetch LUMO_LUA_SOURCE_DIR="$folder" LUMO_DEBIAN_MIRROR="file://$work/no-mirror"
  expect_equal "exit status" 1 "$status"
  expect_equal "standard output" "" "$out"
  expect_equal "lines on standard error" 1 "$(wc -l <<< "$err")"
  for part in "fetch-lua.sh: Lua's source could not be had. Tried: Debian's lua5.4 source package of unstable, its upstream tarball alone, and the package of trixie, from file://$work/no-mirror" \
              "(its output is in .cache/debian-source/apt.log)" "Check the network" "LUMO_DEBIAN_MIRROR" \
              "LUMO_LUA_SOURCE_DIR"; do
    expect_contains "paragraph" "$part" "$err"
  done
  expect_contains "apt's log" "E: " "$(cat "$root/.cache/debian-source/apt.log")"
  [ ! -e "$folder" ] || fail "the folder was made"
  expect_equal "unpack folders left" "" "$(ls -A "$root/.cache/debian-source/unpack")"
}

# The shared unpacking step puts a tree only where nothing is: in place of a missing
# folder, or into an empty one (which stays the user's), never over a folder that holds
# something.
case_UnpackedTreeGoesOnlyWhereNothingIs() {
  # shellcheck disable=SC2034  # read by the sourced script
  debian_apt_dir="$work/apt"
  # shellcheck source=scripts/debian-source.sh
  . "$root/scripts/debian-source.sh"
  mkdir -p "$debian_apt_dir/unpack"
  unpacked() {
    local folder
    folder="$(new_unpack_folder)"
    make_lua_tree "$folder/lua5.4-5.4.9" 5.4.9
    echo "$folder"
  }

  local from
  from="$(unpacked)"
  place_unpacked_tree "$from" "$work/a/b/missing" || fail "into a missing folder"
  { [ -f "$work/a/b/missing/src/lua.h" ] && [ -f "$work/a/b/missing/.unpacked" ]; } || fail "the tree is not in place"
  [ ! -e "$from" ] || fail "the unpack folder stayed"

  mkdir -m 750 "$work/empty"
  from="$(unpacked)"
  place_unpacked_tree "$from" "$work/empty" || fail "into an empty folder"
  [ -f "$work/empty/src/lua.h" ] || fail "the empty folder was not filled"
  expect_equal "the empty folder's mode" 750 "$(stat -c %a "$work/empty")"

  mkdir "$work/full"
  echo "mine" > "$work/full/notes.txt"
  from="$(unpacked)"
  if place_unpacked_tree "$from" "$work/full"; then fail "into a folder with a file"; fi
  expect_equal "the folder with a file" "notes.txt" "$(ls -A "$work/full")"

  echo "mine" > "$work/file"
  if place_unpacked_tree "$from" "$work/file"; then fail "over a file"; fi
  expect_equal "the file" "mine" "$(cat "$work/file")"
}

"case_$1"
if [ "$failures" -ne 0 ]; then exit 1; fi
echo "passed"
