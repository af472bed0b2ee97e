#!/usr/bin/env bash
# The main job on a machine without a plant network: builds Dravon if needed, emulates a
# small plant in a network namespace, scans it from a namespace of its own, sets one
# device's name and address, scans again and removes everything. Nothing is sent on the
# machine's own networks. Run as root on Debian 12.
#
#   demo.sh --gui   opens the window program KelmarApp on your display instead, run from the
#                   scanning namespace against the same plant; the plant goes when you close it
#   demo.sh --python [SCRIPT]   runs SCRIPT, or an interactive python3, from the scanning
#                   namespace with the module dravon of this build
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
gui=0
python=0
[ "${1:-}" = --gui ] && gui=1
[ "${1:-}" = --python ] && python=1

if [ $gui = 1 ]; then
  # The namespace has a network of its own, so only a display reached through a socket file
  # works from inside it (":0", not a forwarded "localhost:10").
  [[ "${DISPLAY:-}" =~ ^(unix)?:[0-9]+(\.[0-9]+)?$ ]] ||
    { echo "demo: --gui needs a local X display in DISPLAY (such as :0), not '${DISPLAY:-}'" >&2; exit 2; }
  xauth=${XAUTHORITY:-}
  if [ -z "$xauth" ] && [ -n "${SUDO_USER:-}" ]; then
    xauth=$(getent passwd "$SUDO_USER" | cut -d: -f6)/.Xauthority
  fi
  [ -n "$xauth" ] || xauth=$HOME/.Xauthority
fi

"$top/scripts/install-deps.sh"
[ -x "$build/cli/dravon" ] && [ -x "$build/sim/dravon-sim" ] || "$top/scripts/build.sh" >/dev/null
[ $gui = 0 ] || [ -x "$build/host/KelmarApp" ] || "$top/scripts/build.sh" >/dev/null
[ $python = 0 ] || [ -d "$build/python/dravon" ] || "$top/scripts/build.sh" >/dev/null

id="$$demo"
id=${id:0:8}
config="$top/sim/plants/demo-plant.ini"
# Everything the demo writes (its emulator's ready file, the programs' settings: the adapter
# selection, the window's language and protocols) stays in a folder of its own and goes with
# it: a machine's /etc/dravon/Dravon.ini is never touched.
work=$(mktemp -d /tmp/dravon-demo.XXXXXX)
ready=$work/ready
export DRAVON_SETTINGS_DIR=$work/settings
cleanup() {
  bash "$top/scripts/testbed.sh" destroy "$id" || true
  rm -rf "$work"
}
trap cleanup EXIT

bash "$top/scripts/testbed.sh" create "$id" 2 1
ip netns exec "dravon-$id-dev1" "$build/sim/dravon-sim" --config "$config" --ready-file "$ready" >/dev/null 2>&1 &
for _ in $(seq 100); do [ -e "$ready" ] && break; sleep 0.1; done
in_scan() { ip netns exec "dravon-$id-scan" "$@"; }

if [ $gui = 1 ]; then
  echo "demo: KelmarApp opens on $DISPLAY; press \"Search Devices\" to scan the emulated plant,"
  echo "demo: right-click a device to set its name or address; close the window to end the demo."
  in_scan env DISPLAY="$DISPLAY" XAUTHORITY="$xauth" QT_QPA_PLATFORM=xcb "$build/host/KelmarApp" || status=$?
  exit "${status:-0}"
fi

if [ $python = 1 ]; then
  in_scan env PYTHONPATH="$build/python" /usr/bin/python3 "${@:2}" || status=$?
  exit "${status:-0}"
fi

echo "\$ dravon scan"
in_scan "$build/cli/dravon" scan -t 3000
echo
echo "\$ dravon set-name 00-0E-CF-10-00-40 conveyor-7"
in_scan "$build/cli/dravon" set-name 00-0E-CF-10-00-40 conveyor-7 -p dcp -s 3000
echo "\$ dravon set-ip 00-0E-CF-10-00-40 10.1.0.40 255.255.255.0 10.1.0.1"
in_scan "$build/cli/dravon" set-ip 00-0E-CF-10-00-40 10.1.0.40 255.255.255.0 10.1.0.1 -p dcp -s 3000
echo "\$ dravon set-ip 00-30-DE-00-00-10 10.1.0.70 255.255.255.0"
in_scan "$build/cli/dravon" set-ip 00-30-DE-00-00-10 10.1.0.70 255.255.255.0 -p v1 -s 3000
echo
echo "\$ dravon scan"
in_scan "$build/cli/dravon" scan -t 3000
