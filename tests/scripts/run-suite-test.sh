#!/usr/bin/env bash
# tests/run-suite.sh's verdicts on a suite, and the summary's line for a suite that timed
# out (tests/TestRunSummary.cmake), on stand-in test programs that print gtest's lines
# and end as a real one may.
#
#   run-suite-test.sh CASE      (exit 0: passed, 1: failed)
set -euo pipefail
project="$(cd "$(dirname "$0")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# shellcheck source=tests/scripts/expect.sh
. "$project/tests/scripts/expect.sh"

# gtest's lines for one case of Suite that ends as VERDICT (OK, FAILED or SKIPPED).
case_lines() { # name, verdict
  printf '[ RUN      ] Suite.%s\n' "$1"
  case "$2" in
    OK) printf '[       OK ] Suite.%s (0 ms)\n' "$1" ;;
    FAILED) printf 'x.cpp:1: Failure\n[  FAILED  ] Suite.%s (0 ms)\n' "$1" ;;
    SKIPPED) printf 'x.cpp:1: Skipped\nno data\n[  SKIPPED ] Suite.%s (0 ms)\n' "$1" ;;
  esac
}

# gtest's closing lines for a run of COUNT cases.
closing_lines() { # count, passed, skipped, failed
  printf '[==========] %s tests from 1 test suite ran. (0 ms total)\n[  PASSED  ] %s tests.\n' "$1" "$2"
  (($3 == 0)) || printf '[  SKIPPED ] %s tests, listed below:\n' "$3"
  (($4 == 0)) || printf '[  FAILED  ] %s tests, listed below:\n' "$4"
}

# Runs run-suite.sh on a stand-in program that prints OUTPUT and exits with STATUS; sets
# status and out.
run_suite() { # output, exit status
  printf '%s\n' "$1" > "$work/lines"
  printf '#!/bin/sh\ncat "%s"\nexit %s\n' "$work/lines" "$2" > "$work/program"
  chmod +x "$work/program"
  set +e
  out="$(bash "$project/tests/run-suite.sh" "$work/program" 'Suite.*')"
  status=$?
  set -e
}

# A process that fails a case and then exits 77, ctest's code for skipped, has failed.
case_FailedCaseThenExit77IsFailed() {
  run_suite "$(case_lines A OK; case_lines B FAILED; closing_lines 2 1 0 1)" 77
  expect_equal "exit status" 1 "$status"
}

# A process whose cases all passed but whose end fails has failed, whatever its status.
case_PassedCasesThenAFailingEndIsFailed() {
  local end
  for end in 77 1 134; do
    run_suite "$(case_lines A OK; closing_lines 1 1 0 0)" "$end"
    expect_equal "exit status after exit $end" 1 "$status"
    expect_contains "the line after exit $end" "The process failed after its last case ended (exit status $end)" "$out"
  done
}

# A process that ends inside a case is named there and has failed, even with status 77.
case_EndInsideACaseIsFailed() {
  local end
  for end in 77 0 139; do
    run_suite "$(case_lines A OK; printf '[ RUN      ] Suite.B\n')" "$end"
    expect_equal "exit status after exit $end" 1 "$status"
    expect_contains "the line after exit $end" "[  CRASHED ] Suite.B (the process ended inside this case, exit status $end)" "$out"
  done
}

# Passed, skipped and empty runs keep their verdicts.
case_PassedSkippedAndEmptyRuns() {
  run_suite "$(case_lines A OK; case_lines B SKIPPED; closing_lines 2 1 1 0)" 0
  expect_equal "a passed and a skipped case" 0 "$status"
  run_suite "$(case_lines A SKIPPED; closing_lines 1 0 1 0)" 0
  expect_equal "every case skipped" 77 "$status"
  run_suite "$(closing_lines 0 0 0 0)" 0
  expect_equal "no case matched" 1 "$status"
  expect_contains "no case matched" "No case matches Suite.*" "$out"
}

# ctest stops a suite at its time limit with its runner: the summary names the case the
# suite was in, and counts it as failed.
case_TimedOutSuiteNamesItsCase() {
  local log="$work/build/Testing/Temporary/LastTest.log"
  mkdir -p "$(dirname "$log")"
  {
    printf '1/2 Test: Slow\nOutput:\n----------------------------------------------------------\n'
    case_lines A OK
    printf '[ RUN      ] Suite.Stuck/Row, where GetParam() = 1\n<end of output>\nTest Failed.\n'
    printf '2/2 Test: Other\nOutput:\n----------------------------------------------------------\n'
    case_lines C OK
    closing_lines 1 1 0 0
    printf '<end of output>\nTest Passed.\n'
  } > "$log"
  out="$(cmake -DBUILD_DIR="$work/build" -P "$project/tests/TestRunSummary.cmake" 2>&1)"
  expect_contains "the count" "Test cases: 1 passed, 1 failed, 0 skipped" "$out"
  expect_contains "the case" "failed: Suite.Stuck/Row (the suite timed out inside it)" "$out"
  case "$out" in *Suite.A*|*Suite.C*) fail "a finished case is named: [$out]" ;; esac
}

"case_$1"
exit $((failures == 0 ? 0 : 1))
