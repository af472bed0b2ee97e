#!/usr/bin/env bash
# Builds Dravon with a sanitizer into its own folder and runs the suites it watches; any
# report fails the run.
#   sanitize.sh address   AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer over the
#                         unit, integration, stress, widget (gui) and install suites
#   sanitize.sh thread    ThreadSanitizer over the unit, integration and stress suites (workers,
#                         ports and the delivery to the user-interface thread)
# Further arguments go to ctest, e.g. sanitize.sh thread -R Stress.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-}
shift || true
case "$kind" in
  address)
    sanitizers="address;undefined"
    build=${BUILD_DIR:-$top/build-asan}
    labels="unit|integration|stress|gui|install"
    options=()
    ;;
  thread)
    sanitizers="thread"
    build=${BUILD_DIR:-$top/build-tsan}
    labels="unit|integration|stress"
    # Qt's widgets are not instrumented and run on one thread: the widget face stays out.
    options=(-DDRAVON_BUILD_UI=OFF)
    ;;
  *)
    echo "usage: sanitize.sh address|thread" >&2
    exit 2
    ;;
esac

"$top/scripts/install-deps.sh"
# Benchmarks measure; they prove nothing under a sanitizer.
# -O1 with line tables only: what the sanitizers advise, and less than half the build time of -O2 -g.
# Unity sources (a library's files compiled together) cut another quarter; the normal build
# keeps one file a unit, so a missing include is still found there.
# Warnings stay fatal in the normal build; GCC's instrumented code gives false alarms
# (stringop-overflow in the standard library), so here they are only shown.
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DDRAVON_WERROR=OFF \
  -DDRAVON_SANITIZE="$sanitizers" -DDRAVON_BUILD_BENCH=OFF -DDRAVON_BUILD_PYTHON=OFF -DCMAKE_UNITY_BUILD=ON "${options[@]}" >/dev/null
cmake --build "$build" --parallel "$(nproc)"

# A report ends the process with an error, so the test that saw it fails.
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:abort_on_error=0"
# Only fontconfig's own one-off block is waived; every leak of ours still fails.
export LSAN_OPTIONS="suppressions=$top/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
cd "$build"
# The integration tests mostly wait for the network, so twice as many run as there are cores.
ctest --output-on-failure --timeout 600 -L "$labels" -j "$(($(nproc) * 2))" "$@"
