"""import dravon against an emulated plant: what a commissioning script does with it."""

import json
import os
import pathlib
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import textwrap
import threading
import time

import pytest

import dravon

SCAN = 1.2  # seconds; the plant's DCP devices answer within 30 ms
DCP, V1, V2 = ("dcp",), ("v1",), ("v2",)


def by_mac(devices):
    return {(d.mac, d.protocol): d for d in devices}


def test_a_scan_finds_the_plant_with_every_field_the_command_line_gives(bed):
    devices = dravon.scan(timeout=SCAN)
    code, out, _ = bed.dravon("scan", "-t", str(int(SCAN * 1000)), "-f", "json")
    assert code == 0
    assert [d.to_json() for d in devices] == json.loads(out)
    assert [dravon.Device.from_json(o) for o in json.loads(out)] == devices
    press = by_mac(devices)[("00-0E-CF-50-00-01", "DCP")]
    assert (press.ip, press.mask, press.name, press.type, press.vendor_id, press.device_id, press.role) == (
        "10.1.0.20", "255.255.255.0", "press-1", "Ostrana IO-8", "0x002A", "0x0313", "Device")
    assert press.dhcp_mode == 1, "the DHCP query of every DCP device is answered within the scan"
    # Where an address came from: DCP devices say it, the Vintrel protocols do not.
    assert press.ip_from_dhcp is False
    assert by_mac(devices)[("00-0E-CF-50-00-A0", "DCP")].ip_from_dhcp is True
    assert by_mac(devices)[("02-00-5E-50-00-10", "Vintrel")].ip_from_dhcp is None
    twins = [d for d in devices if d.ip == "10.1.0.100"]
    assert len(twins) == 2 and all(d.duplicate_ip for d in twins)
    with pytest.raises(dataclasses_frozen_error()):
        press.name = "other"


def dataclasses_frozen_error():
    import dataclasses
    return dataclasses.FrozenInstanceError


def test_device_text_stays_inside_its_repr(bed):
    hostile = by_mac(dravon.scan(DCP, SCAN))[("00-0E-CF-50-00-40", "DCP")]
    assert "\x1b" in hostile.type, "the value is the device's own, exactly"
    shown = repr(hostile)
    assert not any(ord(c) < 0x20 or 0x7F <= ord(c) < 0xA0 for c in shown), shown
    assert "\\x1b" in shown and "\\x07" in shown


def test_progress_is_told_while_a_scan_runs_and_a_raising_callback_stops_it(bed):
    steps = []
    dravon.scan(V1, 1.0, progress=lambda percent, found: steps.append((percent, found)))
    assert steps and steps[-1][0] == 100
    assert [p for p, _ in steps] == sorted(p for p, _ in steps)
    assert steps[-1][1] >= 4

    def stop(percent, found):
        raise RuntimeError("enough")

    with pytest.raises(RuntimeError, match="enough"):
        dravon.scan(V1, 30.0, progress=stop)
    assert dravon.scan(V1, 0.5), "the next command runs"


def test_the_gil_is_released_while_a_command_runs(bed):
    done = threading.Event()
    counted = [0]

    def count():
        while not done.is_set():
            counted[0] += 1
            time.sleep(0.001)

    counter = threading.Thread(target=count)
    counter.start()
    try:
        dravon.scan(V1, 1.0)
    finally:
        done.set()
        counter.join()
    assert counted[0] > 100


