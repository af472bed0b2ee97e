"""The test bed of the collection's tests: two segment hosts (cell-1, cell-2) with their
emulated plants and sshd, and a controller namespace that runs the examples' playbooks."""

import os
import sys

import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from segments import Bed  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))


@pytest.fixture(scope="session")
def bed():
    if os.geteuid() != 0:
        if os.environ.get("CI"):
            pytest.fail("the collection's tests need root (network namespaces, sshd)")
        pytest.skip("needs root (network namespaces, sshd)")
    plants = {"cell-1": os.path.join(HERE, "cell-1.ini"), "cell-2": os.path.join(HERE, "cell-2.ini")}
    with Bed(plants, sim=os.environ["DRAVON_SIM"], cli=os.environ["DRAVON_CLI"],
             python_path=os.environ.get("DRAVON_PYTHONPATH")) as b:
        # The emulated devices answer within 30 ms.
        b.hostvars["dravon_scan_timeout"] = 1
        yield b
