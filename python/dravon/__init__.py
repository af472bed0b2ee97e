"""Find industrial Ethernet devices and give them their network identity.

Dravon speaks PROFINET DCP and the Vintrel identification protocol in both generations. This
package runs the ``dravon`` command line's own commands in the interpreter's process, so a
script gets exactly what the command line does: the same checks before anything is sent, the
same conflict check, the same plans, and the same texts and codes in its exceptions::

    import dravon
    for device in dravon.scan(protocols=("dcp",), timeout=3.0):
        print(device)
    dravon.set_name("00-0E-CF-10-00-40", "conveyor-7")
    dravon.set_ip("00-0E-CF-10-00-40", "10.1.0.40", "255.255.255.0", "10.1.0.1")

DCP sends raw Ethernet frames and the Vintrel protocols receive their answers with packet
sockets: both need ``CAP_NET_RAW``. A process without it (anyone but root) goes through the
small helper ``/usr/libexec/dravon/dravon-capture``, which alone carries the capability and
which the members of the group ``dravon`` may start. Anyone else gets :class:`CannotScan`
for DCP and Vintrel alike, with the reason and whom to ask; the interpreter itself never
needs a capability.

Every blocking call releases the GIL; Ctrl-C stops a running scan or request the way it
stops the command line and raises :class:`Interrupted` (a ``KeyboardInterrupt`` whose
``outcomes`` say what had gone out). Calls of one :class:`Session` are
for one thread at a time; the module-level functions use a default session.
"""

from __future__ import annotations

import atexit
import dataclasses
import json
import os
import tempfile
import threading
import warnings
from typing import Callable, Iterable, Mapping, Optional, Sequence, Union
from xml.etree import ElementTree

from . import _dravon

__version__ = _dravon.version

__all__ = [
    "Ambiguous",
    "AnswersLost",
    "CannotScan",
    "Conflict",
    "Device",
    "DeviceRefused",
    "Diff",
    "DiffChange",
    "Error",
    "Holder",
    "Interrupted",
    "InvalidArgument",
    "NotFound",
    "NotSeen",
    "Outcome",
    "Plan",
    "PlanRefused",
    "PlanResult",
    "PlanResults",
    "PlanRow",
    "Session",
    "Timeout",
    "Warning",
    "diff",
    "properties",
    "remove_ip",
    "reset",
    "scan",
    "set_dhcp",
    "set_ip",
    "set_name",
    "set_properties",
    "signal",
]

PROTOCOLS = ("dcp", "v1", "v2")
_PROTOCOL_WORD = {"DCP": "dcp", "Vintrel": "v1", "VintrelV2": "v2"}

# The command line's exit codes.
_OK, _DEVICE_ERROR, _USAGE, _NOT_FOUND, _TIMEOUT, _UNAVAILABLE, _AMBIGUOUS, _INCOMPLETE = range(8)
_CONFLICT = 9
_INTERRUPTED = (130, 143)


# ---- values ---------------------------------------------------------------------------------


@dataclasses.dataclass(frozen=True)
class Device:
    """One device as a scan found it: every field of ``dravon scan -f json``.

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


# ---- errors ---------------------------------------------------------------------------------


class Error(Exception):
    """A command that did not do what was asked. ``text`` is what the command line prints,
    ``exit_code`` its exit code, ``messages`` every line it printed, ``outcomes`` what the
    device took of the request's change (an :class:`Outcome`; empty when it never came to a
    request)."""

    exit_code = _DEVICE_ERROR

    def __init__(self, text: str, *, messages: Sequence[str] = (), exit_code: Optional[int] = None,
                 outcomes: Sequence[Outcome] = ()):
        super().__init__(text)
        self.text = text
        self.messages = list(messages)
        self.outcomes = tuple(outcomes)
        if exit_code is not None:
            self.exit_code = exit_code


class Interrupted(KeyboardInterrupt):
    """Ctrl-C or SIGTERM ended a command; ``outcomes`` say what had gone out by then (a change
    "sent, no answer" the device may have taken), ``text`` what the command line says."""

    def __init__(self, text: str, outcomes: Sequence[Outcome] = ()):
        super().__init__(text)
        self.text = text
        self.outcomes = tuple(outcomes)


class Warning(UserWarning):  # noqa: A001 - dravon.Warning, as warnings are named elsewhere
    """Something a command says beside its result (a short scan, unanswered DHCP queries)."""


class AnswersLost(Warning):
    """A scan lost answers on an adapter: the list it returned is incomplete."""


class InvalidArgument(Error, ValueError):
    """A value the rules refuse (address, mask, name, client ID, target): nothing was sent."""

    exit_code = _USAGE


class PlanRefused(InvalidArgument):
    """A plan that is no plan, or that gives one name, address or MAC to two rows."""


class DeviceRefused(Error):
    """The device refused the request or the request failed; ``code`` is its result code."""

    def __init__(self, code: Optional[int], text: str, **kw):
        super().__init__(text, **kw)
        self.code = code


class Timeout(Error, TimeoutError):
    """The device did not answer in time."""

    exit_code = _TIMEOUT


class NotFound(Error, LookupError):
    """No device over the command's protocols matches the target."""

    exit_code = _NOT_FOUND


