#!/usr/bin/env bash
# The project's test command: installs dependencies and fetches Lua's source, builds with
# warnings as errors, runs every test, then does the same in an AddressSanitizer + UBSan
# build made with clang, so that CI also keeps the tree building with the fuzz targets'
# compiler.
# Slow reference runs (label "slow") are left out of the sanitizer build.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

jobs="$(nproc)"
timings=()
# Runs a step and notes how long it took, for the summary at the end.
timed() {
  local name="$1"; shift
  local start=$SECONDS
  "$@"
  timings+=("$(printf '%-28s %5d s' "$name" $((SECONDS - start)))")
}
timed "install packages" bash scripts/deps.sh
timed "fetch Lua's source" bash scripts/fetch-lua.sh

# A subshell, so that its cd does not move the script.
run_tests() (
  cd "$1" && shift && ctest --output-on-failure -j "$jobs" "$@"
)
build_and_test() {
  local dir="$1"; shift
  local ctest_args=("$@")
  timed "configure $dir" cmake -S . -B "$dir" -G Ninja -DLUMO_WERROR=ON "${CMAKE_ARGS[@]}"
  timed "build $dir" cmake --build "$dir" -j "$jobs"
  timed "test $dir" run_tests "$dir" "${ctest_args[@]}"
}

# On, in case scripts/run.sh configured the folder without them.
CMAKE_ARGS=(-DCMAKE_BUILD_TYPE=Release -DLUMO_BUILD_TESTS=ON -DLUMO_BUILD_BENCH=ON)
build_and_test build/release

# A folder that another compiler configured is configured afresh: CMake would otherwise
# drop its cache for the new compiler, and every other switch here with it.
CMAKE_ARGS=(-DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14
            -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-g1 -O1" -DLUMO_SANITIZE=ON -DLUMO_BUILD_BENCH=OFF)
if ! grep -qs '^CMAKE_CXX_COMPILER:.*clang++-14$' build/sanitize/CMakeCache.txt; then CMAKE_ARGS+=(--fresh); fi
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 build_and_test build/sanitize -LE slow

printf '%s\n' "Time taken (on $jobs cores):" "${timings[@]}"