def test_each_request_changes_its_device(bed):
    press = by_mac(dravon.scan(DCP, SCAN))[("00-0E-CF-50-00-02", "DCP")]
    assert dravon.set_name(press, "welder-2") == "00-0E-CF-50-00-02: welder-2"
    assert dravon.set_ip("00:0e:cf:50:00:02", "10.1.0.32", "255.255.255.0", "10.1.0.1",
                         scan_timeout=SCAN) == "00-0E-CF-50-00-02: 10.1.0.32/255.255.255.0"
    dravon.set_dhcp("000ecf500002", "client-id", "cell-2", scan_timeout=SCAN)
    dravon.signal("10.1.0.32", scan_timeout=SCAN)
    dravon.reset(press, scan_timeout=SCAN)
    gate = dravon.set_ip("02-00-5E-50-00-10", "10.1.0.112", "255.255.255.0")
    assert gate == "02-00-5E-50-00-10: 10.1.0.112/255.255.255.0"
    log = bed.logged()
    for line in ("dcp-set-name 00-0E-CF-50-00-02 welder-2",
                 "dcp-set-ip 00-0E-CF-50-00-02 10.1.0.32 255.255.255.0 10.1.0.1",
                 "dcp-set-dhcp 00-0E-CF-50-00-02 client-id cell-2", "dcp-signal 00-0E-CF-50-00-02",
                 "dcp-reset 00-0E-CF-50-00-02"):
        assert any(entry.startswith(line) for entry in log), line
    after = by_mac(dravon.scan(V1, 0.8))
    assert after[("02-00-5E-50-00-10", "Vintrel")].ip == "10.1.0.112"


# The command line that gives the same refusal, beside the call; the exception carries its
# exit code and its text.
FAILURES = [
    ("refused", lambda: dravon.set_name("00-0E-CF-50-00-20", "drive-9", scan_timeout=SCAN),
     ["set-name", "00-0E-CF-50-00-20", "drive-9", "-s", "1200"], dravon.DeviceRefused),
    ("timeout", lambda: dravon.set_ip("02-00-5E-50-00-20", "10.1.0.113", "255.255.255.0", timeout=1.0),
     ["set-ip", "02-00-5E-50-00-20", "10.1.0.113", "255.255.255.0", "-t", "1000"], dravon.Timeout),
    ("ambiguous", lambda: dravon.set_ip("10.1.0.100", "10.1.0.114", "255.255.255.0"),
     ["set-ip", "10.1.0.100", "10.1.0.114", "255.255.255.0"], dravon.Ambiguous),
    ("not found", lambda: dravon.set_name("00-0E-CF-50-00-99", "nobody", scan_timeout=SCAN),
     ["set-name", "00-0E-CF-50-00-99", "nobody", "-s", "1200"], dravon.NotFound),
    ("held name", lambda: dravon.set_name("00-0E-CF-50-00-03", "press-4", scan_timeout=SCAN),
     ["set-name", "00-0E-CF-50-00-03", "press-4", "-s", "1200"], dravon.Conflict),
    ("held address", lambda: dravon.set_ip("00-0E-CF-50-00-03", "10.1.0.23", "255.255.255.0", scan_timeout=SCAN),
     ["set-ip", "00-0E-CF-50-00-03", "10.1.0.23", "255.255.255.0", "-s", "1200"], dravon.Conflict),
    ("broken rule", lambda: dravon.set_name("00-0E-CF-50-00-03", "Press_3"),
     ["set-name", "00-0E-CF-50-00-03", "Press_3"], dravon.InvalidArgument),
    ("no such adapter", lambda: dravon.scan(DCP, SCAN, adapters=["nope0"]),
     ["scan", "-p", "dcp", "-t", "1200", "-i", "nope0", "-f", "json"], dravon.NotFound),
    # Asked directly, a DCP device says at once that its protocol has no properties.
    ("properties of a DCP device", lambda: dravon.properties("00-0E-CF-50-00-03", scan_timeout=SCAN),
     ["properties", "00-0E-CF-50-00-03", "-s", "1200"], dravon.DeviceRefused),
]


@pytest.mark.parametrize("call,command,kind", [f[1:] for f in FAILURES], ids=[f[0] for f in FAILURES])
def test_a_failure_raises_its_exception_with_the_command_lines_code_and_text(bed, call, command, kind):
    with pytest.raises(kind) as raised:
        call()
    code, _, err = bed.dravon(*command)
    e = raised.value
    assert e.exit_code == code
    lines = [line[len("dravon: "):] for line in err.splitlines() if not line.endswith("'dravon --help'")]
    assert e.text == "\n".join(lines)