class Ambiguous(Error, LookupError):
    """More than one device has the target IP address; ``devices`` are they: give a MAC."""

    exit_code = _AMBIGUOUS

    def __init__(self, devices: Sequence[Device], text: str, **kw):
        super().__init__(text, **kw)
        self.devices = list(devices)


class NotSeen(Error, LookupError):
    """The target was not found while a protocol that could reach it could not scan: it may be
    there all the same. ``reason`` says which protocol and why."""

    exit_code = _UNAVAILABLE

    def __init__(self, reason: str, protocols: Sequence[str] = (), **kw):
        super().__init__(reason, **kw)
        self.reason = reason
        self.protocols = list(protocols)


class Conflict(Error):
    """Another device or host already holds the name or address; nothing was sent. ``other`` is
    the first holder, ``holders`` all of them; ``force=True`` sends anyway."""

    exit_code = _CONFLICT

    def __init__(self, other: Optional[Holder], text: str, holders: Sequence[Holder] = (), **kw):
        super().__init__(text, **kw)
        self.other = other
        self.holders = list(holders)


class CannotScan(Error, OSError):
    """A protocol asked for could not scan here (no raw network access: not a member of the group
    ``dravon``, or no capture helper; the UDP port held by another program; no adapter);
    ``reason`` says why, ``devices`` holds what the others found."""

    exit_code = _UNAVAILABLE

    def __init__(self, reason: str, devices: Sequence[Device] = (), **kw):
        super().__init__(reason, **kw)
        self.reason = reason
        self.devices = list(devices)


# ---- plans ----------------------------------------------------------------------------------


@dataclasses.dataclass(frozen=True)
class PlanRow:
    """One row of a plan: the identity one device should have (None leaves that part as it is;
    ``remove`` takes the device's address away). A name is exactly as the file has it."""

    line: int
    mac: str
    name: Optional[str]
    ip: Optional[str]
    mask: Optional[str]
    gateway: Optional[str]
    temporary: bool
    remove: bool = False


@dataclasses.dataclass(frozen=True)
class PlanResult:
    """What ``Plan.apply`` did with one row: ``result`` is "ok", "unchanged", "change" (dry run),
    "failed", "not found", "not seen", "done", "mismatch", "unknown" or "not attempted";
    ``changes`` and ``mismatches`` are dicts with "field", "current"/"actual" and "planned"
    ("?" for a value the device's answer did not carry, "remove" for an address taken away);
    ``code`` is the device's or the request's result code, ``exit_code`` what this row alone
    would make ``plan apply`` exit with (9: the name or address is held by another device);
    ``outcomes`` say what the device took of each of the row's requests, name and address
    (:class:`Outcome`), so a row that failed on its address still tells that its name was
    taken."""

    line: int
    mac: str
    protocol: str
    result: str
    changes: tuple
    mismatches: tuple
    error: str
    code: Optional[int]
    exit_code: int
    outcomes: tuple = ()


class PlanResults(list):
    """The rows' results in the plan's order, with the run's ``exit_code`` and ``messages``
    (the summary and what the run says about names or addresses shared after it)."""

    def __init__(self, rows: Iterable[PlanResult], exit_code: int, messages: Sequence[str]):
        super().__init__(rows)
        self.exit_code = exit_code
        self.messages = list(messages)

    @property
    def ok(self) -> bool:
        """Every row ok or unchanged (in a dry run also change)."""
        return self.exit_code == _OK


