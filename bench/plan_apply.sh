#!/usr/bin/env bash
# Commissioning benchmark: a plan that gives N emulated DCP devices (default 100) a new name
# and a new address, applied with dravon plan apply and its default options (DCP and V1); then the same
# plan once more, when every row is unchanged. Prints the wall time of each run and what the
# devices received: scans (Identify requests), the filtered Identify requests that ask who
# already holds a planned name or address, and Set requests by kind. Needs root; everything
# runs inside namespaces of its own.
#
#   bench/plan_apply.sh [BUILD_DIR] [DEVICES]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${BUILD_DIR:-$top/build}}
count=${2:-100}
cli="$build/cli/dravon"
sim="$build/sim/dravon-sim"
[ "$count" -ge 1 ] && [ "$count" -le 250 ] || { echo "DEVICES: 1 to 250" >&2; exit 1; }
. "$top/bench/bed.sh"
bench_bed p 0 1 "$cli" "$sim"

ip netns exec "dravon-$id-dev1" "$sim" --interface "dv${id}d1" --count "$count" --protocols dcp \
  --mac 02-00-5E-01-00-01 --ip 10.1.1.1 --station-name "bench-%d" --log "$work/sim.log" \
  --ready-file "$work/ready" &
for _ in $(seq 100); do [ -e "$work/ready" ] && break; sleep 0.05; done
[ -e "$work/ready" ] || { echo "dravon-sim did not start" >&2; exit 1; }
export DRAVON_SETTINGS_DIR="$work/settings"
mkdir -p "$DRAVON_SETTINGS_DIR"
ip netns exec "dravon-$id-scan" "$cli" adapters select "dv${id}s1" >/dev/null

# Every device a new name and an address in another subnet, the gateway kept.
{
  echo "mac,name,ip,mask,gateway,temporary"
  for ((i = 1; i <= count; i++)); do
    printf '02-00-5E-01-%02X-%02X,line-%d,10.1.2.%d,,,\n' $((i >> 8)) $((i & 255)) "$i" "$i"
  done
} >"$work/plan.csv"

# Runs the plan once; prints the wall time, the exit code, the summary and what was sent.
run() {
  local label=$1 start end code before
  before=$(wc -l <"$work/sim.log")
  start=$(date +%s.%N)
  code=0
  ip netns exec "dravon-$id-scan" "$cli" plan apply "$work/plan.csv" >"$work/out" 2>"$work/err" || code=$?
  end=$(date +%s.%N)
  tail -n +"$((before + 1))" "$work/sim.log" >"$work/sent"
  printf '%-26s %6.2f s  exit %d  %s\n' "$label" "$(echo "$end - $start" | bc)" "$code" "$(tail -1 "$work/err")"
  printf '%-26s DCP scans %d, filtered Identify %d, V1 scans %d, set-name %d, set-ip %d, other %d\n' "" \
    "$(grep -c '^dcp-identify ' "$work/sent" || true)" "$(grep -c '^dcp-identify-filtered ' "$work/sent" || true)" \
    "$(grep -c '^identify' "$work/sent" || true)" \
    "$(grep -c '^dcp-set-name' "$work/sent" || true)" "$(grep -c '^dcp-set-ip' "$work/sent" || true)" \
    "$(grep -vc '^\(dcp-identify\|identify\|dcp-set-name\|dcp-set-ip\)' "$work/sent" || true)"
}

echo "plan apply, $count DCP devices (goal: one scan, only the needed Set requests, a Get to read back each changed device, under 4 s)"
run "first run (all change)"
run "second run (all unchanged)"
