"""A live session: devices that a scan found take their requests directly, a scan that yields
devices while it runs, and what a session says in its own language."""

import json
import subprocess
import textwrap
import threading
import time
import warnings

import pytest

import dravon

SCAN = 1.2
DCP = ("dcp",)


def sent_since(bed, before):
    return bed.logged()[before:]


def test_a_devices_requests_go_straight_to_it_and_it_shows_what_it_took(bed):
    session = dravon.Session()
    devices = {d.mac: d for d in session.scan(DCP, SCAN)}
    cell = devices["00-0E-CF-50-00-C1"]
    before = len(bed.logged())
    assert cell.set_name("cell-one") == "00-0E-CF-50-00-C1: cell-one"
    assert cell.set_ip("10.1.0.160", "255.255.255.0", "10.1.0.1") == "00-0E-CF-50-00-C1: 10.1.0.160/255.255.255.0"
    cell.set_dhcp("client-id", "cell-x")
    cell.signal()
    assert (cell.name, cell.ip, cell.mask, cell.gateway) == ("cell-one", "10.1.0.160", "255.255.255.0", "10.1.0.1")
    sent = sent_since(bed, before)
    for line in ("dcp-set-name 00-0E-CF-50-00-C1 cell-one",
                 "dcp-set-ip 00-0E-CF-50-00-C1 10.1.0.160 255.255.255.0 10.1.0.1",
                 "dcp-set-dhcp 00-0E-CF-50-00-C1 client-id cell-x", "dcp-signal 00-0E-CF-50-00-C1"):
        assert any(entry.startswith(line) for entry in sent), line
    assert not any(entry.startswith("dcp-identify") for entry in sent), "no Identify of any kind went out"
    assert cell.refresh() is cell and cell.name == "cell-one"
    # A value another listed device holds is refused by the list, with nothing sent.
    before = len(bed.logged())
    with pytest.raises(dravon.Conflict) as held:
        cell.set_name("cell-2")
    assert held.value.other.mac == "00-0E-CF-50-00-C2"
    assert not any(e.startswith("dcp-set") for e in sent_since(bed, before))
    with pytest.raises(dataclasses_frozen()):
        cell.name = "x"


def dataclasses_frozen():
    import dataclasses
    return dataclasses.FrozenInstanceError


def test_a_session_that_asks_the_segment_asks_it_for_a_devices_request(bed):
    session = dravon.Session(ask_segment=True)
    cell = {d.mac: d for d in session.scan(DCP, SCAN)}["00-0E-CF-50-00-C3"]
    before = len(bed.logged())
    cell.set_name("cell-three")
    sent = sent_since(bed, before)
    assert any(e.startswith("dcp-identify-filtered") for e in sent)
    assert any(e.startswith("dcp-set-name 00-0E-CF-50-00-C3 cell-three") for e in sent)


def test_scan_iter_yields_devices_while_the_scan_runs(bed):
    session = dravon.Session()
    start = time.monotonic()
    arrived = []
    for device in session.scan_iter(DCP, 2.0):
        arrived.append((time.monotonic() - start, device))
    end = time.monotonic() - start
    assert arrived and arrived[0][0] < end / 2, "the first device came long before the end"
    # A DCP device comes once its DHCP mode is known.
    assert all(d.dhcp_mode != -1 or d.mac == "00-0E-CF-50-00-50" for _, d in arrived if d.protocol == "DCP")
    assert {(d.mac, d.protocol) for _, d in arrived} == {(d.mac, d.protocol) for d in session.scan(DCP, SCAN)}
    # Requests go out while the scan still runs.
    for device in session.scan_iter(DCP, 2.0):
        if device.mac == "00-0E-CF-50-00-C4":
            device.set_name("cell-four")
            break
    assert any(e.startswith("dcp-set-name 00-0E-CF-50-00-C4 cell-four") for e in bed.logged())