class Plan:
    """A commissioning plan (CSV or JSON, as ``dravon plan`` reads it)::

        plan = dravon.Plan.load("plant.csv")
        for r in plan.apply(dry_run=True):
            print(r.line, r.mac, r.result, r.changes)

    ``name`` is what the plan's messages call it: the file's path, or the name given to
    :meth:`parse`; ``path`` is None for a plan that came as text.
    """

    def __init__(self, path: Optional[Union[str, os.PathLike]], rows: Sequence[PlanRow], *,
                 name: Optional[str] = None, data: Optional[bytes] = None):
        self.path = os.fspath(path) if path is not None else None
        self.name = name if name is not None else self.path
        self.rows = list(rows)
        self._data = data

    @classmethod
    def load(cls, path: Union[str, os.PathLike], *, session: Optional["Session"] = None) -> "Plan":
        """Reads and checks a plan file; raises :class:`PlanRefused` when ``plan apply`` would
        refuse it whole: no plan, no row, or two rows giving one name, address or MAC."""
        path = os.path.abspath(os.fspath(path))
        with open(path, "rb") as f:
            data = f.read()
        return cls(path, _plan_rows(data, path, session))

    @classmethod
    def parse(cls, data: Union[bytes, str], name: str = "plan", *,
              session: Optional["Session"] = None) -> "Plan":
        """A plan from its text, checked as :meth:`load` checks a file; ``name`` stands for
        the file in its messages (a plan sent from elsewhere keeps the name it has there)."""
        if isinstance(data, str):
            data = data.encode("utf-8")
        if not isinstance(data, bytes) or not isinstance(name, str):
            raise TypeError("a plan's text is str or bytes and its name a str")
        return cls(None, _plan_rows(data, name, session), name=name, data=data)

    def apply(self, dry_run: bool = False, *, protocols: Optional[Sequence[str]] = None,
              adapters: Optional[Sequence[str]] = None, scan_timeout: Optional[float] = None,
              timeout: Optional[float] = None, session: Optional["Session"] = None,
              progress: Optional[Callable[[int, int], None]] = None) -> PlanResults:
        """Scans once, sets on each device what differs from the plan and reads each changed
        device back; returns the rows' results. Nothing is sent with ``dry_run``. Raises
        :class:`PlanRefused` for a plan that is refused whole and :class:`CannotScan` when the
        scan could not run; a row that failed is a result, not an exception."""
        return (session or _default())._apply(self, dry_run, protocols, adapters, scan_timeout, timeout,
                                             progress)


@dataclasses.dataclass(frozen=True)
class DiffChange:
    """One field of a device that changed since the baseline."""

    mac: str
    protocol: str
    field: str
    before: str
    after: str


@dataclasses.dataclass(frozen=True)
class Diff:
    """A fresh scan against a baseline: devices ``new`` and ``missing``, fields ``changed``,
    values ``shared`` (dicts with "field", "value" and "macAddresses") that were not before."""

    new: tuple
    missing: tuple
    changed: tuple
    shared: tuple

    def __bool__(self) -> bool:
        return bool(self.new or self.missing or self.changed or self.shared)


# ---- the session ----------------------------------------------------------------------------


Target = Union[str, Device]


