"""The test bed of the Python module's tests: an emulated plant in a network namespace of its
own, and this process inside the scanning namespace (so is the module's command thread, which
starts from this thread). Nothing is sent through the machine's own interfaces."""

import ctypes
import os
import subprocess
import sys
import tempfile
import time

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
CLONE_NEWNET = 0x40000000


def _setns(path):
    libc = ctypes.CDLL(None, use_errno=True)
    fd = os.open(path, os.O_RDONLY)
    try:
        if libc.setns(fd, CLONE_NEWNET) != 0:
            raise OSError(ctypes.get_errno(), "setns " + path)
    finally:
        os.close(fd)


class Bed:
    """The plant, its emulator's log, and the command line for comparison."""

    def __init__(self, folder):
        self.id = "%dp" % os.getpid()
        self.folder = folder
        self.log = os.path.join(folder, "sim.log")
        self.cli = os.environ["DRAVON_CLI"]
        self.testbed = os.environ["DRAVON_TESTBED"]
        self.sim = None

    def start(self):
        # Each test process has a bed of its own, named after it, and others run beside it: the
        # sweep removes only beds whose process is gone, and a bed left under this process's id
        # (a reused pid) goes before this one is made.
        subprocess.run(["bash", self.testbed, "sweep"], check=False)
        subprocess.run(["bash", self.testbed, "destroy", self.id], check=False)
        subprocess.run(["bash", self.testbed, "create", self.id, "2", "1"], check=True)
        ready = os.path.join(self.folder, "ready")
        self.sim = subprocess.Popen(
            ["ip", "netns", "exec", "dravon-%s-dev1" % self.id, os.environ["DRAVON_SIM"], "--config",
             os.path.join(HERE, "plant.ini"), "--log", self.log, "--ready-file", ready],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(200):
            if os.path.exists(ready):
                break
            if self.sim.poll() is not None:
                raise RuntimeError("dravon-sim ended at start")
            time.sleep(0.05)
        else:
            raise RuntimeError("dravon-sim did not get ready")
        self.home = os.open("/proc/self/ns/net", os.O_RDONLY)
        _setns("/run/netns/dravon-%s-scan" % self.id)

    def stop(self):
        if self.sim:
            self.sim.terminate()
            self.sim.wait(10)
        subprocess.run(["bash", self.testbed, "destroy", self.id], check=False)

    def logged(self):
        with open(self.log, encoding="utf-8", errors="replace") as f:
            return f.read().splitlines()

    def dravon(self, *args):
        """The command line, in this namespace: (exit code, stdout, stderr)."""
        r = subprocess.run([self.cli, "--lang", "en", *args], capture_output=True, text=True, timeout=60)
        return r.returncode, r.stdout, r.stderr

    def dravon_lang(self, language, *args):
        """The command line in a language: (exit code, stdout, stderr)."""
        r = subprocess.run([self.cli, "--lang", language, *args], capture_output=True, text=True, timeout=60)
        return r.returncode, r.stdout, r.stderr

    def python(self, script, *, without_raw_access=False):
        """A script in an interpreter of its own (for signals and capabilities)."""
        command = [sys.executable, "-c", script]
        if without_raw_access:
            # Out of the bounding set, so not even root gets it back at exec.
            command = ["capsh", "--drop=cap_net_raw", "--shell=" + sys.executable, "--", "-c", script]
        return subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


@pytest.fixture(scope="session")
def bed():
    if os.geteuid() != 0:
        if os.environ.get("CI"):
            pytest.fail("the Python module's tests need root (network namespaces)")
        pytest.skip("needs root (network namespaces)")
    with tempfile.TemporaryDirectory(prefix="dravon-py-") as folder:
        os.environ["DRAVON_SETTINGS_DIR"] = folder
        b = Bed(folder)
        try:
            b.start()
            yield b
        finally:
            b.stop()
