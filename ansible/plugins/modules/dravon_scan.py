# -*- coding: utf-8 -*-

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
module: dravon_scan
short_description: Find the industrial Ethernet devices on a segment host's networks
description:
  - Scans the networks of the managed host for PROFINET DCP and Vintrel (V1 and V2) devices,
    also those with an address in a foreign subnet or none at all, and returns them as facts.
  - The devices carry every field of C(dravon scan -f json), with its keys.
  - Never reports a change. In check mode the scan runs all the same, since it only asks.
version_added: 1.4.0
author: Dravon maintainers
extends_documentation_fragment:
  - dravon.commissioning.dravon
  - dravon.commissioning.dravon.adapters
options:
  timeout:
    description:
      - How long the scan listens for answers, in seconds.
      - VintrelV2 follows Vintrel when both are asked for, so such a scan takes twice as long.
    type: float
    default: 5.0
  protocols:
    description:
      - The protocols to scan with.
    type: list
    elements: str
    choices: [dcp, v1, v2]
    default: [dcp, v1, v2]
notes:
  - A protocol that cannot scan on the host (no raw access, the UDP port held by another
    program, no such adapter) fails the task with the reason; the devices the other
    protocols found are returned as I(devices). Leave that protocol out of I(protocols) to
    scan with the others.
  - A scan that lost answers (a full capture ring) warns and still returns what it found.
seealso:
  - module: dravon.commissioning.dravon_plan
  - module: dravon.commissioning.dravon_drift
"""

EXAMPLES = r"""
- name: Find the devices of each segment
  dravon.commissioning.dravon_scan:
    timeout: 3

- name: List DCP devices without an address
  ansible.builtin.debug:
    msg: "{{ ansible_facts.dravon_devices | selectattr('ipAddress', 'eq', '0.0.0.0') | map(attribute='macAddress') }}"

- name: Only DCP, on the adapter of the cell network
  dravon.commissioning.dravon_scan:
    protocols: [dcp]
    adapters: [enp3s0]
  register: cell

- name: Keep the segment's state on the controller as a baseline for dravon_drift
  ansible.builtin.copy:
    content: "{{ cell.ansible_facts.dravon_devices | to_nice_json }}"
    dest: "baselines/{{ inventory_hostname }}.json"
  delegate_to: localhost
"""

RETURN = r"""
ansible_facts:
  description: The facts the scan sets on the host.
  returned: success
  type: dict
  contains:
    dravon_devices:
      description:
        - The devices found, sorted by MAC address; a device that answers over two protocols
          is there once for each.
        - Each is an object of C(dravon scan -f json), so a list of them is a baseline for
          M(dravon.commissioning.dravon_drift) and C(dravon plan diff).
        - Names and types are exactly what the devices sent.
      type: list
      elements: dict
      sample:
        - macAddress: 00-0E-CF-10-00-01
          protocolText: DCP
          ipAddress: 10.1.0.20
          subnetMask: 255.255.255.0
          gateway: 0.0.0.0
          ipFromDhcp: false
          deviceName: press-1
          deviceType: Ostrana IO-8
          vendorID: "0x002A"
          deviceID: "0x0313"
          deviceRole: Device
          dhcpMode: 1
          clientId: ""
          duplicateIp: false
          duplicateName: false
          index: 0
          protocol: 2
    dravon_segment:
      description:
        - What was scanned and how many devices each protocol found
          (C(DCP), C(Vintrel), C(VintrelV2)).
      type: dict
      sample:
        protocols: [dcp, v1, v2]
        adapters: []
        found: {DCP: 13, Vintrel: 4, VintrelV2: 2}
devices:
  description: When a protocol could not scan, what the others found (the same objects as I(dravon_devices)).
  returned: failure
  type: list
  elements: dict
exit_code:
  description: The exit code C(dravon scan) would give for the failure (5 a protocol could not scan, 3 no such adapter).
  returned: failure
  type: int
  sample: 5
"""

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.dravon.commissioning.plugins.module_utils.dravon_common import (
    ADAPTERS_OPTION, PROTOCOLS, Warned, check_seconds, dravon, fail_from, protocols_option, require_dravon,
    seconds_option)


def main():
    module = AnsibleModule(
        argument_spec=dict(
            timeout=seconds_option(5.0),
            protocols=protocols_option(PROTOCOLS, list(PROTOCOLS)),
            adapters=ADAPTERS_OPTION,
        ),
        supports_check_mode=True,
    )
    require_dravon(module)
    p = module.params
    check_seconds(module, timeout=p["timeout"])
    protocols = p["protocols"] or list(PROTOCOLS)
    try:
        with Warned(module):
            devices = dravon.scan(protocols=protocols, timeout=p["timeout"], adapters=p["adapters"])
    except dravon.Error as e:
        fail_from(module, e, changed=False)
    found = {}
    for d in devices:
        found[d.protocol] = found.get(d.protocol, 0) + 1
    module.exit_json(changed=False, ansible_facts=dict(
        dravon_devices=[d.to_json() for d in devices],
        dravon_segment=dict(protocols=protocols, adapters=p["adapters"] or [], found=found),
    ))


if __name__ == "__main__":
    main()
