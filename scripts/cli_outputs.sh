#!/usr/bin/env bash
# Writes what the command line prints (stdout, stderr, exit code) for a fixed set of command
# lines that never reach a device: the help, each command's --help, usage errors and bad
# values, in English and German. Two runs (before and after a change that must not change
# behaviour) are compared with `diff -r`. Runs in a network namespace of its own with only a
# loopback adapter, so no command can send anything; needs root for that.
#
#   scripts/cli_outputs.sh OUTDIR [DRAVON]   # DRAVON defaults to build/cli/dravon
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=${1:?usage: cli_outputs.sh OUTDIR [DRAVON]}
dravon=$(realpath "${2:-$top/build/cli/dravon}")
[ -x "$dravon" ] || { echo "cli_outputs: no program $dravon" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || { echo "cli_outputs: needs root (a network namespace)" >&2; exit 1; }
mkdir -p "$out"
settings=$(mktemp -d)
trap 'rm -rf "$settings"' EXIT

mac=00-0E-CF-10-00-01
lines=(
  ""
  "--help"
  "-h"
  "help"
  "--version"
  "bogus"
  "--lang"
  "--lang fr scan"
  "--bogus scan"
  "scan --bogus"
  "scan -p"
  "scan -p foo"
  "scan -p dcp,foo"
  "scan -t"
  "scan -t abc"
  "scan -t -5"
  "scan -f"
  "scan -f yaml"
  "scan extra"
  "adapters extra"
  "adapters select"
  "adapters deselect"
  "adapters bogus eth0"
  "set-ip"
  "set-ip $mac"
  "set-ip $mac 10.0.0.5"
  "set-ip nomac 10.0.0.5 255.255.255.0"
  "set-ip $mac 10.0.0.256 255.255.255.0"
  "set-ip $mac 10.0.0.5 255.0.255.0"
  "set-ip $mac 10.0.0.5 255.255.255.255"
  "set-ip $mac 10.0.0.5 255.255.255.0 10.1.0.1"
  "set-ip $mac 0.0.0.0 255.255.255.0"
  "set-ip $mac 10.0.0.5 255.255.255.0 10.0.0.1 extra"
  "set-name"
  "set-name $mac"
  "set-name $mac Bad_Name"
  "set-name $mac -leading"
  "set-name $mac port-123"
  "set-name $mac stra\xc3\x9fe"
  "set-name nomac good"
  "dhcp"
  "dhcp $mac"
  "dhcp $mac bogus"
  "dhcp $mac client-id"
  "dhcp $mac mac extra"
  "signal"
  "signal nomac"
  "signal $mac extra"
  "reset"
  "reset $mac extra"
  "properties"
  "properties $mac --set"
  "export"
  "export /nonexistent-dir/list.xml"
  "plan"
  "plan bogus"
  "plan apply"
  "plan apply /nonexistent-plan.csv"
  "plan diff"
  "plan diff /nonexistent-baseline.json"
  "plan template a b"
)
for c in scan adapters set-ip set-name dhcp signal reset properties export plan; do
  lines+=("$c --help")
done

n=0
for lang in en de; do
  for args in "${lines[@]}"; do
    n=$((n + 1))
    # shellcheck disable=SC2086 # the words of a command line
    words=$(printf '%b' "$args")
    status=0
    DRAVON_SETTINGS_DIR="$settings" unshare -n "$dravon" --lang "$lang" $words \
      >"$settings/stdout" 2>"$settings/stderr" </dev/null || status=$?
    {
      printf '$ dravon --lang %s %s\n--- stdout\n' "$lang" "$words"
      cat "$settings/stdout"
      printf -- '--- stderr\n'
      cat "$settings/stderr"
      printf -- '--- exit %d\n' "$status"
    } >"$out/$(printf '%03d' "$n").txt"
  done
done
echo "cli_outputs: $n command lines written to $out"
