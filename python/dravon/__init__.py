"""Find industrial Ethernet devices and give them their network identity.

Dravon speaks PROFINET DCP and the Vintrel identification protocol in both generations. A
:class:`Session` keeps the control open in this process: a scan returns :class:`Device`
objects, and each one's requests go straight to that device, without another scan::

    import dravon
    session = dravon.Session()
    for device in session.scan_iter(protocols=("dcp",), timeout=3.0):
        if device.name == "":
            device.set_name("conveyor-7")
            device.set_ip("10.1.0.40", "255.255.255.0", "10.1.0.1")

The same checks as the command line's run before anything is sent (the rules of names and
addresses, who else holds a value), with the same texts and codes in its exceptions; a target
given as a MAC or an IP address (``dravon.set_name("00-0E-CF-10-00-40", "conveyor-7")``) is asked
for directly, as the command line does.

DCP sends raw Ethernet frames and the Vintrel protocols receive their answers with packet
sockets: both need ``CAP_NET_RAW``. A process without it (anyone but root) goes through the
small helper ``/usr/libexec/dravon/dravon-capture``, which alone carries the capability and
which the members of the group ``dravon`` may start. Anyone else gets :class:`CannotScan`
for DCP and Vintrel alike, with the reason and whom to ask; the interpreter itself never
needs a capability.

Every blocking call releases the GIL; Ctrl-C stops a running scan or request and raises
:class:`Interrupted` (a ``KeyboardInterrupt`` whose ``outcomes`` say what had gone out). One
session serves several threads: their calls take turns on the session's thread, and a thread
pool's requests to different DCP devices are in flight side by side.
"""

from __future__ import annotations

import atexit
import dataclasses
import os
import queue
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
    "apply",
    "diff",
    "properties",
    "remove_ip",
    "reset",
    "scan",
    "scan_iter",
    "set_dhcp",
    "set_ip",
    "set_name",
    "set_properties",
    "signal",
]

PROTOCOLS = ("dcp", "v1", "v2")
_PROTOCOL_WORD = {"DCP": "dcp", "Vintrel": "v1", "VintrelV2": "v2"}
_PROTOCOL_BIT = {"v1": 0x1, "dcp": 0x2, "v2": 0x4}
_ALL_PROTOCOLS = 0x7
# Which protocols can carry out each command (as the command line's table says).
_COMMAND_PROTOCOLS = {"set-ip": 0x3, "set-name": 0x2, "dhcp": 0x2, "signal": 0x7, "reset": 0x2,
                      "properties": 0x4}

# The command line's exit codes.
_OK, _DEVICE_ERROR, _USAGE, _NOT_FOUND, _TIMEOUT, _UNAVAILABLE, _AMBIGUOUS, _INCOMPLETE = range(8)
_CONFLICT = 9


