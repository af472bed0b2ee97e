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

cmake -S "$source/consumer" -B "$work/consumer" -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/consumer" >/dev/null
"$work/consumer/kelmar-consumer" | grep -q '^Varnholt.Kelmar.2 F0257D61$'

c++ $(PKG_CONFIG_PATH="$pcdir" pkg-config --cflags kelmar-interface) \
  "$source/consumer/main.cpp" -o "$work/pc-consumer"
"$work/pc-consumer" >/dev/null
echo "install check passed"
