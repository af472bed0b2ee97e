#!/usr/bin/env bash
# Fails when a tracked C++ file does not match .clang-format; `scripts/check_format.sh --fix`
# rewrites them instead.
set -euo pipefail
cd "$(dirname "$0")/.."
format=$(command -v clang-format-14 || command -v clang-format)
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = --fix ]; then
  "$format" -i "${files[@]}"
  exit 0
fi
if ! "$format" --dry-run --Werror "${files[@]}" 2>/tmp/dravon-format.$$; then
  grep -E '^[^ ]+:[0-9]+:[0-9]+: error' /tmp/dravon-format.$$ | cut -d: -f1 | sort -u | sed 's/^/format: not formatted: /' >&2
  rm -f /tmp/dravon-format.$$
  echo "format: run scripts/check_format.sh --fix" >&2
  exit 1
fi
rm -f /tmp/dravon-format.$$
echo "format: every file matches .clang-format"
