# -*- coding: utf-8 -*-

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
module: dravon_device
short_description: Give one device on a segment host's networks its name, address or DHCP option
description:
  - Finds the device by its MAC address with a scan of the managed host's segment, compares
    what it has with what the task asks, and sends only what differs (the name first, then the
    address, then the DHCP option). A device that already has it all is left as it is.
  - Every value is checked by the rules of C(dravon set-name), C(dravon set-ip) and
    C(dravon dhcp) before anything is sent, and the segment is asked who already holds a name
    or an address. A holder fails the task and nothing is sent, unless I(force) is given.
  - I(signal) makes the device show itself (its LEDs flash) once the rest is done.
version_added: 1.4.0
author: Dravon maintainers
extends_documentation_fragment:
  - dravon.commissioning.dravon
options:
  mac:
    description:
      - The device's MAC address, in any spelling (C(00-0E-CF-10-00-40), C(00:0e:cf:10:00:40), C(000ecf100040)).
    type: str
    required: true
  name:
    description:
      - The PROFINET Name of Station (DCP devices), checked by the Name of Station rules.
      - Compared with the name the device reports, exactly.
    type: str
  ip:
    description:
      - The IPv4 address; needs I(mask).
    type: str
  mask:
    description:
      - The subnet mask, one unbroken run of one bits from /3 to /30.
    type: str
  gateway:
    description:
      - The gateway, 0.0.0.0 or inside the subnet. Without it a DCP device keeps its own;
        Vintrel V1 devices take no gateway.
    type: str
  dhcp:
    description:
      - How a DCP device identifies itself to a DHCP server.
    type: str
    choices: [mac, name, client-id]
  client_id:
    description:
      - The client ID, with I(dhcp=client-id).
    type: str
  temporary:
    description:
      - Set the name, address or DHCP option until the device restarts only.
    type: bool
    default: false
  force:
    description:
      - Send a name or an address even when another device or host already holds it.
    type: bool
    default: false
  signal:
    description:
      - Make the device show itself, after the rest. An action, so it reports a change.
    type: bool
    default: false
  protocols:
    description:
      - The protocols the device is looked for over.
    type: list
    elements: str
    choices: [dcp, v1, v2]
    default: [dcp, v1, v2]
  timeout:
    description:
      - How long the scan that finds the device listens, in seconds.
    type: float
    default: 3.0
  request_timeout:
    description:
      - How long each request waits for the device's answer, in seconds (the request's own without it).
    type: float
attributes:
  check_mode:
    description: The scan runs and the device is compared; nothing is sent to it.
    support: full
  diff_mode:
    description: The device's fields that the task manages, before and after.
    support: full
notes:
  - A device that answers over two of I(protocols) is refused as ambiguous; narrow I(protocols).
  - A DCP device's DHCP option counts as differing when the device did not tell it during the scan.
  - In check mode the values are compared with the device's; the rules check them when they
    are sent.
seealso:
  - module: dravon.commissioning.dravon_plan
  - module: dravon.commissioning.dravon_scan
"""

EXAMPLES = r"""
- name: Name the drive of conveyor 7 and give it its address
  dravon.commissioning.dravon_device:
    mac: 00-0E-CF-10-00-40
    name: conveyor-7
    ip: 10.1.0.40
    mask: 255.255.255.0
    gateway: 10.1.0.1

- name: Let it take its address from the DHCP server by its name
  dravon.commissioning.dravon_device:
    mac: 00-0E-CF-10-00-40
    dhcp: name

- name: Make it flash so the electrician finds it in the cabinet
  dravon.commissioning.dravon_device:
    mac: 00-0E-CF-10-00-40
    signal: true
"""

RETURN = r"""
device:
  description: The device as the scan found it, an object of C(dravon scan -f json).
  returned: when the device was found
  type: dict
  sample:
    macAddress: 00-0E-CF-10-00-40
    protocolText: DCP
    ipAddress: 0.0.0.0
    subnetMask: 0.0.0.0
    gateway: 0.0.0.0
    deviceName: ""
    deviceType: Drive
    dhcpMode: -1
changes:
  description: What was sent (in check mode, what would be), each with C(field), C(current) and C(planned).
  returned: always when the device was found
  type: list
  elements: dict
  sample: [{field: name, current: "", planned: conveyor-7}]
messages:
  description: The result line of each request sent (C(00-0E-CF-10-00-40 conveyor-7)).
  returned: success
  type: list
  elements: str
exit_code:
  description: >-
    On failure, the exit code the command line would give: 1 refused by the device, 2 a value
    breaks a rule, 3 not found, 4 time-out, 5 not seen (a protocol could not scan), 6 two
    devices, 9 held by another device.
  returned: failure
  type: int
holders:
  description: For exit code 9, who already holds the name or address.
  returned: failure
  type: list
  elements: dict
