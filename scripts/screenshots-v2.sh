#!/usr/bin/env bash
# Pictures of the V2 configuration dialog on emulated V2 devices, for a person to look at:
# dravon-sim serves the devices in a namespace of its own, the dialog scans for them from a
# scanning namespace and runs under Xvfb. Nothing is sent on the machine's own networks.
# Needs root (network namespaces) and xvfb.
#
#   screenshots-v2.sh [OUT_DIR]     (default: $BUILD_DIR/screenshots)
#
# Writes v2-dialog-SCENE-LANG.png for the scenes opened, editing and running, in English
# and German.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
out=${1:-$build/screenshots}
shot="$build/tests/screenshots/dravon-shot-v2"
sim="$build/sim/dravon-sim"

for tool in xvfb-run openbox; do
  command -v "$tool" >/dev/null || { echo "screenshots-v2: needs $tool (scripts/install-deps.sh)" >&2; exit 1; }
done
[ -x "$shot" ] && [ -x "$sim" ] || cmake --build "$build" --target dravon-shot-v2 dravon-sim >/dev/null
mkdir -p "$out"

id="$$shot"
id=${id:0:8}
work=$(mktemp -d)
cleanup() {
  bash "$top/scripts/testbed.sh" destroy "$id" || true
  rm -rf "$work"
}
trap cleanup EXIT

cat >"$work/plant.ini" <<'PLANT'
[device]
mac = 02-00-5E-00-05-01
serial = 7001
class = 0x1234
ip = 10.1.0.51
mask = 255.255.255.0
gateway = 10.1.0.254
name = filler-station-north
protocols = v2
config-mode = 1
dhcp-server = 3
[device]
mac = 02-00-5E-00-05-02
ip = 10.1.0.52
mask = 255.255.255.0
name = silent-valve
protocols = v2
fault = mute
PLANT

bash "$top/scripts/testbed.sh" create "$id" 2 1
ip netns exec "dravon-$id-dev1" "$sim" --config "$work/plant.ini" --interface "dv${id}d1" \
  --ready-file "$work/ready" >/dev/null 2>&1 &
for _ in $(seq 100); do [ -e "$work/ready" ] && break; sleep 0.1; done
[ -e "$work/ready" ] || { echo "screenshots-v2: dravon-sim did not start" >&2; exit 1; }

export DRAVON_SETTINGS_DIR="$work/settings"
mkdir -p "$DRAVON_SETTINGS_DIR"
for lang in en de; do
  for scene in opened editing running; do
    mac=02-00-5E-00-05-01
    [ "$scene" = running ] && mac=02-00-5E-00-05-02
    file="$out/v2-dialog-$scene-$lang.png"
    # Under a window manager, so the picture has the frame and title a person sees.
    ip netns exec "dravon-$id-scan" xvfb-run -a -s "-screen 0 1024x768x24" \
      sh -c 'openbox >/dev/null 2>&1 & wm=$!; sleep 1; "$@"; status=$?; kill "$wm"; exit "$status"' sh \
      "$shot" --mac "$mac" --lang "$lang" --scene "$scene" --out "$file"
    echo "$file"
  done
done
