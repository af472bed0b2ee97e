#!/usr/bin/env bash
# Installs the build into a fresh prefix, then builds a program outside the tree against the
# installed interface package, once with CMake and once with pkg-config.
set -euo pipefail
build=$1
source=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >/dev/null
for f in bin/dravon bin/dravon-sim include/kelmar/KelmarInterfaces.h include/kelmar/KelmarResults.h include/kelmar/KelmarPlugin.h share/dravon/plants/demo-plant.ini; do
  [ -e "$work/prefix/$f" ] || { echo "not installed: $f" >&2; exit 1; }
done
pcdir=$(dirname "$(find "$work/prefix" -name kelmar-interface.pc | head -n 1)")
[ -f "$pcdir/kelmar-interface.pc" ] || { echo "not installed: kelmar-interface.pc" >&2; exit 1; }

# A sanitized build installs a sanitized plugin: the programs that load it need the same runtime.
sanitize=$(sed -n 's/^DRAVON_SANITIZE:STRING=//p' "$build/CMakeCache.txt")
sanflags=()
[ -z "$sanitize" ] || sanflags=("-fsanitize=${sanitize//;/,}")
cmake -S "$source/consumer" -B "$work/consumer" -DCMAKE_PREFIX_PATH="$work/prefix" \
  -DCMAKE_CXX_FLAGS="${sanflags[*]}" >/dev/null
cmake --build "$work/consumer" >/dev/null
"$work/consumer/kelmar-consumer" | grep -q '^Varnholt.Kelmar.2 F0257D61$'

# The consumer chooses its own language standard.
! PKG_CONFIG_PATH="$pcdir" pkg-config --cflags kelmar-interface | grep -q -- '-std=' ||
  { echo "kelmar-interface.pc forces a language standard" >&2; exit 1; }
c++ "${sanflags[@]}" $(PKG_CONFIG_PATH="$pcdir" pkg-config --cflags kelmar-interface) \
  "$source/consumer/main.cpp" -o "$work/pc-consumer"
"$work/pc-consumer" >/dev/null

# The control from outside: found by its class id among the installed plugins, a scan of
# emulated devices in namespaces, every device read, one device's name set and read back.
if [ -x "$work/consumer/kelmar-scan" ]; then
  if [ "$(id -u)" -ne 0 ]; then
    [ -z "${CI:-}" ] || { echo "the control scan needs root (network namespaces)" >&2; exit 1; }
    echo "install check: the control scan needs root; skipped"
  else
    testbed="$source/../../scripts/testbed.sh"
    # A digit first, at most eight characters, whatever the process number.
    id=$(printf '%05di' $(($$ % 100000)))
    trap 'kill $(jobs -p) 2>/dev/null || true; wait 2>/dev/null || true; bash "$testbed" destroy "$id"; rm -rf "$work"' EXIT
    cat >"$work/plant.ini" <<'PLANT'
[device]
protocols = dcp
count = 2
mac = 00-0E-CF-30-00-01
ip = 10.1.0.41
station-name = press-%d
[device]
protocols = v1
mac = 00-30-DE-30-00-01
ip = 10.1.0.61
name = Gateway
PLANT
    bash "$testbed" create "$id" 2 1
    ip netns exec "dravon-$id-dev1" "$work/prefix/bin/dravon-sim" --config "$work/plant.ini" \
      --ready-file "$work/ready" >/dev/null 2>&1 &
    for _ in $(seq 100); do [ -e "$work/ready" ] && break; sleep 0.1; done
    QT_QPA_PLATFORM=offscreen DRAVON_SETTINGS_DIR="$work/settings" \
      ip netns exec "dravon-$id-scan" "$work/consumer/kelmar-scan" 00-0E-CF-30-00-02 welder-9 >"$work/scan.out" 2>&1 ||
      { cat "$work/scan.out" >&2; exit 1; }
    for line in "00-0E-CF-30-00-01 2 10.1.0.41 press-1" "00-0E-CF-30-00-02 2 10.1.0.42 press-2" \
                "00-30-DE-30-00-01 1 10.1.0.61 " "set name: 0 0" "00-0E-CF-30-00-02 2 10.1.0.42 welder-9"; do
      grep -q "^$line" "$work/scan.out" || { echo "kelmar-scan: no line '$line'" >&2; cat "$work/scan.out" >&2; exit 1; }
    done
  fi
fi
echo "install check passed"
