#!/usr/bin/env bash
# Screenshots of KelmarApp as a person sees it: under Xvfb, run from the scanning namespace of a
# test bed in which dravon-sim emulates the demo plant, after pressing "Search Devices". English
# and German, each with the main window after the scan, its File and Protocols menus open, and
# the About box. Run as root; writes PNGs into OUTDIR (default build/screenshots).
#
#   host_screenshots.sh [OUTDIR] [--control PLUGIN] [--plant INI]
#
# --plant scans another plant (tests/screenshots/long-names-plant.ini has the long names a
# window must cope with). The windows are shot under a window manager (openbox), so they have
# the frame, title and placement a person sees.
# --control shows another control library instead of the build's KelmarCtrl (the host's tests
# build a stand-in); the program then runs from a copy installed into a temporary prefix with
# a manifest naming that library.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
out=$build/screenshots
control=
plant=$top/sim/plants/demo-plant.ini
while [ $# -gt 0 ]; do
  case "$1" in
    --control) control=$(realpath "$2"); shift 2 ;;
    --plant) plant=$(realpath "$2"); shift 2 ;;
    *) out=$1; shift ;;
  esac
done

die() { echo "host_screenshots: $*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || die "needs root (network namespaces)"
for tool in Xvfb xdotool import openbox; do
  command -v "$tool" >/dev/null || die "needs $tool (scripts/install-deps.sh installs it)"
done
[ -x "$build/host/KelmarApp" ] && [ -x "$build/sim/dravon-sim" ] || die "build KelmarApp and dravon-sim first"
mkdir -p "$out"

work=$(mktemp -d)
id="$$shot"
id=${id:0:8}
xvfb=
wm=
cleanup() {
  [ -n "$wm" ] && kill "$wm" 2>/dev/null || true
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  bash "$top/scripts/testbed.sh" destroy "$id" || true
  rm -rf "$work"
}
trap cleanup EXIT

program=$build/host/KelmarApp
if [ -n "$control" ]; then
  mkdir -p "$work/prefix/bin" "$work/prefix/share/dravon"
  cp "$program" "$work/prefix/bin/KelmarApp"
  cp "$build"/share/dravon/Kelmar_*.html "$work/prefix/share/dravon/"
  printf 'File=%s\nClassId={F0257D61-20FF-485B-BD6D-BFE9A0B95BB4}\n' "$control" >"$work/prefix/share/dravon/KelmarApp.manifest"
  program=$work/prefix/bin/KelmarApp
fi

bash "$top/scripts/testbed.sh" create "$id" 2 1
ip netns exec "dravon-$id-dev1" "$build/sim/dravon-sim" --config "$plant" \
  --ready-file "$work/ready" >/dev/null 2>&1 &
for _ in $(seq 100); do [ -e "$work/ready" ] && break; sleep 0.1; done
[ -e "$work/ready" ] || die "dravon-sim did not start"

# -displayfd picks a free display and tells its number once the server accepts clients.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
display=:$(head -n 1 "$work/display")
exec 3>&-
export DISPLAY=$display
openbox >/dev/null 2>&1 &
wm=$!
sleep 1

# The window's area cut from the screen with its frame and title bar, and whatever opened over
# it (menus, the About box).
grab() {
  local wid=$1 file=$2 frame x y w h
  # The client area where the screen shows it, then the window manager's title bar and border.
  x=$(xwininfo -id "$wid" | sed -n 's/.*Absolute upper-left X: *//p')
  y=$(xwininfo -id "$wid" | sed -n 's/.*Absolute upper-left Y: *//p')
  w=$(xwininfo -id "$wid" | sed -n 's/.*Width: *//p')
  h=$(xwininfo -id "$wid" | sed -n 's/.*Height: *//p')
  frame=$(xprop -id "$wid" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= *//p' | tr -d ' ')
  IFS=, read -r F_L F_R F_T F_B <<<"${frame:-0,0,0,0}"
  import -window root -crop "$((w + F_L + F_R))x$((h + F_T + F_B))+$((x - F_L))+$((y - F_T))" +repage "$file"
  echo "host_screenshots: $file"
}

shoot() {
  local lang=$1 lcid=$2 file=$3 quit=$4 about=$5 pid wid
  mkdir -p "$work/settings-$lang"
  ip netns exec "dravon-$id-scan" env DISPLAY="$display" QT_QPA_PLATFORM=xcb \
    DRAVON_SETTINGS_DIR="$work/settings-$lang" "$program" "-i$lcid" >"$work/app-$lang.log" 2>&1 &
  pid=$!
  wid=$(timeout 20 xdotool search --sync --onlyvisible --name '^Dravon$' | head -n 1) ||
    die "the main window did not open: $(cat "$work/app-$lang.log")"
  # Room above and left for the frame the window manager draws.
  xdotool windowmove --sync "$wid" 20 40
  xdotool windowfocus --sync "$wid"
  sleep 0.5
  # "Search Devices" / "Geräte suchen": Alt+S in both languages. A scan with the Vintrel
  # protocols lasts 8 s at the default time-out.
  xdotool key --clearmodifiers alt+s
  sleep 10
  grab "$wid" "$out/kelmarapp-$lang.png"
  xdotool key "alt+$file"
  sleep 0.8
  grab "$wid" "$out/kelmarapp-$lang-file.png"
  xdotool key Escape
  sleep 0.3
  xdotool key alt+o
  sleep 0.5
  xdotool key p
  sleep 0.8
  grab "$wid" "$out/kelmarapp-$lang-protocols.png"
  xdotool key Escape Escape
  sleep 0.3
  xdotool key alt+question
  sleep 0.5
  xdotool key "$about"
  sleep 1
  grab "$wid" "$out/kelmarapp-$lang-about.png"
  # The About box has the focus; its OK button is the default.
  xdotool key Return
  sleep 0.3
  xdotool key "alt+$file"
  sleep 0.3
  xdotool key "$quit"
  timeout 15 tail --pid="$pid" -f /dev/null || { kill "$pid"; die "KelmarApp did not end after Quit"; }
}

# Mnemonics: File/Datei, Quit/Beenden, About/Über.
shoot en 1033 f q a
shoot de 1031 d b udiaeresis
