# Sourced by the benchmark scripts: checks the programs and root, then makes a test bed of
# namespaces that goes away, with everything started in it, when the script ends.
#   bench_bed SUFFIX RP_FILTER LINKS PROGRAM...   sets id (the bed) and work (a scratch folder)
bench_bed() {
  local suffix=$1 rp=$2 links=$3 f
  shift 3
  for f in "$@"; do [ -x "$f" ] || { echo "missing $f (build it first)" >&2; exit 1; }; done
  [ "$(id -u)" -eq 0 ] || { echo "needs root (network namespaces, packet sockets)" >&2; exit 1; }
  id="${$}${suffix}"
  [ ${#id} -le 8 ] || id=${id: -8}
  work=$(mktemp -d)
  trap bench_bed_cleanup EXIT
  "$top/scripts/testbed.sh" sweep
  "$top/scripts/testbed.sh" create "$id" "$rp" "$links"
}

bench_bed_cleanup() {
  local p
  for p in $(jobs -p); do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  "$top/scripts/testbed.sh" destroy "$id"
  rm -rf "$work"
}
