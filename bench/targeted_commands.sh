#!/usr/bin/env bash
# Wall time of the commands that address one device, with their default options, as a user
# runs them: set-name and set-ip by MAC and set-name by IP to one DCP device among DEVICES
# emulated ones (default 200) that delay their answers to an Identify of all devices within its
# ResponseDelay, as real devices do (dravon-sim --random-delay), and a V1 set-ip by MAC. Where
# the Python DCP library of ../shared/peers is there (and python3-psutil, python3-rich), its
# set of the same name and address runs beside, each a whole process as ours is. With -p it
# also runs set-name and set-ip against two p-net devices on one segment (../shared/peers/p-net,
# built into /tmp/pnet, or PNET_DEV names pn_dev), and set-name to the name the other p-net device holds, which must be
# refused (exit 9) with nothing sent. Prints the best and the median of RUNS runs per command.
# Needs root; everything runs inside namespaces of its own.
#
#   bench/targeted_commands.sh [-b BUILD_DIR] [-r RUNS] [-n DEVICES] [-p]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
runs=8
devices=200
pnet=false
while getopts "b:r:n:p" o; do
  case $o in
    b) build=$OPTARG ;;
    r) runs=$OPTARG ;;
    n) devices=$OPTARG ;;
    p) pnet=true ;;
    *) exit 2 ;;
  esac
done
[ "$devices" -ge 2 ] && [ "$devices" -le 60000 ] || { echo "DEVICES: 2 to 60000" >&2; exit 2; }
cli="$build/cli/dravon"
sim="$build/sim/dravon-sim"
peers=$top/../shared/peers
. "$top/bench/bed.sh"
bench_bed t 0 1 "$cli" "$sim"

# The target sits in the middle of the plant; MAC addresses as the peer's own script counts them.
target=$((devices / 2))
tmac=$(printf '02-50-00-00-%02X-%02X' $((target >> 8)) $((target & 255)))
tip=$(printf '10.1.%d.%d' $((target / 250)) $((target % 250 + 2)))
cat >"$work/plant.ini" <<EOF
identify-delay = random
[device]
protocols = dcp
count = $devices
mac = 02-50-00-00-00-00
ip = 10.1.0.2
mask = 255.255.0.0
station-name = dev-%d
[device]
mac = 02-00-5E-07-00-01
ip = 10.1.250.60
mask = 255.255.0.0
name = Gateway 1
EOF
# The plant's addresses run from 10.1.0.2 up: the scanning side is 10.1.0.1/24, so widen it.
ip -n "dravon-$id-scan" addr add 10.1.255.254/16 dev "dv${id}s1" 2>/dev/null || true
ip netns exec "dravon-$id-dev1" "$sim" --config "$work/plant.ini" --log "$work/sim.log" \
  --ready-file "$work/ready" &
for _ in $(seq 200); do [ -e "$work/ready" ] && break; sleep 0.05; done
[ -e "$work/ready" ] || { echo "dravon-sim did not start" >&2; exit 1; }
export DRAVON_SETTINGS_DIR="$work/settings"
mkdir -p "$DRAVON_SETTINGS_DIR"
ip netns exec "dravon-$id-scan" "$cli" adapters select "dv${id}s1" >/dev/null

# Runs one command RUNS times and prints its best and median wall time. An argument @ becomes
# 1 or 2 by turns, so every run changes something on the device; a command that is to fail
# names its exit code after --expect.
measure() {
  local label=$1 expect=0 i start end code
  shift
  if [ "$1" = --expect ]; then expect=$2; shift 2; fi
  local times=()
  for ((i = 0; i < runs; i++)); do
    local args=("${@//@/$((i % 2 + 1))}")
    start=$(date +%s.%N)
    code=0
    ip netns exec "dravon-$id-scan" "${args[@]}" >/dev/null 2>"$work/err" || code=$?
    end=$(date +%s.%N)
    [ "$code" -eq "$expect" ] || { echo "$label: exit $code: $(cat "$work/err")" >&2; exit 1; }
    times+=("$(echo "$end - $start" | bc)")
  done
  printf '%s\n' "${times[@]}" | sort -n | awk -v label="$label" '
    { t[NR] = $1 } END { printf "%-34s best %7.1f ms   median %7.1f ms\n", label, t[1] * 1000, t[int((NR + 1) / 2)] * 1000 }'
}