def test_the_exceptions_carry_what_a_script_acts_on(bed):
    with pytest.raises(dravon.DeviceRefused) as refused:
        dravon.set_name("00-0E-CF-50-00-20", "drive-9", scan_timeout=SCAN)
    assert refused.value.code is not None and refused.value.code != 0
    with pytest.raises(dravon.Ambiguous) as ambiguous:
        dravon.set_ip("10.1.0.100", "10.1.0.114", "255.255.255.0")
    assert sorted(d.mac for d in ambiguous.value.devices) == ["02-00-5E-50-00-01", "02-00-5E-50-00-02"]
    with pytest.raises(dravon.Conflict) as held:
        dravon.set_name("00-0E-CF-50-00-03", "press-4", scan_timeout=SCAN)
    assert (held.value.other.mac, held.value.other.protocol, held.value.other.ip) == (
        "00-0E-CF-50-00-04", "DCP", "10.1.0.23")
    assert not any("dcp-set-name 00-0E-CF-50-00-03" in line for line in bed.logged()), "nothing was sent"
    with pytest.raises(ValueError):
        dravon.set_ip("00-0E-CF-50-00-03", "10.1.0.300", "255.255.255.0")
    with pytest.raises(TypeError):
        dravon.set_name(42, "x")
    # The command line's limit on a time, also for one a plan's scan takes.
    for bad in (0, -1, 600.001, float("inf"), float("nan")):
        with pytest.raises(ValueError, match="up to 600"):
            dravon.set_name("00-0E-CF-50-00-03", "x", scan_timeout=bad)
        with pytest.raises(ValueError, match="up to 600"):
            dravon.Plan(None, []).apply(timeout=bad)
    german = dravon.Session(language="de")
    with pytest.raises(dravon.NotFound) as missing:
        german.set_name("00-0E-CF-50-00-99", "niemand", scan_timeout=SCAN)
    assert "00-0E-CF-50-00-99" in missing.value.text and "no DCP device" not in missing.value.text


def test_a_held_port_means_not_seen_not_not_there(bed):
    holder = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    try:
        holder.bind(("0.0.0.0", 25384))
        with pytest.raises(dravon.NotSeen) as unseen:
            dravon.set_ip("02-00-5E-50-00-10", "10.1.0.115", "255.255.255.0", scan_timeout=0.8)
        assert unseen.value.protocols == ["Vintrel"]
        assert "25384" in unseen.value.reason
        with pytest.raises(dravon.CannotScan) as cannot:
            dravon.scan(("dcp", "v1"), SCAN)
        assert "25384" in cannot.value.reason
        assert {d.protocol for d in cannot.value.devices} == {"DCP"}, "what DCP found comes along"
    finally:
        holder.close()


def test_without_raw_access_a_dcp_scan_says_why(bed):
    script = textwrap.dedent("""
        import dravon
        try:
            dravon.scan(("dcp",), 1.0)
        except dravon.CannotScan as e:
            print("CannotScan", e.reason)
    """)
    child = bed.python(script, without_raw_access=True)
    out, err = child.communicate(timeout=60)
    assert child.returncode == 0, err
    assert out.startswith("CannotScan") and "CAP_NET_RAW" in out, out


def _as_user(groups, script, helper, folder):
    """A script run by an account that is not root, in or out of the helper's group."""
    env = dict(os.environ, DRAVON_CAPTURE_HELPER=helper, DRAVON_SETTINGS_DIR=folder, HOME=folder)
    env.pop("DRAVON_CAPTURE", None)
    who = ["setpriv", "--reuid=39040", "--regid=39040"]
    who += ["--groups=" + ",".join(map(str, groups))] if groups else ["--clear-groups"]
    return subprocess.run(who + ["--", sys.executable, "-c", script], capture_output=True, text=True,
                          timeout=120, env=env)


