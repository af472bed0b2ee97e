#!/usr/bin/env bash
# Wall time of the commands that address one device, with their default options, against
# emulated devices that answer at once: a DCP set-name, a DCP set-ip and a V1 set-ip, each by
# MAC. Where the command line has --force (no check on the wire of who else holds the name or
# address), each runs once more with it: the difference is what the check costs when nobody
# answers. Prints the best and the median of RUNS runs per command. Needs root; everything
# runs inside namespaces of its own.
#
#   bench/targeted_commands.sh [BUILD_DIR] [RUNS]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${BUILD_DIR:-$top/build}}
runs=${2:-5}
cli="$build/cli/dravon"
sim="$build/sim/dravon-sim"
. "$top/bench/bed.sh"
bench_bed t 2 1 "$cli" "$sim"

cat >"$work/plant.ini" <<'EOF'
[device]
protocols = dcp
mac = 00-0E-CF-07-00-01
ip = 10.1.0.20
station-name = press-1
[device]
mac = 02-00-5E-07-00-01
ip = 10.1.0.60
name = Gateway 1
EOF
ip netns exec "dravon-$id-dev1" "$sim" --config "$work/plant.ini" --ready-file "$work/ready" &
for _ in $(seq 100); do [ -e "$work/ready" ] && break; sleep 0.05; done
[ -e "$work/ready" ] || { echo "dravon-sim did not start" >&2; exit 1; }
export DRAVON_SETTINGS_DIR="$work/settings"
mkdir -p "$DRAVON_SETTINGS_DIR"
ip netns exec "dravon-$id-scan" "$cli" adapters select "dv${id}s1" >/dev/null

# Runs one command RUNS times and prints its best and median wall time in seconds. An
# argument @ becomes 1 or 2 by turns, so every run changes something on the device.
measure() {
  local label=$1 i start end code
  shift
  local times=()
  for ((i = 0; i < runs; i++)); do
    local args=("${@//@/$((i % 2 + 1))}")
    start=$(date +%s.%N)
    code=0
    ip netns exec "dravon-$id-scan" "$cli" "${args[@]}" >/dev/null 2>"$work/err" || code=$?
    end=$(date +%s.%N)
    [ "$code" -eq 0 ] || { echo "$label: exit $code: $(cat "$work/err")" >&2; exit 1; }
    times+=("$(echo "$end - $start" | bc)")
  done
  printf '%s\n' "${times[@]}" | sort -n | awk -v label="$label" '
    { t[NR] = $1 } END { printf "%-28s best %6.0f ms   median %6.0f ms\n", label, t[1] * 1000, t[int((NR + 1) / 2)] * 1000 }'
}

measure "DCP set-name (by MAC)" set-name 00-0E-CF-07-00-01 press-@
measure "DCP set-ip (by MAC)" set-ip 00-0E-CF-07-00-01 10.1.0.2@ 255.255.255.0
measure "V1 set-ip (by MAC)" set-ip 02-00-5E-07-00-01 10.1.0.6@ 255.255.255.0
help=$(ip netns exec "dravon-$id-scan" "$cli" set-name --help)
if [[ $help == *--force* ]]; then
  measure "DCP set-name --force" set-name 00-0E-CF-07-00-01 press-@ --force
  measure "DCP set-ip --force" set-ip 00-0E-CF-07-00-01 10.1.0.2@ 255.255.255.0 --force
  measure "V1 set-ip --force" set-ip 02-00-5E-07-00-01 10.1.0.6@ 255.255.255.0 --force
fi
