#!/usr/bin/env bash
# Builds the Debian packages from a copy of this tree (and those of the previous version from
# git), checks them with lintian and piuparts, installs them and uses them as a person and an
# administrator would:
# - only the capture helper has a file capability, and it links nothing of Qt;
# - a member of the group dravon scans an emulated plant from a namespace of its own with the
#   command line, KelmarApp (under Xvfb) and Python; a user outside the group gets exit 5,
#   CannotScan and KelmarApp's message box, each naming the group and advising no setcap;
# - the debconf answer is honoured on reconfigure, and a capability an administrator took
#   away stays away;
# - the manual pages render, the completions work, the menu entry and the AppStream data
#   validate;
# - purge leaves no file, group, override or capability behind, and a group dravon that was
#   there before survives it;
# - an upgrade from the previous version keeps an administrator's dpkg-statoverride and
#   removes the overrides the previous version made itself.
# Run as root on Debian 12; everything it makes (packages, users, namespaces, files) goes
# again at the end.
#
#   package-check.sh [DEBS-DIR]   keeps the built packages in DEBS-DIR
#
# PREVIOUS_DEBS=DIR takes the previous version's packages from DIR instead of building them;
# PIUPARTS=0 leaves piuparts out (it needs a Debian mirror).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
keep=${1:-}
[ "$(id -u)" -eq 0 ] || { echo "package-check: needs root" >&2; exit 1; }
"$top/scripts/install-deps.sh"

packages=(dravon dravon-gui libkelmar-dev dravon-sim python3-dravon ansible-dravon)
helper=/usr/libexec/dravon/dravon-capture
work=$(mktemp -d /tmp/dravon-package.XXXXXX)
chmod 0755 "$work"
user=dravonchk$$
admin_group=dravonadm$$
id=$(printf '%05dp' $(($$ % 100000)))
sim=
xvfb=
wm=

step() { echo "package-check: $*"; }
fail() {
  echo "package-check: FAILED: $*" >&2
  exit 1
}
installed() { dpkg-query -W -f='${db:Status-Abbrev}' "$1" 2>/dev/null | grep -q '^.[iUFHWt]'; }