def test_a_member_of_the_group_scans_through_the_helper_and_no_one_else(bed):
    # The helper as the package installs it: root:group 0750 with cap_net_raw, in a folder the
    # account can reach (pytest's own are root's alone).
    with tempfile.TemporaryDirectory(prefix="dravon-helper-") as folder:
        os.chmod(folder, 0o755)
        _member_and_stranger(pathlib.Path(folder))


def _member_and_stranger(tmp_path):
    helper = str(tmp_path / "dravon-capture")
    shutil.copy(os.environ["DRAVON_CAPTURE_HELPER_BUILD"], helper)
    os.chown(helper, 0, 39039)
    os.chmod(helper, 0o750)
    subprocess.run(["setcap", "cap_net_raw+ep", helper], check=True)
    folder = tmp_path / "home"
    folder.mkdir()
    os.chmod(folder, 0o777)
    script = textwrap.dedent("""
        import dravon
        try:
            devices = dravon.scan(("dcp", "v1"), 2.0)
            print(sorted({d.protocol for d in devices}))
        except dravon.CannotScan as e:
            print("CannotScan", e.reason)
    """)
    member = _as_user([39039], script, helper, str(folder))
    assert member.returncode == 0, member.stderr
    assert member.stdout.strip() == "['DCP', 'Vintrel']", member.stdout + member.stderr
    for protocol in ("dcp", "v1"):
        stranger = _as_user([], script.replace('("dcp", "v1")', '("%s",)' % protocol), helper, str(folder))
        assert stranger.stdout.startswith("CannotScan"), stranger.stdout + stranger.stderr
        assert "usermod -aG dravon" in stranger.stdout, stranger.stdout
        assert "setcap" not in stranger.stdout and "python" not in stranger.stdout, stranger.stdout


def test_properties_of_a_v2_device_are_read_and_set(bed):
    values = dravon.properties("02-00-5E-50-01-01")
    assert values["IP Address"] == "10.1.0.120" and values["Device Name"] == "pump-1"
    with pytest.raises(KeyError):
        dravon.set_properties("02-00-5E-50-01-01", {"No Such Thing": "1"})
    with pytest.raises(dravon.InvalidArgument):
        dravon.set_properties("02-00-5E-50-01-01", {"IP Address": "224.0.0.9"})
    dravon.set_properties("02-00-5E-50-01-01", {"IP Address": "10.1.0.121"})
    assert dravon.properties("02-00-5E-50-01-01")["IP Address"] == "10.1.0.121"


def test_a_read_only_property_or_another_devices_document_is_refused_and_nothing_is_sent(bed):
    def configured():
        with open(bed.log) as f:
            return sum(1 for line in f if line.startswith(("configure ", "reject-v2 ")))

    before = configured()
    with pytest.raises(dravon.InvalidArgument) as refused:
        dravon.set_properties("02-00-5E-50-01-01", {"Serial Number": "00000001"})
    assert "Serial Number is read-only" in refused.value.text, refused.value.text
    with pytest.raises(dravon.InvalidArgument) as other:
        dravon.set_properties("02-00-5E-50-01-01", {"MAC Address": "02-00-5E-50-01-02"})
    assert "belongs to the device 02-00-5E-50-01-02" in other.value.text, other.value.text
    assert configured() == before


