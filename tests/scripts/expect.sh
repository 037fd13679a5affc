# The checks the shell tests share: each failed check prints a line and is counted in
# `failures`, so that one run of a case reports every check that failed.
# shellcheck shell=bash
failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}
expect_equal() { # what, expected, actual
  [ "$2" = "$3" ] || fail "$1: expected [$2], got [$3]"
}
expect_contains() { # what, part, text
  case "$3" in *"$2"*) ;; *) fail "$1: [$2] not in [$3]" ;; esac
}
