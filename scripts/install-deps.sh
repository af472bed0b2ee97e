#!/usr/bin/env bash
# Installs the Debian 12 packages that build, test and run Dravon.
# Idempotent and quiet when everything is already there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev libqt6svg6 libpcap-dev libpugixml-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # The Python module: its binding, the interpreter it is built for and its tests.
  pybind11-dev python3-dev python3-pytest
  # The Ansible collection: Ansible, the segment hosts' sshd in its tests, its sanity checks.
  ansible-core openssh-server yamllint python3-pycodestyle
  iproute2 procps tshark xvfb xauth xdotool imagemagick desktop-file-utils openbox x11-utils
  clang-14 libclang-rt-14-dev clang-format-14 gcovr
  # The Debian packages: building, checking, installing and trying them.
  debhelper dh-python dpkg-dev fakeroot lintian po-debconf piuparts debootstrap libcap2-bin adduser passwd util-linux qt6-qpa-plugins
  appstream man-db groff bash zsh fish
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: missing packages: ${missing[*]}; run as root" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
# tshark asks whether non-root users may capture; keep the default (no).
echo "wireshark-common wireshark-common/install-setuid boolean false" | debconf-set-selections
# openssh-server is for the tests' own sshd in their namespaces: the machine's ssh service must not
# start (or listen) because of it, so no service starts during this install.
policy=/usr/sbin/policy-rc.d
made_policy=
if [ ! -e "$policy" ]; then
  printf '#!/bin/sh\nexit 101\n' >"$policy" && chmod 0755 "$policy" && made_policy=1
  trap '[ -z "$made_policy" ] || rm -f "$policy"' EXIT
fi
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
# Nor at the next boot, when this install brought it.
if [[ " ${missing[*]} " == *" openssh-server "* ]]; then
  deb-systemd-helper disable ssh.service ssh.socket >/dev/null 2>&1 || true
  update-rc.d ssh disable >/dev/null 2>&1 || true
fi