def test_an_address_is_taken_away_by_remove_ip_and_never_by_an_all_zero_address(bed):
    with pytest.raises(dravon.InvalidArgument, match="not a valid subnet mask"):
        dravon.set_ip("00-0E-CF-50-00-80", "0.0.0.0", "0.0.0.0", scan_timeout=SCAN)
    with pytest.raises(dravon.InvalidArgument, match="Vintrel devices always hold an address") as v1:
        dravon.remove_ip("02-00-5E-50-00-10")
    assert v1.value.outcomes == (dravon.Outcome("address", "not sent"),)
    assert not any(line.startswith("dcp-set-ip 00-0E-CF-50-00-80") for line in bed.logged())
    assert dravon.remove_ip("00-0E-CF-50-00-80", scan_timeout=SCAN) == (
        "00-0E-CF-50-00-80: address removed (0.0.0.0/0.0.0.0)")
    assert "dcp-set-ip 00-0E-CF-50-00-80 0.0.0.0 0.0.0.0 0.0.0.0" in bed.logged()
    spare = by_mac(dravon.scan(DCP, SCAN))[("00-0E-CF-50-00-80", "DCP")]
    assert (spare.ip, spare.mask, spare.gateway) == ("0.0.0.0", "0.0.0.0", "0.0.0.0")
    with pytest.raises(dravon.DeviceRefused) as refused:
        dravon.remove_ip("00-0E-CF-50-00-60", scan_timeout=SCAN)
    assert refused.value.outcomes == (dravon.Outcome("address", "refused", refused.value.code),)


def test_an_exception_says_what_the_device_took_of_the_change(bed):
    with pytest.raises(dravon.Timeout) as silent:
        dravon.set_ip("02-00-5E-50-00-20", "10.1.0.113", "255.255.255.0", timeout=1.0)
    assert silent.value.outcomes == (dravon.Outcome("address", "sent, no answer"),)
    with pytest.raises(dravon.Conflict) as held:
        dravon.set_name("00-0E-CF-50-00-03", "press-4", scan_timeout=SCAN)
    assert held.value.outcomes == (dravon.Outcome("name", "not sent"),)
    with pytest.raises(dravon.DeviceRefused) as refused:
        dravon.set_name("00-0E-CF-50-00-20", "drive-9", scan_timeout=SCAN)
    assert refused.value.outcomes == (dravon.Outcome("name", "refused", refused.value.code),)


def test_ctrl_c_after_the_request_went_out_says_that_it_was_sent(bed):
    script = textwrap.dedent("""
        import dravon
        try:
            dravon.set_ip("00-0E-CF-50-00-70", "10.1.0.91", "255.255.255.0", scan_timeout=1.2)
            print("not interrupted")
        except dravon.Interrupted as e:
            print("interrupted", isinstance(e, KeyboardInterrupt), *map(str, e.outcomes), sep="|")
            print(e.text)
    """)
    before = len([line for line in bed.logged() if line.startswith("dcp-set-ip 00-0E-CF-50-00-70")])
    child = bed.python(script)
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline and len(
            [line for line in bed.logged() if line.startswith("dcp-set-ip 00-0E-CF-50-00-70")]) == before:
        time.sleep(0.01)
    child.send_signal(signal.SIGINT)
    out, err = child.communicate(timeout=30)
    assert child.returncode == 0, err
    lines = out.splitlines()
    assert lines[0] == "interrupted|True|address sent, no answer", out
    assert "00-0E-CF-50-00-70: address sent, no answer: the device may have taken it" in out


def test_ctrl_c_ends_a_scan_at_once_and_leaves_no_worker(bed):
    script = textwrap.dedent("""
        import os, sys, time
        import dravon
        tasks = lambda: len(os.listdir("/proc/self/task"))
        dravon.scan(("v1",), 0.3)
        idle = tasks()
        started = time.monotonic()
        try:
            dravon.scan(("dcp", "v1"), 60.0, progress=lambda p, f: print("running", flush=True))
            print("not interrupted")
        except KeyboardInterrupt:
            print("interrupted after %.1f s" % (time.monotonic() - started))
        # An adapter's capture lingers two seconds after its last request, then closes.
        deadline = time.monotonic() + 10
        while tasks() != idle and time.monotonic() < deadline:
            time.sleep(0.1)
        print("threads", idle, tasks())
        print("again", len(dravon.scan(("v1",), 0.5)))
    """)
    child = bed.python(script)
    assert child.stdout.readline().strip() == "running"
    child.send_signal(signal.SIGINT)
    out, err = child.communicate(timeout=30)
    assert child.returncode == 0, err
    lines = out.splitlines()
    interrupted = next(line for line in lines if not line.startswith("running"))
    assert interrupted.startswith("interrupted after"), out
    assert float(interrupted.split()[2]) < 30, "the 60 s scan ended at the signal"
    threads = next(line for line in lines if line.startswith("threads")).split()
    assert threads[1] == threads[2], "the scan's workers end"
    assert next(line for line in lines if line.startswith("again")) == "again 4"


