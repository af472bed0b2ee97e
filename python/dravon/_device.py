"""Devices and what their answers carry: the values a scan and a request return.

Apart from the session, so the exceptions and plans can name them without the machinery.
"""

from __future__ import annotations

import dataclasses
from typing import TYPE_CHECKING, Mapping, Optional, Union
from xml.etree import ElementTree

if TYPE_CHECKING:
    from ._session import Session


@dataclasses.dataclass(frozen=True, eq=True)
class Device:
    """One device as a scan found it: every field of ``dravon scan -f json``, and its requests.

    A device of a :meth:`Session.scan` is bound to its session: :meth:`set_name`,
    :meth:`set_ip` and the others go straight to it over its own protocol, and the device shows
    its new values once it took them (:meth:`refresh` reads them back from the device). Its
    fields are read-only; a device counts as the same one by MAC address and protocol.

    ``protocol`` is "DCP", "Vintrel" or "VintrelV2"; addresses are dotted text, or None where
    the device's answer did not carry them (a DCP answer without a whole IP block): unknown,
    not 0.0.0.0; ``dhcp_mode`` is -1 unless the device told it (DCP: 0 by MAC address, 1 by
    name, 2 by client ID); ``ip_from_dhcp`` says whether the address came from a DHCP server
    (DCP devices tell it; None for the Vintrel protocols, which do not, and where the address
    is unknown); ``duplicate_ip`` and ``duplicate_name`` mark a value that another device of
    the same scan shares. Types are exactly what the device sent; a DCP name is its Unicode
    form where that is the name's own IDNA form, else its bytes with \\xNN escapes
    ("m\\xfcnchen"), so two names that differ on the wire never look alike. Print them with
    ``repr`` (as ``repr(device)`` does) where a person reads them.
    """

    mac: str
    protocol: str
    ip: Optional[str]
    mask: Optional[str]
    gateway: Optional[str]
    name: str
    type: str
    vendor_id: str
    device_id: str
    role: str
    dhcp_mode: int
    client_id: str
    duplicate_ip: bool
    duplicate_name: bool
    index: int
    protocol_number: int
    ip_from_dhcp: Optional[bool]

    @classmethod
    def _from_json(cls, o: Mapping) -> "Device":
        # Past the frozen __init__, whose one call per field is most of what a thousand
        # devices cost: the fields are the same, and set once.
        device = object.__new__(cls)
        device.__dict__.update({field: o[key] for field, key in _DEVICE_JSON})
        return device

    @classmethod
    def from_json(cls, o: Mapping) -> "Device":
        """A device from one object of ``dravon scan -f json`` (a saved scan, or :meth:`to_json`).
        Raises ``ValueError`` naming the keys it lacks."""
        missing = [key for _, key in _DEVICE_JSON if key not in o]
        if missing:
            raise ValueError("not a device of 'dravon scan -f json': no %s" % ", ".join(missing))
        return cls._from_json(o)

    def to_json(self) -> dict:
        """The device as one object of ``dravon scan -f json``, with that output's keys
        (``macAddress``, ``deviceName`` ...); a list of them is a baseline for :func:`diff`."""
        return {key: getattr(self, field) for field, key in _DEVICE_JSON}

    def __hash__(self) -> int:
        return hash((self.mac, self.protocol))

    # -- its requests --

    def set_ip(self, ip: str, mask: str, gateway: Optional[str] = None, *, temporary: bool = False,
               force: bool = False, timeout: Optional[float] = None) -> str:
        """Gives the device an IP address and mask (and gateway; DCP keeps its own without one);
        see :meth:`Session.set_ip`."""
        return self._session_()._device_request(self, "set-ip", ip=ip, mask=mask, gateway=gateway,
                                                temporary=temporary, force=force, timeout=timeout)

    def remove_ip(self, *, temporary: bool = False, timeout: Optional[float] = None) -> str:
        """Takes a DCP device's address away (0.0.0.0/0.0.0.0)."""
        return self._session_()._device_request(self, "set-ip", remove=True, temporary=temporary,
                                                timeout=timeout)

    def set_name(self, name: str, *, temporary: bool = False, force: bool = False,
                 timeout: Optional[float] = None) -> str:
        """Gives a DCP device its Name of Station (checked by the Name of Station rules first)."""
        return self._session_()._device_request(self, "set-name", name=name, temporary=temporary, force=force,
                                                timeout=timeout)

    def set_dhcp(self, mode: str, client_id: Optional[str] = None, *, temporary: bool = False,
                 timeout: Optional[float] = None) -> str:
        """Sets how a DCP device identifies itself to a DHCP server: "mac", "name" or "client-id"."""
        return self._session_()._device_request(self, "dhcp", mode=mode, client_id=client_id,
                                                temporary=temporary, timeout=timeout)

    def signal(self, *, timeout: Optional[float] = None) -> str:
        """Makes the device show itself (its LEDs flash)."""
        return self._session_()._device_request(self, "signal", timeout=timeout)

    def reset(self, *, timeout: Optional[float] = None) -> str:
        """Resets a DCP device to its factory defaults."""
        return self._session_()._device_request(self, "reset", timeout=timeout)

    def properties(self) -> dict:
        """The properties of a VintrelV2 device: {name: value}, in the device's order."""
        return _property_values(self._session_()._document(self))

    def set_properties(self, values: Union[Mapping[str, str], str], *, timeout: Optional[float] = None) -> str:
        """Sets properties of a VintrelV2 device; see :meth:`Session.set_properties`."""
        return self._session_().set_properties(self, values, timeout=timeout)

    def refresh(self) -> "Device":
        """Reads the device's name and address again from the device; returns the device.
        Raises :class:`Timeout` when it did not answer."""
        return self._session_()._refresh(self)

    def _session_(self) -> "Session":
        from ._session import _default  # the session module imports this one

        return getattr(self, "_bound", None) or _default()

    def _update(self, o: Mapping) -> None:
        for field, key in _DEVICE_JSON:
            if field not in ("index", "duplicate_ip", "duplicate_name"):
                object.__setattr__(self, field, o[key])

    def __repr__(self) -> str:
        marks = [m for m, on in (("shared ip", self.duplicate_ip), ("shared name", self.duplicate_name)) if on]
        return "<Device {} {} {}/{} name={!r} type={!r}{}>".format(
            self.mac, self.protocol, self.ip or "?", self.mask or "?", self.name, self.type,
            " " + ", ".join(marks) if marks else "")


