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
import os
from typing import Callable, Iterable, Mapping, Optional, Sequence, Union

from . import _dravon
from ._device import Device, Holder, Outcome
from ._errors import (Ambiguous, AnswersLost, CannotScan, Conflict, DeviceRefused, Error, Interrupted,
                      InvalidArgument, NotFound, NotSeen, PlanRefused, Timeout, Warning)
from ._plan import Diff, DiffChange, Plan, PlanResult, PlanResults, PlanRow
from ._session import PROTOCOLS, Session, Target, _default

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

# The classes are dravon's wherever they are written: tracebacks, help() and pickles name them
# dravon.X, as a script does.
for _name in __all__:
    if isinstance(globals()[_name], type):
        globals()[_name].__module__ = __name__
del _name

# The command thread ends before the interpreter does.
atexit.register(_dravon.shutdown)