# ---- values ---------------------------------------------------------------------------------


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
    """The control, open in this process, with its list of devices and the defaults of the
    calls made through it.

    ``language`` ("en" or "de") chooses the texts of messages and exceptions (default: the
    locale, as for the command line). ``adapters`` limits DCP to those adapters for scans and
    plans. ``ask_segment``: the requests of a :class:`Device` of this session's scan ask the
    segment who else holds a name or an address, as a request to a target always does (it
    costs about 30 ms a request, 100 ms for an address when the scan did not cover the Vintrel
    protocols); without it the scan's own list answers, and a listed holder still refuses.

    The requests (``set_ip``, ``set_name``, ``set_dhcp``, ``signal``, ``reset``, ``properties``,
    ``set_properties``) take a ``target``: a MAC address in any spelling ("00-0E-CF-10-00-40",
    "00:0e:cf:10:00:40", "000ecf100040"), an IP address (refused as :class:`Ambiguous` when
    two devices have it), or a :class:`Device` of an earlier scan, which is reached directly,
    never by a new scan. A MAC or IP address is asked for directly (a DCP Get, a filtered
    Identify and ARP, the Vintrel identify); only a device none of these finds is looked for by
    a scan of ``scan_timeout`` seconds (default 5). Each request waits up to ``timeout``
    seconds (default: the request's own). Every value is checked before anything is asked.
    """

    def __init__(self, *, language: Optional[str] = None, adapters: Optional[Sequence[str]] = None,
                 ask_segment: bool = False):
        if language not in (None, "en", "de"):
            raise ValueError("language takes 'en' or 'de': %r" % (language,))
        self.language = language
        self.adapters = list(adapters) if adapters else []
        self.ask_segment = bool(ask_segment)
        self._lock = threading.Lock()
        self._core_ = None

    # -- scans --

    def scan(self, protocols: Sequence[str] = PROTOCOLS, timeout: float = 5.0,
             adapters: Optional[Sequence[str]] = None,
             progress: Optional[Callable[[int, int], None]] = None) -> list[Device]:
        """Scans the segments for ``timeout`` seconds over ``protocols`` ("dcp", "v1", "v2")
        and returns the devices found, sorted by MAC address, bound to this session.
        VintrelV2 follows Vintrel when both are asked for, so such a scan takes twice
        ``timeout``.

        ``progress(percent, found)`` is called every few tens of milliseconds while the scan
        runs. A scan that lost answers warns with :class:`AnswersLost`; one in which a
        protocol could not run raises :class:`CannotScan`, whose ``devices`` are what the
        others found.
        """
        r = self._scan(protocols, timeout, adapters, progress, None)
        return self._scanned(r)

    def scan_iter(self, protocols: Sequence[str] = PROTOCOLS, timeout: float = 5.0,
                  adapters: Optional[Sequence[str]] = None) -> Iterable[Device]:
        """Yields each device as soon as it is complete (a DCP device once its DHCP mode is
        known) while the scan runs, so work on the first devices starts before the scan
        ends; its requests may be made at once. The devices are those :meth:`scan` returns,
        in the order they answered; ``duplicate_ip`` and ``duplicate_name`` are None (not yet
        known) on a device yielded before the scan's end. The exceptions and warnings of
        :meth:`scan` come once every device was yielded."""
        arrived: "queue.Queue" = queue.Queue()
        ended = {}

        def run():
            try:
                ended["r"] = self._scan(protocols, timeout, adapters, None, arrived.put)
            except BaseException as e:  # noqa: B902 - handed to the iterating thread
                ended["error"] = e
            arrived.put(None)

        worker = threading.Thread(target=run, name="dravon-scan", daemon=True)
        worker.start()
        try:
            while True:
                try:
                    o = arrived.get(timeout=0.05)
                except queue.Empty:
                    continue
                if o is None:
                    break
                yield self._bind(Device._from_json(o))
        finally:
            if worker.is_alive():
                # Left early (Ctrl-C, break): the scan ends before the generator does.
                self._core().stop_scan()
                worker.join()
        if "error" in ended:
            raise ended["error"]
        self._scanned(ended["r"])

    # -- requests --

    def set_ip(self, target: Target, ip: str, mask: str, gateway: Optional[str] = None, *,
               temporary: bool = False, force: bool = False, timeout: Optional[float] = None,
               scan_timeout: Optional[float] = None) -> str:
        """Gives the device an IP address and mask (and gateway; DCP keeps its own without one).

        Vintrel V1 devices take an address and a mask only, stored permanently. The mask is one
        run of one bits from /3 to /30, without an exception: 0.0.0.0/0.0.0.0 is refused like
        any other (:meth:`remove_ip` takes an address away). Before it sends, it is asked who
        already holds the address: :class:`Conflict` unless ``force``. Returns the result line;
        an exception's ``outcomes`` say whether the address went out.
        """
        return self._request(target, "set-ip", scan_timeout, ip=ip, mask=mask, gateway=gateway,
                             temporary=temporary, force=force, timeout=timeout)

    def remove_ip(self, target: Target, *, temporary: bool = False, timeout: Optional[float] = None,
                  scan_timeout: Optional[float] = None) -> str:
        """Takes a DCP device's address away (0.0.0.0/0.0.0.0), as ``dravon set-ip TARGET
        --remove`` does; Vintrel devices always hold an address and refuse it."""
        return self._request(target, "set-ip", scan_timeout, remove=True, temporary=temporary, timeout=timeout)

    def set_name(self, target: Target, name: str, *, temporary: bool = False, force: bool = False,
                 timeout: Optional[float] = None, scan_timeout: Optional[float] = None) -> str:
        """Gives a DCP device its Name of Station (checked by the Name of Station rules first)."""
        return self._request(target, "set-name", scan_timeout, name=name, temporary=temporary, force=force,
                             timeout=timeout)

    def set_dhcp(self, target: Target, mode: str, client_id: Optional[str] = None, *,
                 temporary: bool = False, timeout: Optional[float] = None,
                 scan_timeout: Optional[float] = None) -> str:
        """Sets how a DCP device identifies itself to a DHCP server: "mac", "name" or
        "client-id" (with ``client_id``)."""
        return self._request(target, "dhcp", scan_timeout, mode=mode, client_id=client_id, temporary=temporary,
                             timeout=timeout)

    def signal(self, target: Target, *, timeout: Optional[float] = None,
               scan_timeout: Optional[float] = None) -> str:
        """Makes the device show itself (its LEDs flash)."""
        return self._request(target, "signal", scan_timeout, timeout=timeout)

    def reset(self, target: Target, *, timeout: Optional[float] = None,
              scan_timeout: Optional[float] = None) -> str:
        """Resets a DCP device to its factory defaults."""
        return self._request(target, "reset", scan_timeout, timeout=timeout)

    def properties(self, target: Target, *, scan_timeout: Optional[float] = None) -> dict:
        """The properties of a VintrelV2 device: {name: value}, in the device's order."""
        return _property_values(self._document(target, scan_timeout))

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
            document = _with_values(self._document(target, scan_timeout), values)
        return self._request(target, "properties", scan_timeout, document=document, timeout=timeout)

    # -- plans and diffs --

    def plan(self, path: Union[str, os.PathLike]) -> Plan:
        """:meth:`Plan.load` through this session."""
        return Plan.load(path, session=self)

    def apply(self, changes: Iterable[Union[PlanRow, Mapping]], dry_run: bool = False, *,
              protocols: Optional[Sequence[str]] = None, adapters: Optional[Sequence[str]] = None,
              scan_timeout: Optional[float] = None, timeout: Optional[float] = None,
              progress: Optional[Callable[[int, int], None]] = None) -> PlanResults:
        """Applies rows as :meth:`Plan.apply` applies a plan's: :class:`PlanRow` objects (or any
        with their fields), or dicts with the keys mac, name, ip, mask, gateway, temporary and
        remove, of which a key that is missing or None leaves that part of the device as it is.
        A row without a ``line`` is numbered by its place, from 1. Raises :class:`PlanRefused`,
        naming the rows "changes", for a value that is none or rows that give one name, address
        or MAC to two devices."""
        rows = [_row_values(row, place) for place, row in enumerate(changes, 1)]
        return self._run_plan(rows, "changes", dry_run, protocols, adapters, scan_timeout, timeout, progress)

    def diff(self, baseline: Union[str, os.PathLike, Iterable[Device]], *,
             protocols: Sequence[str] = PROTOCOLS, timeout: float = 5.0,
             adapters: Optional[Sequence[str]] = None) -> Diff:
        """Compares a baseline (a saved ``dravon scan -f json``, or devices an earlier
        :meth:`scan` returned) with a fresh scan. Devices of a protocol that could not scan now
        are not counted as missing."""
        bits = _protocol_bits(protocols)
        ms = int(_ms(timeout, "timeout"))
        names = self._adapter_names(adapters)
        if isinstance(baseline, (str, os.PathLike)):
            records, path = None, os.path.abspath(os.fspath(baseline))
        else:
            records, path = [d.to_json() for d in baseline], ""
        r = self._plan_call(lambda core: core.diff(records, path, bits, ms, names))
        _warn_typed(r["warnings"])
        if not r["reported"]:
            raise self._error(r, scan=True)
        o = r["diff"]
        return Diff(
            new=tuple(Device._from_json(d) for d in o["new"]),
            missing=tuple(Device._from_json(d) for d in o["missing"]),
            changed=tuple(DiffChange(c["macAddress"], c["protocolText"], c["field"], c["before"], c["after"])
                          for c in o["changed"]),
            shared=tuple(o["shared"]),
        )

    def close(self) -> None:
        """Ends the session's control; its devices' requests go through the default session
        afterwards."""
        with self._lock:
            if self._core_ is not None:
                self._core_.close()
                self._core_ = None

    # -- the machinery --

    def _core(self):
        with self._lock:
            if self._core_ is None:
                self._core_ = _dravon.Session(self.language or "")
            return self._core_

    def _bind(self, device: Device) -> Device:
        object.__setattr__(device, "_bound", self)
        return device

    def _scan(self, protocols, timeout, adapters, progress, on_device) -> dict:
        bits = _protocol_bits(protocols)
        ms = int(_ms(timeout, "timeout"))
        names = self._adapter_names(adapters)
        try:
            return self._core().scan(bits, ms, names, progress, on_device)
        except KeyboardInterrupt as e:
            raise Interrupted(str(e) or "interrupted") from None

    def _scanned(self, r: dict) -> list[Device]:
        devices = [self._bind(Device._from_json(o)) for o in r["devices"]]
        code = r["exit_code"]
        if r["interrupted"]:
            raise Interrupted(_text(r))
        _warn_typed(r["warnings"])
        if code == _OK:
            return devices
        if code == _UNAVAILABLE:
            raise CannotScan(_text(r), devices, messages=r["messages"])
        if code == _NOT_FOUND:
            raise NotFound(_text(r), messages=r["messages"])
        raise Error(_text(r), messages=r["messages"], exit_code=code)

    def _request(self, target: Target, command: str, scan_timeout, **values) -> str:
        if isinstance(target, Device):
            return self._device_request(target, command, **values)
        if not isinstance(target, str):
            raise TypeError("a target is a MAC address, an IP address or a Device, not %r" % (target,))
        request = self._request_values(command, values)
        request["target"] = target
        request["protocols"] = _COMMAND_PROTOCOLS[command]
        request["protocols_given"] = False
        if scan_timeout is not None:
            request["scan_ms"] = int(_ms(scan_timeout, "scan_timeout"))
        request["ask_segment"] = True
        return self._result(self._command(request, None))

    def _device_request(self, device: Device, command: str, **values) -> str:
        session = getattr(device, "_bound", None) or self
        request = session._request_values(command, values)
        # A device that left the session's list (a later scan) is asked for by its MAC over
        # its own protocol.
        request["target"] = device.mac
        request["protocols"] = _PROTOCOL_BIT[_PROTOCOL_WORD[device.protocol]] & _COMMAND_PROTOCOLS[command]
        request["protocols_given"] = True
        request["ask_segment"] = session.ask_segment
        if request["protocols"] == 0:
            request["protocols"] = _PROTOCOL_BIT[_PROTOCOL_WORD[device.protocol]]
        r = session._command(request, (device.mac, device.protocol))
        line = session._result(r)
        if r.get("device") is not None:
            device._update(r["device"])
        return line

    def _request_values(self, command: str, values: dict) -> dict:
        timeout = values.pop("timeout", None)
        request = {"command": command, "scan_ms": 5000,
                   "timeout_ms": int(_ms(timeout, "timeout")) if timeout is not None else 0,
                   "temporary": bool(values.pop("temporary", False)), "force": bool(values.pop("force", False)),
                   "remove": bool(values.pop("remove", False))}
        for key, value in values.items():
            if value is not None and not isinstance(value, str):
                raise TypeError("%s takes text, not %r" % (key, value))
            request[key] = value
        return request

    def _command(self, request: dict, device) -> dict:
        try:
            r = self._core().command(request, device)
        except KeyboardInterrupt as e:
            # The command ended first and left what it had sent.
            r = getattr(e, "dravon_outcome", None)
            if r is None or isinstance(e, Interrupted):
                raise
            raise Interrupted(_text(r), _outcomes(r)) from None
        if r["interrupted"]:
            raise Interrupted(_text(r), _outcomes(r))
        return r

    def _result(self, r: dict) -> str:
        if r["exit_code"] == _OK:
            _warn_typed(r.get("warnings", ()), r.get("warning_messages", ()))
            return r["result"]
        raise self._error(r)

    def _document(self, target: Target, scan_timeout=None) -> str:
        if isinstance(target, Device):
            session = getattr(target, "_bound", None) or self
            request = session._request_values("properties", {})
            request.update(target=target.mac, protocols=_PROTOCOL_BIT[_PROTOCOL_WORD[target.protocol]],
                           protocols_given=True, ask_segment=False)
            r = session._command(request, (target.mac, target.protocol))
        else:
            if not isinstance(target, str):
                raise TypeError("a target is a MAC address, an IP address or a Device, not %r" % (target,))
            request = self._request_values("properties", {})
            request.update(target=target, protocols=_COMMAND_PROTOCOLS["properties"], protocols_given=False,
                           ask_segment=True)
            if scan_timeout is not None:
                request["scan_ms"] = int(_ms(scan_timeout, "scan_timeout"))
            r = self._command(request, None)
        if r["exit_code"] != _OK or r["document"] is None:
            raise self._error(r)
        return r["document"]

    def _refresh(self, device: Device) -> Device:
        session = getattr(device, "_bound", None) or self
        o = session._core().refresh(device.mac, device.protocol)
        if o is None:
            raise Timeout("%s did not answer" % device.mac, exit_code=_TIMEOUT)
        device._update(o)
        return device

    def _apply(self, plan: Plan, dry_run, protocols, adapters, scan_timeout, timeout, progress) -> PlanResults:
        rows = [_row_values(row, place) for place, row in enumerate(plan.rows, 1)]
        return self._run_plan(rows, plan.name or "plan", dry_run, protocols, adapters, scan_timeout, timeout,
                              progress)

    def _run_plan(self, rows, name, dry_run, protocols, adapters, scan_timeout, timeout, progress) -> PlanResults:
        bits = _protocol_bits(protocols) if protocols is not None else 0
        scan_ms = int(_ms(scan_timeout, "scan_timeout")) if scan_timeout is not None else _APPLY_SCAN_MS
        timeout_ms = int(_ms(timeout, "timeout")) if timeout is not None else 0
        names = self._adapter_names(adapters)
        r = self._plan_call(lambda core: core.apply(rows, name, bits, protocols is not None, bool(dry_run), scan_ms,
                                                    timeout_ms, names, progress))
        if r["refused"] is not None:
            raise PlanRefused("\n".join(r["refused"]), messages=r["refused"])
        _warn_typed(r["warnings"])
        if not r["reported"]:
            if r["exit_code"] == _USAGE:
                raise PlanRefused(_text(r), messages=r["messages"])
            raise self._error(r, scan=True)
        return PlanResults([_plan_result(o) for o in r["rows"]], r["exit_code"], r["messages"])

    def _plan_call(self, call: Callable) -> dict:
        try:
            r = call(self._core())
        except KeyboardInterrupt as e:
            # The interpreter's own Ctrl-C: the run ended first and left what it did.
            r = getattr(e, "dravon_outcome", None)
            if r is None or isinstance(e, Interrupted):
                raise
            raise Interrupted(_text(r)) from None
        if r["interrupted"]:
            raise Interrupted(_text(r))
        return r

    def _language_for_texts(self) -> None:
        _dravon.set_language(self.language or "")

    def _adapter_names(self, adapters: Optional[Sequence[str]]) -> list:
        names = list(adapters if adapters is not None else self.adapters)
        for a in names:
            if not isinstance(a, str):
                raise TypeError("an adapter is named by text, not %r" % (a,))
        return names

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
            return Ambiguous([self._bind(Device._from_json(d)) for d in r["candidates"]], text, **kw)
        if code == _CONFLICT:
            holders = [Holder._from_outcome(h) for h in r["holders"]]
            return Conflict(holders[0] if holders else None, text, holders, **kw)
        return DeviceRefused(r["device_result"], text, **kw)