def test_threads_of_one_session_request_side_by_side(bed):
    session = dravon.Session()
    devices = [d for d in session.scan(DCP, SCAN) if d.mac.startswith("00-0E-CF-50-00-0")]
    results = {}

    def rename(device):
        results[device.mac] = device.set_name("line-" + device.mac[-2:].lower())

    threads = [threading.Thread(target=rename, args=(d,)) for d in devices]
    for t in threads:
        t.start()
    for t in threads:
        t.join(30)
    assert results == {d.mac: "%s: line-%s" % (d.mac, d.mac[-2:].lower()) for d in devices}


def test_a_scan_from_another_thread_waits_for_the_requests_it_would_take_the_devices_from(bed):
    # A scan empties the list: one that started while a request waited for its answer would
    # delete the device under that request.
    session = dravon.Session()
    found = session.scan(("dcp", "v1", "v2"), SCAN)
    devices = []
    for d in found:
        try:
            d.signal()
            devices.append(d)
        except dravon.Error:
            pass  # the plant's devices that do not signal
    assert {d.protocol for d in devices} == {"DCP", "Vintrel", "VintrelV2"}
    failures = []
    scans = []
    running = threading.Event()

    def request(device):
        running.wait(5)
        try:
            for _ in range(4):
                device.signal()
        except Exception as e:  # noqa: B902 - reported below
            failures.append((device.mac, device.protocol, repr(e)))

    def scan():
        running.set()
        for _ in range(3):
            scans.append(len(session.scan(("dcp", "v1", "v2"), SCAN)))

    threads = [threading.Thread(target=request, args=(d,)) for d in devices]
    threads.append(threading.Thread(target=scan))
    for t in threads:
        t.start()
    for t in threads:
        t.join(60)
    assert not failures
    assert scans == [len(found)] * 3


def test_a_german_session_raises_and_warns_in_german(bed):
    session = dravon.Session(language="de")
    cell = {d.mac: d for d in session.scan(DCP, SCAN)}["00-0E-CF-50-00-C2"]
    code, _, err = bed.dravon_lang("de", "set-name", cell.mac, "Zelle_2")
    with pytest.raises(dravon.InvalidArgument) as refused:
        cell.set_name("Zelle_2")
    assert refused.value.text == err.splitlines()[0][len("dravon: "):] and refused.value.exit_code == code
    # The link goes down while a scan runs: the scan warns, in German.
    link = "dv%ss1" % bed.id
    down = threading.Timer(0.3, lambda: subprocess.run(["ip", "link", "set", link, "down"], check=True))
    down.start()
    try:
        with warnings.catch_warnings(record=True) as said:
            warnings.simplefilter("always")
            session.scan(DCP, 1.0)
    finally:
        down.join()
        subprocess.run(["ip", "link", "set", link, "up"], check=True)
        time.sleep(0.5)
    texts = [str(w.message) for w in said if issubclass(w.category, dravon.AnswersLost)]
    assert texts and all(link in t for t in texts), [str(w.message) for w in said]
    english = "link of adapter"
    assert not any(english in t for t in texts), texts


def test_ctrl_c_during_scan_iter_ends_the_scan_and_leaves_no_worker(bed):
    script = textwrap.dedent("""
        import os, signal, threading, time
        import dravon
        session = dravon.Session()
        session.scan(("dcp",), 0.5)
        count = threading.active_count()
        try:
            for device in session.scan_iter(("dcp",), 30.0):
                os.kill(os.getpid(), signal.SIGINT)
                time.sleep(5)
            print("not interrupted")
        except KeyboardInterrupt:
            print("interrupted", threading.active_count() == count)
        print(len(session.scan(("dcp",), 0.5)) > 0)
    """)
    child = bed.python(script)
    out, err = child.communicate(timeout=60)
    assert child.returncode == 0, err
    assert out.split() == ["interrupted", "True", "True"], out + err


