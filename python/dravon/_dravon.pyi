"""The control's headless session, in this process (used by the package dravon)."""

from typing import Any, Callable, Iterable, Optional, TypedDict, Union

version: str

# A device as `dravon scan -f json` names its fields (macAddress, protocolText, deviceName ...).
Record = dict[str, Union[str, int, bool, None]]
# What a scan or a run lost: ("lost" | "dhcp", the text in the session's language).
Warning = tuple[str, str]
Progress = Optional[Callable[[int, int], None]]  # (percent, devices found)

class ChangeOutcome(TypedDict):
    change: str  # "name" or "address"
    outcome: str  # "taken", "refused", "sent, no answer" or "not sent"
    code: Optional[int]

class ScanReply(TypedDict):
    exit_code: int
    interrupted: bool
    messages: list[str]
    devices: list[Record]
    not_scanned: list[str]  # protocol texts
    warnings: list[Warning]

class Failure(TypedDict):
    # What an exception is made of.
    exit_code: int
    interrupted: bool
    messages: list[str]
    device_result: Optional[int]
    candidates: list[Record]
    holders: list[dict[str, Any]]
    not_seen: list[str]

class CommandReply(Failure, total=False):
    # A request refused before it ran carries exit_code, interrupted, result and messages only.
    result: str
    warning_messages: list[str]
    document: Optional[str]
    changes: list[ChangeOutcome]
    device: Optional[Record]  # the device's row after the request, when one was given
    warnings: list[Warning]

class PlanReply(Failure, total=False):
    reported: bool
    refused: Optional[list[str]]
    warnings: list[Warning]
    rows: list[dict[str, Any]]  # as `dravon plan apply -f json` writes them
    read_back: list[Record]
    diff: dict[str, list[Any]]  # new, missing, changed, shared (plan diff only)

class Session:
    def __init__(self, language: str = "") -> None: ...
    def scan(self, protocols: int, timeout_ms: int, adapters: list[str], progress: Progress = None,
             on_device: Optional[Callable[[Record], None]] = None) -> ScanReply: ...
    # request: command ("set-ip", "set-name", "dhcp", "signal", "reset", "properties"), target,
    # protocols, protocols_given, scan_ms, timeout_ms, temporary, force, remove, ask_segment, ip,
    # mask, gateway, name, mode, client_id, document. device: (mac, protocol) of a listed device.
    def command(self, request: dict[str, Any], device: Optional[tuple[str, str]] = None) -> CommandReply: ...
    def refresh(self, mac: str, protocol: str) -> Optional[Record]: ...
    # rows: dicts with line, mac, name, ip, mask, gateway, temporary, remove.
    def apply(self, rows: list[dict[str, Any]], name: str, protocols: int, protocols_given: bool, dry_run: bool,
              scan_ms: int, timeout_ms: int, adapters: list[str], progress: Progress = None) -> PlanReply: ...
    # A baseline of records, or (records None) the path of a saved scan.
    def diff(self, records: Optional[Iterable[Record]], path: str, protocols: int, scan_ms: int,
             adapters: list[str]) -> PlanReply: ...
    def stop(self) -> None: ...
    def stop_scan(self) -> None: ...
    def close(self) -> None: ...

# (rows as dicts of dravon.PlanRow's fields, None), or ([], the messages that refuse the plan).
# language: "en", "de", or "" for the environment's.
def parse_plan(data: bytes, file_name: str,
               language: str = "") -> tuple[list[dict[str, Any]], Optional[list[str]]]: ...
def shutdown() -> None: ...