# plan apply's scan before its requests, as the command line's.
_APPLY_SCAN_MS = 3000

# ---- helpers --------------------------------------------------------------------------------


def _plan_rows(data: bytes, name: str, session: Optional["Session"]) -> list:
    (session or _default())._language_for_texts()
    rows, refusal = _dravon.parse_plan(data, name)
    if refusal is not None:
        raise PlanRefused("\n".join(refusal), messages=refusal)
    return [PlanRow(**r) for r in rows]


def _row_values(row, place: int) -> dict:
    # A row of a plan as the extension takes it: a PlanRow, any object with its fields, or a dict.
    if isinstance(row, Mapping):
        get = row.get
    else:
        def get(key, default=None):
            return getattr(row, key, default)
    values = {"line": get("line", None)}
    if values["line"] is None:
        values["line"] = place
    if isinstance(values["line"], bool) or not isinstance(values["line"], int):
        raise TypeError("a row's line is a number, not %r" % (values["line"],))
    for key in ("mac", "name", "ip", "mask", "gateway"):
        value = get(key, None)
        if value is not None and not isinstance(value, str):
            raise TypeError("%s takes text, not %r" % (key, value))
        values[key] = value
    for key in ("temporary", "remove"):
        value = get(key, False)
        if not isinstance(value, (bool, int)):
            raise TypeError("%s is true or false, not %r" % (key, value))
        values[key] = bool(value)
    if values["remove"] and values["ip"] is not None and values["ip"].strip().lower() != "remove":
        raise ValueError("a row that removes its address takes no ip: %r" % (values["ip"],))
    return values


