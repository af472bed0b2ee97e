#!/usr/bin/env bash
# dravon.scan from Python against the command line: the same scan of 1,000 emulated DCP devices
# (answers spread over the Identify's 2.55 s, each device's DHCP query included), in turns, in
# one run. Prints per round the command line's CPU (user + system, the whole command), the
# Python process's CPU (interpreter, import and scan) and the CPU of the dravon.scan call alone
# (getrusage around it), and at the end the medians and the call's ratio to the command line.
#   bench/python_scan.sh [-b BUILD_DIR] [-r ROUNDS] [-n DEVICES]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$top/build
rounds=5
devices=1000
while getopts b:r:n: o; do
  case $o in
    b) build=$OPTARG ;;
    r) rounds=$OPTARG ;;
    n) devices=$OPTARG ;;
    *) exit 2 ;;
  esac
done
dravon=$build/cli/dravon
sim=$build/sim/dravon-sim
module=$build/python/dravon
[ -d "$module" ] || { echo "missing $module (build it first)" >&2; exit 1; }
# shellcheck source=bench/bed.sh
source "$top/bench/bed.sh"
bench_bed py 2 1 "$dravon" "$sim" /usr/bin/python3

cat >"$work/plant.ini" <<PLANT
[device]
protocols = dcp
count = $devices
mac = 00-0E-CF-60-00-00
ip = 10.1.0.1
station-name = unit-%d
PLANT
ip netns exec "dravon-$id-dev1" "$sim" --config "$work/plant.ini" --ready-file "$work/ready" >"$work/sim.log" 2>&1 &
for _ in $(seq 100); do [ -e "$work/ready" ] && break; sleep 0.1; done
mkdir -p "$work/settings"
in_bed() { DRAVON_SETTINGS_DIR="$work/settings" PYTHONPATH="$build/python" ip netns exec "dravon-$id-scan" "$@"; }

cat >"$work/scan.py" <<'PY'
import resource, sys
import dravon
def cpu():
    r = resource.getrusage(resource.RUSAGE_SELF)
    return r.ru_utime + r.ru_stime
before = cpu()
devices = dravon.scan(protocols=("dcp",), timeout=3.0)
print("%d %.3f" % (sum(d.dhcp_mode >= 0 for d in devices) if len(devices) else 0, cpu() - before))
PY

# The CPU of a child process to the microsecond (GNU time rounds to 10 ms).
cat >"$work/child.py" <<'PY'
import resource, subprocess, sys
with open(sys.argv[1], "wb") as out:
    subprocess.run(sys.argv[2:], stdout=out, stderr=subprocess.DEVNULL, check=False)
r = resource.getrusage(resource.RUSAGE_CHILDREN)
print("%.3f" % (r.ru_utime + r.ru_stime))
PY

echo "round  cli found  cli CPU s  python found  python process CPU s  dravon.scan CPU s"
cli_cpu=() py_cpu=() call_cpu=()
for ((r = 1; r <= rounds; r++)); do
  c=$(in_bed /usr/bin/python3 "$work/child.py" "$work/list" "$dravon" --lang en scan -p dcp -t 3000 -f json)
  found=$(grep -c '"dhcpMode": [0-9]' "$work/list" || true)
  p=$(in_bed /usr/bin/python3 "$work/child.py" "$work/py" /usr/bin/python3 "$work/scan.py")
  read -r pfound call <"$work/py"
  printf '%5d  %9s  %9s  %12s  %20s  %17s\n' "$r" "$found" "$c" "$pfound" "$p" "$call"
  cli_cpu+=("$c") py_cpu+=("$p") call_cpu+=("$call")
done
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }
mc=$(median "${cli_cpu[@]}") mp=$(median "${py_cpu[@]}") mk=$(median "${call_cpu[@]}")
echo "median CPU: command line $mc s, Python process $mp s, dravon.scan call $mk s"
awk -v c="$mc" -v p="$mp" -v k="$mk" 'BEGIN {printf "dravon.scan / command line: %.2f; Python process / command line: %.2f\n", k / c, p / c}'