class Session:
    """Defaults for the calls made through it, and the lock that keeps them one at a time.

    ``language`` ("en" or "de") chooses the texts of messages and exceptions (default: the
    locale, as for the command line). ``adapters`` limits DCP to those adapters for scans and
    plans.

    The requests (``set_ip``, ``set_name``, ``set_dhcp``, ``signal``, ``reset``, ``properties``,
    ``set_properties``) take a ``target``: a MAC address in any spelling ("00-0E-CF-10-00-40",
    "00:0e:cf:10:00:40", "000ecf100040"), an IP address (refused as :class:`Ambiguous` when
    two devices have it), or a :class:`Device` of an earlier scan (reached over its own
    protocol). Each scans first, for ``scan_timeout`` seconds (default 5; a scan for a MAC
    address ends as soon as that device answered), then sends and waits up to ``timeout``
    seconds (default: the request's own). Every value is checked before the scan.
    """

    def __init__(self, *, language: Optional[str] = None, adapters: Optional[Sequence[str]] = None):
        if language not in (None, "en", "de"):
            raise ValueError("language takes 'en' or 'de': %r" % (language,))
        self.language = language
        self.adapters = list(adapters) if adapters else []
        self._lock = threading.Lock()

    # -- the commands --

    def scan(self, protocols: Sequence[str] = PROTOCOLS, timeout: float = 5.0,
             adapters: Optional[Sequence[str]] = None,
             progress: Optional[Callable[[int, int], None]] = None) -> list[Device]:
        """Scans the segments for ``timeout`` seconds over ``protocols`` ("dcp", "v1", "v2")
        and returns the devices found, sorted by MAC address. VintrelV2 follows Vintrel when
        both are asked for, so such a scan takes twice ``timeout``.

        ``progress(percent, found)`` is called every few tens of milliseconds while the scan
        runs. A scan that lost answers warns with :class:`AnswersLost`; one in which a
        protocol could not run raises :class:`CannotScan`, whose ``devices`` are what the
        others found.
        """
        args = ["scan", "-f", "json", "-p", _protocol_list(protocols), "-t", _ms(timeout, "timeout")]
        args += _adapter_args(adapters if adapters is not None else self.adapters)
        r = self._run(args, progress)
        devices = [Device._from_json(o) for o in json.loads(r["output"])] if r["output"].strip() else []
        code = r["exit_code"]
        if code in (_OK, _INCOMPLETE):
            _warn(r["messages"], lost=code == _INCOMPLETE)
            return devices
        if code == _UNAVAILABLE:
            raise CannotScan(_text(r), devices, messages=r["messages"])
        raise self._error(r)

    def set_ip(self, target: Target, ip: str, mask: str, gateway: Optional[str] = None, *,
               temporary: bool = False, force: bool = False, timeout: Optional[float] = None,
               scan_timeout: Optional[float] = None) -> str:
        """Gives the device an IP address and mask (and gateway; DCP keeps its own without one).

        Vintrel V1 devices take an address and a mask only, stored permanently. The mask is one
        run of one bits from /3 to /30, without an exception: 0.0.0.0/0.0.0.0 is refused like
        any other (:meth:`remove_ip` takes an address away). Before it sends, the segment is
        asked who already holds the address: :class:`Conflict` unless ``force``. Returns the
        command line's result line; an exception's ``outcomes`` say whether the address went out.
        """
        args = ["set-ip"] + self._request_options(target, timeout, scan_timeout, temporary, force)
        return self._target_command(args, [_mac_or_ip(target), ip, mask] + ([gateway] if gateway else []))

    def remove_ip(self, target: Target, *, temporary: bool = False, timeout: Optional[float] = None,
                  scan_timeout: Optional[float] = None) -> str:
        """Takes a DCP device's address away (0.0.0.0/0.0.0.0), as ``dravon set-ip TARGET
        --remove`` does; Vintrel devices always hold an address and refuse it."""
        args = ["set-ip", "--remove"] + self._request_options(target, timeout, scan_timeout, temporary)
        return self._target_command(args, [_mac_or_ip(target)])

    def set_name(self, target: Target, name: str, *, temporary: bool = False, force: bool = False,
                 timeout: Optional[float] = None, scan_timeout: Optional[float] = None) -> str:
        """Gives a DCP device its Name of Station (checked by the Name of Station rules first)."""
        args = ["set-name"] + self._request_options(target, timeout, scan_timeout, temporary, force)
        return self._target_command(args, [_mac_or_ip(target), name])

    def set_dhcp(self, target: Target, mode: str, client_id: Optional[str] = None, *,
                 temporary: bool = False, timeout: Optional[float] = None,
                 scan_timeout: Optional[float] = None) -> str:
        """Sets how a DCP device identifies itself to a DHCP server: "mac", "name" or
        "client-id" (with ``client_id``)."""
        args = ["dhcp"] + self._request_options(target, timeout, scan_timeout, temporary, False)
        return self._target_command(args, [_mac_or_ip(target), mode] + ([client_id] if client_id is not None else []))

    def signal(self, target: Target, *, timeout: Optional[float] = None,
               scan_timeout: Optional[float] = None) -> str:
        """Makes the device show itself (its LEDs flash)."""
        return self._target_command(["signal"] + self._request_options(target, timeout, scan_timeout),
                                    [_mac_or_ip(target)])

    def reset(self, target: Target, *, timeout: Optional[float] = None,
              scan_timeout: Optional[float] = None) -> str:
        """Resets a DCP device to its factory defaults."""
        return self._target_command(["reset"] + self._request_options(target, timeout, scan_timeout),
                                    [_mac_or_ip(target)])

    def properties(self, target: Target, *, scan_timeout: Optional[float] = None) -> dict:
        """The properties of a VintrelV2 device: {name: value}, in the device's order."""
        return _property_values(self._property_document(target, scan_timeout))

    def set_properties(self, target: Target, values: Union[Mapping[str, str], str], *,
                       timeout: Optional[float] = None, scan_timeout: Optional[float] = None) -> str:
        """Sets properties of a VintrelV2 device: ``values`` maps property names to their new
        values (the device's document is read first and only these values change), or is a
        whole property document. The property dialog's rules are checked before anything is
        sent; a document that changes a read-only property (the serial number, the MAC address,
        one the device marks read-only) or that belongs to another device raises
        :class:`InvalidArgument` and sends nothing."""
        if isinstance(values, str):
            document = values
        else:
            document = _with_values(self._property_document(target, scan_timeout), values)
        with tempfile.TemporaryDirectory(prefix="dravon-") as folder:
            path = os.path.join(folder, "properties.xml")
            with open(path, "w", encoding="utf-8", newline="") as f:
                f.write(document)
            args = ["properties"] + self._request_options(target, timeout, scan_timeout) + ["--set", path]
            return self._target_command(args, [_mac_or_ip(target)])

    def plan(self, path: Union[str, os.PathLike]) -> Plan:
        """:meth:`Plan.load` through this session."""
        return Plan.load(path, session=self)

    def diff(self, baseline: Union[str, os.PathLike, Iterable[Device]], *,
             protocols: Sequence[str] = PROTOCOLS, timeout: float = 5.0,
             adapters: Optional[Sequence[str]] = None) -> Diff:
        """Compares a baseline (a saved ``dravon scan -f json``, or devices an earlier
        :meth:`scan` returned) with a fresh scan. Devices of a protocol that could not scan now
        are not counted as missing."""
        with tempfile.TemporaryDirectory(prefix="dravon-") as folder:
            if isinstance(baseline, (str, os.PathLike)):
                path = os.path.abspath(os.fspath(baseline))
            else:
                path = os.path.join(folder, "baseline.json")
                with open(path, "w", encoding="utf-8") as f:
                    json.dump([d.to_json() for d in baseline], f)
            args = ["plan", "diff", path, "-f", "json", "-p", _protocol_list(protocols), "-t",
                    _ms(timeout, "timeout")]
            args += _adapter_args(adapters if adapters is not None else self.adapters)
            r = self._run(args)
        if r["exit_code"] in (_OK, _DEVICE_ERROR, _INCOMPLETE, _UNAVAILABLE) and r["output"].strip():
            o = json.loads(r["output"])
            _warn(r["messages"], lost=r["exit_code"] == _INCOMPLETE)
            return Diff(
                new=tuple(Device._from_json(d) for d in o["new"]),
                missing=tuple(Device._from_json(d) for d in o["missing"]),
                changed=tuple(DiffChange(c["macAddress"], c["protocolText"], c["field"], c["before"], c["after"])
                              for c in o["changed"]),
                shared=tuple(o["shared"]),
            )
        raise self._error(r, scan=True)

    # -- the machinery --

    def _apply(self, plan: Plan, dry_run, protocols, adapters, scan_timeout, timeout, progress) -> PlanResults:
        if plan.path is not None:
            return self._apply_file(plan.path, dry_run, protocols, adapters, scan_timeout, timeout, progress)
        # Its text was checked when it was parsed, so no message names this file.
        with tempfile.TemporaryDirectory(prefix="dravon-") as folder:
            path = os.path.join(folder, "plan")
            with open(path, "wb") as f:
                f.write(plan._data)
            return self._apply_file(path, dry_run, protocols, adapters, scan_timeout, timeout, progress)

    def _apply_file(self, path, dry_run, protocols, adapters, scan_timeout, timeout, progress) -> PlanResults:
        args = ["plan", "apply", path, "-f", "json"]
        if dry_run:
            args.append("--dry-run")
        if protocols is not None:
            args += ["-p", _protocol_list(protocols)]
        if scan_timeout is not None:
            args += ["-s", _ms(scan_timeout, "scan_timeout")]
        if timeout is not None:
            args += ["-t", _ms(timeout, "timeout")]
        args += _adapter_args(adapters if adapters is not None else self.adapters)
        r = self._run(args, progress)
        if r["output"].strip():
            rows = [PlanResult(o["line"], o["macAddress"], o["protocol"], o["result"], tuple(o["changes"]),
                               tuple(o["mismatches"]), o["error"], o["code"], o["exitCode"],
                               tuple(Outcome._from_json(c) for c in o["outcomes"]))
                    for o in json.loads(r["output"])]
            return PlanResults(rows, r["exit_code"], r["messages"])
        if r["exit_code"] == _USAGE:
            raise PlanRefused(_text(r), messages=r["messages"])
        raise self._error(r, scan=True)

    def _request_options(self, target, timeout, scan_timeout, temporary=False, force=False) -> list:
        args = []
        if isinstance(target, Device):
            # The device as that scan saw it: over its own protocol only.
            args += ["-p", _PROTOCOL_WORD[target.protocol]]
        if timeout is not None:
            args += ["-t", _ms(timeout, "timeout")]
        if scan_timeout is not None:
            args += ["-s", _ms(scan_timeout, "scan_timeout")]
        if temporary:
            args.append("--temporary")
        if force:
            args.append("--force")
        return args

    def _target_command(self, options: list, positional: list) -> str:
        for value in positional:
            if not isinstance(value, str):
                raise TypeError("expected text, got %r" % (value,))
        # After "--" nothing is taken for an option, whatever it starts with.
        r = self._run(options + ["--"] + positional)
        if r["exit_code"] == _OK:
            _warn(r["messages"])
            return r["output"].strip()
        raise self._error(r)

    def _property_document(self, target: Target, scan_timeout) -> str:
        r = self._run(["properties"] + self._request_options(target, None, scan_timeout) + ["--", _mac_or_ip(target)])
        if r["exit_code"] != _OK or r["document"] is None:
            raise self._error(r)
        return r["document"]

    def _language_args(self) -> list:
        return ["--lang", self.language] if self.language else []

    def _language_for_texts(self) -> None:
        _dravon.set_language(self.language or "")

    def _run(self, args: list, progress=None) -> dict:
        with self._lock:
            try:
                r = _dravon.run(self._language_args() + args, progress)
            except KeyboardInterrupt as e:
                # The interpreter's own Ctrl-C: the command ended first and left what it sent.
                r = getattr(e, "dravon_outcome", None)
                if r is None or isinstance(e, Interrupted):
                    raise
                raise Interrupted(_text(r), _outcomes(r)) from None
        if r["exit_code"] in _INTERRUPTED:
            # Interrupted from outside the interpreter's own Ctrl-C.
            raise Interrupted(_text(r), _outcomes(r))
        return r

    def _error(self, r: dict, scan: bool = False) -> Error:
        code, text, messages = r["exit_code"], _text(r), r["messages"]
        kw = {"messages": messages, "exit_code": code, "outcomes": _outcomes(r)}
        if code == _USAGE:
            return InvalidArgument(text, **kw)
        if code == _NOT_FOUND:
            return NotFound(text, **kw)
        if code == _TIMEOUT:
            return Timeout(text, **kw)
        if code == _UNAVAILABLE:
            if r["not_seen"] and not scan:
                return NotSeen(text, r["not_seen"], **kw)
            return CannotScan(text, **kw)
        if code == _AMBIGUOUS:
            return Ambiguous([Device._from_json(d) for d in r["candidates"]], text, **kw)
        if code == _CONFLICT:
            holders = [Holder._from_outcome(h) for h in r["holders"]]
            return Conflict(holders[0] if holders else None, text, holders, **kw)
        return DeviceRefused(r["device_result"], text, **kw)


