# -*- coding: utf-8 -*-
# dravon_plan's src is a file on the controller, found as a copy or template task finds its
# src; its text goes to the module on the segment host, which names the plan by src.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

from ansible.errors import AnsibleActionFail, AnsibleError
from ansible.module_utils.common.text.converters import to_text
from ansible.plugins.action import ActionBase


class ActionModule(ActionBase):

    TRANSFERS_FILES = False

    def run(self, tmp=None, task_vars=None):
        result = super(ActionModule, self).run(tmp, task_vars)
        del tmp
        args = self._task.args.copy()
        src = args.get("src")
        try:
            if src is not None:
                for other in ("path", "content"):
                    if args.get(other) is not None:
                        raise AnsibleActionFail("parameters are mutually exclusive: src|%s" % other)
                args["content"] = self._read_plan(src)
        except AnsibleActionFail as e:
            result.update(e.result)
            return result
        result.update(self._execute_module(module_name="dravon.commissioning.dravon_plan", module_args=args,
                                           task_vars=task_vars))
        return result

    def _read_plan(self, src):
        try:
            found = self._find_needle("files", src)
            real = self._loader.get_real_file(found, decrypt=True)
        except AnsibleError as e:
            raise AnsibleActionFail(to_text(e))
        try:
            with open(real, "rb") as f:
                data = f.read()
        except (IOError, OSError) as e:
            raise AnsibleActionFail("%s: %s" % (src, to_text(e.strerror or e)))
        finally:
            self._loader.cleanup_tmp_file(real)
        # The module's arguments are text; a plan that is not UTF-8 is no plan for dravon either.
        try:
            return data.decode("utf-8")
        except UnicodeDecodeError:
            raise AnsibleActionFail("%s: not a text file in UTF-8" % src)