def _plan_result(o: dict) -> "PlanResult":
    return PlanResult(o["line"], o["macAddress"], o["protocol"], o["result"], tuple(o["changes"]),
                      tuple(o["mismatches"]), o["error"], o["code"], o["exitCode"],
                      tuple(Outcome._from_json(c) for c in o["outcomes"]))


def _outcomes(r: dict) -> tuple:
    return tuple(Outcome._from_json(c) for c in r.get("changes", ()))


def _text(r: dict) -> str:
    # The command line's pointer to its own help means nothing to a script, nor a warning
    # beside the failure.
    said = set(r.get("warning_messages", ()))
    lines = [m for m in r["messages"]
             if m not in said and not m.startswith("warning: ") and not m.endswith("'dravon --help'")]
    return "\n".join(lines or r["messages"]) or "exit code %d" % r["exit_code"]


def _warn_typed(warnings_: Sequence, messages: Sequence[str] = ()) -> None:
    # Warnings as values: each kind its class, in the session's language.
    for kind, text in warnings_:
        warnings.warn(text, AnswersLost if kind == "lost" else Warning, stacklevel=4)
    for text in messages:
        warnings.warn(text, Warning, stacklevel=4)


def _protocol_bits(protocols: Union[str, Sequence[str]]) -> int:
    bits = 0
    for word in _protocol_list(protocols).split(","):
        bits |= _PROTOCOL_BIT[word]
    return bits


