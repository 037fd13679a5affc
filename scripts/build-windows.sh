#!/usr/bin/env bash
# Cross-builds the 64-bit Windows screensaver (LumoScrive.scr) on Debian with MinGW-w64
# (posix threads), linked statically so that it needs no DLL beyond Windows' own.
#
# zlib and libgcrypt come from Debian's MinGW packages. SQLite, Lua (compiled as C++, as
# on Linux), tinyxml2, minizip and cgif have none: their Debian source packages are
# fetched here with apt-get source (through a private deb-src list made from the mirror
# the machine's own apt sources name, so the machine's apt setup stays as it is), built
# with the cross compiler into a prefix with pkg-config
# files, and cached under the build folder. A package whose files have left the mirror
# for this release (cgif's did) is taken from the next release's source package.
#
# Usage: scripts/build-windows.sh [build folder]   (default build/windows)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath -m "${1:-$root/build/windows}")"
jobs="${LUMO_JOBS:-$(nproc)}"
triple=x86_64-w64-mingw32
cc="$triple-gcc-posix"
cxx="$triple-g++-posix"
ar="$triple-ar"

# dpkg-dev unpacks the source packages; tcl generates SQLite's single-file source.
bash "$root/scripts/deps.sh" g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix \
  binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev libz-mingw-w64-dev libgcrypt-mingw-w64-dev \
  dpkg-dev tcl

third="$build/thirdparty"
prefix="$third/prefix"
mkdir -p "$third/src" "$prefix/lib/pkgconfig" "$prefix/include"

# --- fetching Debian source packages ----------------------------------------------
apt_dir="$third/apt"
apt_opts=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=$apt_dir/parts"
          -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
          -o "APT::Sandbox::User=root")
