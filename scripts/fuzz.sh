#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer and runs each for the given number of
# seconds (default 60) over its corpus: its seeds and the matching files of
# ../shared/testdata/media. Targets run side by side, at most LUMO_FUZZ_JOBS at a time
# (default 4). A table of runs, coverage and findings closes the run; each finding is
# minimised into the findings folder the script names, and the script then fails.
#
#   scripts/fuzz.sh [seconds] [target...]     e.g. scripts/fuzz.sh 600 fuzz_dsk fuzz_mdr
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

seconds="${1:-60}"
shift || true
wanted=("$@")
parallel="${LUMO_FUZZ_JOBS:-4}"
build="$root/build/fuzz"
runs="$build/runs"
findings="$build/findings"

# The test packages bring clang and its libFuzzer runtime.
bash scripts/deps.sh

cmake -S . -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DLUMO_BUILD_FUZZ=ON -DLUMO_BUILD_TESTS=OFF -DLUMO_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$parallel"

# Scratch files of the targets go to memory where it can be had.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi
export UBSAN_OPTIONS=print_stacktrace=1

selected() {
  [ ${#wanted[@]} -eq 0 ] && return 0
  local w
  for w in "${wanted[@]}"; do [ "$w" = "$1" ] && return 0; done
  return 1
}

# Runs one target; its log and corpus stay in $runs/<name>, its findings in $findings/<name>.
fuzz_one() {
  local name="$1" binary="$2" dict="$3" corpus_text="$4"
  local work="$runs/$name" found="$findings/$name"
  rm -rf "$work" "$found"
  mkdir -p "$work/corpus" "$work/media" "$found"
  local dirs=("$work/corpus" "$work/media") entry
  IFS='|' read -r -a entries <<<"$corpus_text"
  shopt -s nullglob
  for entry in "${entries[@]}"; do
    if [ -d "$entry" ]; then
      dirs+=("$entry")
    else
      # A file, or a pattern into ../shared: libFuzzer reads folders only.
      for file in $entry; do cp "$file" "$work/media/"; done
    fi
  done
  shopt -u nullglob
  local options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
                 -artifact_prefix="$found/")
  [ "$dict" != "-" ] && options+=(-dict="$dict")
  (cd "$work" && "$binary" "${options[@]}" "${dirs[@]}" >"$work/log" 2>&1) || true

  local artifact
  for artifact in "$found"/crash-* "$found"/leak-* "$found"/timeout-* "$found"/oom-*; do
    [ -e "$artifact" ] || continue
    (cd "$work" && "$binary" -minimize_crash=1 -max_total_time=60 -timeout=10 \
      -exact_artifact_path="$artifact.min" "$artifact" >"$work/minimize-$(basename "$artifact").log" 2>&1) || true
  done
}

mapfile -t targets <"$build/fuzz/fuzz_targets.txt"
mkdir -p "$runs" "$findings"
echo "fuzz.sh: ${seconds}s per target, $parallel at a time"
for line in "${targets[@]}"; do
  IFS=$'\t' read -r name binary dict corpus_text <<<"$line"
  selected "$name" || continue
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n || true; done
  fuzz_one "$name" "$binary" "$dict" "$corpus_text" &
done
wait

# The figures come from libFuzzer's closing statistics and its last status line.
failed=0
printf '%-22s %12s %9s %7s %7s %7s %s\n' target runs 'runs/s' cov ft corpus findings
for line in "${targets[@]}"; do
  IFS=$'\t' read -r name _ <<<"$line"
  selected "$name" || continue
  log="$runs/$name/log"
  total="$(sed -n 's/^stat::number_of_executed_units: //p' "$log" | tail -1)"
  rate="$(sed -n 's/^stat::average_exec_per_sec: //p' "$log" | tail -1)"
  status="$(grep -E '^#[0-9]+.*cov: ' "$log" | tail -1 || true)"
  cov="$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$status")"
  ft="$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$status")"
  corp="$(sed -n 's/.* corp: \([0-9]*\)\/.*/\1/p' <<<"$status")"
  found="$(find "$findings/$name" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' \
    -o -name 'oom-*' \) ! -name '*.min' -printf '%f ' | sed 's/ $//')"
  if [ -z "$total" ] && [ -z "$found" ]; then found="did not run (see $log)"; fi
  [ -n "$found" ] && failed=1
  printf '%-22s %12s %9s %7s %7s %7s %s\n' "$name" "${total:--}" "${rate:--}" "${cov:--}" "${ft:--}" "${corp:--}" \
    "${found:-none}"
done
echo "logs: $runs/<target>/log"
if [ "$failed" -ne 0 ]; then
  echo "findings and their minimised reproducers (*.min): $findings/<target>/"
  exit 1
fi
