#!/usr/bin/env bash
# Pictures of the control for a person to look at: emulates a small plant in a network
# namespace, runs dravon-shots under Xvfb in a scanning namespace of its own and writes PNGs
# of the list window after a scan (English and German, a nameless device, a shared address,
# a sorted column), the context menus and each dialog open on an emulated device, with the
# frame and title a window manager (openbox) gives them.
#   scripts/screenshots.sh [OUTDIR]     (default: build/screenshots); needs root
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
out=$(realpath -m "${1:-$build/screenshots}")
shots=$build/ui/dravon-shots
sim=$build/sim/dravon-sim

for f in "$shots" "$sim"; do [ -x "$f" ] || { echo "missing $f (ninja -C $build dravon-shots dravon-sim)" >&2; exit 1; }; done
[ "$(id -u)" -eq 0 ] || { echo "needs root (network namespaces, packet sockets)" >&2; exit 1; }
for tool in xvfb-run openbox; do
  command -v "$tool" >/dev/null || { echo "needs $tool (scripts/install-deps.sh)" >&2; exit 1; }
done

id="${$}shot"
id=${id:0:8}
work=$(mktemp -d)
cleanup() {
  local p
  for p in $(jobs -p); do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  bash "$top/scripts/testbed.sh" destroy "$id"
  rm -rf "$work"
}
trap cleanup EXIT

# A dozen devices: one without name and address, two that share an address, one that never
# answers a set (for the running request), V1 gateways and V2 pumps.
cat >"$work/plant.ini" <<'PLANT'
[device]
protocols = dcp
count = 6
mac = 00-0E-CF-10-00-01
ip = 10.1.0.20
station-name = press-%d
station-type = Ostrana IO-8
vendor-id = 0x002A
device-id = 0x0313
role = 1
dhcp = client-id
client-id = cell-x
[device]
protocols = dcp
mac = 00-0E-CF-10-00-40
ip = 0.0.0.0
mask = 0.0.0.0
station-name =
station-type = Drive
[device]
protocols = dcp
mac = 00-0E-CF-10-00-50
ip = 10.1.0.21
station-name = welder-1
station-type = Welding controller
[device]
protocols = dcp
mac = 00-0E-CF-10-00-60
ip = 10.1.0.90
station-name = quiet-1
fault = mute
[device]
protocols = v1
count = 2
mac = 00-30-DE-00-00-01
ip = 10.1.0.60
name = Gateway %d
[device]
protocols = v2
count = 2
mac = 00-30-DE-00-01-01
serial = 6001
class = 0x1234
ip = 10.1.0.80
gateway = 10.1.0.1
name = pump-%d
PLANT

bash "$top/scripts/testbed.sh" sweep
bash "$top/scripts/testbed.sh" create "$id" 2 1
ip netns exec "dravon-$id-dev1" "$sim" --config "$work/plant.ini" --ready-file "$work/ready" >"$work/sim.log" 2>&1 &
for _ in $(seq 100); do [ -e "$work/ready" ] && break; sleep 0.1; done
[ -e "$work/ready" ] || { echo "dravon-sim did not start:" >&2; cat "$work/sim.log" >&2; exit 1; }

mkdir -p "$out"
# The program and its X server share the scanning namespace (X's abstract socket lives there).
# A window manager draws the frames and titles a person sees; it finds its theme in the system's
# data folders, not in the program's.
DRAVON_SETTINGS_DIR="$work/settings" XDG_DATA_DIRS="$work/data" QT_QPA_PLATFORM=xcb \
  ip netns exec "dravon-$id-scan" xvfb-run -a -s "-screen 0 1400x900x24" \
  sh -c 'XDG_DATA_DIRS=/usr/local/share:/usr/share openbox >"${DRAVON_SHOTS_WM_LOG:-/dev/null}" 2>&1 & wm=$!; sleep 1; "$0" "$1"; status=$?; kill "$wm"; exit "$status"' "$shots" "$out"
echo "screenshots in $out"
