#!/usr/bin/env bash
# Installs the build into a fresh prefix and checks what the host program needs there: the
# program, the manifest naming the control where it is installed, the help pages, a valid
# desktop entry and its icon. $2 is 1 when the control's plugin is part of the build.
set -euo pipefail
build=$1
with_control=${2:-0}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >/dev/null
p=$work/prefix
for f in bin/KelmarApp share/dravon/KelmarApp.manifest share/dravon/Kelmar_en.html share/dravon/Kelmar_de.html \
  share/applications/dravon-kelmarapp.desktop share/icons/hicolor/scalable/apps/dravon-kelmarapp.svg; do
  [ -e "$p/$f" ] || { echo "not installed: $f" >&2; exit 1; }
done

# The manifest's File is relative to the manifest, so the prefix can move.
file=$(sed -n 's/^File=//p' "$p/share/dravon/KelmarApp.manifest")
case "$file" in /*) echo "manifest names an absolute path: $file" >&2; exit 1 ;; esac
grep -qx 'ClassId={F0257D61-20FF-485B-BD6D-BFE9A0B95BB4}' "$p/share/dravon/KelmarApp.manifest" ||
  { echo "manifest lacks the control's class id" >&2; exit 1; }
if [ "$with_control" = 1 ]; then
  [ -f "$p/share/dravon/$file" ] || { echo "manifest names $file, which is not installed" >&2; exit 1; }
fi

if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$p/share/applications/dravon-kelmarapp.desktop"
fi
grep -q '^Exec=KelmarApp$' "$p/share/applications/dravon-kelmarapp.desktop"
grep -q '^Icon=dravon-kelmarapp$' "$p/share/applications/dravon-kelmarapp.desktop"
grep -q '<svg' "$p/share/icons/hicolor/scalable/apps/dravon-kelmarapp.svg"
echo "host install check passed"