# ---- helpers --------------------------------------------------------------------------------


def _plan_rows(data: bytes, name: str, session: Optional["Session"]) -> list:
    (session or _default())._language_for_texts()
    rows, refusal = _dravon.parse_plan(data, name)
    if refusal is not None:
        raise PlanRefused("\n".join(refusal), messages=refusal)
    return [PlanRow(**r) for r in rows]


def _outcomes(r: dict) -> tuple:
    return tuple(Outcome._from_json(c) for c in r.get("changes", ()))


def _text(r: dict) -> str:
    # The command line's pointer to its own help means nothing to a script.
    lines = [m for m in r["messages"] if not m.startswith("warning: ") and not m.endswith("'dravon --help'")]
    return "\n".join(lines or r["messages"]) or "exit code %d" % r["exit_code"]


def _warn(messages: Sequence[str], lost: bool = False) -> None:
    for m in messages:
        if m.startswith("warning: "):
            warnings.warn(m[len("warning: "):], AnswersLost if lost else Warning, stacklevel=3)


def _ms(seconds: float, what: str) -> str:
    if isinstance(seconds, bool) or not isinstance(seconds, (int, float)) or not seconds > 0:
        raise ValueError("%s takes a number of seconds above 0: %r" % (what, seconds))
    return str(max(1, round(seconds * 1000)))


