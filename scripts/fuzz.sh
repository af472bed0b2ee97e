#!/usr/bin/env bash
# Builds the libFuzzer targets with clang-14 (only them) and runs each one for SECONDS
# (default 60) from its seed corpus in fuzz/corpus/<target>/, two at a time. A finding (crash,
# sanitizer report, time-out, leak) fails the run and leaves its input in the work folder.
#   fuzz.sh [SECONDS] [TARGET...]
# BUILD_DIR (default build-fuzz) is the build folder, FUZZ_JOBS (default 2) how many run at once,
# FUZZ_WORK (default a new folder below /tmp) where new inputs, findings and logs go. The corpus
# in the tree is only read.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
shift || true
build=${BUILD_DIR:-$top/build-fuzz}
jobs=${FUZZ_JOBS:-2}
[[ $seconds =~ ^[0-9]+$ ]] || { echo "usage: fuzz.sh [SECONDS] [TARGET...]" >&2; exit 2; }

"$top/scripts/install-deps.sh"
# -O2: the targets that allocate most run up to a sixth faster than at -O1.
CC=clang-14 CXX=clang++-14 cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_UNITY_BUILD=ON \
  -DDRAVON_BUILD_FUZZ=ON -DDRAVON_BUILD_TESTS=OFF -DDRAVON_BUILD_BENCH=OFF -DDRAVON_BUILD_UI=OFF >/dev/null
cmake --build "$build" --target fuzzers --parallel "$(nproc)"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for src in "$top"/fuzz/fuzz_*.cpp; do
    targets+=("$(basename "$src" .cpp)")
  done
fi
work=${FUZZ_WORK:-$(mktemp -d /tmp/dravon-fuzz-XXXXXX)}
mkdir -p "$work"

# One target: new inputs go to the work folder, the tree's corpus is read beside it.
run_one() {
  local name=$1 seeds=$top/fuzz/corpus/$1 out=$work/$1
  mkdir -p "$out" "$seeds"
  local status=0
  "$build/fuzz/$name" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$out/" "$out" "$seeds" >"$work/$name.log" 2>&1 || status=$?
  local runs
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$name.log" | tail -n 1)
  if [ "$status" -eq 0 ]; then
    echo "fuzz: $name ok, ${runs:-?} executions in $seconds s"
  else
    echo "fuzz: $name FAILED (exit $status), input and log in $out and $work/$name.log" >&2
    tail -n 40 "$work/$name.log" >&2
  fi
  return "$status"
}

failed=0
running=0
for name in "${targets[@]}"; do
  if [ ! -x "$build/fuzz/$name" ]; then
    echo "fuzz: no target $name" >&2
    failed=1
    continue
  fi
  if [ "$running" -ge "$jobs" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
  run_one "$name" &
  running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done
[ "$failed" -eq 0 ] && echo "fuzz: every target ran $seconds s without a finding (work folder $work)"
exit "$failed"
