#!/usr/bin/env bash
# What the Linux program costs while it plays the demo: the saver runs on a virtual X
# display of its own (Xvfb, no GPU) in a throw-away base folder made as scripts/run.sh's
# first run makes one, and after a warm-up the script reads the process's own CPU time
# (user + system, from /proc) over a fixed time, so other load on the machine does not
# count, and its resident memory at the end.
#
#   scripts/saver-cost.sh [seconds] [/t | /s] [runs]
#
# Defaults: 20 seconds, the 600 x 400 test window (/t), 1 run; with more runs it also
# prints the lowest and the median figures. "/s" measures full
# screen on a 1280 x 800 display (LUMO_COST_SCREEN=WxH to change it). The Release
# program must be built (scripts/run.sh or cmake --build build/release --target
# lumoscrive lumo_first_run lumo_demo). Sound goes to SDL's dummy driver unless
# SDL_AUDIODRIVER says otherwise; LUMOSCRIVE_RENDERER chooses the renderer as it does
# for the program. scripts/saver-load.sh measures it on a busy machine.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${LUMO_BUILD:-$root/build/release}"
seconds="${1:-20}"
mode="${2:-/t}"
runs="${3:-1}"
warm_up=5
screen="${LUMO_COST_SCREEN:-1280x800}"
[ "$mode" = /t ] && screen=800x600
source "$root/scripts/saver-xvfb.sh"
resident_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }

for run in $(seq 1 "$runs"); do
  "$build/bin/lumoscrive" "$mode" 2>"$work/stderr.txt" &
  saver_pid=$!
  sleep "$warm_up"
  kill -0 "$saver_pid" 2>/dev/null || { echo "saver-cost.sh: the saver ended early:" >&2; cat "$work/stderr.txt" >&2; exit 1; }
  start_ticks="$(cpu_ticks "$saver_pid")"
  start_ns="$(date +%s%N)"
  sleep "$seconds"
  end_ticks="$(cpu_ticks "$saver_pid")"
  end_ns="$(date +%s%N)"
  rss="$(resident_kb "$saver_pid")"
  kill "$saver_pid"
  wait "$saver_pid" || true
  saver_pid=""
  awk -v t="$((end_ticks - start_ticks))" -v hz="$ticks_per_second" -v ns="$((end_ns - start_ns))" \
      -v rss="$rss" -v mode="$mode" -v screen="$screen" -v run="$run" \
      'BEGIN { printf "run %d %s on %s: CPU %.1f %% of one core, resident %.1f MB\n", run, mode, screen, 100 * t / hz / (ns / 1e9), rss / 1024 }' |
    tee -a "$work/runs.txt"
done
# Other load on a shared machine can only make a run dearer (caches, shared cores), so
# the cheapest run is the closest to the program's own cost; the median shows the spread.
if [ "$runs" -gt 1 ]; then
  median() { sort -n | awk '{ v[NR] = $1 } END { printf "%.1f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
  echo "$runs runs: CPU lowest $(awk '{ print $7 }' "$work/runs.txt" | sort -n | head -n 1) %," \
       "median $(awk '{ print $7 }' "$work/runs.txt" | median) %; resident median" \
       "$(awk '{ print $13 }' "$work/runs.txt" | median) MB"
fi
