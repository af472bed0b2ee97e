#!/usr/bin/env bash
# The manual pages and completions the build wrote: each page renders at 80 columns without a
# warning, and the pages and the bash completion know every command and option the programs'
# own help lists.
set -euo pipefail
build=$1
doc=$build/dist
bad=0
problem() {
  echo "$*" >&2
  bad=1
}

for page in man/man1/dravon.1 man/de/man1/dravon.1 man/man1/KelmarApp.1 man/de/man1/KelmarApp.1 man/man1/dravon-sim.1; do
  warnings=$(MANWIDTH=80 man --warnings -l "$doc/$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || problem "$page: $warnings"
done

# What each page says, with its hyphens as typed.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for page in dravon dravon-sim; do sed 's/\\-/-/g; s/\\f[BRI]//g' "$doc/man/man1/$page.1" >"$work/$page.1"; done
sed 's/\\-/-/g; s/\\f[BRI]//g' "$doc/man/de/man1/dravon.1" >"$work/dravon.de.1"

commands=$("$build/cli/dravon" --lang en --help | sed -n '/^Commands:/,/^$/p' | awk '/^  [a-z]/ { print $1 }' | sort -u)
[ -n "$commands" ] || problem "no commands in dravon --help"
for c in $commands; do
  grep -q "^\.SS $c\$" "$work/dravon.1" || problem "dravon.1 lacks the command $c"
  grep -q "^\.SS $c\$" "$work/dravon.de.1" || problem "de/dravon.1 lacks the command $c"
  for option in $("$build/cli/dravon" --lang en "$c" --help | grep -oE '^  (-[a-z], )?--?[a-z-]+' | awk '{ print $NF }'); do
    grep -qe "$option" "$work/dravon.1" || problem "dravon.1 lacks $c $option"
  done
done
grep -A1 '^\.TP' "$work/dravon.1" >"$work/tags"
for code in $("$build/cli/dravon" --lang en --help | sed -n '/^Exit codes:/,/^$/p' | awk '/^  [0-9]/ { print $1 }'); do
  grep -qx "$code" "$work/tags" || problem "dravon.1 lacks the exit code $code"
done
for option in $("$build/sim/dravon-sim" --help | grep -oE '^  --[a-z-]+'); do
  grep -qe "$option" "$work/dravon-sim.1" || problem "dravon-sim.1 lacks $option"
done

complete_words() {
  bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _dravon; printf "%s\n" "${COMPREPLY[@]}"' \
    bash "$doc/completion/dravon" "$@"
}
offered=$(complete_words dravon "" | grep -v '^-' | sort -u)
[ "$offered" = "$commands" ] || problem "dravon <Tab> offers $(echo $offered), the help lists $(echo $commands)"
[ "$(complete_words dravon se | tr '\n' ' ')" = "set-ip set-name " ] || problem "dravon se<Tab>: $(complete_words dravon se)"
[ "$(complete_words dravon scan -f j | tr '\n' ' ')" = "json " ] || problem "dravon scan -f j<Tab>: $(complete_words dravon scan -f j)"
[ "$(complete_words dravon set-ip -t 500 00-11-22-33-44-55 -p dcp,v | tr '\n' ' ')" = "dcp,v1 dcp,v2 " ] ||
  problem "dravon set-ip ... -p dcp,v<Tab>: $(complete_words dravon set-ip -t 500 00-11-22-33-44-55 -p dcp,v)"
[ "$(complete_words dravon dhcp -t 500 00-11-22-33-44-55 c | tr '\n' ' ')" = "client-id " ] ||
  problem "dravon dhcp -t 500 MAC c<Tab>: $(complete_words dravon dhcp -t 500 00-11-22-33-44-55 c)"
# A protocol already named is not offered again, in bash as in fish.
[ "$(complete_words dravon scan -p dcp, | tr '\n' ' ')" = "dcp,v1 dcp,v2 " ] ||
  problem "dravon scan -p dcp,<Tab>: $(complete_words dravon scan -p dcp,)"
if command -v fish >/dev/null; then
  fished=$(fish -c 'source $argv[1]; complete -C "dravon scan -p dcp,"' "$doc/completion/dravon.fish" | cut -f1 | tr '\n' ' ')
  [ "$fished" = "dcp,v1 dcp,v2 " ] || problem "fish: dravon scan -p dcp,<Tab>: $fished"
fi
# A command's description is whole in zsh and fish, also where the help takes two lines for it.
for f in "$doc/completion/_dravon" "$doc/completion/dravon.fish"; do
  grep -q "without GATEWAY a DCP device keeps its current gateway" "$f" || problem "$f cuts the description of set-ip"
done
exit $bad
