#!/usr/bin/env bash
# Builds the saver's tests with ThreadSanitizer in build/tsan and runs them: the script
# threads, the saver's thread that answers messages while a step runs, and the world lock
# between them; and the database's tests of the connection used from two threads. SQLite,
# SDL and the C library are not instrumented, so a report that lies wholly inside them is
# not the program's. Prints each test program's summary and writes
# the reports to build/tsan/reports/.
#
# Usage: scripts/tsan.sh [ctest regular expression]   (default: the saver's tests)
# The test programs it builds are the saver's, the host's, the database's, the tape's and
# the foundation's (the logger's), so that an expression of one's own may name any of
# their suites; one that names none fails, with ctest's "No tests were found". The
# default takes the saver's suites with or without the instance prefix that a
# parameterised suite's test name begins with (Locks/SaverUnderLock...,
# Steps/SaverEndingInACall..., Tables/...). It leaves out the StuckInC rows: their script
# threads outlive the case on purpose, and the case's clean-up then rewrites what those
# threads once read.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
filter="${1:-^(([A-Za-z]+/)?(Saver|Script|Package|Playlist|LuaState|Lums|OneThreadAtATime)|Table/(Hostile|StepJudged))}"
jobs="$(nproc)"
build=build/tsan

bash scripts/deps.sh >/dev/null
bash scripts/fetch-lua.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-g1 -O1" \
  -DLUMO_THREAD_SANITIZE=ON -DLUMO_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target saver_tests saver_window_tests host_tests database_tests tape_tests \
  foundation_tests lumoscrive lumo_first_run lumo_demo

reports="$root/$build/reports"
rm -rf "$reports"
mkdir -p "$reports"
status=0
(
  cd "$build"
  TSAN_OPTIONS="halt_on_error=0 second_deadlock_stack=1 log_path=$reports/tsan" \
    ctest -j "$jobs" --timeout 600 -R "$filter" --no-tests=error --output-on-failure
) || status=$?
found=$(cat "$reports"/tsan.* 2>/dev/null | grep -c '^WARNING: ThreadSanitizer' || true)
echo "ThreadSanitizer: $found report(s) in $reports"
exit "$status"
