#!/usr/bin/env bash
# Builds the Debian packages from a copy of this tree, checks them with lintian, installs them
# and uses them as a person would: a member of the group dravon scans an emulated plant from a
# namespace of its own, a user outside the group is told what is missing, the manual pages
# render, bash completes, the menu entry and the AppStream data validate. Then removal and
# purge must leave no file, group, override or capability behind. Run as root on Debian 12;
# everything it makes (packages, user, namespaces, files) goes again at the end.
#
#   package-check.sh [DEBS-DIR]   keeps the built packages in DEBS-DIR
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
keep=${1:-}
[ "$(id -u)" -eq 0 ] || { echo "package-check: needs root" >&2; exit 1; }
"$top/scripts/install-deps.sh"

packages=(dravon dravon-gui libkelmar-dev dravon-sim python3-dravon)
work=$(mktemp -d /tmp/dravon-package.XXXXXX)
chmod 0755 "$work"
user=dravonchk$$
id=$(printf '%05dp' $(($$ % 100000)))
sim=

step() { echo "package-check: $*"; }
fail() {
  echo "package-check: FAILED: $*" >&2
  exit 1
}
installed() { dpkg-query -W -f='${db:Status-Abbrev}' "$1" 2>/dev/null | grep -q '^.[iUFHWt]'; }