def test_rows_given_as_values_are_applied_as_a_plan_file_of_them_would_be(bed, tmp_path):
    session = dravon.Session()
    rows = [{"mac": "00:0e:cf:50:00:02", "name": "line-two"},
            dravon.PlanRow(7, "00-0E-CF-50-00-03", None, "10.1.0.93", "255.255.255.0", None, False),
            {"mac": "00-0E-CF-50-00-99", "name": "ghost"}]
    path = tmp_path / "rows.csv"
    path.write_text("mac,name,ip,mask\n00:0e:cf:50:00:02,line-two,,\n00-0E-CF-50-00-03,,10.1.0.93,255.255.255.0\n"
                    "00-0E-CF-50-00-99,ghost,,\n")
    before = len(bed.logged())
    code, out, _ = bed.dravon("plan", "apply", str(path), "--dry-run", "-f", "json", "-p", "dcp", "-s", "1200")
    by_file = [(o["macAddress"], o["result"], o["changes"], o["exitCode"]) for o in json.loads(out)]
    dry = session.apply(rows, dry_run=True, protocols=DCP, scan_timeout=SCAN)
    assert [(r.mac, r.result, list(r.changes), r.exit_code) for r in dry] == by_file
    assert [r.line for r in dry] == [1, 7, 3] and dry.exit_code == code == 3
    assert not any(e.startswith("dcp-set") for e in sent_since(bed, before)), "a dry run sends nothing"

    applied = session.apply(rows[:2], protocols=DCP, scan_timeout=SCAN)
    assert [r.result for r in applied] == ["ok", "ok"] and applied.ok
    sent = sent_since(bed, before)
    assert any(e.startswith("dcp-set-name 00-0E-CF-50-00-02 line-two") for e in sent)
    assert any(e.startswith("dcp-set-ip 00-0E-CF-50-00-03 10.1.0.93 255.255.255.0") for e in sent)

    # Rows that give one name to two devices are refused whole, as their file would be (by the
    # lines it gives them), naming them "changes"; a value of the wrong kind is the caller's error.
    twice = tmp_path / "changes"
    twice.write_text("mac,name\n00-0E-CF-50-00-04,same\n00-0E-CF-50-00-05,same\n")
    code, _, err = bed.dravon("plan", "apply", str(twice), "--dry-run")
    with pytest.raises(dravon.PlanRefused) as refused:
        session.apply([{"line": 2, "mac": "00-0E-CF-50-00-04", "name": "same"},
                       {"line": 3, "mac": "00-0E-CF-50-00-05", "name": "same"}])
    said = [line[len("dravon: "):].replace(str(twice), "changes") for line in err.splitlines()]
    assert refused.value.messages == said and refused.value.exit_code == code == 2
    with pytest.raises(TypeError):
        session.apply([{"mac": "00-0E-CF-50-00-04", "ip": 10}])


def test_a_plan_of_a_german_session_warns_in_german_and_keeps_the_lines_it_said(bed):
    session = dravon.Session(language="de")
    link = "dv%ss1" % bed.id
    down = threading.Timer(0.3, lambda: subprocess.run(["ip", "link", "set", link, "down"], check=True))
    down.start()
    try:
        with warnings.catch_warnings(record=True) as said:
            warnings.simplefilter("always")
            results = session.apply([{"mac": "00-0E-CF-50-00-01", "name": "presse-1"}], dry_run=True,
                                    protocols=DCP, scan_timeout=1.0)
    finally:
        down.join()
        subprocess.run(["ip", "link", "set", link, "up"], check=True)
        time.sleep(0.5)
    texts = [str(w.message) for w in said if issubclass(w.category, dravon.AnswersLost)]
    assert texts and all(link in t for t in texts), [str(w.message) for w in said]
    assert not any("link of adapter" in t for t in texts), texts
    # The run's lines are the command line's, its warnings among them as it marks them.
    assert all("warning: " + t in results.messages for t in texts), results.messages