apt_ready=""
release=""
next_release="${LUMO_DEBIAN_NEXT_RELEASE:-trixie}"
# The machine's own apt sources as "uri suite signed-by" lines (signed-by "-" when the
# entry names no key file), from /etc/apt/sources.list and sources.list.d: one-line
# ".list" files and deb822 ".sources" files; disabled entries are left out.
apt_sources() {
  local etc=/etc/apt
  local lists=() sources=()
  [ -f "$etc/sources.list" ] && lists+=("$etc/sources.list")
  for f in "$etc"/sources.list.d/*.list; do [ -f "$f" ] && lists+=("$f"); done
  for f in "$etc"/sources.list.d/*.sources; do [ -f "$f" ] && sources+=("$f"); done
  if [ ${#lists[@]} -gt 0 ]; then
    awk '{ sub(/#.*/, "") } $1 == "deb" || $1 == "deb-src" {
      key = "-"; i = 2
      if ($2 ~ /^\[/) {
        for (; i <= NF; i++) {
          if ($i ~ /^\[?signed-by=/) { key = $i; sub(/^\[?signed-by=/, "", key); sub(/\]$/, "", key) }
          if ($i ~ /\]$/) break
        }
        i++
      }
      if (i + 1 <= NF) print $i, $(i + 1), key
    }' "${lists[@]}"
  fi
  if [ ${#sources[@]} -gt 0 ]; then
    # A paragraph's fields, each on its own line (a key given inline continues on lines
    # that start with a blank, which are skipped).
    awk 'function flush(   u, s, nu, ns, a, b) {
           if (types ~ /(^| )deb(-src)?( |$)/ && tolower(enabled) != "no") {
             nu = split(uris, a, " "); ns = split(suites, b, " ")
             for (u = 1; u <= nu; u++) for (s = 1; s <= ns; s++) print a[u], b[s], (key ~ /^\// ? key : "-")
           }
           types = uris = suites = enabled = ""; key = "-"
         }
         BEGIN { key = "-" }
         /^[ \t]*#/ { next }
         /^[ \t]*$/ { flush(); next }
         /^[ \t]/ { next }
         { field = tolower($1); sub(/:$/, "", field); value = $0; sub(/^[^:]*:[ \t]*/, "", value)
           if (field == "types") types = value
           else if (field == "uris") uris = value
           else if (field == "suites") suites = value
           else if (field == "enabled") enabled = value
           else if (field == "signed-by") key = value }
         END { flush() }' "${sources[@]}"
  fi
}

prepare_apt() {
  [ -n "$apt_ready" ] && return 0
  # shellcheck disable=SC1091
  . /etc/os-release
  release="$VERSION_CODENAME"
  mkdir -p "$apt_dir/parts" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
  # The mirrors the machine installs its release from (or LUMO_DEBIAN_MIRROR), for this
  # release and the next.
  local mirrors
  if [ -n "${LUMO_DEBIAN_MIRROR:-}" ]; then
    mirrors="$LUMO_DEBIAN_MIRROR $release -"
  else
    mirrors="$(apt_sources | awk -v release="$release" '$2 == release' | sort -u)"
  fi
  if [ -z "$mirrors" ]; then
    echo "build-windows.sh: no apt source for $release in /etc/apt; name a Debian mirror in LUMO_DEBIAN_MIRROR" >&2
    return 1
  fi
  local uri suite key options
  while read -r uri suite key; do
    [ "$key" = "-" ] && key=/usr/share/keyrings/debian-archive-keyring.gpg
    options="[signed-by=$key]"
    for suite in "$release" "$next_release"; do
      echo "deb-src $options $uri $suite main"
    done
  done <<< "$mirrors" > "$apt_dir/sources.list"
  apt-get "${apt_opts[@]}" -q update
  apt_ready=1
}

# Unpacks source package $1 (Debian's patches applied) into $third/src/$1; false when it
# cannot be had.
fetch_source() {
  local package="$1" dest="$third/src/$1"
  [ -f "$dest/.unpacked" ] && return 0
  prepare_apt
  rm -rf "$dest.tmp" && mkdir -p "$dest.tmp"
  if ! (cd "$dest.tmp" && { apt-get "${apt_opts[@]}" -q source "$package/$release" ||
                             apt-get "${apt_opts[@]}" -q source "$package/$next_release"; }); then
    echo "build-windows.sh: the Debian source of $package cannot be had" >&2
    rm -rf "$dest.tmp"
    return 1
  fi
  local tree
  tree="$(find "$dest.tmp" -mindepth 1 -maxdepth 1 -type d | head -n 1)"
  rm -rf "$dest" && mv "$tree" "$dest" && rm -rf "$dest.tmp"
  touch "$dest/.unpacked"
}

write_pc() { # name, version, cflags, libs
  cat > "$prefix/lib/pkgconfig/$1.pc" <<PC
prefix=$prefix
Name: $1
Description: $1 cross-built for Windows from its Debian source
Version: $2
Cflags: $3
Libs: $4
PC
}

# Compiles the C files given after the archive name with the flags in CFLAGS_LIB and
# archives them.
archive() {
  local lib="$1"; shift
  local objdir="$third/obj/$lib"
  rm -rf "$objdir" && mkdir -p "$objdir"
  printf '%s\n' "$@" | xargs -P "$jobs" -I{} sh -c \
    'f="{}"; o="'"$objdir"'/$(basename "$f").o"; '"$COMPILER"' $CFLAGS_LIB -c "$f" -o "$o"'
  rm -f "$prefix/lib/lib$lib.a"
  "$ar" rcs "$prefix/lib/lib$lib.a" "$objdir"/*.o
}
export CFLAGS_LIB

build_sqlite() {
  local src="$third/src/sqlite3"
  fetch_source sqlite3 || return 1
  if [ ! -f "$src/sqlite3.c" ]; then
    # The single-file source is generated by a native build of the tree's tools.
    (mkdir -p "$third/sqlite-gen" && cd "$third/sqlite-gen" &&
       "$src/configure" --disable-tcl -q >/dev/null && make -s -j"$jobs" sqlite3.c &&
       cp sqlite3.c sqlite3.h "$src/")
  fi
  COMPILER="$cc" CFLAGS_LIB="-O2 -DSQLITE_THREADSAFE=1 -DSQLITE_ENABLE_COLUMN_METADATA" \
    archive sqlite3 "$src/sqlite3.c"
  cp "$src/sqlite3.h" "$prefix/include/"
  write_pc sqlite3 3 "-I\${prefix}/include" "-L\${prefix}/lib -lsqlite3"
}

build_lua() {
  local src="$third/src/lua5.4"
  fetch_source lua5.4 || return 1
  local files=()
  for f in "$src"/src/*.c; do
    case "$(basename "$f")" in lua.c|luac.c|onelua.c) ;; *) files+=("$f") ;; esac
  done
  # As C++, so that a Lua error unwinds the program's C++ frames.
  COMPILER="$cxx -x c++" CFLAGS_LIB="-O2 -DLUA_COMPAT_5_3" archive lua5.4-c++ "${files[@]}"
  mkdir -p "$prefix/include/lua5.4"
  cp "$src"/src/{lua.h,luaconf.h,lualib.h,lauxlib.h,lua.hpp} "$prefix/include/lua5.4/"
  write_pc lua5.4-c++ 5.4 "-I\${prefix}/include/lua5.4" "-L\${prefix}/lib -llua5.4-c++"
}

build_tinyxml2() {
  local src="$third/src/tinyxml2"
  fetch_source tinyxml2 || return 1
  COMPILER="$cxx" CFLAGS_LIB="-O2" archive tinyxml2 "$src/tinyxml2.cpp"
  cp "$src/tinyxml2.h" "$prefix/include/"
  write_pc tinyxml2 9 "-I\${prefix}/include" "-L\${prefix}/lib -ltinyxml2"
}

build_minizip() {
  local src="$third/src/zlib/contrib/minizip"
  fetch_source zlib || return 1
  COMPILER="$cc" CFLAGS_LIB="-O2 -I/usr/$triple/include" archive minizip "$src"/{ioapi,unzip,zip}.c
  mkdir -p "$prefix/include/minizip"
  cp "$src"/{ioapi,unzip,zip,crypt}.h "$prefix/include/minizip/"
  write_pc minizip 1.2 "-I\${prefix}/include -I\${prefix}/include/minizip" "-L\${prefix}/lib -lminizip -lz"
}

build_cgif() {
  local src="$third/src/cgif"
  fetch_source cgif || return 1
  COMPILER="$cc" CFLAGS_LIB="-O2 -I$src/inc" archive cgif "$src"/src/*.c
  cp "$src/inc/cgif.h" "$prefix/include/"
  write_pc cgif 0.3 "-I\${prefix}/include" "-L\${prefix}/lib -lcgif"
}

for lib in sqlite lua tinyxml2 minizip cgif; do
  stamp="$third/.built-$lib"
  if [ ! -f "$stamp" ]; then
    "build_$lib"
    touch "$stamp"
  fi
done
# Boost is used for header-only parts, which are the same on every platform.
ln -sfn /usr/include/boost "$prefix/include/boost"

export PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig:/usr/$triple/lib/pkgconfig"
export PKG_CONFIG_PATH=""
cmake -S "$root" -B "$build/program" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUMO_WERROR=ON \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/MinGW64.cmake" -DLUMO_THIRDPARTY_PREFIX="$prefix" \
  -DLUMO_BUILD_TESTS=OFF -DLUMO_BUILD_BENCH=OFF
cmake --build "$build/program" -j "$jobs"