echo "Machine: $(lscpu | sed -n 's/^Model name: *//p'), $(nproc) cores, $(git -C "$top" rev-parse --short HEAD 2>/dev/null || echo '?')"
echo "$devices DCP devices that delay their Identify answers, target $tmac ($tip); $runs runs each"
measure "DCP set-name (by MAC)" "$cli" set-name "$tmac" dev-x@
measure "DCP set-ip (by MAC)" "$cli" set-ip "$tmac" "10.1.254.@" 255.255.0.0
ip netns exec "dravon-$id-scan" "$cli" set-ip "$tmac" "$tip" 255.255.0.0 >/dev/null
measure "DCP set-name (by IP)" "$cli" set-name "$tip" dev-y@
measure "V1 set-ip (by MAC)" "$cli" set-ip 02-00-5E-07-00-01 "10.1.250.6@" 255.255.0.0
ip netns exec "dravon-$id-scan" "$cli" set-name "$tmac" "dev-$((target + 1))" >/dev/null
if /usr/bin/python3 -c "import psutil, rich" 2>/dev/null && [ -d "$peers/profi-dcp/src" ]; then
  peer=(env PYTHONPATH="$peers/profi-dcp/src" /usr/bin/python3 -c '
import sys
from profi_dcp.profi_dcp import DCP
dcp = DCP("10.1.0.1")
mac = sys.argv[2].replace("-", ":").lower()
ok = dcp.set_name_of_station(mac, sys.argv[3]) if sys.argv[1] == "name" else \
     dcp.set_ip_address(mac, [sys.argv[3], "255.255.0.0", "0.0.0.0"])
sys.exit(0 if ok else 1)' )
  measure "peer set-name (whole process)" "${peer[@]}" name "$tmac" dev-p@
  measure "peer set-ip (whole process)" "${peer[@]}" ip "$tmac" "10.1.254.@"
  ip netns exec "dravon-$id-scan" "$cli" set-ip "$tmac" "$tip" 255.255.0.0 >/dev/null
else
  echo "(the peer is not there: ../shared/peers/profi-dcp with python3-psutil and python3-rich)"
fi
echo "filtered Identify per run: $(($(grep -c '^dcp-identify-filtered ' "$work/sim.log" || true))), Identify of all: $(($(grep -c '^dcp-identify ' "$work/sim.log" || true)))"

$pnet || exit 0
pn_dev=${PNET_DEV:-/tmp/pnet/build/pn_dev}
[ -x "$pn_dev" ] || { echo "p-net: build it first (bash ../shared/peers/p-net/build.sh /tmp/pnet)" >&2; exit 1; }
kill %1 2>/dev/null || true
wait 2>/dev/null || true
# Two p-net devices on one bridge in the device namespace, each on a veth of its own.
dev="dravon-$id-dev1"
ip -n "$dev" link add pnbr type bridge
ip -n "$dev" link set "dv${id}d1" master pnbr
ip -n "$dev" link set pnbr up
for k in 1 2; do
  ip netns add "dravon-$id-pn$k"
  ip link add "dv${id}p$k" netns "$dev" type veth peer name eth0 netns "dravon-$id-pn$k"
  ip -n "$dev" link set "dv${id}p$k" master pnbr up
  ip -n "dravon-$id-pn$k" link set eth0 up
  ip -n "dravon-$id-pn$k" link set lo up
  mkdir -p "$work/pn$k"
  (cd "$work/pn$k" && exec ip netns exec "dravon-$id-pn$k" "$pn_dev" -i eth0 -s "pn-dev-$k" -p "$work/pn$k") \
    >"$work/pn$k.log" 2>&1 &
done
cleanup_pnet() { for k in 1 2; do ip netns del "dravon-$id-pn$k" 2>/dev/null || true; done; }
trap 'cleanup_pnet; bench_bed_cleanup' EXIT
sleep 3
macs=()
for k in 1 2; do
  macs+=("$(ip -n "dravon-$id-pn$k" -br link show eth0 | awk '{print toupper($3)}' | tr : -)")
done
echo "p-net devices ${macs[*]}"
ip netns exec "dravon-$id-scan" "$cli" set-ip "${macs[0]}" 10.1.3.1 255.255.255.0 >/dev/null
ip netns exec "dravon-$id-scan" "$cli" set-ip "${macs[1]}" 10.1.3.2 255.255.255.0 >/dev/null
measure "p-net set-name (by MAC)" "$cli" set-name "${macs[0]}" pn-dev-x@
measure "p-net set-ip (by MAC)" "$cli" set-ip "${macs[0]}" "10.1.3.1@" 255.255.255.0
ip netns exec "dravon-$id-scan" "$cli" set-name "${macs[0]}" pn-dev-1 >/dev/null
# Each device holds its name permanently: the other's is refused, whichever asks.
for k in 0 1; do
  other=$((2 - k))
  code=0
  ip netns exec "dravon-$id-scan" "$cli" set-name "${macs[$k]}" "pn-dev-$other" >/dev/null 2>"$work/err" || code=$?
  echo "p-net set-name ${macs[$k]} to the other's name pn-dev-$other: exit $code (9 expected)"
done