def _protocol_list(protocols: Union[str, Sequence[str]]) -> str:
    if isinstance(protocols, str):
        protocols = (protocols,)
    words = [p.lower() for p in protocols]
    unknown = [p for p in words if p not in PROTOCOLS]
    if unknown or not words:
        raise ValueError("protocols are 'dcp', 'v1' and 'v2': %r" % (list(protocols),))
    return ",".join(words)


def _adapter_args(adapters: Optional[Sequence[str]]) -> list:
    args = []
    for a in adapters or ():
        args += ["-i", a]
    return args


def _mac_or_ip(target: Target) -> str:
    if isinstance(target, Device):
        return target.mac
    if not isinstance(target, str):
        raise TypeError("a target is a MAC address, an IP address or a Device, not %r" % (target,))
    return target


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


# ---- the default session and the module-level functions -------------------------------------

_default_session: Optional[Session] = None
_default_lock = threading.Lock()


def _default() -> Session:
    global _default_session
    with _default_lock:
        if _default_session is None:
            _default_session = Session()
        return _default_session


def scan(protocols: Sequence[str] = PROTOCOLS, timeout: float = 5.0, adapters: Optional[Sequence[str]] = None,
         progress: Optional[Callable[[int, int], None]] = None) -> list[Device]:
    return _default().scan(protocols, timeout, adapters, progress)


