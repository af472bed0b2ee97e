#!/usr/bin/env bash
# Line coverage per layer from the README's test command: builds with --coverage into
# build-coverage/ (or $BUILD_DIR), runs every test there as scripts/test.sh does, and prints
# one row per layer (lines covered, lines, percent) and the total. gcovr's per-file summary
# is kept in BUILD_DIR/coverage.json. Root is needed by the tests, as for scripts/test.sh.
#
#   scripts/coverage.sh [ctest arguments]   # e.g. -L unit for a quick partial figure
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build-coverage}
command -v gcovr >/dev/null || { echo "coverage: needs gcovr (scripts/install-deps.sh installs it)" >&2; exit 1; }

BUILD_DIR=$build "$top/scripts/build.sh" -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS="--coverage -fprofile-update=atomic" -DCMAKE_C_FLAGS="--coverage" \
  -DCMAKE_EXE_LINKER_FLAGS=--coverage -DCMAKE_SHARED_LINKER_FLAGS=--coverage \
  -DCMAKE_MODULE_LINKER_FLAGS=--coverage
find "$build" -name '*.gcda' -delete
status=0
(cd "$build" && ctest --timeout 300 -j "$(($(nproc) * 2))" "$@" >"$build/coverage-ctest.log") || status=$?
[ "$status" -eq 0 ] || echo "coverage: some tests failed (see $build/coverage-ctest.log); the figures count what ran" >&2

# Our own sources only: generated code, tests, benchmarks, fuzz targets and the generator
# that writes the manual pages at build time are left out.
gcovr --root "$top" --object-directory "$build" --json-summary "$build/coverage.json" \
  --exclude "$top/tests/" --exclude "$top/bench/" --exclude "$top/fuzz/" --exclude "$top/dist/" \
  --exclude '.*_autogen/.*' --exclude '.*/CMakeFiles/.*' \
  --gcov-ignore-parse-errors -j "$(nproc)" >/dev/null
python3 - "$build/coverage.json" <<'EOF'
import collections, json, sys
files = json.load(open(sys.argv[1]))["files"]
layers = collections.OrderedDict()
for f in sorted(files, key=lambda f: f["filename"]):
    layer = f["filename"].split("/")[0] if "/" in f["filename"] else "(top)"
    covered, total = layers.get(layer, (0, 0))
    layers[layer] = (covered + f["line_covered"], total + f["line_total"])
print(f"{'layer':<10} {'covered':>8} {'lines':>8} {'percent':>8}")
for layer, (covered, total) in layers.items():
    print(f"{layer:<10} {covered:>8} {total:>8} {100 * covered / max(total, 1):>7.1f}%")
covered = sum(c for c, _ in layers.values())
total = sum(t for _, t in layers.values())
print(f"{'total':<10} {covered:>8} {total:>8} {100 * covered / max(total, 1):>7.1f}%")
EOF
exit "$status"
