#!/usr/bin/env bash
# dravon.commissioning on two segment hosts of 500 DCP devices each, side by side, against one
# alone, and a second run against a dravon_scan run (bench/ansible_segments.py; root).
#   bench/ansible_segments.sh [-b BUILD_DIR] [-r ROUNDS] [-n DEVICES]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
[ "$(id -u)" -eq 0 ] || { echo "needs root (network namespaces, sshd)" >&2; exit 1; }
exec /usr/bin/python3 "$top/bench/ansible_segments.py" "$@"
