# -*- coding: utf-8 -*-
# What every module of dravon.commissioning needs on its segment host.

from __future__ import absolute_import, division, print_function

__metaclass__ = type


class ModuleDocFragment(object):

    DOCUMENTATION = r"""
requirements:
  - The Python module C(dravon) on the managed host (Debian package C(python3-dravon))
  - DCP and Vintrel reach the wire through the capture helper C(dravon-capture), which only
    root and the members of the group C(dravon) may start; connect as such a user or use
    I(become)
options: {}
"""

    # The modules that scan with a host's adapters.
    ADAPTERS = r"""
options:
  adapters:
    description:
      - The Ethernet adapters DCP uses (C(enp3s0)); without it, the host's own selection
        (C(dravon adapters select)), else every Ethernet adapter.
    type: list
    elements: str
"""
