#!/usr/bin/env bash
# The latency and CPU cost of one DCP Set (bench_DcpSet): one emulated DCP device that answers
# at once, and SETS Name of Station sets to it one after another, each started when the last
# completed: first with the port held open by the program, then without, as the device
# objects' Sets run. With -l, LONE more Sets without the port held open, each started only
# when the last one has left the port, so each opens the capture anew as a lone Set does.
# Needs root; everything runs inside namespaces of its own.
#
#   bench/dcp_set_latency.sh [-b BUILD_DIR] [-n SETS] [-l LONE]   # default: 1000 Sets, no lone ones
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
sets=1000
lone=0
while getopts "b:n:l:" o; do
  case $o in
    b) build=$OPTARG ;;
    n) sets=$OPTARG ;;
    l) lone=$OPTARG ;;
    *) exit 2 ;;
  esac
done
program="$build/bench/bench_DcpSet"
sim="$build/sim/dravon-sim"
mac=02-00-5E-01-00-01
. "$top/bench/bed.sh"
bench_bed s 0 1 "$program" "$sim"

ip netns exec "dravon-$id-dev1" "$sim" --interface "dv${id}d1" --count 1 --protocols dcp --mac "$mac" --random-delay \
  --ip 10.1.1.1 --station-name bench-1 --ready-file "$work/ready" &
for _ in $(seq 100); do [ -e "$work/ready" ] && break; sleep 0.05; done
[ -e "$work/ready" ] || { echo "dravon-sim did not start" >&2; exit 1; }

echo "Machine: $(lscpu | sed -n 's/^Model name: *//p'), $(nproc) cores," \
  "Linux $(uname -r), $(git -C "$top" rev-parse --short HEAD 2>/dev/null || echo '?')"
ip netns exec "dravon-$id-scan" "$program" "dv${id}s1" "$mac" "$sets" "$lone"
