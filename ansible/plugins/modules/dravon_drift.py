# -*- coding: utf-8 -*-

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
module: dravon_drift
short_description: Compare a segment host's devices with a saved baseline
description:
  - Scans the managed host's segment and compares it with a baseline, as C(dravon plan diff)
    does. Devices keyed by MAC address and protocol are C(new) or C(missing), every field of
    the scan's JSON that differs is C(changed) (before and after), and a name or an address
    that a device now shares with another one and did not before is C(shared).
  - Reports a change when the segment differs from the baseline, so a scheduled playbook or a
    CI job sees drift at a glance; the differences are returned as data.
  - Only what both sides scanned is compared. A baseline device of a protocol that was not
    asked for, could not scan now or lost answers is not counted as missing.
version_added: 1.4.0
author: Dravon maintainers
extends_documentation_fragment:
  - dravon.commissioning.dravon
  - dravon.commissioning.dravon.adapters
options:
  path:
    description:
      - The baseline, a file on the managed host, the output of C(dravon scan -f json).
    type: path
  devices:
    description:
      - The baseline as data, the devices of an earlier M(dravon.commissioning.dravon_scan)
        (its I(dravon_devices)), or a saved C(dravon scan -f json) read on the controller
        with a C(file) lookup and C(from_json).
    type: list
    elements: dict
  timeout:
    description:
      - How long the scan listens, in seconds.
    type: float
    default: 5.0
  protocols:
    description:
      - The protocols to scan with.
    type: list
    elements: str
    choices: [dcp, v1, v2]
    default: [dcp, v1, v2]
attributes:
  check_mode:
    description: The same as without it; the module only scans.
    support: full
  diff_mode:
    description: Each device that differs, its fields before and after.
    support: full
notes:
  - Exactly one of I(path) and I(devices) gives the baseline.
seealso:
  - module: dravon.commissioning.dravon_scan
"""

EXAMPLES = r"""
- name: Compare each segment with its baseline on the controller
  dravon.commissioning.dravon_drift:
    devices: "{{ lookup('ansible.builtin.file', 'baselines/' ~ inventory_hostname ~ '.json') | from_json }}"
  register: drift

- name: Fail the nightly job when a segment drifted
  ansible.builtin.fail:
    msg: "{{ inventory_hostname }}: {{ drift.differences.changed | length }} fields changed, {{ drift.differences.missing | length }} devices missing"
  when: drift.changed

- name: A baseline kept on the segment host, DCP only
  dravon.commissioning.dravon_drift:
    path: /var/lib/dravon/baseline.json
    protocols: [dcp]
"""

RETURN = r"""
differences:
  description: What differs from the baseline.
  returned: success
  type: dict
  contains:
    new:
      description: Devices that are not in the baseline, objects of C(dravon scan -f json).
      type: list
      elements: dict
    missing:
      description: Baseline devices that did not answer.
      type: list
      elements: dict
    changed:
      description: Each field that differs, with C(mac), C(protocol), C(field) (the key of the scan's JSON), C(before) and C(after).
      type: list
      elements: dict
      sample: [{mac: 00-0E-CF-10-00-05, protocol: DCP, field: deviceName, before: press-5, after: filler-5}]
    shared:
      description: Names and addresses now shared, each with C(field), C(value) and C(macAddresses).
      type: list
      elements: dict
  sample: {new: [], missing: [], changed: [], shared: []}
counts:
  description: How many of each kind of difference.
  returned: success
  type: dict
  sample: {new: 0, missing: 0, changed: 6, shared: 0}
exit_code:
  description: On failure, the exit code of C(dravon plan diff) (2 not a saved scan, 5 the scan could not run).
  returned: failure
  type: int
"""

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.dravon.commissioning.plugins.module_utils.dravon_common import (
    ADAPTERS_OPTION, PROTOCOLS, Warned, check_seconds, dravon, fail_from, protocols_option, require_dravon,
    seconds_option)


def device_key(d):
    return "%s %s" % (d["macAddress"], d["protocolText"])


def drift_diff(new, missing, changed):
    """One before/after per device that differs, for diff mode."""
    entries = {}
    for d in missing:
        entries[device_key(d)] = (d, {})
    for d in new:
        entries[device_key(d)] = ({}, d)
    for c in changed:
        before, after = entries.setdefault("%s %s" % (c["mac"], c["protocol"]), ({}, {}))
        before[c["field"]] = c["before"]
        after[c["field"]] = c["after"]
    return [dict(before_header=k, after_header=k, before=b, after=a) for k, (b, a) in sorted(entries.items())]


def main():
    module = AnsibleModule(
        argument_spec=dict(
            path=dict(type="path"),
            devices=dict(type="list", elements="dict"),
            timeout=seconds_option(5.0),
            protocols=protocols_option(PROTOCOLS, list(PROTOCOLS)),
            adapters=ADAPTERS_OPTION,
        ),
        mutually_exclusive=[("path", "devices")],
        required_one_of=[("path", "devices")],
        supports_check_mode=True,
    )
    require_dravon(module)
    p = module.params
    check_seconds(module, timeout=p["timeout"])
    baseline = p["path"]
    if baseline is None:
        try:
            baseline = [dravon.Device.from_json(o) for o in p["devices"]]
        except ValueError as e:
            module.fail_json(msg="devices: %s" % e, exit_code=2, error="InvalidArgument")
    try:
        with Warned(module):
            found = dravon.diff(baseline, protocols=p["protocols"] or list(PROTOCOLS), timeout=p["timeout"],
                                adapters=p["adapters"])
    except dravon.Error as e:
        fail_from(module, e, changed=False)

    differences = dict(
        new=[d.to_json() for d in found.new],
        missing=[d.to_json() for d in found.missing],
        changed=[dict(mac=c.mac, protocol=c.protocol, field=c.field, before=c.before, after=c.after)
                 for c in found.changed],
        shared=[dict(s) for s in found.shared],
    )
    result = dict(changed=bool(found), differences=differences,
                  counts=dict((k, len(v)) for k, v in differences.items()))
    if module._diff:
        result["diff"] = drift_diff(differences["new"], differences["missing"], differences["changed"])
    module.exit_json(**result)


if __name__ == "__main__":
    main()
