#!/usr/bin/env bash
# Scan-scale benchmark as a user sees it: `dravon scan -f json` against emulated plants,
# every case in namespaces of its own (scripts/testbed.sh), and one table row per run.
# Needs root. Nothing is sent outside the namespaces the script makes.
#
#   bench/scan_scale.sh [-b BUILD_DIR] [-r RUNS] [-t SCAN_MS] [CASE...]   # the scan's time, default 5000
#
# A CASE is PROTOCOL:LINKS:DEVICES_PER_LINK:spread|burst, for example dcp:1:10000:spread.
# DCP answers spread over the 2.55 s ResponseDelay of the Identify, or come within 30 ms
# (burst); V1 and V2 answers always come at once. Default: the cases below, 3 runs each.
#
# Columns: found devices; devices whose DHCP mode was read (dhcpMode not -1: the DHCP query of
# a DCP device was answered); answers the command line reported lost; its exit code; wall and
# CPU time of the whole command; CPU per found device; peak resident memory; peak thread
# count; the time from the plant's last answer until the whole list is printed, and from
# the end of the scan (its time-out after the plant saw the request) until then.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
runs=3
scan_ms=5000
while getopts "b:r:t:" o; do
  case $o in
    b) build=$OPTARG ;;
    r) runs=$OPTARG ;;
    t) scan_ms=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
