#!/bin/bash
# Fails on an include against the layering (capture -> platform -> strings, names, xml -> core ->
# ident, dcp -> control -> cli; control -> python, ui, host), and on an OS or pcap header in a public header
# of a layer above platform: those belong to the backend sources that own them. The faces (cli,
# python) reach the protocol backends only through the control. capture, the
# door to raw network access, includes nothing of ours above it and nothing of Qt: the capture
# helper links it alone.
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root" || exit 2

declare -A allowed=(
  [capture]="capture"
  [platform]="capture platform"
  [strings]="capture platform strings"
  [names]="capture platform names"
  [xml]="capture platform xml"
  [core]="capture platform strings names xml core"
  [ident]="capture platform strings names xml core ident"
  [dcp]="capture platform strings names xml core dcp"
  [control]="capture platform strings names xml core ident dcp control"
  [cli]="capture platform strings names xml core control cli"
  [ui]="capture platform strings names xml core ident dcp control ui"
  [host]="capture platform strings names xml core ident dcp control host"
  [python]="capture platform strings names xml core ident dcp control cli python"
)
os_headers='^#include <(pcap|pcap/.*|sys/.*|netinet/.*|linux/.*|arpa/.*|net/.*|netpacket/.*|elf|link|poll|unistd|ifaddrs|fcntl)\.h>'

bad=0
if grep -rlE '^#include <Q' capture >/dev/null; then
  echo "capture includes Qt: $(grep -rlE '^#include <Q' capture | head -1)"
  bad=1
fi
for layer in "${!allowed[@]}"; do
  [ -d "$layer" ] || continue
  while IFS= read -r -d '' file; do
    while IFS= read -r line; do
      dir=${line#*\"}; dir=${dir%%/*}
      # Only our own layers are checked; "kelmar/..." is the installed interface.
      [ -n "${allowed[$dir]+x}" ] || continue
      case " ${allowed[$layer]} " in
        *" $dir "*) ;;
        *) echo "$file: $layer may not include $line"; bad=1 ;;
      esac
    done < <(grep -oE '^#include "[a-z]+/[^"]+"' "$file")
    if [ "$layer" != platform ] && [ "$layer" != capture ] && [[ "$file" == *.h ]] && grep -qE "$os_headers" "$file"; then
      echo "$file: a public header above platform exposes $(grep -oE "$os_headers" "$file" | head -1)"
      bad=1
    fi
  done < <(find "$layer" -name '*.h' -print0 -o -name '*.cpp' -print0)
done
[ $bad -eq 0 ] && echo "layers: every include follows the direction"
exit $bad
