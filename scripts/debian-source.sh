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
# A DEST already unpacked is left as it is.
#   fetch_upstream_source PACKAGE DEST SUITE
# unpacks only the upstream tarball of PACKAGE's source in SUITE, checked against the hash
# the signed index gives, for a suite whose Debian files the mirror no longer serves.

debian_next_release="${LUMO_DEBIAN_NEXT_RELEASE:-trixie}"
debian_newest_suite="${LUMO_DEBIAN_NEWEST_SUITE:-unstable}"
debian_release=""
debian_apt_ready=""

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

prepare_apt() {
  [ -n "$debian_apt_ready" ] && return 0
  # shellcheck disable=SC1091
  . /etc/os-release
  debian_release="$VERSION_CODENAME"
  mkdir -p "$debian_apt_dir/parts" "$debian_apt_dir/lists/partial" "$debian_apt_dir/cache/archives/partial"
  # The mirrors the machine installs its release from (or LUMO_DEBIAN_MIRROR), for this
  # release, the next and the newest suite.
  local mirrors
  if [ -n "${LUMO_DEBIAN_MIRROR:-}" ]; then
    mirrors="$LUMO_DEBIAN_MIRROR $debian_release -"
  else
    mirrors="$(apt_sources | awk -v release="$debian_release" '$2 == release' | sort -u)"
  fi
  if [ -z "$mirrors" ]; then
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
  done <<< "$mirrors" > "$debian_apt_dir/sources.list"
  apt-get "${debian_apt_opts[@]}" -q update
  debian_apt_ready=1
}

# Moves the one folder unpacked into DEST.tmp to DEST and marks it complete.
take_unpacked_tree() {
  local dest="$1" tree
  tree="$(find "$dest.tmp" -mindepth 1 -maxdepth 1 -type d | head -n 1)"
  rm -rf "$dest" && mv "$tree" "$dest" && rm -rf "$dest.tmp"
  touch "$dest/.unpacked"
}

fetch_source() {
  local package="$1" dest="$2" suite="${3:-}"
  [ -f "$dest/.unpacked" ] && return 0
  prepare_apt || return 1
  local suites=("$debian_release" "$debian_next_release")
  [ -n "$suite" ] && suites=("$suite")
  rm -rf "$dest.tmp" && mkdir -p "$dest.tmp"
  local fetched=""
  for suite in "${suites[@]}"; do
    if (cd "$dest.tmp" && apt-get "${debian_apt_opts[@]}" -q source "$package/$suite"); then fetched=1; break; fi
  done
  if [ -z "$fetched" ]; then
    echo "$(basename "$0"): the Debian source of $package cannot be had" >&2
    rm -rf "$dest.tmp"
    return 1
  fi
  take_unpacked_tree "$dest"
}

fetch_upstream_source() {
  local package="$1" dest="$2" suite="$3"
  [ -f "$dest/.unpacked" ] && return 0
  prepare_apt || return 1
  rm -rf "$dest.tmp" && mkdir -p "$dest.tmp"
  # Asked from an empty folder: apt leaves out of its list what the folder already holds.
  local line uri name hash
  line="$(cd "$dest.tmp" && apt-get "${debian_apt_opts[@]}" -q source --print-uris "$package/$suite" 2>/dev/null |
          grep "^'.*\.orig\.tar\." | head -n 1)" || true
  read -r uri name _ hash <<< "$line"
  uri="${uri//\'/}"
  if [ -z "$uri" ] || ! /usr/lib/apt/apt-helper -q download-file "$uri" "$dest.tmp/$name" "$hash" ||
     ! tar -xmf "$dest.tmp/$name" -C "$dest.tmp"; then
    echo "$(basename "$0"): the upstream source of $package in $suite cannot be had" >&2
    rm -rf "$dest.tmp"
    return 1
  fi
  take_unpacked_tree "$dest"
}
