#!/usr/bin/env bash
# The collection's sanity checks, offline: ansible-test sanity's tests that need no tools from
# pip, then what its others check, with Debian's tools: ansible-doc on every module, yamllint
# and pycodestyle with ansible-test's own configuration, and the documented options against the
# argument_spec (check_collection.py, in place of validate-modules).
#   sanity.sh COLLECTION_DIR PYTHON
set -euo pipefail
source=$(cd "$1" && pwd)
python=$2
here=$(cd "$(dirname "$0")" && pwd)
sanity=$("$python" -c 'import ansible_test, os; print(os.path.join(os.path.dirname(ansible_test.__file__), "_util/controller/sanity"))')
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# ansible-test and ansible-doc write below HOME; nothing of theirs goes to the caller's.
export HOME=$work/home ANSIBLE_NOCOLOR=1 ANSIBLE_COLLECTIONS_PATH=$work ANSIBLE_CONFIG=$work/ansible.cfg
mkdir -p "$HOME" "$work/ansible_collections/dravon"
: >"$ANSIBLE_CONFIG"
collection=$work/ansible_collections/dravon/commissioning
cp -r "$source" "$collection"
find "$collection" -name __pycache__ -prune -exec rm -rf {} +
cd "$collection"
failed=0
check() {
  local what=$1
  shift
  if "$@"; then echo "sanity: $what passed"; else echo "sanity: $what FAILED" >&2; failed=1; fi
}

# These set up a virtual environment from pip, which is not reachable.
needs_pip=(ansible-doc import pep8 pylint runtime-metadata validate-modules yamllint)
skips=()
for t in "${needs_pip[@]}"; do skips+=(--skip-test "$t"); done
version=$("$python" -c 'import sys; print("%d.%d" % sys.version_info[:2])')
check "ansible-test sanity" ansible-test sanity --color no --python "$version" "${skips[@]}"

modules=()
for f in plugins/modules/*.py; do modules+=("dravon.commissioning.$(basename "$f" .py)"); done
docs() {
  local m
  [ "$(ansible-doc -t module -l dravon.commissioning | awk '{print $1}' | sort | tr '\n' ' ')" = \
    "$(printf '%s\n' "${modules[@]}" | sort | tr '\n' ' ')" ] || { echo "ansible-doc -l lists other modules" >&2; return 1; }
  for m in "${modules[@]}"; do
    ansible-doc -t module "$m" >"$work/doc.txt" || return 1
    grep -q '^OPTIONS' "$work/doc.txt" && grep -q '^RETURN VALUES' "$work/doc.txt" && grep -q '^EXAMPLES' "$work/doc.txt" ||
      { echo "ansible-doc $m lacks options, examples or return values" >&2; return 1; }
    ansible-doc -t module --json "$m" | "$python" -c 'import json, sys; json.load(sys.stdin)' || return 1
  done
}
check "ansible-doc" docs

yaml_files() { find . \( -name '*.yml' -o -name '*.yaml' \) -print; find plugins -name '*.py' -print; }
lint() {
  local out
  out=$(yaml_files | "$python" "$sanity/yamllint/yamllinter.py")
  "$python" -c 'import json, sys; m = json.load(sys.stdin)["messages"]; [print("%(path)s:%(line)s:%(column)s: %(message)s" % x) for x in m]; sys.exit(1 if m else 0)' <<<"$out"
}
check "yamllint" lint

ignore=$(grep -v '^#' "$sanity/pep8/current-ignore.txt" | paste -sd, -)
check "pep8" "$python" -m pycodestyle --max-line-length 160 --config /dev/null --ignore "$ignore" \
  $(find plugins -name '*.py') "$here"/*.py "$here"/callback_plugins/*.py

check "documentation against argument_spec" "$python" "$here/check_collection.py" "$work"
exit $failed
