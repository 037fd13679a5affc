# What scripts/saver-cost.sh and scripts/saver-load.sh share, sourced by both after they
# set `build` (the Release build folder) and `screen` (WxH): checks that the program is
# built and Xvfb is there, makes a throw-away base folder with the demo as scripts/run.sh's
# first run makes one (and a configuration folder beside it), starts a virtual X display
# of its own and exports DISPLAY. A trap ends the saver (saver_pid), the busy loops
# (busy_pids) and Xvfb, and removes the folder. Sound goes to SDL's dummy driver unless
# SDL_AUDIODRIVER says otherwise.
name="$(basename "$0")"
opense_rom=/usr/share/spectrum-roms/opense.rom
for program in lumoscrive lumo_first_run; do
  [ -x "$build/bin/$program" ] || { echo "$name: $build/bin/$program is not built" >&2; exit 1; }
done
command -v Xvfb >/dev/null || { echo "$name: Xvfb is not installed (scripts/deps.sh)" >&2; exit 1; }

work="$(mktemp -d)"
xvfb_pid=""
saver_pid=""
busy_pids=()
# Ends what is still running, each in turn whatever the others' waits return.
end_process() { kill "$1" 2>/dev/null && wait "$1" 2>/dev/null || true; }
finish() {
  [ -z "$saver_pid" ] || end_process "$saver_pid"
  for pid in "${busy_pids[@]}"; do end_process "$pid"; done
  [ -z "$xvfb_pid" ] || end_process "$xvfb_pid"
  rm -rf "$work"
}
trap finish EXIT

export LUMOSCRIVE_BASE="$work/base" XDG_CONFIG_HOME="$work/config"
export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
log_file="$XDG_CONFIG_HOME/Tovrane/LumoScrive 2.0.3 Log.txt"
mkdir -p "$LUMOSCRIVE_BASE"/{Roms,Scripts,Snapshots,States}
cp -R "$build/demo-base/Scripts/." "$LUMOSCRIVE_BASE/Scripts/"
cp -R "$build/demo-base/Snapshots/." "$LUMOSCRIVE_BASE/Snapshots/"
if [ -f "$opense_rom" ]; then "$build/bin/lumo_first_run" "$opense_rom" >/dev/null; fi

# Xvfb picks a free display and writes its number into the pipe.
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
read -r -t 10 display <"$work/display" || { echo "$name: Xvfb gave no display" >&2; exit 1; }
export DISPLAY=":$display"

ticks_per_second="$(getconf CLK_TCK)"
# utime + stime of a process, in clock ticks.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
