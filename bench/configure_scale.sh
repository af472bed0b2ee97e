#!/usr/bin/env bash
# Commissioning at scale: one dravon-sim with COUNT DCP devices, a plan that gives every device
# a new name and a new address, applied with `dravon plan apply -f json` and its default
# options (DCP and V1, a 3 s scan). One table row per run, each run against freshly started
# devices. Needs root; everything runs inside namespaces of its own.
#
#   bench/configure_scale.sh [-b BUILD_DIR] [-r RUNS] [COUNT...]   # default: 100 and 1000, 3 runs each
#
# The devices delay their Identify answers within its ResponseDelay, as real devices do.
# Columns: wall and CPU time (user + system) of the whole command; the time from the first Set
# the devices saw to the last read-back Get; its exit code; rows that
# came out ok (set and seen so by the verifying rescan); what the devices received, from the
# emulator's log: Identify requests (scans), filtered Identify requests (who else holds a
# planned name or address), V1 scans, DCP Get requests (the DHCP query of each found device),
# Set requests by kind, anything else; the summary line of the command.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
runs=3
while getopts "b:r:" o; do
  case $o in
    b) build=$OPTARG ;;
    r) runs=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(100 1000)
for c in "${counts[@]}"; do
  [[ $c =~ ^[0-9]+$ ]] && [ "$c" -ge 1 ] && [ "$c" -le 60000 ] || { echo "COUNT: 1 to 60000" >&2; exit 2; }
done
cli="$build/cli/dravon"
sim="$build/sim/dravon-sim"
. "$top/bench/bed.sh"
bench_bed c 0 1 "$cli" "$sim"
export DRAVON_SETTINGS_DIR="$work/settings"
mkdir -p "$DRAVON_SETTINGS_DIR"
ip netns exec "dravon-$id-scan" "$cli" adapters select "dv${id}s1" >/dev/null

# GNU time where there is one; otherwise the shell's own, which counts the same children.
timed() {
  if [ -x /usr/bin/time ]; then
    /usr/bin/time -f "%e %U %S" -o "$work/time" "$@"
  else
    local TIMEFORMAT="%R %U %S" status=0
    { time "$@" 2>&3 || status=$?; } 3>&2 2>"$work/time"
    return $status
  fi
}

# The address of device i (from 1) in the plan: 250 to a /24, so a thousand and more fit.
planned_ip() { echo "10.2.$(($1 / 250)).$(($1 % 250 + 1))"; }

run_once() {
  local count=$1 run=$2 sim_pid status=0 i
  rm -f "$work/ready" "$work/sim.log"
  ip netns exec "dravon-$id-dev1" "$sim" --interface "dv${id}d1" --count "$count" --protocols dcp \
    --mac 02-00-5E-01-00-01 --ip 10.1.1.1 --mask 255.255.0.0 --station-name "bench-%d" --log "$work/sim.log" \
    --log-get --log-times --random-delay --ready-file "$work/ready" &
  sim_pid=$!
  for _ in $(seq 200); do [ -e "$work/ready" ] && break; sleep 0.05; done
  [ -e "$work/ready" ] || { echo "dravon-sim did not start" >&2; exit 1; }
  {
    echo "mac,name,ip,mask,gateway,temporary"
    for ((i = 1; i <= count; i++)); do
      printf '02-00-5E-01-%02X-%02X,line-%d,%s,255.255.255.0,,\n' $((i >> 8 & 255)) $((i & 255)) "$i" \
        "$(planned_ip "$i")"
    done
  } >"$work/plan.csv"

  timed ip netns exec "dravon-$id-scan" "$cli" --lang en plan apply "$work/plan.csv" -f json \
    >"$work/out" 2>"$work/err" || status=$?
  kill "$sim_pid" 2>/dev/null || true
  wait "$sim_pid" 2>/dev/null || true

  local wall user sys ok summary sets
  read -r wall user sys < <(tail -n 1 "$work/time") # after "Command exited with ..."
  ok=$(grep -c '"result": "ok"' "$work/out" || true)
  summary=$(tail -n 1 "$work/err" | tr '|' '/')
  cut -d ' ' -f 2- "$work/sim.log" >"$work/sim.lines"
  sent() { grep -c "$1" "$work/sim.lines" || true; }
  # From the first Set the devices saw to the last read-back Get (of the name and the address).
  sets=$(awk '$2 ~ /^dcp-set-/ && !first { first = $1 } $2 == "dcp-get" && $4 == "2/2" { last = $1 }
              END { if (first && last) printf "%.3f", (last - first) / 1e6; else print "-" }' "$work/sim.log")
  printf '| %d | %d | %.2f | %.2f | %s | %d | %d | %d | %d | %d | %d | %d | %d | %d | %s |\n' "$count" "$run" \
    "$wall" "$(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }')" "$sets" "$status" "$ok" "$(sent '^dcp-identify ')" \
    "$(sent '^dcp-identify-filtered ')" "$(sent '^identify ')" "$(sent '^dcp-get ')" \
    "$(sent '^dcp-set-name ')" "$(sent '^dcp-set-ip ')" \
    "$(grep -vc '^\(dcp-identify\|identify \|dcp-get \|dcp-set-name \|dcp-set-ip \)' "$work/sim.lines" || true)" \
    "$summary"
}

echo "Machine: $(lscpu | sed -n 's/^Model name: *//p'), $(nproc) cores," \
  "Linux $(uname -r), $(git -C "$top" rev-parse --short HEAD 2>/dev/null || echo '?')"
echo "plan apply, every device a new name and address (goal: 1,000 devices <= 3.6 s wall, Sets and" \
  "read-backs <= 0.4 s, every row verified ok, every conflict question received)"
echo
echo "| devices | run | wall s | CPU s | Sets + read-backs s | exit | rows ok | Identify | filtered Identify | V1 scans | Get | set-name | set-ip | other | summary |"
echo "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|"
for c in "${counts[@]}"; do
  for ((r = 1; r <= runs; r++)); do
    run_once "$c" "$r"
  done
done
