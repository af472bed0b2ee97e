"""The exceptions and warnings, and how a command's reply becomes them.

Their exit codes are the command line's, so a script and a shell see the same outcome.
"""

from __future__ import annotations

import warnings
from typing import Optional, Sequence

from ._device import Device, Holder, Outcome

# The command line's exit codes.
_OK, _DEVICE_ERROR, _USAGE, _NOT_FOUND, _TIMEOUT, _UNAVAILABLE, _AMBIGUOUS, _INCOMPLETE = range(8)
_CONFLICT = 9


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