def _ms(seconds: float, what: str) -> str:
    # The command line's limit: 600000 ms.
    if (isinstance(seconds, bool) or not isinstance(seconds, (int, float)) or not seconds > 0
            or not seconds <= 600):
        raise ValueError("%s takes a number of seconds above 0, up to 600: %r" % (what, seconds))
    return str(max(1, round(seconds * 1000)))


def _protocol_list(protocols: Union[str, Sequence[str]]) -> str:
    if isinstance(protocols, str):
        protocols = (protocols,)
    words = [p.lower() for p in protocols]
    unknown = [p for p in words if p not in PROTOCOLS]
    if unknown or not words:
        raise ValueError("protocols are 'dcp', 'v1' and 'v2': %r" % (list(protocols),))
    return ",".join(words)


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


def scan_iter(protocols: Sequence[str] = PROTOCOLS, timeout: float = 5.0,
              adapters: Optional[Sequence[str]] = None) -> Iterable[Device]:
    return _default().scan_iter(protocols, timeout, adapters)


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


def apply(changes: Iterable[Union[PlanRow, Mapping]], dry_run: bool = False, *,
          protocols: Optional[Sequence[str]] = None, adapters: Optional[Sequence[str]] = None,
          scan_timeout: Optional[float] = None, timeout: Optional[float] = None,
          progress: Optional[Callable[[int, int], None]] = None) -> PlanResults:
    return _default().apply(changes, dry_run, protocols=protocols, adapters=adapters, scan_timeout=scan_timeout,
                            timeout=timeout, progress=progress)


def diff(baseline: Union[str, os.PathLike, Iterable[Device]], *, protocols: Sequence[str] = PROTOCOLS,
         timeout: float = 5.0, adapters: Optional[Sequence[str]] = None) -> Diff:
    return _default().diff(baseline, protocols=protocols, timeout=timeout, adapters=adapters)


# The module's functions are the default session's methods.
for _function in (scan, scan_iter, set_ip, remove_ip, set_name, set_dhcp, signal, reset, properties, set_properties,
                  apply, diff):
    _function.__doc__ = getattr(Session, _function.__name__).__doc__
del _function

# The command thread ends before the interpreter does.
atexit.register(_dravon.shutdown)
