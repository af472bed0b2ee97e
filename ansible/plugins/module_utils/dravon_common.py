# -*- coding: utf-8 -*-
# What the modules of dravon.commissioning share: the Python module dravon on the segment host,
# its exceptions turned into a failed task, its warnings into the task's warnings, and the
# options every module has.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import dataclasses
import re
import sys
import traceback
import warnings

try:
    import dravon
except ImportError:
    dravon = None
    DRAVON_IMPORT_ERROR = traceback.format_exc()
else:
    DRAVON_IMPORT_ERROR = None

PROTOCOLS = ["dcp", "v1", "v2"]
PLAN_PROTOCOLS = ["dcp", "v1"]


def protocols_option(choices, default=None):
    return dict(type="list", elements="str", choices=choices, default=default)


def seconds_option(default=None):
    return dict(type="float", default=default)


ADAPTERS_OPTION = dict(type="list", elements="str")


def require_dravon(module):
    """Fails the task when the host has no Python module dravon."""
    if dravon is None:
        module.fail_json(
            msg="the Python module dravon is missing on this host for %s: install the Debian package "
            "python3-dravon there" % sys.executable,
            exception=DRAVON_IMPORT_ERROR)


def check_seconds(module, **values):
    for name, value in values.items():
        if value is not None and not value > 0:
            module.fail_json(msg="%s takes a number of seconds above 0: %r" % (name, value))


def holder_json(holder):
    return dataclasses.asdict(holder)


def error_details(error):
    """What a dravon.Error carries beside its text, as task data."""
    details = dict(exit_code=error.exit_code, error=type(error).__name__)
    if isinstance(error, dravon.DeviceRefused):
        details["code"] = error.code
    if isinstance(error, dravon.Conflict):
        details["holders"] = [holder_json(h) for h in error.holders]
    if isinstance(error, dravon.Ambiguous):
        details["devices"] = [d.to_json() for d in error.devices]
    if isinstance(error, dravon.NotSeen):
        details["protocols"] = list(error.protocols)
    if isinstance(error, dravon.CannotScan):
        details["devices"] = [d.to_json() for d in error.devices]
    return details


def fail_from(module, error, **result):
    """Ends the task failed with the command line's text and code of a dravon.Error."""
    result.update(error_details(error))
    module.fail_json(msg=error.text, **result)


class Warned:
    """Collects what dravon warns about during a call, for the task's warnings."""

    def __init__(self, module):
        self.module = module
        self._catcher = None
        self._caught = None

    def __enter__(self):
        self._catcher = warnings.catch_warnings(record=True)
        self._caught = self._catcher.__enter__()
        warnings.simplefilter("always", dravon.Warning)
        return self

    def __exit__(self, *exc):
        self._catcher.__exit__(*exc)
        for w in self._caught:
            if issubclass(w.category, dravon.Warning):
                self.module.warn(str(w.message))
        return False


_MAC_DIGITS = re.compile(r"^[0-9A-Fa-f]{12}$")


def mac_text(value):
    """A MAC address in any spelling the command line takes, written as dravon writes it
    (00-0E-CF-10-00-40); None when it is none."""
    digits = re.sub(r"[-:]", "", value) if isinstance(value, str) else ""
    if not _MAC_DIGITS.match(digits) or (len(value) != 12 and len(value) != 17):
        return None
    return "-".join(digits[i:i + 2] for i in range(0, 12, 2)).upper()


# Bidirectional marks, embeddings, overrides and isolates reorder what follows them.
_BIDI = frozenset([0x061C, 0x200E, 0x200F] + list(range(0x202A, 0x202F)) + list(range(0x2066, 0x206A)))


def shown(text):
    """A device's text for a message a person reads, escaped as the command line shows it: no
    control character or bidirectional override of it reaches the terminal."""
    out = []
    for c in text:
        u = ord(c)
        if u < 0x20 or 0x7F <= u <= 0x9F:
            out.append("\\x%02x" % u)
        elif u in _BIDI:
            out.append("\\u%04x" % u)
        else:
            out.append(c)
    return "".join(out)
