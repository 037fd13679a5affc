#!/usr/bin/env bash
# The Windows program's smoke test: the cross-built LumoScrive.scr run under Wine on a
# virtual X display (Xvfb), with sound going to an ALSA null device.
#
#   the .scr's resources hold the window icon 101 and the settings dialog's bitmap 107;
#   /t       the test window opens, the saver starts its devices and a script package
#            that loads a snapshot (a +3 at its menu) and shows a red text; both are
#            drawn through Direct3D (the letters from GDI); closing the window through
#            the window system ends the saver with the closing log line; a package
#            that fails shows its error in red;
#   /c       the settings dialog opens, shows its picture and closes; with no usable
#            Direct3D device the error is pending instead, and its message box shows
#            the error text (Wine's message-box trace shows it) and closes;
#   /p 12345 a preview for a window that does not exist fails cleanly and at once.
#
# Usage: tests/windows/smoke.sh LumoScrive.scr [shared folder]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
scr="$(realpath "$1")"
shared="$(realpath "${2:-${LUMO_SHARED_DIR:-$here/../../../shared}}")"

# Wine (64-bit only), the virtual display with Mesa's OpenGL under Wine's Direct3D,
# python3-xlib for closing windows as a window manager would, and MinGW's objdump for
# the resources.
bash "$here/../../scripts/deps.sh" wine wine64 xvfb libgl1-mesa-dri libglx-mesa0 python3-xlib \
  binutils-mingw-w64-x86-64