cleanup() {
  [ -z "$sim" ] || kill "$sim" 2>/dev/null || true
  bash "$top/scripts/testbed.sh" destroy "$id" || true
  ! getent passwd "$user" >/dev/null || userdel "$user" || true
  # In one call: one at a time, dravon would stay while dravon-gui still needs it.
  local present=()
  for p in "${packages[@]}"; do
    if installed "$p" || dpkg-query -W "$p" >/dev/null 2>&1; then present+=("$p"); fi
  done
  [ ${#present[@]} -eq 0 ] || dpkg -P "${present[@]}" >/dev/null 2>&1 || true
  # Settings that were there before (a program run as root writes them) come back.
  if [ -e "$work/etc-dravon" ]; then
    rm -rf /etc/dravon
    mv "$work/etc-dravon" /etc/dravon
  fi
  rm -rf "$work"
}
trap cleanup EXIT

for p in "${packages[@]}"; do
  ! installed "$p" || fail "$p is installed already; this check installs and purges it"
done

# dpkg-buildpackage writes its results one folder above the tree it builds: build a copy.
step "building the packages"
start=$SECONDS
mkdir "$work/src"
if git -C "$top" rev-parse --git-dir >/dev/null 2>&1; then
  (cd "$top" && git ls-files -z --cached --others --exclude-standard | xargs -0 cp -a --parents -t "$work/src")
else
  tar -C "$top" --exclude='./build*' --exclude=./.cache -cf - . | tar -C "$work/src" -xf -
fi
(cd "$work/src" && DEB_BUILD_OPTIONS="nocheck parallel=$(nproc)" dpkg-buildpackage -us -uc -b) \
  >"$work/build.log" 2>&1 || {
  tail -n 60 "$work/build.log" >&2
  fail "dpkg-buildpackage"
}
step "packages built in $((SECONDS - start)) s"
debs=()
for p in "${packages[@]}"; do debs+=("$(ls "$work"/"${p}"_*.deb)"); done
[ -z "$keep" ] || { mkdir -p "$keep" && cp "${debs[@]}" "$keep"/; }

step "lintian"
lintian --fail-on error,warning --display-info "$work"/*.changes || fail "lintian"

step "installing"
# The package makes the machine's settings only where there are none.
[ ! -e /etc/dravon ] || mv /etc/dravon "$work/etc-dravon"
files=()
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${debs[@]}" >"$work/apt.log" 2>&1 ||
  { cat "$work/apt.log" >&2; fail "installing the packages"; }
for p in "${packages[@]}"; do mapfile -t -O "${#files[@]}" files < <(dpkg -L "$p"); done

getent group dravon >/dev/null || fail "no group dravon"
for f in /usr/libexec/dravon/dravon-capture /usr/bin/KelmarApp; do
  [ "$(stat -c '%U:%G %a' "$f")" = "root:dravon 750" ] || fail "$f is $(stat -c '%U:%G %a' "$f")"
  getcap "$f" | grep -q 'cap_net_raw=ep' || fail "$f has no cap_net_raw+ep"
done
[ "$(stat -c '%U:%G %a' /usr/bin/dravon)" = "root:root 755" ] || fail "/usr/bin/dravon is not for everyone"
# A privileged KelmarApp loads only what root owns and no one else may change.
for f in /usr/share/dravon/KelmarApp.manifest /usr/lib/*/dravon/libKelmarCtrl.so; do
  [ "$(stat -c '%U' "$f")" = root ] && [ $((0$(stat -c '%a' "$f") & 022)) -eq 0 ] || fail "$f may be changed by others"
done

step "a member of the group dravon scans the emulated plant"
useradd --no-create-home --home-dir "$work/home" --shell /bin/sh --user-group "$user"
usermod -a -G dravon "$user"
install -d -o "$user" "$work/home"
bash "$top/scripts/testbed.sh" create "$id" 2 1
ip netns exec "dravon-$id-dev1" /usr/bin/dravon-sim --config /usr/share/dravon/plants/demo-plant.ini \
  --ready-file "$work/ready" >"$work/sim.log" 2>&1 &
sim=$!
for _ in $(seq 100); do [ -e "$work/ready" ] && break; sleep 0.1; done
[ -e "$work/ready" ] || { cat "$work/sim.log" >&2; fail "dravon-sim did not start"; }
as_user() {
  ip netns exec "dravon-$id-scan" setpriv --reuid="$user" --regid="$user" --init-groups \
    env -i PATH=/usr/bin:/bin HOME="$work/home" LANG=C.UTF-8 "$@"
}
status=0
as_user dravon scan -t 3000 >"$work/scan.out" 2>"$work/scan.err" || status=$?
cat "$work/scan.out"
[ $status -eq 0 ] || { cat "$work/scan.err" >&2; fail "dravon scan exited $status as a member"; }
for row in '^00-0E-CF-10-00-01  DCP' '^00-30-DE-00-00-01  Vintrel ' '^00-30-DE-00-01-01  VintrelV2'; do
  grep -q "$row" "$work/scan.out" || fail "the scan did not find $row"
done
grep -q '^Device: 00-0E-CF-10-00-01; DCP' /var/log/dravon/last-scan.txt || fail "the member's scan left no trace"

step "the Python module, as installed, scans the same plant"
# As root: DCP needs CAP_NET_RAW in the interpreter's own process.
ip netns exec "dravon-$id-scan" env -i PATH=/usr/bin:/bin HOME="$work/home" LANG=C.UTF-8 /usr/bin/python3 -c '
import dravon
devices = {(d.mac, d.protocol) for d in dravon.scan(timeout=3.0)}
for found in (("00-0E-CF-10-00-01", "DCP"), ("00-30-DE-00-00-01", "Vintrel"), ("00-30-DE-00-01-01", "VintrelV2")):
    assert found in devices, found
print("python3-dravon: %d devices" % len(devices))
' || fail "the Python module"

step "the same user outside the group is told what is missing"
gpasswd -d "$user" dravon >/dev/null
status=0
as_user dravon scan -t 3000 >"$work/scan.out" 2>"$work/scan.err" || status=$?
cat "$work/scan.err"
[ $status -eq 5 ] || fail "dravon scan exited $status outside the group, not 5"
grep -q 'CAP_NET_RAW' "$work/scan.err" || fail "no word of CAP_NET_RAW"
grep -q "usermod -aG dravon" "$work/scan.err" || fail "no word of joining the group dravon"
! grep -q setcap "$work/scan.err" || fail "a setcap advice, which the packaged launcher cannot take"
[ ! -s "$work/scan.out" ] || fail "a device list without the capability"
as_user KelmarApp 2>/dev/null && fail "KelmarApp started outside the group"

step "manual pages"
for page in /usr/share/man/man1/dravon.1.gz /usr/share/man/de/man1/dravon.1.gz /usr/share/man/man1/KelmarApp.1.gz \
  /usr/share/man/de/man1/KelmarApp.1.gz /usr/share/man/man1/dravon-sim.1.gz; do
  [ -f "$page" ] || fail "no $page"
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$page: $warnings"
done
MANWIDTH=80 man -l /usr/share/man/man1/dravon.1.gz | grep -q '^EXIT STATUS' || fail "dravon(1) has no exit status"

step "shell completion"
completed=$(bash -c 'source /usr/share/bash-completion/completions/dravon
  COMP_WORDS=(dravon se); COMP_CWORD=1; _dravon; echo "${COMPREPLY[*]}"')
[ "$completed" = "set-ip set-name" ] || fail "dravon se<Tab> gave '$completed'"
# The devices of the last scan, from its trace.
completed=$(bash -c 'source /usr/share/bash-completion/completions/dravon
  COMP_WORDS=(dravon signal 00-30-DE-00-01); COMP_CWORD=2; _dravon; echo "${COMPREPLY[*]}"')
[ "$completed" = "00-30-DE-00-01-01 00-30-DE-00-01-02" ] || fail "dravon signal 00-30-DE-00-01<Tab> gave '$completed'"
zsh -n /usr/share/zsh/vendor-completions/_dravon || fail "zsh completion"
fish -n /usr/share/fish/vendor_completions.d/dravon.fish || fail "fish completion"

step "menu entry and AppStream data"
desktop-file-validate /usr/share/applications/dravon-kelmarapp.desktop || fail "desktop-file-validate"
appstreamcli validate --no-net /usr/share/metainfo/de.varnholt.dravon.metainfo.xml || fail "appstreamcli validate"

step "removal and purge"
kill "$sim" 2>/dev/null || true
wait "$sim" 2>/dev/null || true
sim=
userdel "$user"
dpkg -r "${packages[@]}" >/dev/null
for f in /usr/libexec/dravon/dravon-capture /usr/bin/KelmarApp /usr/bin/dravon; do
  [ ! -e "$f" ] || fail "$f is still there after dpkg -r"
done
# What has no settings of its own is gone with dpkg -r already.
for p in "${packages[@]}"; do
  ! dpkg-query -W -f='${db:Status-Abbrev}' "$p" 2>/dev/null | grep -q '^.c' || dpkg -P "$p" >/dev/null
done
left=()
for f in "${files[@]}"; do
  case $f in
    */dravon* | */Kelmar* | */kelmar* | */_dravon) [ ! -e "$f" ] || left+=("$f") ;;
  esac
done
for f in /etc/dravon /var/log/dravon /usr/libexec/dravon /usr/share/dravon; do [ ! -e "$f" ] || left+=("$f"); done
[ ${#left[@]} -eq 0 ] || fail "left behind: ${left[*]}"
! getent group dravon >/dev/null || fail "the group dravon is still there"
! dpkg-statoverride --list | grep -q dravon || fail "a statoverride is still there"
! getcap -r /usr/bin /usr/libexec 2>/dev/null | grep -qi -e dravon -e kelmar || fail "a capability is still there"
step "passed in $((SECONDS - start)) s"
