# -*- coding: utf-8 -*-
# Writes each task result of a playbook run and the play recap as JSON lines to the file
# $DRAVON_ANSIBLE_RECORD, for the tests and the benchmark to read.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
name: record
type: aggregate
short_description: each task result and the recap as JSON lines
description: Writes each task result and the play recap to the file named by DRAVON_ANSIBLE_RECORD.
requirements: [enable in configuration]
"""

import json
import os

from ansible.plugins.callback import CallbackBase


class CallbackModule(CallbackBase):
    CALLBACK_VERSION = 2.0
    CALLBACK_TYPE = "aggregate"
    CALLBACK_NAME = "record"
    CALLBACK_NEEDS_ENABLED = True

    def _write(self, entry):
        with open(os.environ["DRAVON_ANSIBLE_RECORD"], "a", encoding="utf-8") as f:
            f.write(json.dumps(entry, default=str) + "\n")

    def _result(self, status, result):
        self._write(dict(kind="task", status=status, host=result._host.get_name(), task=result._task.get_name(),
                         result=result._result))

    def v2_runner_on_ok(self, result):
        self._result("ok", result)

    def v2_runner_on_failed(self, result, ignore_errors=False):
        self._result("ignored" if ignore_errors else "failed", result)

    def v2_runner_on_skipped(self, result):
        self._result("skipped", result)

    def v2_runner_on_unreachable(self, result):
        self._result("unreachable", result)

    def v2_playbook_on_stats(self, stats):
        self._write(dict(kind="stats", hosts=dict((h, stats.summarize(h)) for h in sorted(stats.processed))))
