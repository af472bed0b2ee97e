# -*- coding: utf-8 -*-

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
module: dravon_plan
short_description: Commission the devices of a segment host's networks from a plan
description:
  - Applies a commissioning plan on the managed host's segment, as C(dravon plan apply) does.
    It scans once, sets on each device only what differs from its row (the name first, then the
    address) and reads each changed device back.
  - A plan is CSV with a header row or a JSON array of objects, one row per device, with the
    fields C(mac), C(name), C(ip), C(mask), C(gateway) and C(temporary); an empty cell leaves
    that part of the device as it is.
  - Before anything is sent the plan is refused whole when it is no plan or gives one name,
    address or MAC to two rows. A row that breaks a rule, or whose name or address another
    device holds, fails and nothing is sent for it; the other rows go ahead.
  - Each row ends C(ok), C(unchanged), C(failed), C(not found), C(not seen), C(done),
    C(mismatch) (in check mode C(change) instead of C(ok)), or after an interruption
    C(unknown) or C(not attempted). The task fails when a row ends other than C(ok),
    C(unchanged) or C(change), or when a name or address is shared after the run, and its
    message names each such row with its result, its exit code and the device's code.
  - Reports a change when a row was sent to its device, so a second run of the same plan
    reports none.
version_added: 1.4.0
author: Dravon maintainers
extends_documentation_fragment:
  - dravon.commissioning.dravon
  - dravon.commissioning.dravon.adapters
options:
  src:
    description:
      - The plan, a file on the controller. A relative path is looked for as the C(src) of a
        M(ansible.builtin.copy) task is (the role's C(files/), the playbook's C(files/) and
        folder); a vaulted file is decrypted.
      - The plan's messages name it by this path.
    type: str
  path:
    description:
      - The plan, a file on the managed host.
    type: path
  content:
    description:
      - The plan's text itself, CSV or JSON (a M(ansible.builtin.template) lookup, say).
    type: str
  timeout:
    description:
      - How long the scan before the requests listens, in seconds (3 without it, which
        covers a DCP Identify's longest response delay of 2.55 s).
    type: float
  request_timeout:
    description:
      - How long each request waits for its device's answer, in seconds (each request's
        own without it).
    type: float
  protocols:
    description:
      - The protocols the plan reaches. Without it a row that the scan did not find is
        looked for over VintrelV2 at the end, which plans do not reach, so that such a row
        says so.
    type: list
    elements: str
    choices: [dcp, v1]
attributes:
  check_mode:
    description: A dry run (C(dravon plan apply --dry-run)). The scan runs and no request is sent to a device.
    support: full
  diff_mode:
    description: Each device's fields before and after (planned in check mode; in a mismatch what the device shows).
    support: full
notes:
  - Exactly one of I(src), I(path) and I(content) gives the plan.
  - Vintrel V1 devices take I(ip) and I(mask) only; VintrelV2 devices are not reached by plans.
  - C(dravon plan template) on a segment host writes a plan of its plant as it is, to start from.
seealso:
  - module: dravon.commissioning.dravon_scan
  - module: dravon.commissioning.dravon_device
  - module: dravon.commissioning.dravon_drift
"""

EXAMPLES = r"""
- name: Commission each segment from its own plan on the controller
  dravon.commissioning.dravon_plan:
    src: "plans/{{ inventory_hostname }}.csv"

- name: A plan kept on the segment host, DCP only, with a longer scan
  dravon.commissioning.dravon_plan:
    path: /srv/plant/cell-4.json
    protocols: [dcp]
    timeout: 5

- name: A plan made from a template
  dravon.commissioning.dravon_plan:
    content: "{{ lookup('ansible.builtin.template', 'cell.csv.j2') }}"

- name: See what the plan would change, sending nothing (run with --check --diff)
  dravon.commissioning.dravon_plan:
    src: plans/cell-1.csv
  check_mode: true
  register: planned

- name: The rows that would change
  ansible.builtin.debug:
    msg: "{{ planned.rows | selectattr('result', 'eq', 'change') | map(attribute='mac') }}"
"""

RETURN = r"""
rows:
  description: Each row's result, in the plan's order.
  returned: when the plan was applied (also when the task failed for a row)
  type: list
  elements: dict
  contains:
    line:
      description: Where the row stands in the plan, from 1 (the header is line 1 in a CSV plan).
      type: int
    mac:
      description: The row's MAC address.
      type: str
    protocol:
      description: The protocol the device was found over (C(DCP), C(Vintrel)); empty when it was not found.
      type: str
    result:
      description: C(ok), C(unchanged), C(change) (check mode), C(failed), C(not found), C(not seen), C(done), C(mismatch), C(unknown) or C(not attempted).
      type: str
    changes:
      description: The fields that differ from the plan, each with C(field), C(current) and C(planned).
      type: list
      elements: dict
    mismatches:
      description: For C(mismatch), what the read-back shows, each with C(field), C(planned) and C(actual).
      type: list
      elements: dict
    error:
      description: Why the row failed, was not seen or is not verified.
      type: str
    code:
      description: The device's or the request's result code, when it gave one.
      type: int
    exit_code:
      description: >-
        What this row alone would make C(dravon plan apply) exit with: 0, 8 mismatch,
        9 the name or address is held by another device, 1 failed by the device, 4 time-out,
        7 not verified because a scan lost answers, 5 not seen, 3 not found, 2 a broken rule.
      type: int
  sample:
    - line: 6
      mac: 00-0E-CF-10-00-05
      protocol: DCP
      result: ok
      changes: [{field: name, current: press-5, planned: filler-5}]
      mismatches: []
      error: ""
      code: null
      exit_code: 0