cases=("$@")
[ ${#cases[@]} -gt 0 ] || cases=(dcp:1:1000:spread dcp:1:1000:burst dcp:1:10000:spread dcp:2:5000:spread
                                 v1:2:500:burst v2:2:500:burst)
dravon="$build/cli/dravon"
sim="$build/sim/dravon-sim"
for f in "$dravon" "$sim" /usr/bin/time; do [ -x "$f" ] || { echo "missing $f" >&2; exit 1; }; done
[ "$(id -u)" -eq 0 ] || { echo "needs root (network namespaces, raw sockets)" >&2; exit 1; }

burst_ms=30
work=$(mktemp -d)
id=""
cleanup() {
  for p in $(jobs -p); do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  [ -z "$id" ] || "$top/scripts/testbed.sh" destroy "$id"
  rm -rf "$work"
}
trap cleanup EXIT
"$top/scripts/testbed.sh" sweep

now_us() { date +%s%6N; }

# The peak thread count of the command that the process $1 (GNU time) runs.
watch_threads() {
  local parent=$1 peak=0 child n
  while kill -0 "$parent" 2>/dev/null; do
    for child in $(cat "/proc/$parent/task/$parent/children" 2>/dev/null); do
      n=$(ls "/proc/$child/task" 2>/dev/null | wc -l)
      [ "$n" -gt "$peak" ] && peak=$n
    done
    sleep 0.02
  done
  echo "$peak"
}

run_case() {
  local proto=$1 links=$2 per=$3 mode=$4 run=$5 k
  id="${$}r$run"
  rm -rf "$work"/*
  "$top/scripts/testbed.sh" create "$id" 0 "$links"
  local extra=()
  [ "$proto" = dcp ] && [ "$mode" = burst ] && extra=(--burst-ms "$burst_ms")
  for ((k = 1; k <= links; k++)); do
    ip netns exec "dravon-$id-dev$k" "$sim" --interface "dv${id}d$k" --count "$per" --protocols "$proto" \
      --mac "02-00-5E-0$k-00-00" --serial "$((k * 100000))" --ip "10.$k.1.1" --name "Bench $k-%d" \
      --station-name "bench-$k-%d" "${extra[@]}" --ready-file "$work/ready$k" --stats-file "$work/stats$k" &
  done
  for ((k = 1; k <= links; k++)); do
    for _ in $(seq 200); do [ -e "$work/ready$k" ] && break; sleep 0.05; done
    [ -e "$work/ready$k" ] || { echo "dravon-sim $k did not start" >&2; exit 1; }
  done

  # The list is readable when its closing bracket is out, before the program tidies up.
  mkfifo "$work/list"
  {
    exec 3<"$work/list" # one opening: the writer may be gone before the rest is drained
    awk '{ print } /^]$/ { exit }' <&3 >"$work/out.json"
    now_us >"$work/printed"
    cat <&3 >/dev/null
  } &
  local reader=$!
  # A settings store of its own: every adapter selected, the default capture settings.
  DRAVON_SETTINGS_DIR="$work/settings" ip netns exec "dravon-$id-scan" /usr/bin/time -f "%e %U %S %M" \
    -o "$work/time" "$dravon" --lang en scan -p "$proto" -t "$scan_ms" -f json >"$work/list" 2>"$work/err" &
  local pid=$! status=0
  local threads
  threads=$(watch_threads "$pid")
  wait "$pid" || status=$?
  wait "$reader"
  local done_us
  done_us=$(cat "$work/printed")
  "$top/scripts/testbed.sh" destroy "$id" # stops the emulators, which write their stats
  for ((k = 1; k <= links; k++)); do
    for _ in $(seq 100); do [ -s "$work/stats$k" ] && break; sleep 0.05; done
  done
  id=""

  local found dhcp lost wall user sys rss first last
  found=$(grep -c '"macAddress"' "$work/out.json" || true)
  dhcp=$(grep -c '"dhcpMode": [0-9]' "$work/out.json" || true)
  lost=$({ grep -o '[0-9]\+ answers lost' "$work/err" || true; } | awk '{s += $1} END {print s + 0}')
  read -r wall user sys rss < <(tail -n 1 "$work/time") # after "Command exited with ..."
  first=$(awk '$1 == "first-scheduled-us" {print $2}' "$work"/stats* | sort -n | head -1)
  last=$(awk '$1 == "last-sent-us" {print $2}' "$work"/stats* | sort -n | tail -1)
  awk -v proto="$proto" -v links="$links" -v per="$per" -v mode="$mode" -v found="$found" -v dhcp="$dhcp" \
    -v lost="$lost" -v status="$status" -v wall="$wall" -v user="$user" -v sys="$sys" -v rss="$rss" \
    -v threads="$threads" \
    -v first="${first:-0}" -v last="${last:-0}" -v done="$done_us" -v scan="$scan_ms" 'BEGIN {
      cpu = user + sys
      perDevice = found > 0 ? cpu * 1e6 / found : 0
      afterLast = last > 0 ? sprintf("%.0f", (done - last) / 1000) : "-"
      afterEnd = first > 0 ? sprintf("%.0f", (done - first) / 1000 - scan) : "-"
      printf("| %s %d×%d %s | %d | %d | %d | %d | %d | %.2f | %.2f | %.1f | %.1f | %d | %s | %s |\n",
             proto, links, per, mode, links * per, found, dhcp, lost, status, wall, cpu, perDevice, rss / 1024,
             threads, afterLast, afterEnd)
    }'
}

echo "Machine: $(lscpu | sed -n 's/^Model name: *//p'), $(nproc) cores, $(free -m | awk '/^Mem:/ {print $2}') MiB," \
  "Linux $(uname -r), libpcap $(dpkg-query -W -f='${Version}' libpcap0.8 2>/dev/null || echo '?')," \
  "$(git -C "$top" rev-parse --short HEAD 2>/dev/null || echo '?')"
echo
echo "| case | devices | found | DHCP read | reported lost | exit | wall s | CPU s | CPU µs/device | peak RSS MiB | peak threads | last answer → list ms | scan end → list ms |"
echo "|---|---|---|---|---|---|---|---|---|---|---|---|---|"
for c in "${cases[@]}"; do
  IFS=: read -r proto links per mode <<<"$c"
  [[ $proto =~ ^(dcp|v1|v2)$ && $links =~ ^[12]$ && $per =~ ^[0-9]+$ && $mode =~ ^(spread|burst)$ ]] ||
    { echo "bad case '$c' (PROTOCOL:LINKS:DEVICES:spread|burst)" >&2; exit 2; }
  for ((r = 1; r <= runs; r++)); do
    run_case "$proto" "$links" "$per" "$mode" "$r"
  done
done