def test_the_commissioning_example_sets_its_devices_and_names_the_missing_one(bed, tmp_path):
    table = tmp_path / "line.csv"
    table.write_text("00:0e:cf:50:00:06,press-six,10.1.0.36\n00-0E-CF-50-00-77,ghost,10.1.0.37\n")
    example = os.path.join(os.path.dirname(__file__), "..", "examples", "commission.py")
    r = subprocess.run([sys.executable, example, str(table)], capture_output=True, text=True, timeout=120)
    assert r.returncode == 1, r.stderr
    assert r.stdout.splitlines() == ["00-0E-CF-50-00-06: press-six 10.1.0.36"]
    assert "00-0E-CF-50-00-77: not found" in r.stderr
    press = by_mac(dravon.scan(DCP, SCAN))[("00-0E-CF-50-00-06", "DCP")]
    assert (press.name, press.ip) == ("press-six", "10.1.0.36")


def test_a_process_forked_after_a_command_is_told_to_start_afresh(bed):
    dravon.scan(V1, 0.3)
    child = os.fork()
    if child == 0:
        try:
            dravon.scan(V1, 0.3)
            os._exit(1)
        except RuntimeError as e:
            os._exit(0 if "spawn" in str(e) else 2)
        except BaseException:
            os._exit(3)
    _, status = os.waitpid(child, 0)
    assert os.WEXITSTATUS(status) == 0


def test_threads_whose_first_calls_come_at_once_share_one_command_thread(bed):
    # A fresh interpreter: the command thread starts with the first of these calls.
    script = textwrap.dedent("""
        import threading, dravon
        start = threading.Barrier(8)
        found = []
        def run():
            session = dravon.Session()
            start.wait()
            found.append(len(session.scan(("v1",), 0.3)))
        threads = [threading.Thread(target=run) for _ in range(8)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(60)
        print(sorted(set(found)), len(found))
    """)
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    assert done.stdout.split()[-1] == "8", done.stdout


def test_calls_from_two_threads_take_turns_and_each_gets_its_own_result(bed):
    results = {}

    def run(key, session, protocols):
        results[key] = {d.protocol for d in session.scan(protocols, 1.5)}

    threads = [threading.Thread(target=run, args=("v1", dravon.Session(), V1)),
               threading.Thread(target=run, args=("v2", dravon.Session(), V2))]
    for t in threads:
        t.start()
    for t in threads:
        t.join(60)
    assert results == {"v1": {"Vintrel"}, "v2": {"VintrelV2"}}


def test_the_type_stubs_name_what_the_native_module_has():
    import ast
    from dravon import _dravon
    stub = ast.parse(pathlib.Path(_dravon.__file__).with_name("_dravon.pyi").read_text())

    def names(body, kind):
        return {n.name for n in body if isinstance(n, kind) and not n.name.startswith("_")}

    session = next(n for n in stub.body if isinstance(n, ast.ClassDef) and n.name == "Session")
    assert names(stub.body, ast.FunctionDef) == {n for n in dir(_dravon) if callable(getattr(_dravon, n))
                                                 and not n.startswith("_") and n != "Session"}
    assert names(session.body, ast.FunctionDef) == {n for n in dir(_dravon.Session) if not n.startswith("_")}
    assert any(isinstance(n, ast.AnnAssign) and n.target.id == "version" for n in stub.body)
