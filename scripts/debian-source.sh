# Fetches Debian source packages with apt-get source, through a private deb-src list made
# from the mirror the machine's own apt sources name (or LUMO_DEBIAN_MIRROR), for this
# release and the next, so the machine's apt setup stays as it is. Unpacking needs
# dpkg-dev (scripts/deps.sh).
#
# Sourced, not run: the script that sources it sets debian_apt_dir, the folder of the
# private apt lists and downloads, before. Then
#   fetch_source PACKAGE DEST [SUITE]
# unpacks PACKAGE (Debian's patches applied) into DEST, from SUITE, or else from this
# release or failing that the next ($debian_next_release); false when it cannot be had.
#   fetch_upstream_source PACKAGE DEST SUITE
# unpacks only the upstream tarball of PACKAGE's source in SUITE, checked against the hash
# the signed index gives, for a suite whose Debian files the mirror no longer serves.
# Both unpack into a fresh folder under debian_apt_dir and move the tree to DEST only
# where nothing is (no DEST, or an empty folder); a DEST they unpacked before is left as
# it is, and a DEST that holds anything else is never touched (false). apt's own output
# goes to $debian_apt_log, so that a caller with a fallback can keep it out of sight.

debian_next_release="${LUMO_DEBIAN_NEXT_RELEASE:-trixie}"
debian_newest_suite="${LUMO_DEBIAN_NEWEST_SUITE:-unstable}"
debian_release=""
# "yes" once the private lists are there, "no" when they cannot be made.
debian_apt_ready=""
# The mirrors the private lists name, one "uri suite key" line each.
debian_mirrors=""
# shellcheck disable=SC2154  # debian_apt_dir comes from the sourcing script
debian_apt_log="$debian_apt_dir/apt.log"

debian_apt_opts=(-o "Dir::Etc::SourceList=$debian_apt_dir/sources.list"
                 -o "Dir::Etc::SourceParts=$debian_apt_dir/parts"
                 -o "Dir::State::Lists=$debian_apt_dir/lists" -o "Dir::Cache=$debian_apt_dir/cache"
                 -o "APT::Sandbox::User=root")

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

# apt-get with the private lists; its output goes to the log.
debian_apt() {
  apt-get "${debian_apt_opts[@]}" "$@" >>"$debian_apt_log" 2>&1
}

prepare_apt() {
  case "$debian_apt_ready" in yes) return 0 ;; no) return 1 ;; esac
  debian_apt_ready=no
  # shellcheck disable=SC1091
  . /etc/os-release
  debian_release="$VERSION_CODENAME"
  # What an interrupted run left unpacked is of no use.
  rm -rf "$debian_apt_dir/unpack"
  mkdir -p "$debian_apt_dir/parts" "$debian_apt_dir/lists/partial" "$debian_apt_dir/cache/archives/partial" \
           "$debian_apt_dir/unpack"
  : > "$debian_apt_log"
  # The mirrors the machine installs its release from (or LUMO_DEBIAN_MIRROR), for this
  # release, the next and the newest suite.
  if [ -n "${LUMO_DEBIAN_MIRROR:-}" ]; then
    debian_mirrors="$LUMO_DEBIAN_MIRROR $debian_release -"
  else
    debian_mirrors="$(apt_sources | awk -v release="$debian_release" '$2 == release' | sort -u)"
  fi
  if [ -z "$debian_mirrors" ]; then
    echo "$(basename "$0"): no apt source for $debian_release in /etc/apt; name a Debian mirror in LUMO_DEBIAN_MIRROR" >&2
    return 1
  fi
  local uri suite key options
  while read -r uri suite key; do
    [ "$key" = "-" ] && key=/usr/share/keyrings/debian-archive-keyring.gpg
    options="[signed-by=$key]"
    for suite in "$debian_release" "$debian_next_release" "$debian_newest_suite"; do
      echo "deb-src $options $uri $suite main"
    done
  done <<< "$debian_mirrors" > "$debian_apt_dir/sources.list"
  # A mirror that cannot be reached shows when the source cannot be had.
  debian_apt -q update || true
  debian_apt_ready=yes
}

# The mirrors' addresses, separated by blanks, for telling the user what was asked.
debian_mirror_uris() {
  awk '{ print $1 }' <<< "$debian_mirrors" | paste -sd ' ' -
}

# DEST is free for an unpacked tree: nothing is there, or an empty folder.
is_free_place() {
  local dest="$1"
  if [ -L "$dest" ]; then return 1; fi
  if [ ! -e "$dest" ]; then return 0; fi
  [ -d "$dest" ] && [ -z "$(ls -A "$dest")" ]
}

# A fresh folder of the script's own for one unpack.
new_unpack_folder() {
  mktemp -d "$debian_apt_dir/unpack/XXXXXX"
}

# Moves the one folder unpacked in WORK to DEST where nothing is, marked complete: as a
# whole where there is no DEST, entry by entry into an empty folder, which stays the
# user's; then removes WORK. False, leaving DEST as it is, when it holds anything.
place_unpacked_tree() {
  local work="$1" dest="$2" tree
  tree="$(find "$work" -mindepth 1 -maxdepth 1 -type d | head -n 1)"
  [ -n "$tree" ] && is_free_place "$dest" || return 1
  touch "$tree/.unpacked"
  if [ -d "$dest" ]; then
    find "$tree" -mindepth 1 -maxdepth 1 -exec mv -t "$dest" -- {} + || return 1
  else
    mkdir -p "$(dirname "$dest")" && mv -T -- "$tree" "$dest" || return 1
  fi
  rm -rf "$work"
}

fetch_source() {
  local package="$1" dest="$2" suite="${3:-}"
  [ -f "$dest/.unpacked" ] && return 0
  is_free_place "$dest" && prepare_apt || return 1
  local suites=("$debian_release" "$debian_next_release")
  [ -n "$suite" ] && suites=("$suite")
  local work
  work="$(new_unpack_folder)" || return 1
  for suite in "${suites[@]}"; do
    if (cd "$work" && debian_apt -q source "$package/$suite"); then
      place_unpacked_tree "$work" "$dest" && return 0
      break
    fi
  done
  rm -rf "$work"
  return 1
}

fetch_upstream_source() {
  local package="$1" dest="$2" suite="$3"
  [ -f "$dest/.unpacked" ] && return 0
  is_free_place "$dest" && prepare_apt || return 1
  local work
  work="$(new_unpack_folder)" || return 1
  # Asked from an empty folder: apt leaves out of its list what the folder already holds.
  local line uri name hash
  line="$(cd "$work" && apt-get "${debian_apt_opts[@]}" -q source --print-uris "$package/$suite" 2>>"$debian_apt_log" |
          grep "^'.*\.orig\.tar\." | head -n 1)" || true
  read -r uri name _ hash <<< "$line"
  uri="${uri//\'/}"
  if [ -n "$uri" ] &&
     /usr/lib/apt/apt-helper -q download-file "$uri" "$work/$name" "$hash" >>"$debian_apt_log" 2>&1 &&
     tar -xmf "$work/$name" -C "$work" >>"$debian_apt_log" 2>&1 &&
     place_unpacked_tree "$work" "$dest"; then
    return 0
  fi
  rm -rf "$work"
  return 1
}