counts:
  description: How many rows ended with each result.
  returned: when the plan was applied
  type: dict
  sample: {ok: 3, unchanged: 14}
exit_code:
  description:
    - The exit code of C(dravon plan apply) for the run, 0 when every row is ok, unchanged or (in
      check mode) a change; else the worst row's, and 2 for a refused plan.
  returned: always
  type: int
  sample: 0
messages:
  description: What the run said besides the rows (names or addresses shared after it, a scan too short for DCP's delays).
  returned: when the plan was applied
  type: list
  elements: str
"""

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.dravon.commissioning.plugins.module_utils.dravon_common import (
    ADAPTERS_OPTION, PLAN_PROTOCOLS, Warned, check_seconds, dravon, fail_from, protocols_option, require_dravon,
    seconds_option, shown)

# Rows whose requests went to their device.
SENT = ("ok", "done", "unknown", "mismatch")
# Rows that need no request, or would get theirs.
FINE = ("ok", "unchanged", "change")


def row_json(r):
    return dict(line=r.line, mac=r.mac, protocol=r.protocol, result=r.result, changes=[dict(c) for c in r.changes],
                mismatches=[dict(m) for m in r.mismatches], error=r.error, code=r.code, exit_code=r.exit_code)


def row_text(r):
    """One row that did not apply, named with the plan's own words and codes."""
    codes = ["exit code %d" % r.exit_code]
    if r.code is not None:
        codes.append("device code 0x%08X" % (r.code & 0xFFFFFFFF))
    reasons = [r.error] if r.error else []
    for m in r.mismatches:
        reasons.append("%s planned %s, the device shows %s" % (m["field"], shown(m["planned"]), shown(m["actual"]))
                       if m["field"] else m["actual"])
    protocol = " " + r.protocol if r.protocol else ""
    return "line %d %s%s: %s (%s)%s" % (r.line, r.mac, protocol, r.result, ", ".join(codes),
                                        "".join(": " + reason for reason in reasons))


def device_diff(r):
    """The device's fields before and after, for diff mode."""
    before = dict((c["field"], c["current"]) for c in r.changes)
    after = dict((c["field"], c["planned"]) for c in r.changes)
    for m in r.mismatches:
        if m["field"]:
            after[m["field"]] = m["actual"]
    header = "%s %s, line %d" % (r.mac, r.protocol, r.line)
    return dict(before_header=header, after_header=header, before=before, after=after)


def main():
    module = AnsibleModule(
        argument_spec=dict(
            src=dict(type="str"),
            path=dict(type="path"),
            content=dict(type="str"),
            timeout=seconds_option(),
            request_timeout=seconds_option(),
            protocols=protocols_option(PLAN_PROTOCOLS),
            adapters=ADAPTERS_OPTION,
        ),
        mutually_exclusive=[("path", "content"), ("path", "src")],
        required_one_of=[("src", "path", "content")],
        supports_check_mode=True,
    )
    require_dravon(module)
    p = module.params
    check_seconds(module, timeout=p["timeout"], request_timeout=p["request_timeout"])
    if p["src"] is not None and p["content"] is None:
        module.fail_json(msg="src is a file on the controller: run dravon_plan as a task, whose action reads it")
    try:
        if p["path"] is not None:
            plan = dravon.Plan.load(p["path"])
        else:
            plan = dravon.Plan.parse(p["content"], p["src"] if p["src"] is not None else "content")
    except dravon.Error as e:
        fail_from(module, e, changed=False)
    except (IOError, OSError) as e:
        module.fail_json(msg="%s: %s" % (p["path"], e.strerror or e), changed=False)

    try:
        with Warned(module):
            results = plan.apply(dry_run=module.check_mode, protocols=p["protocols"], adapters=p["adapters"],
                                 scan_timeout=p["timeout"], timeout=p["request_timeout"])
    except dravon.Error as e:
        fail_from(module, e, changed=False)

    counts = {}
    for r in results:
        counts[r.result] = counts.get(r.result, 0) + 1
    changed = any(r.result in (("change",) if module.check_mode else SENT) for r in results)
    outcome = dict(changed=changed, rows=[row_json(r) for r in results], counts=counts, exit_code=results.exit_code,
                   messages=list(results.messages))
    if module._diff:
        outcome["diff"] = [device_diff(r) for r in results if r.changes and r.result in ("change",) + SENT]
    if results.exit_code != 0:
        # Each row that did not apply by name, then what the run said (its summary, and the
        # names or addresses shared after it).
        bad = [row_text(r) for r in results if r.result not in FINE]
        said = ["%d of %d rows did not apply: %s" % (len(bad), len(results), "; ".join(bad))] if bad else []
        module.fail_json(msg="%s: %s" % (plan.name, ". ".join(said + list(results.messages))), **outcome)
    module.exit_json(**outcome)


if __name__ == "__main__":
    main()