def set_ip(target: Target, ip: str, mask: str, gateway: Optional[str] = None, *, temporary: bool = False,
           force: bool = False, timeout: Optional[float] = None, scan_timeout: Optional[float] = None) -> str:
    return _default().set_ip(target, ip, mask, gateway, temporary=temporary, force=force, timeout=timeout,
                             scan_timeout=scan_timeout)


def remove_ip(target: Target, *, temporary: bool = False, timeout: Optional[float] = None,
              scan_timeout: Optional[float] = None) -> str:
    return _default().remove_ip(target, temporary=temporary, timeout=timeout, scan_timeout=scan_timeout)


def set_name(target: Target, name: str, *, temporary: bool = False, force: bool = False,
             timeout: Optional[float] = None, scan_timeout: Optional[float] = None) -> str:
    return _default().set_name(target, name, temporary=temporary, force=force, timeout=timeout,
                               scan_timeout=scan_timeout)


def set_dhcp(target: Target, mode: str, client_id: Optional[str] = None, *, temporary: bool = False,
             timeout: Optional[float] = None, scan_timeout: Optional[float] = None) -> str:
    return _default().set_dhcp(target, mode, client_id, temporary=temporary, timeout=timeout,
                               scan_timeout=scan_timeout)


def signal(target: Target, *, timeout: Optional[float] = None, scan_timeout: Optional[float] = None) -> str:
    return _default().signal(target, timeout=timeout, scan_timeout=scan_timeout)


def reset(target: Target, *, timeout: Optional[float] = None, scan_timeout: Optional[float] = None) -> str:
    return _default().reset(target, timeout=timeout, scan_timeout=scan_timeout)


def properties(target: Target, *, scan_timeout: Optional[float] = None) -> dict:
    return _default().properties(target, scan_timeout=scan_timeout)


def set_properties(target: Target, values: Union[Mapping[str, str], str], *, timeout: Optional[float] = None,
                   scan_timeout: Optional[float] = None) -> str:
    return _default().set_properties(target, values, timeout=timeout, scan_timeout=scan_timeout)


def diff(baseline: Union[str, os.PathLike, Iterable[Device]], *, protocols: Sequence[str] = PROTOCOLS,
         timeout: float = 5.0, adapters: Optional[Sequence[str]] = None) -> Diff:
    return _default().diff(baseline, protocols=protocols, timeout=timeout, adapters=adapters)


# The module's functions are the default session's methods.
for _function in (scan, set_ip, remove_ip, set_name, set_dhcp, signal, reset, properties, set_properties, diff):
    _function.__doc__ = getattr(Session, _function.__name__).__doc__
del _function

# The command thread ends before the interpreter does.
atexit.register(_dravon.shutdown)
