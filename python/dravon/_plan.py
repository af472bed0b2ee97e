"""Plans and diffs: what a commissioning run is given and what it leaves.

The values only; the session runs them (its _run_plan and diff).
"""

from __future__ import annotations

import dataclasses
import os
from typing import TYPE_CHECKING, Callable, Iterable, Mapping, Optional, Sequence, Union

from . import _dravon
from ._device import Outcome
from ._errors import _OK, PlanRefused

if TYPE_CHECKING:
    from ._session import Session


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
        from ._session import _default  # the session module imports this one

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


def _plan_rows(data: bytes, name: str, session: Optional["Session"]) -> list:
    from ._session import _default  # the session module imports this one

    rows, refusal = _dravon.parse_plan(data, name, (session or _default()).language or "")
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