purge_all() {
  # In one call: one at a time, dravon would stay while dravon-gui still needs it.
  local present=()
  for p in "${packages[@]}"; do
    if installed "$p" || dpkg-query -W "$p" >/dev/null 2>&1; then present+=("$p"); fi
  done
  [ ${#present[@]} -eq 0 ] || dpkg -P "${present[@]}" >/dev/null
}

cleanup() {
  [ -z "$sim" ] || kill "$sim" 2>/dev/null || true
  [ -z "$wm" ] || kill "$wm" 2>/dev/null || true
  [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
  bash "$top/scripts/testbed.sh" destroy "$id" || true
  ! getent passwd "$user" >/dev/null || userdel "$user" || true
  purge_all 2>/dev/null || true
  ! getent group "$admin_group" >/dev/null || groupdel "$admin_group" || true
  # The group made for the pre-existing-group check, if a failure left it.
  if [ -e "$work/made-dravon-group" ] && getent group dravon >/dev/null; then groupdel dravon || true; fi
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
! getent group dravon >/dev/null || fail "the machine has a group dravon already; this check makes and removes it"

# dpkg-buildpackage writes its results one folder above the tree it builds: build a copy.
build_debs() {
  local src=$1 log=$2
  (cd "$src" && DEB_BUILD_OPTIONS="nocheck parallel=$(nproc)" dpkg-buildpackage -us -uc -b) >"$log" 2>&1 || {
    tail -n 60 "$log" >&2
    fail "dpkg-buildpackage in $src"
  }
}
step "building the packages"
start=$SECONDS
mkdir -p "$work/new/src"
if git -C "$top" rev-parse --git-dir >/dev/null 2>&1; then
  (cd "$top" && git ls-files -z --cached --others --exclude-standard | xargs -0 cp -a --parents -t "$work/new/src")
else
  tar -C "$top" --exclude='./build*' --exclude=./.cache -cf - . | tar -C "$work/new/src" -xf -
fi
build_debs "$work/new/src" "$work/build.log"
step "packages built in $((SECONDS - start)) s"
debs=()
for p in "${packages[@]}"; do debs+=("$(ls "$work"/new/"${p}"_*.deb)"); done
[ -z "$keep" ] || { mkdir -p "$keep" && cp "${debs[@]}" "$keep"/; }
version=$(dpkg-deb -f "${debs[0]}" Version)

# The previous version's packages, to upgrade from.
old=()
if [ -n "${PREVIOUS_DEBS:-}" ]; then
  for p in "${packages[@]}"; do old+=("$(ls "$PREVIOUS_DEBS"/"${p}"_*.deb)"); done
else
  step "building the previous version's packages"
  git -C "$top" rev-parse --git-dir >/dev/null 2>&1 || fail "the previous version comes from git: give PREVIOUS_DEBS"
  # The last change of the packaging made under another version: its tree is that version as
  # it was released, code and packaging together.
  current=$(sed -n '1s/^dravon (\([^)]*\)).*/\1/p' "$top/debian/changelog")
  before=
  for c in $(git -C "$top" log --format=%H -- debian/); do
    if [ "$(git -C "$top" show "$c:debian/changelog" | sed -n '1s/^dravon (\([^)]*\)).*/\1/p')" != "$current" ]; then
      before=$c
      break
    fi
  done
  [ -n "$before" ] || fail "git holds no earlier version of the packages"
  mkdir -p "$work/old/src"
  git -C "$top" archive "$before" | tar -C "$work/old/src" -xf -
  build_debs "$work/old/src" "$work/build-old.log"
  for p in "${packages[@]}"; do old+=("$(ls "$work"/old/"${p}"_*.deb)"); done
  [ -z "$keep" ] || { mkdir -p "$keep/previous" && cp "${old[@]}" "$keep/previous"/; }
fi
previous=$(dpkg-deb -f "${old[0]}" Version)
dpkg --compare-versions "$previous" lt "$version" || fail "the previous version $previous is not older than $version"
step "versions: $previous before, $version now"

step "lintian"
lintian --fail-on error,warning --display-info "$work"/new/*.changes || fail "lintian"

apt_install() {
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$@" >"$work/apt.log" 2>&1 ||
    { cat "$work/apt.log" >&2; fail "installing $*"; }
}

step "installing"
# The package makes the machine's settings only where there are none.
[ ! -e /etc/dravon ] || mv /etc/dravon "$work/etc-dravon"
apt_install "${debs[@]}"
files=()
for p in "${packages[@]}"; do mapfile -t -O "${#files[@]}" files < <(dpkg -L "$p"); done

getent group dravon >/dev/null || fail "no group dravon"
[ -e /var/lib/dravon/group-made-by-package ] || fail "the package made the group and did not record it"
[ "$(stat -c '%U:%G %a' "$helper")" = "root:dravon 750" ] || fail "$helper is $(stat -c '%U:%G %a' "$helper")"
getcap "$helper" | grep -q 'cap_net_raw=ep' || fail "$helper has no cap_net_raw+ep"
# Only the helper: not the command line, not KelmarApp, not a library or the interpreter's module.
with_caps=$(for f in "${files[@]}"; do [ -f "$f" ] && getcap "$f"; done | cut -d' ' -f1 | sort -u)
[ "$with_caps" = "$helper" ] || fail "files with a capability: $with_caps"
getcap -r /usr/bin /usr/sbin /usr/libexec /usr/lib 2>/dev/null | grep -i -e dravon -e kelmar | grep -vq "^$helper " &&
  fail "a capability besides the helper's: $(getcap -r /usr 2>/dev/null | grep -i -e dravon -e kelmar)"
for f in /usr/bin/dravon /usr/bin/KelmarApp; do
  [ "$(stat -c '%U:%G %a' "$f")" = "root:root 755" ] || fail "$f is $(stat -c '%U:%G %a' "$f"), not for everyone"
  [ "$(head -c 4 "$f" | tail -c 3)" = ELF ] || fail "$f is no program of its own"
done
! ldd "$helper" | grep -qi -e libQt -e pugixml || fail "the helper links more than it needs: $(ldd "$helper")"
ldd "$helper" | grep -q libpcap || fail "the helper does not link libpcap"
dpkg-statoverride --list | grep -q -e dravon -e Kelmar && fail "an override: $(dpkg-statoverride --list)"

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
    env -i PATH=/usr/bin:/bin HOME="$work/home" LANG=C.UTF-8 "${extra_env[@]}" "$@"
}
extra_env=()
found_plant() {
  for row in '^00-0E-CF-10-00-01  DCP' '^00-30-DE-00-00-01  Vintrel ' '^00-30-DE-00-01-01  VintrelV2'; do
    grep -q "$row" "$1" || fail "the scan did not find $row"
  done
}
status=0
as_user dravon scan -t 3000 >"$work/scan.out" 2>"$work/scan.err" || status=$?
cat "$work/scan.out"
[ $status -eq 0 ] || { cat "$work/scan.err" >&2; fail "dravon scan exited $status as a member"; }
found_plant "$work/scan.out"
grep -q '^Device: 00-0E-CF-10-00-01; DCP' /var/log/dravon/last-scan.txt || fail "the member's scan left no trace"
pgrep -f "^$helper" >/dev/null && fail "the helper outlived the scan"

python_scan='
import dravon
try:
    devices = {(d.mac, d.protocol) for d in dravon.scan(timeout=3.0)}
except dravon.CannotScan as e:
    print("CannotScan:", e.reason)
    raise SystemExit(5)
for found in (("00-0E-CF-10-00-01", "DCP"), ("00-30-DE-00-00-01", "Vintrel"), ("00-30-DE-00-01-01", "VintrelV2")):
    assert found in devices, found
print("python3-dravon: %d devices" % len(devices))
'
as_user /usr/bin/python3 -c "$python_scan" || fail "the Python module as a member"

# The window program: a scan from its button, whose devices the trace of the last scan names.
exec 3>"$work/display"
# -ac: the member's and the stranger's programs may draw on it.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -ac >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
display=:$(head -n 1 "$work/display")
exec 3>&-
DISPLAY=$display openbox >/dev/null 2>&1 &
wm=$!
sleep 1
kelmar_windows() { DISPLAY=$display xdotool search --onlyvisible --name '^Dravon$' 2>/dev/null | wc -l; }
: >/var/log/dravon/last-scan.txt
extra_env=(DISPLAY="$display" QT_QPA_PLATFORM=xcb)
as_user KelmarApp >"$work/app.log" 2>&1 &
app=$!
wid=$(DISPLAY=$display timeout 30 xdotool search --sync --onlyvisible --name '^Dravon$' | head -n 1) ||
  fail "KelmarApp did not open for a member: $(cat "$work/app.log")"
sleep 1
[ "$(kelmar_windows)" -eq 1 ] || fail "KelmarApp showed a message to a member"
DISPLAY=$display xdotool windowfocus --sync "$wid"
DISPLAY=$display xdotool key --clearmodifiers alt+s # "Search Devices"
for _ in $(seq 150); do grep -q '^Device: 00-30-DE-00-00-01; Vintrel' /var/log/dravon/last-scan.txt && break; sleep 0.1; done
kill "$app" 2>/dev/null || true
wait "$app" 2>/dev/null || true
for row in '00-0E-CF-10-00-01; DCP' '00-30-DE-00-00-01; Vintrel'; do
  grep -q "^Device: $row" /var/log/dravon/last-scan.txt || fail "KelmarApp's scan as a member did not find $row"
done
extra_env=()

step "the Ansible collection, as installed, is on ansible-core's default collections path"
mkdir -p "$work/ansible-home"
ansible_env() { env -i PATH=/usr/bin:/bin HOME="$work/ansible-home" LANG=C.UTF-8 ANSIBLE_NOCOLOR=1 "$@"; }
collection=$(sed -n 's/^project.Dravon VERSION \([0-9.]*\).*/\1/p' "$top/CMakeLists.txt")
ansible_env ansible-galaxy collection list dravon.commissioning 2>/dev/null | grep -qx "dravon\.commissioning  *${collection//./\\.} *" ||
  fail "ansible-galaxy does not list dravon.commissioning $collection"
for m in dravon_scan dravon_plan dravon_device dravon_drift; do
  ansible_env ansible-doc "dravon.commissioning.$m" 2>&1 | grep -q '^OPTIONS' || fail "ansible-doc dravon.commissioning.$m"
done

step "the same user outside the group is told what is missing, everywhere"
gpasswd -d "$user" dravon >/dev/null
status=0
as_user dravon scan -t 3000 >"$work/scan.out" 2>"$work/scan.err" || status=$?
cat "$work/scan.err"
[ $status -eq 5 ] || fail "dravon scan exited $status outside the group, not 5"
grep -q 'CAP_NET_RAW' "$work/scan.err" || fail "no word of CAP_NET_RAW"
grep -q "usermod -aG dravon" "$work/scan.err" || fail "no word of joining the group dravon"
! grep -q setcap "$work/scan.err" || fail "a setcap advice"
[ ! -s "$work/scan.out" ] || fail "a device list without the capability"
status=0
as_user /usr/bin/python3 -c "$python_scan" >"$work/py.out" 2>&1 || status=$?
cat "$work/py.out"
[ $status -eq 5 ] && grep -q '^CannotScan:' "$work/py.out" && grep -q 'usermod -aG dravon' "$work/py.out" ||
  fail "Python outside the group"
! grep -q -e setcap -e python3 "$work/py.out" || fail "Python advises a capability"
extra_env=(DISPLAY="$display" QT_QPA_PLATFORM=xcb)
as_user KelmarApp >"$work/app.log" 2>&1 &
app=$!
# The main window and the box over it.
for _ in $(seq 200); do [ "$(kelmar_windows)" -ge 2 ] && break; sleep 0.1; done
[ "$(kelmar_windows)" -ge 2 ] || fail "KelmarApp showed no message outside the group: $(cat "$work/app.log")"
import -display "$display" -window root "$work/outside-the-group.png" 2>/dev/null || true
[ -z "$keep" ] || cp "$work/outside-the-group.png" "$keep"/ 2>/dev/null || true
kill "$app" 2>/dev/null || true
wait "$app" 2>/dev/null || true
extra_env=()
kill "$wm" "$xvfb" 2>/dev/null || true
wm=
xvfb=

step "an administrator's choices"
# Taken away by hand: a reconfigure with the same answer leaves it so.
setcap -r "$helper"
dpkg-reconfigure -f noninteractive dravon >/dev/null
[ -z "$(getcap "$helper")" ] || fail "a reconfigure gave back the capability an administrator took away"
# The answer no: the helper for root only.
echo "dravon dravon/capture-for-group boolean false" | debconf-set-selections
dpkg-reconfigure -f noninteractive dravon >/dev/null
[ "$(stat -c '%U:%G %a' "$helper")" = "root:root 755" ] && [ -z "$(getcap "$helper")" ] ||
  fail "answered no, the helper is $(stat -c '%U:%G %a' "$helper") $(getcap "$helper")"
echo "dravon dravon/capture-for-group boolean true" | debconf-set-selections
dpkg-reconfigure -f noninteractive dravon >/dev/null
[ "$(stat -c '%U:%G %a' "$helper")" = "root:dravon 750" ] && getcap "$helper" | grep -q 'cap_net_raw=ep' ||
  fail "answered yes again, the helper is $(stat -c '%U:%G %a' "$helper") $(getcap "$helper")"

step "manual pages"
for page in /usr/share/man/man1/dravon.1.gz /usr/share/man/de/man1/dravon.1.gz /usr/share/man/man1/KelmarApp.1.gz \
  /usr/share/man/de/man1/KelmarApp.1.gz /usr/share/man/man1/dravon-sim.1.gz; do
  [ -f "$page" ] || fail "no $page"
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$page: $warnings"
  ! zcat "$page" | grep -q 'setcap cap_net_raw+ep \(/usr/bin\|\$(command\)' || fail "$page advises a capability on a program"
done
MANWIDTH=80 man -l /usr/share/man/man1/dravon.1.gz | grep -q '^EXIT STATUS' || fail "dravon(1) has no exit status"
MANWIDTH=80 man -l /usr/share/man/man1/dravon.1.gz | grep -q 'dravon export FILE .*-i ADAPTER' || fail "dravon(1): export without -i"
! MANWIDTH=80 man -l /usr/share/man/de/man1/dravon.1.gz | grep -qw -e FILE -e TARGET || fail "the German dravon(1) says FILE or TARGET"
[ -f /usr/share/doc/dravon/README.Debian ] || [ -f /usr/share/doc/dravon/README.Debian.gz ] || fail "no README.Debian"

step "shell completion"
completed=$(bash -c 'source /usr/share/bash-completion/completions/dravon
  COMP_WORDS=(dravon se); COMP_CWORD=1; _dravon; echo "${COMPREPLY[*]}"')
[ "$completed" = "set-ip set-name" ] || fail "dravon se<Tab> gave '$completed'"
completed=$(bash -c 'source /usr/share/bash-completion/completions/dravon
  COMP_WORDS=(dravon scan -p dcp,); COMP_CWORD=3; _dravon; echo "${COMPREPLY[*]}"')
[ "$completed" = "dcp,v1 dcp,v2" ] || fail "dravon scan -p dcp,<Tab> gave '$completed'"
# The devices of the last scan, from its trace.
ip netns exec "dravon-$id-scan" dravon scan -t 3000 -p v2 >/dev/null 2>&1 || true
completed=$(bash -c 'source /usr/share/bash-completion/completions/dravon
  COMP_WORDS=(dravon signal 00-30-DE-00-01); COMP_CWORD=2; _dravon; echo "${COMPREPLY[*]}"')
[ "$completed" = "00-30-DE-00-01-01 00-30-DE-00-01-02" ] || fail "dravon signal 00-30-DE-00-01<Tab> gave '$completed'"
dpkg-deb -f "${debs[0]}" Recommends | grep -q bash-completion || fail "dravon does not recommend bash-completion"
zsh -n /usr/share/zsh/vendor-completions/_dravon || fail "zsh completion"
fish -n /usr/share/fish/vendor_completions.d/dravon.fish || fail "fish completion"
completed=$(fish -c 'complete -C "dravon scan -p dcp,"' | cut -f1 | tr '\n' ' ')
[ "$completed" = "dcp,v1 dcp,v2 " ] || fail "fish: dravon scan -p dcp,<Tab> gave '$completed'"

step "menu entry and AppStream data"
desktop-file-validate /usr/share/applications/dravon-kelmarapp.desktop || fail "desktop-file-validate"
appstreamcli validate --no-net --pedantic /usr/share/metainfo/de.varnholt.dravon.metainfo.xml ||
  fail "appstreamcli validate"

step "removal and purge"
kill "$sim" 2>/dev/null || true
wait "$sim" 2>/dev/null || true
sim=
userdel "$user"
dpkg -r "${packages[@]}" >/dev/null
for f in "$helper" /usr/bin/KelmarApp /usr/bin/dravon; do
  [ ! -e "$f" ] || fail "$f is still there after dpkg -r"
done
# What has no settings of its own is gone with dpkg -r already.
for p in "${packages[@]}"; do
  ! dpkg-query -W -f='${db:Status-Abbrev}' "$p" 2>/dev/null | grep -q '^.c' || dpkg -P "$p" >/dev/null
done
nothing_left() {
  local left=()
  for f in "${files[@]}"; do
    case $f in
      */dravon* | */Kelmar* | */kelmar* | */_dravon) [ ! -e "$f" ] || left+=("$f") ;;
    esac
  done
  for f in /etc/dravon /var/log/dravon /var/lib/dravon /usr/libexec/dravon /usr/share/dravon; do
    [ ! -e "$f" ] || left+=("$f")
  done
  [ ${#left[@]} -eq 0 ] || fail "left behind: ${left[*]}"
  ! dpkg-statoverride --list | grep -q -e dravon -e Kelmar || fail "a statoverride is still there"
  ! getcap -r /usr/bin /usr/libexec 2>/dev/null | grep -qi -e dravon -e kelmar || fail "a capability is still there"
  ! debconf-show dravon 2>/dev/null | grep -q . || fail "debconf still holds dravon's answers"
}
nothing_left
! getent group dravon >/dev/null || fail "the group dravon the package made is still there"

step "a group dravon that was there before survives purge, with its members"
groupadd --system dravon
touch "$work/made-dravon-group"
useradd --no-create-home --shell /bin/sh --user-group "$user"
usermod -a -G dravon "$user"
gid=$(getent group dravon | cut -d: -f3)
apt_install "${debs[@]}"
[ ! -e /var/lib/dravon/group-made-by-package ] || fail "the package took a group it did not make for its own"
purge_all
[ "$(getent group dravon | cut -d: -f3)" = "$gid" ] || fail "the group that was there before is gone"
getent group dravon | cut -d: -f4 | grep -qw "$user" || fail "the group lost its member"
nothing_left
userdel "$user"
groupdel dravon
rm -f "$work/made-dravon-group"

step "an upgrade from $previous keeps an administrator's override and drops the old version's own"
apt_install "${old[@]}"
# The previous version made the group without a record of it: it stays at purge, and goes here.
touch "$work/made-dravon-group"
[ "$(dpkg-statoverride --list /usr/bin/KelmarApp)" = "root dravon 750 /usr/bin/KelmarApp" ] ||
  fail "$previous did not put its override on KelmarApp: the upgrade check would show nothing"
# The administrator lets another group capture.
groupadd --system "$admin_group"
dpkg-statoverride --remove "$helper"
dpkg-statoverride --update --add root "$admin_group" 0710 "$helper"
apt_install "${debs[@]}"
[ "$(dpkg-statoverride --list "$helper")" = "root $admin_group 710 $helper" ] ||
  fail "the administrator's override became '$(dpkg-statoverride --list "$helper")'"
[ "$(stat -c '%U:%G %a' "$helper")" = "root:$admin_group 710" ] || fail "the helper is $(stat -c '%U:%G %a' "$helper")"
! dpkg-statoverride --list /usr/bin/KelmarApp >/dev/null || fail "the old version's override on KelmarApp stayed"
[ "$(stat -c '%U:%G %a' /usr/bin/KelmarApp)" = "root:root 755" ] && [ -z "$(getcap /usr/bin/KelmarApp)" ] ||
  fail "KelmarApp after the upgrade: $(stat -c '%U:%G %a' /usr/bin/KelmarApp) $(getcap /usr/bin/KelmarApp)"
[ ! -e /usr/libexec/dravon/dravon ] || fail "the old second copy of the command line stayed"
dpkg-statoverride --remove "$helper"
purge_all
groupdel "$admin_group"
nothing_left
groupdel dravon
rm -f "$work/made-dravon-group"

if [ "${PIUPARTS:-1}" != 0 ]; then
  step "piuparts: install and purge, and an upgrade from $previous"
  # The previous version from a repository of its own, as the archive would serve it.
  mkdir -p "$work/repo"
  cp "${old[@]}" "$work/repo"/
  (cd "$work/repo" && dpkg-scanpackages . /dev/null >Packages 2>/dev/null)
  mirror=$(sed -n 's/^URIs: *//p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -n 1)
  base=/var/cache/dravon/piuparts-bookworm.tgz
  mkdir -p /var/cache/dravon
  saved=()
  [ -s "$base" ] && saved=(--basetgz="$base") || saved=(--save="$base")
  piuparts --distribution=bookworm ${mirror:+--mirror="$mirror main"} "${saved[@]}" \
    --bindmount="$work/repo" --extra-repo="deb [trusted=yes] file://$work/repo ./" \
    --warn-on-debsums-errors "$work"/new/*.changes >"$work/piuparts.log" 2>&1 ||
    { tail -n 60 "$work/piuparts.log" >&2; fail "piuparts"; }
  grep -q 'PASS: All tests' "$work/piuparts.log" || { tail -n 30 "$work/piuparts.log" >&2; fail "piuparts"; }
  # The upgrade must have been tried, not skipped for want of the old version.
  grep -q "PASS: Installation, upgrade and purging tests" "$work/piuparts.log" || fail "piuparts tried no upgrade"
  [ -z "$keep" ] || cp "$work/piuparts.log" "$keep"/
fi
step "passed in $((SECONDS - start)) s"
