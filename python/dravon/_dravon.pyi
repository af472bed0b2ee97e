"""The command line's commands, run in this process (used by the package dravon)."""

from typing import Callable, Optional, TypedDict

version: str

class ChangeOutcome(TypedDict):
    change: str  # "name" or "address"
    outcome: str  # "taken", "refused", "sent, no answer" or "not sent"
    code: Optional[int]

class Outcome(TypedDict):
    exit_code: int
    output: str
    messages: list[str]
    device_result: Optional[int]
    candidates: list[dict]
    holders: list[dict]
    not_seen: list[str]
    document: Optional[str]
    changes: list[ChangeOutcome]

def run(arguments: list[str], progress: Optional[Callable[[int, int], None]] = None) -> Outcome: ...
def parse_plan(data: bytes, file_name: str) -> tuple[list[dict], Optional[list[str]]]: ...
def set_language(language: str) -> None: ...
def shutdown() -> None: ...
