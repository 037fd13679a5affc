#!/usr/bin/env bash
# The project's test command: installs dependencies, builds with warnings as errors,
# runs every test, then does the same in an AddressSanitizer + UBSan build.
# Slow reference runs (label "slow") are left out of the sanitizer build.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

bash scripts/deps.sh

jobs="$(nproc)"
build_and_test() {
  local dir="$1"; shift
  local ctest_args=("$@")
  cmake -S . -B "$dir" -G Ninja -DLUMO_WERROR=ON "${CMAKE_ARGS[@]}"
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest --output-on-failure -j "$jobs" "${ctest_args[@]}")
}

CMAKE_ARGS=(-DCMAKE_BUILD_TYPE=Release)
build_and_test build/release

CMAKE_ARGS=(-DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-g1 -O1" -DLUMO_SANITIZE=ON -DLUMO_BUILD_BENCH=OFF)
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 build_and_test build/sanitize -LE slow