# Each field of a Device and its name in the scan's JSON.
_DEVICE_JSON = (
    ("mac", "macAddress"),
    ("protocol", "protocolText"),
    ("ip", "ipAddress"),
    ("mask", "subnetMask"),
    ("gateway", "gateway"),
    ("name", "deviceName"),
    ("type", "deviceType"),
    ("vendor_id", "vendorID"),
    ("device_id", "deviceID"),
    ("role", "deviceRole"),
    ("dhcp_mode", "dhcpMode"),
    ("client_id", "clientId"),
    ("duplicate_ip", "duplicateIp"),
    ("duplicate_name", "duplicateName"),
    ("index", "index"),
    ("protocol_number", "protocol"),
    ("ip_from_dhcp", "ipFromDhcp"),
)
assert [f for f, _ in _DEVICE_JSON] == [f.name for f in dataclasses.fields(Device)]


@dataclasses.dataclass(frozen=True)
class Holder:
    """Who already holds a name or address: a listed device, a DCP device that answered the
    filtered Identify, or (protocol None) a host that answered ARP."""

    mac: str
    protocol: Optional[str]
    name: str
    ip: Optional[str]
    arp_interface: str
    this_machine: bool

    @classmethod
    def _from_outcome(cls, o: Mapping) -> "Holder":
        return cls(o["macAddress"], o["protocolText"], o["deviceName"], o["ipAddress"], o["arpInterface"],
                   bool(o["thisMachine"]))


@dataclasses.dataclass(frozen=True)
class Outcome:
    """What a device took of one change a request carried: ``change`` is "name" or "address",
    ``outcome`` "taken", "refused" (``code`` the device's), "sent, no answer" (it may have
    taken it) or "not sent"."""

    change: str
    outcome: str
    code: Optional[int] = None

    @classmethod
    def _from_json(cls, o: Mapping) -> "Outcome":
        return cls(o["change"], o["outcome"], o["code"])

    def __str__(self) -> str:
        if self.outcome == "refused" and self.code is not None:
            return "%s refused (0x%08X)" % (self.change, self.code)
        return "%s %s" % (self.change, self.outcome)


def _property_values(document: str) -> dict:
    root = ElementTree.fromstring(document.encode("utf-8"))
    return {e.get("propertyName"): e.get("propertyValue", "") for e in root.iter() if e.get("propertyName") is not None}


def _with_values(document: str, values: Mapping[str, str]) -> str:
    root = ElementTree.fromstring(document.encode("utf-8"))
    elements = {e.get("propertyName"): e for e in root.iter() if e.get("propertyName") is not None}
    unknown = [name for name in values if name not in elements]
    if unknown:
        raise KeyError("the device has no property %s; it has: %s" % (
            ", ".join(map(repr, unknown)), ", ".join(map(repr, elements))))
    for name, value in values.items():
        if not isinstance(value, str):
            raise TypeError("the value of %r is text, not %r" % (name, value))
        elements[name].set("propertyValue", value)
    return '<?xml version="1.0"?>\r\n' + ElementTree.tostring(root, encoding="unicode")
