#!/usr/bin/env bash
# Runs the cases of one test program that a gtest filter names, in one process, as ctest's
# test for a suite (tests/AddSuiteTests.cmake).
#
#   run-suite.sh <test program> <gtest filter>
#
# The program's output passes through unchanged. When the process fails inside a case (a
# crash, a sanitizer's report, an exit), the last line names that case. The verdict is
# this script's own, read from the cases' lines and the exit status together: 0 when
# every case passed, 77 (ctest's skipped) when every case that ran was skipped, and 1
# otherwise: a failed case, a process that ended inside a case or after its last one with
# any status but 0, or a filter that matched no case. The program's own status is never
# passed on, so that a process that fails and then exits 77 is never taken for skipped.
set -uo pipefail
program="$1"
filter="$2"
output="$(mktemp)"
trap 'rm -f "$output"' EXIT

"$program" --gtest_filter="$filter" 2>&1 | tee "$output"
status=${PIPESTATUS[0]}

# gtest's lines: "[ RUN      ] Suite.Case", then "[       OK ] Suite.Case (N ms)",
# "[  FAILED  ] ..." or "[  SKIPPED ] ..." once the case is over (a parameterised case's
# name then ends in a comma: "Suite.Case/Name, where GetParam() = ...").
unfinished="$(awk '{ name = $4; sub(/,$/, "", name) }
                   $2 == "RUN" { running = name }
                   ($2 == "OK" || $2 == "FAILED" || $2 == "SKIPPED") && name == running { running = "" }
                   END { print running }' "$output")"
if [[ -n $unfinished ]]; then
  echo "[  CRASHED ] $unfinished (the process ended inside this case, exit status $status)"
  exit 1
fi
if grep -q '^\[  FAILED  \]' "$output"; then
  exit 1
fi
if ((status != 0)); then
  echo "The process failed after its last case ended (exit status $status)"
  exit 1
fi
ran="$(sed -n 's/^\[==========\] \([0-9]*\) tests\{0,1\} from .* ran\..*/\1/p' "$output")"
if [[ -z $ran || $ran == 0 ]]; then
  echo "No case matches $filter"
  exit 1
fi
if grep -q '^\[  PASSED  \] 0 tests\.' "$output"; then
  exit 77
fi
