#!/usr/bin/env bash
# Scan-scale benchmark: a default V1 scan (7 s) over two interfaces with N emulated devices
# behind each (default 500). Prints the found count, CPU seconds and peak memory of the
# scanning process. Needs root; everything runs inside namespaces of its own.
#
#   bench/vintrel_scan_scale.sh [BUILD_DIR] [DEVICES_PER_SEGMENT]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${BUILD_DIR:-$top/build}}
per=${2:-500}
bench="$build/bench/bench_VintrelScan"
sim="$build/sim/dravon-sim"
. "$top/bench/bed.sh"
bench_bed b 2 2 "$bench" "$sim"

for k in 1 2; do
  ip netns exec "dravon-$id-dev$k" "$sim" --interface "dv${id}d$k" --count "$per" \
    --mac "02-00-5E-0$k-00-00" --serial "$((k * 100000))" --ip "10.$k.1.1" --name "Bench $k-%d" \
    --ready-file "$work/ready$k" &
done
for k in 1 2; do
  for _ in $(seq 100); do [ -e "$work/ready$k" ] && break; sleep 0.05; done
  [ -e "$work/ready$k" ] || { echo "dravon-sim $k did not start" >&2; exit 1; }
done

DRAVON_BENCH_EXPECT=$((2 * per)) DRAVON_BENCH_NETNS="dravon-$id-scan" ip netns exec "dravon-$id-scan" "$bench" --benchmark_counters_tabular=true