work="$(mktemp -d)"
xvfb_pid=""
export WINEPREFIX="$work/prefix" WINEDEBUG=-all HOME="$work/home"
cleanup() {
  wineserver -k 2>/dev/null || true
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# Sound: the default ALSA device swallows everything, so DirectSound has a device.
mkdir -p "$HOME"
printf 'pcm.!default {\n  type null\n}\n' > "$HOME/.asoundrc"

# A display of its own: Xvfb picks a free number and writes it to the pipe.
exec {display_fd}<> <(:)
Xvfb -displayfd "$display_fd" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
read -r -t 30 display_number <&"$display_fd"
export DISPLAY=":$display_number"

wineboot -i >"$work/wineboot.log" 2>&1
wine_reg() { wine reg "$@" >/dev/null 2>&1; }

# The saver's base folder is the one the registry names; it needs the ROM images.
base="$work/base"
mkdir -p "$base/Scripts" "$base/Snapshots"
cp -r "$shared/roms" "$base/Roms"
cp "$shared/testdata/media/spectrum/plus3.z80" "$base/Snapshots/demo.z80"
wine_reg add 'HKLM\Software\Tovrane Software\LumoScrive 2' /v 'Base Folder' /t REG_SZ /d "$(winepath -w "$base")" /f
log="$WINEPREFIX/drive_c/users/$(whoami)/AppData/Roaming/Tovrane/LumoScrive 2.0.3 Log.txt"

passed=0
failed=0
phase=""          # the run the checks are about, named for the logs kept of it
failed_phases=()
check() { # description, then a command that must succeed
  local description="$1"; shift
  if "$@"; then
    passed=$((passed + 1)); echo "smoke: ok   $description"
  else
    failed=$((failed + 1)); echo "smoke: FAIL $description"
    [[ " ${failed_phases[*]} " == *" $phase "* ]] || failed_phases+=("$phase")
  fi
}
# Every run starts a fresh log: keep the program's log and Wine's output of the run
# just checked, so that a failure shows the run that failed rather than the last one.
keep_run() {
  cp "$log" "$work/$phase.log" 2>/dev/null || true
  cp "$work/run.out" "$work/$phase.out" 2>/dev/null || true
}
log_has() { grep -qF -- "$1" "$log" 2>/dev/null; }
# Waits up to 60 s for the log line: start-up takes its time on a busy machine.
wait_for_log() {
  local tries=0
  until log_has "$1"; do
    tries=$((tries + 1))
    [ "$tries" -gt 120 ] && return 1
    sleep 0.5
  done
}
# Runs the saver with the given switches in the background, its output in $work/run.out.
start_saver() {
  timeout 60 wine "$scr" "$@" >"$work/run.out" 2>&1 &
  saver_pid=$!
}
saver_exit() {
  local code=0
  wait "$saver_pid" || code=$?
  [ "$code" -eq 0 ] || echo "smoke: the saver exited with $code (124: still running after 60 s)"
  return "$code"
}

package() { # the body of Script_Start
  printf "Script_Details = {name = 'Smoke'}\nfunction Script_Start()\n%s\nend\n" "$1" >"$base/Scripts/Smoke.lua"
}

pixels() { "$here/xwindow.py" pixels "$@"; }
# Waits up to 30 s for more than $4 pixels of the colour $1 $2 $3 on the screen.
wait_for_pixels() {
  local tries=0
  until [ "$(pixels "$1" "$2" "$3")" -gt "$4" ]; do
    tries=$((tries + 1))
    [ "$tries" -gt 60 ] && return 1
    sleep 0.5
  done
}

# "type id" for every resource of the program, from the resource tree objdump prints:
# types at the first level of the tree, ids at the second.
resource_ids() {
  local line type=""
  x86_64-w64-mingw32-objdump -p "$scr" | while IFS= read -r line; do
    if [[ $line =~ ^[0-9a-f]+\ {3}Entry:\ ID:\ 0x([0-9a-f]+) ]]; then
      type=$((16#${BASH_REMATCH[1]}))
    elif [[ $line =~ ^[0-9a-f]+\ {5}Entry:\ ID:\ 0x([0-9a-f]+) ]]; then
      echo "$type $((16#${BASH_REMATCH[1]}))"
    fi
  done
}
has_resource() {
  local ids
  ids="$(resource_ids)"
  grep -qx "$1 $2" <<<"$ids"
}

# --- the resources ----------------------------------------------------------------------
phase=resources
check "resources: icon 101" has_resource 14 101     # RT_GROUP_ICON
check "resources: bitmap 107" has_resource 2 107    # RT_BITMAP

# --- /t: the test window --------------------------------------------------------------
phase=t-package
rm -f "$log"
package 'lums.LoadSnapshot(lums.GetSnapshotsFolder() .. "\\demo.z80")
lums.Text(10, 10, "SMOKE TEST", 60, 0xFFFF0000)
while true do lums.Sleep(1) end'
start_saver /t
check "/t script started" wait_for_log "[PKGS] Script loaded OK: \"Smoke.lua\""
# The +3 menu's screen is the Spectrum's white (191, 191, 191) almost everywhere. A busy
# machine takes its time to draw it: wait for it rather than for a fixed time.
wait_for_pixels 191 191 191 100000 || true
wait_for_pixels 255 0 0 50 || true
white="$(pixels 191 191 191)"
red="$(pixels 255 0 0)"
check "/t draws the emulated screen ($white white pixels)" test "$white" -gt 100000
check "/t draws the script's text ($red red pixels)" test "$red" -gt 50
check "/t window closed through the window system" "$here/xwindow.py" close LumoScrive 60
check "/t exits with 0" saver_exit
for line in "Log opened" "[DINP] DInput initialised OK" "[DSND] DSound initalised OK" \
            "[SpDs] Speccy screen texture created OK" \
            "[SNPR] Creating machine: ZX Spectrum +3" \
            "[SCRN] Peforming final cleanup" "[SCRN] LumoScrive closing normally with return code of 0"; do
  check "/t log: $line" log_has "$line"
done
keep_run

phase=t-error
rm -f "$log"
package "error('smoke test error')"
start_saver /t
check "/t log: the script's error" wait_for_log "smoke test error"
wait_for_pixels 255 0 0 20 || true
red="$(pixels 255 0 0)"
check "/t draws the script's error in red ($red red pixels)" test "$red" -gt 20
check "/t window with the error closed" "$here/xwindow.py" close LumoScrive 60
check "/t exits with 0 after the error" saver_exit
keep_run

# --- /c: the settings dialog, closed (as Cancel) ----------------------------------------
phase=c
rm -f "$log"
start_saver /c
# The picture's green stripe: 189 pixels of pure green, a colour nothing else shows.
wait_for_pixels 0 255 0 150 || true
green="$(pixels 0 255 0)"
check "/c settings dialog shows its picture ($green green pixels)" test "$green" -gt 150
check "/c settings dialog opened and closed" "$here/xwindow.py" close "LumoScrive 2 Settings" 60
check "/c exits with 0" saver_exit
check "/c log: closing line" log_has "[SCRN] LumoScrive closing normally with return code of 0"
keep_run

# --- /c with an error pending -------------------------------------------------------
phase=c-error
wine_reg add 'HKCU\Software\Wine\Direct3D' /v renderer /t REG_SZ /d no3d /f
WINEDEBUG=-all,+msgbox start_saver /c
check "/c message box closed" "$here/xwindow.py" close LumoScrive 60
check "/c with the error exits with 0" saver_exit
check "/c message box text" grep -qF 'MSGBOX_OnInit L"Could not find any compatible Direct3D devices."' "$work/run.out"
keep_run
wine_reg delete 'HKCU\Software\Wine\Direct3D' /v renderer /f

# --- /p for a window that does not exist ------------------------------------------------
phase=p
rm -f "$log"
start_saver /p 12345
check "/p with a bad window exits with 0" saver_exit
check "/p log: no window" log_has "[SCRN] No saver window could be opened"
check "/p log: closing line" log_has "[SCRN] LumoScrive closing normally with return code of 0"
keep_run

for phase in "${failed_phases[@]}"; do
  echo "--- program log of the failed run $phase"; cat "$work/$phase.log" 2>/dev/null || true
  echo "--- Wine output of the failed run $phase"
  grep -v '^ALSA' "$work/$phase.out" 2>/dev/null | tail -n 40 || true
done
echo "Windows smoke test: $passed checks passed, $failed checks failed"
[ "$failed" -eq 0 ]
