#!/usr/bin/env bash
# A commissioning script in Python, beside the Python DCP library of ../shared/peers in the same
# run: DEVICES emulated DCP devices (default 100) that delay their Identify answers within its
# ResponseDelay, as real devices do; each script scans once, then gives every device a name and an
# address, one after another (MAC 02-50-00-00-HH-LL, names cfg-dev-NNNN, addresses 10.215.x.y/16,
# as the peer's own script counts them). The plant starts afresh before each run. Prints each
# run's wall time, the time of its requests alone, what the devices took, and at the end the
# medians and the ratio of ours to the peer's. A second table times one Device.set_name from
# Python, one after another on an answering device.
#   bench/python_configure.sh [-b BUILD_DIR] [-r ROUNDS] [-n DEVICES]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$top/build
rounds=3
devices=100
while getopts b:r:n: o; do
  case $o in
    b) build=$OPTARG ;;
    r) rounds=$OPTARG ;;
    n) devices=$OPTARG ;;
    *) exit 2 ;;
  esac
done
sim=$build/sim/dravon-sim
module=$build/python/dravon
peers=$top/../shared/peers
[ -d "$module" ] || { echo "missing $module (build it first)" >&2; exit 1; }
# shellcheck source=bench/bed.sh
source "$top/bench/bed.sh"
bench_bed pc 2 1 "$sim" /usr/bin/python3
ip -n "dravon-$id-scan" addr add 10.215.255.253/16 dev "dv${id}s1"

cat >"$work/plant.ini" <<PLANT
identify-delay = random
[device]
protocols = dcp
count = $devices
mac = 02-50-00-00-00-01
ip = 10.1.0.2
mask = 255.255.0.0
station-name = unit-%d
PLANT
sim_pid=""
start_plant() {
  [ -z "$sim_pid" ] || { kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; }
  rm -f "$work/ready" "$work/sim.log"
  ip netns exec "dravon-$id-dev1" "$sim" --config "$work/plant.ini" --log "$work/sim.log" \
    --ready-file "$work/ready" >/dev/null 2>&1 &
  sim_pid=$!
  for _ in $(seq 100); do [ -e "$work/ready" ] && break; sleep 0.05; done
}
mkdir -p "$work/settings"
in_bed() { DRAVON_SETTINGS_DIR="$work/settings" PYTHONPATH="$build/python" ip netns exec "dravon-$id-scan" "$@"; }

cat >"$work/ours.py" <<'PY'
import json, sys, time
import dravon
n = int(sys.argv[1])
t0 = time.time()
session = dravon.Session()
devices = {d.mac: d for d in session.scan(("dcp",), timeout=3.0)}
t1 = time.time()
ok = 0
for i in range(1, n + 1):
    device = devices.get("02-50-00-00-%02X-%02X" % (i >> 8, i & 255))
    if device is None:
        continue
    device.set_name("cfg-dev-%04d" % i)
    device.set_ip("10.215.%d.%d" % (i // 250, i % 250 + 1), "255.255.0.0", "10.215.0.254")
    ok += 1
t2 = time.time()
print(json.dumps({"found": len(devices), "ok": ok, "scan_s": round(t1 - t0, 2), "set_s": round(t2 - t1, 3)}))
PY
cat >"$work/one_set.py" <<'PY'
import statistics, sys, time, resource
import dravon
session = dravon.Session()
device = session.scan(("dcp",), timeout=3.0)[0]
times = []
cpu0 = resource.getrusage(resource.RUSAGE_SELF)
for i in range(int(sys.argv[1])):
    t = time.perf_counter()
    device.set_name("one-%d" % (i % 2))
    times.append(time.perf_counter() - t)
cpu1 = resource.getrusage(resource.RUSAGE_SELF)
cpu = (cpu1.ru_utime + cpu1.ru_stime - cpu0.ru_utime - cpu0.ru_stime) / len(times)
print("one Device.set_name: median %.3f ms, p90 %.3f ms, CPU %.3f ms" % (
    statistics.median(times) * 1000, sorted(times)[int(len(times) * 0.9)] * 1000, cpu * 1000))
PY

peer_ok=false
if /usr/bin/python3 -c "import psutil, rich" 2>/dev/null && [ -f "$peers/configure_profi_dcp.py" ]; then
  peer_ok=true
fi
echo "Machine: $(lscpu | sed -n 's/^Model name: *//p'), $(nproc) cores, $(git -C "$top" rev-parse --short HEAD 2>/dev/null || echo '?')"
echo "$devices DCP devices that delay their Identify answers; a scan, then a name and an address for each"
echo
echo "| round | script | wall s | requests s | devices found | configured | Sets the devices took |"
echo "|---|---|---|---|---|---|---|"
ours=()
theirs=()
for ((r = 1; r <= rounds; r++)); do
  start_plant
  s=$(date +%s.%N)
  line=$(in_bed /usr/bin/python3 "$work/ours.py" "$devices")
  e=$(date +%s.%N)
  wall=$(echo "$e - $s" | bc)
  ours+=("$wall")
  printf '| %d | dravon | %.2f | %s | %s | %s | %d |\n' "$r" "$wall" "$(echo "$line" | sed 's/.*"set_s": \([0-9.]*\).*/\1/')" \
    "$(echo "$line" | sed 's/.*"found": \([0-9]*\).*/\1/')" "$(echo "$line" | sed 's/.*"ok": \([0-9]*\).*/\1/')" \
    "$(grep -c '^dcp-set-' "$work/sim.log" || true)"
  if $peer_ok; then
    start_plant
    s=$(date +%s.%N)
    line=$(in_bed env PYTHONPATH="$peers/profi-dcp/src" /usr/bin/python3 "$peers/configure_profi_dcp.py" 10.1.0.1 "$devices")
    e=$(date +%s.%N)
    wall=$(echo "$e - $s" | bc)
    theirs+=("$wall")
    printf '| %d | profi-dcp | %.2f | %s | %s | %s | %d |\n' "$r" "$wall" \
      "$(echo "$line" | sed 's/.*"set_s": \([0-9.]*\).*/\1/')" "$(echo "$line" | sed 's/.*"found": \([0-9]*\).*/\1/')" \
      "$(echo "$line" | sed 's/.*"ok": \([0-9]*\).*/\1/')" "$(grep -c '^dcp-set-' "$work/sim.log" || true)"
  fi
done
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
echo
echo "median wall: dravon $(median "${ours[@]}") s"
if $peer_ok; then
  echo "median wall: profi-dcp $(median "${theirs[@]}") s; ratio $(echo "scale=2; $(median "${ours[@]}") / $(median "${theirs[@]}")" | bc)"
else
  echo "(the peer is not there: ../shared/peers/profi-dcp with python3-psutil and python3-rich)"
fi
start_plant
in_bed /usr/bin/python3 "$work/one_set.py" 500
