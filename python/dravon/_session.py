"""The session: the extension's control driven with Python's values, and the default session
that the module's functions and unbound devices use.
"""

from __future__ import annotations

import os
import queue
import threading
from typing import Callable, Iterable, Mapping, Optional, Sequence, Union

from . import _dravon
from ._device import Device, Holder, _property_values, _with_values
from ._errors import (_AMBIGUOUS, _CONFLICT, _NOT_FOUND, _OK, _TIMEOUT, _UNAVAILABLE, _USAGE, Ambiguous,
                      CannotScan, Conflict, DeviceRefused, Error, Interrupted, InvalidArgument, NotFound, NotSeen,
                      PlanRefused, Timeout, _outcomes, _text, _warn_typed)
from ._plan import Diff, DiffChange, Plan, PlanResults, PlanRow, _plan_result, _row_values

PROTOCOLS = ("dcp", "v1", "v2")
_PROTOCOL_WORD = {"DCP": "dcp", "Vintrel": "v1", "VintrelV2": "v2"}
_PROTOCOL_BIT = {"v1": 0x1, "dcp": 0x2, "v2": 0x4}
_ALL_PROTOCOLS = 0x7
# Which protocols can carry out each command (as the command line's table says).
_COMMAND_PROTOCOLS = {"set-ip": 0x3, "set-name": 0x2, "dhcp": 0x2, "signal": 0x7, "reset": 0x2,
                      "properties": 0x4}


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


_default_session: Optional[Session] = None
_default_lock = threading.Lock()


def _default() -> Session:
    global _default_session
    with _default_lock:
        if _default_session is None:
            _default_session = Session()
        return _default_session
