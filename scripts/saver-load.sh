#!/usr/bin/env bash
# How the Linux program answers its user on a busy machine: the full-screen saver plays
# the demo on a virtual X display (Xvfb) with N busy processes beside it, the program and
# the busy loops pinned to the same two cores, as on a machine that builds software while
# its screen is idle. For each N it prints:
#   - the time from the start until the demo plays (its first picture),
#   - the program's processor time over the measured interval, in per cent of one core
#     (from /proc, so other load does not count),
#   - the time from a key press to the end of the process,
#   - the time from SIGTERM to the end, once while the demo plays and once early, while
#     the program scans its packages and opens its database.
#
#   scripts/saver-load.sh [N ...]          (default: 0 2 6)
#
# LUMO_LOAD_CORES names the two cores (default 6,7), LUMO_LOAD_SECONDS the measured
# interval (default 60), LUMO_LOAD_EARLY how long after the start the early SIGTERM
# comes (default 0.3 s). The machine's other load counts against every figure but the
# processor time, so the load average is printed with them. The Release program must be
# built as for scripts/saver-cost.sh.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${LUMO_BUILD:-$root/build/release}"
cores="${LUMO_LOAD_CORES:-6,7}"
seconds="${LUMO_LOAD_SECONDS:-60}"
early="${LUMO_LOAD_EARLY:-0.3}"
counts=("$@")
[ "${#counts[@]}" -eq 0 ] && counts=(0 2 6)
screen=800x600
command -v taskset >/dev/null || { echo "saver-load.sh: taskset is not installed (util-linux)" >&2; exit 1; }
source "$root/scripts/saver-xvfb.sh"

now_ns() { date +%s%N; }
# Sets `took` to the milliseconds since `$1`.
took_since() { took=$((($(now_ns) - $1) / 1000000)); }

# A key press and release through the XTest extension of the X library, as a user's;
# prints the steady clock's nanoseconds when they left for the X server.
press_key() {
  python3 - <<'PYTHON'
import ctypes, time
x11 = ctypes.CDLL("libX11.so.6")
xtst = ctypes.CDLL("libXtst.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
display = x11.XOpenDisplay(None)
space = x11.XKeysymToKeycode(display, 0x20)
xtst.XTestFakeKeyEvent(display, space, 1, 0)
xtst.XTestFakeKeyEvent(display, space, 0, 0)
x11.XFlush(display)
print(time.clock_gettime_ns(time.CLOCK_REALTIME))
x11.XCloseDisplay(display)
PYTHON
}

start_saver() {
  rm -f "$log_file"
  taskset -c "$cores" "$build/bin/lumoscrive" /s 2>>"$work/stderr.txt" &
  saver_pid=$!
}

# Stops the script when the saver has ended before its time, with what it said.
expect_running() {
  kill -0 "$saver_pid" 2>/dev/null && return
  echo "saver-load.sh: the saver ended early; its standard error and the end of its log:" >&2
  cat "$work/stderr.txt" >&2
  tail -n 20 "$log_file" >&2
  exit 1
}

# Waits until the demo plays; `took` is the time since `$1`.
wait_for_demo() {
  until grep -qF '[LuaI]Demo playing' "$log_file" 2>/dev/null; do
    expect_running
    sleep 0.02
  done
  took_since "$1"
}

# Waits for the saver to end; `took` is the time since `$1`.
wait_for_end() {
  wait "$saver_pid" || true
  took_since "$1"
  saver_pid=""
}

start_busy() {
  for _ in $(seq 1 "$1"); do
    taskset -c "$cores" bash -c 'while :; do :; done' &
    busy_pids+=($!)
  done
}

stop_busy() {
  for pid in "${busy_pids[@]}"; do end_process "$pid"; done
  busy_pids=()
}

for busy in "${counts[@]}"; do
  start_busy "$busy"
  load="$(cut -d ' ' -f 1 /proc/loadavg)"

  started="$(now_ns)"
  start_saver
  wait_for_demo "$started"
  first_picture="$took"
  start_ticks="$(cpu_ticks "$saver_pid")"
  start_ns="$(now_ns)"
  sleep "$seconds"
  expect_running
  cpu="$(awk -v t="$(($(cpu_ticks "$saver_pid") - start_ticks))" -v hz="$ticks_per_second" \
             -v ns="$(($(now_ns) - start_ns))" 'BEGIN { printf "%.1f", 100 * t / hz / (ns / 1e9) }')"
  pressed="$(press_key)"
  wait_for_end "$pressed"
  after_key="$took"

  start_saver
  wait_for_demo "$(now_ns)"
  signalled="$(now_ns)"
  kill -TERM "$saver_pid"
  wait_for_end "$signalled"
  after_term="$took"

  start_saver
  sleep "$early"
  signalled="$(now_ns)"
  kill -TERM "$saver_pid"
  wait_for_end "$signalled"
  after_early_term="$took"

  stop_busy
  echo "busy $busy on cores $cores (load average $load): first picture ${first_picture} ms," \
       "CPU ${cpu} % of one core over ${seconds} s, end after a key ${after_key} ms," \
       "after SIGTERM ${after_term} ms, after SIGTERM ${early} s from the start ${after_early_term} ms"
done