"""

import ipaddress

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.dravon.commissioning.plugins.module_utils.dravon_common import (
    PROTOCOLS, Warned, check_seconds, dravon, fail_from, mac_text, protocols_option, require_dravon, seconds_option)

DHCP_MODES = {"mac": 0, "name": 1, "client-id": 2}
DHCP_WORDS = dict((n, w) for w, n in DHCP_MODES.items())


def same_address(a, b):
    try:
        return ipaddress.IPv4Address(a) == ipaddress.IPv4Address(b)
    except ValueError:
        return a == b


def find(module, mac, protocols, timeout):
    """The device with this MAC among a scan's devices, over one protocol."""
    try:
        with Warned(module):
            devices = dravon.scan(protocols=protocols, timeout=timeout)
        unseen = None
    except dravon.CannotScan as e:
        # What the other protocols found still counts; only its absence is unsure.
        devices, unseen = e.devices, e
    except dravon.Error as e:
        fail_from(module, e, changed=False)
    found = [d for d in devices if d.mac == mac]
    if not found:
        if unseen is not None:
            fail_from(module, unseen, changed=False)
        module.fail_json(msg="%s: no device over %s has this MAC address" % (mac, ", ".join(protocols)),
                         exit_code=3, error="NotFound", changed=False)
    if len(found) > 1:
        module.fail_json(msg="%s answers over %s: give protocols" % (mac, ", ".join(d.protocol for d in found)),
                         exit_code=6, error="Ambiguous", devices=[d.to_json() for d in found], changed=False)
    if unseen is not None:
        module.warn(unseen.text)
    return found[0]


def wanted_changes(p, device):
    """Each field the task asks for that the device does not have: (field, current, planned)."""
    changes = []
    if p["name"] is not None and p["name"] != device.name:
        changes.append(("name", device.name, p["name"]))
    if p["ip"] is not None:
        address = [("ip", device.ip, p["ip"]), ("mask", device.mask, p["mask"])]
        if p["gateway"] is not None:
            address.append(("gateway", device.gateway, p["gateway"]))
        changes += [a for a in address if not same_address(a[1], a[2])]
    if p["dhcp"] is not None:
        current = DHCP_WORDS.get(device.dhcp_mode, "")
        if current != p["dhcp"] or (p["dhcp"] == "client-id" and device.client_id != p["client_id"]):
            changes.append(("dhcp", current, p["dhcp"]))
            if p["dhcp"] == "client-id":
                changes.append(("client_id", device.client_id, p["client_id"]))
    return changes


def main():
    module = AnsibleModule(
        argument_spec=dict(
            mac=dict(type="str", required=True),
            name=dict(type="str"),
            ip=dict(type="str"),
            mask=dict(type="str"),
            gateway=dict(type="str"),
            dhcp=dict(type="str", choices=list(DHCP_MODES)),
            client_id=dict(type="str"),
            temporary=dict(type="bool", default=False),
            force=dict(type="bool", default=False),
            signal=dict(type="bool", default=False),
            protocols=protocols_option(PROTOCOLS, list(PROTOCOLS)),
            timeout=seconds_option(3.0),
            request_timeout=seconds_option(),
        ),
        required_together=[("ip", "mask")],
        required_by=dict(gateway="ip"),
        required_if=[("dhcp", "client-id", ("client_id",))],
        supports_check_mode=True,
    )
    require_dravon(module)
    p = module.params
    check_seconds(module, timeout=p["timeout"], request_timeout=p["request_timeout"])
    mac = mac_text(p["mac"])
    if mac is None:
        module.fail_json(msg="not a MAC address: %s" % p["mac"], exit_code=2, error="InvalidArgument")
    if p["client_id"] is not None and p["dhcp"] != "client-id":
        module.fail_json(msg="client_id goes with dhcp=client-id", exit_code=2, error="InvalidArgument")

    device = find(module, mac, p["protocols"] or list(PROTOCOLS), p["timeout"])
    changes = wanted_changes(p, device)
    fields = dict((field, planned) for field, _, planned in changes)
    result = dict(changed=bool(changes) or p["signal"], device=device.to_json(),
                  changes=[dict(field=f, current=c, planned=n) for f, c, n in changes], messages=[])
    if module._diff:
        result["diff"] = dict(before_header="%s %s" % (mac, device.protocol), after_header="%s %s" % (mac, device.protocol),
                              before=dict((f, c) for f, c, _ in changes), after=dict(fields))
    if module.check_mode:
        module.exit_json(**result)

    common = dict(timeout=p["request_timeout"], scan_timeout=p["timeout"])
    try:
        with Warned(module):
            if "name" in fields:
                result["messages"].append(dravon.set_name(device, p["name"], temporary=p["temporary"],
                                                          force=p["force"], **common))
            if fields.keys() & {"ip", "mask", "gateway"}:
                result["messages"].append(dravon.set_ip(device, p["ip"], p["mask"], p["gateway"],
                                                        temporary=p["temporary"], force=p["force"], **common))
            if "dhcp" in fields:
                result["messages"].append(dravon.set_dhcp(device, p["dhcp"], p["client_id"],
                                                          temporary=p["temporary"], **common))
            if p["signal"]:
                result["messages"].append(dravon.signal(device, **common))
    except dravon.Error as e:
        # What went out before the failure did change the device.
        result["changed"] = bool(result["messages"])
        fail_from(module, e, **result)
    except ValueError as e:
        module.fail_json(msg=str(e), exit_code=2, error="InvalidArgument", **result)
    module.exit_json(**result)


if __name__ == "__main__":
    main()
