"""dravon.commissioning over ssh on two segment hosts, as a commissioning team runs it: the
examples' playbooks and inventory against two emulated plants, one behind each host. The tests
follow one another on the same plants, as the steps of one commissioning do."""

import json
import os

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
CELLS = ("cell-1", "cell-2")
SCAN, PLAN = "Find the devices of the segment", "Apply the segment's plan"
DEVICE_KEYS = {"macAddress", "protocolText", "ipAddress", "subnetMask", "gateway", "deviceName", "deviceType",
               "vendorID", "deviceID", "deviceRole", "dhcpMode", "clientId", "duplicateIp", "duplicateName", "index",
               "protocol", "ipFromDhcp"}
PLANTS = {
    "cell-1": {("00-0E-CF-21-00-01", "DCP"), ("00-0E-CF-21-00-02", "DCP"), ("00-0E-CF-21-00-03", "DCP"),
               ("00-0E-CF-21-00-10", "DCP"), ("00-0E-CF-21-00-40", "DCP"), ("00-0E-CF-21-00-50", "DCP"),
               ("00-30-DE-21-00-01", "Vintrel")},
    "cell-2": {("00-0E-CF-22-00-01", "DCP"), ("00-0E-CF-22-00-02", "DCP"), ("00-0E-CF-22-00-03", "DCP"),
               ("00-0E-CF-22-00-40", "DCP")},
}


def rows(task):
    return [(r["line"], r["mac"], r["result"]) for r in task["result"]["rows"]]


class Log:
    """What the emulators logged from here on."""

    def __init__(self, bed):
        self.bed = bed
        self.start = {name: len(s.logged()) for name, s in bed.segments.items()}

    def __getitem__(self, name):
        return self.bed.segments[name].logged()[self.start[name]:]

    def sent(self, name):
        """Every request that was more than a question: the scans' Identify and the conflict
        check's filtered Identify only ask."""
        return [line for line in self[name] if not line.startswith(("dcp-identify", "identify"))]


@pytest.fixture(scope="module")
def checked(bed):
    log = Log(bed)
    run = bed.playbook("commission.yml", "--check", "--diff")
    return run, log


def test_the_scan_gives_every_device_of_both_segments_as_facts(checked):
    run, _ = checked
    assert run.returncode == 0, run.output
    for cell in CELLS:
        scan = run.task(cell, SCAN)
        assert scan["status"] == "ok" and not scan["result"]["changed"]
        devices = scan["result"]["ansible_facts"]["dravon_devices"]
        assert {(d["macAddress"], d["protocolText"]) for d in devices} == PLANTS[cell]
        assert all(set(d) == DEVICE_KEYS for d in devices), devices[0]
        segment = scan["result"]["ansible_facts"]["dravon_segment"]
        assert segment["protocols"] == ["dcp", "v1", "v2"]
        assert sum(segment["found"].values()) == len(PLANTS[cell])
    press = next(d for d in run.task("cell-1", SCAN)["result"]["ansible_facts"]["dravon_devices"]
                 if d["macAddress"] == "00-0E-CF-21-00-01")
    assert (press["ipAddress"], press["deviceName"], press["deviceType"], press["vendorID"]) == (
        "0.0.0.0", "", "Ostrana IO-8", "0x002A")


def test_check_mode_shows_each_devices_change_and_sends_nothing(checked):
    run, log = checked
    assert run.returncode == 0, run.output
    plan = run.task("cell-1", PLAN)
    assert plan["status"] == "ok" and plan["result"]["changed"]
    assert rows(plan) == [(2, "00-0E-CF-21-00-01", "change"), (3, "00-0E-CF-21-00-02", "change"),
                          (4, "00-0E-CF-21-00-03", "change"), (5, "00-0E-CF-21-00-10", "change"),
                          (6, "00-30-DE-21-00-01", "change")]
    diff = {d["before_header"]: d for d in plan["result"]["diff"]}
    press = diff["00-0E-CF-21-00-01 DCP, line 2"]
    assert press["before"] == {"name": "", "ip": "0.0.0.0", "mask": "0.0.0.0", "gateway": "0.0.0.0"}
    assert press["after"] == {"name": "press-1", "ip": "10.1.0.21", "mask": "255.255.255.0", "gateway": "10.1.0.1"}
    assert diff["00-30-DE-21-00-01 Vintrel, line 6"]["after"] == {"ip": "10.1.0.60"}
    assert rows(run.task("cell-2", PLAN)) == [(2, "00-0E-CF-22-00-01", "change"), (3, "00-0E-CF-22-00-02", "change"),
                                              (4, "00-0E-CF-22-00-03", "unchanged")]
    assert "--- before: 00-0E-CF-22-00-02 DCP, line 3" in run.output, "diff mode shows it"
    for cell in CELLS:
        assert log[cell], "the scan ran"
        assert log.sent(cell) == [], "check mode sent %s" % log.sent(cell)


def test_the_plans_apply_on_both_segments_and_a_second_run_changes_nothing(bed, checked):
    log = Log(bed)
    first = bed.playbook("commission.yml")
    assert first.returncode == 0, first.output
    assert rows(first.task("cell-1", PLAN)) == [(2, "00-0E-CF-21-00-01", "ok"), (3, "00-0E-CF-21-00-02", "ok"),
                                                (4, "00-0E-CF-21-00-03", "ok"), (5, "00-0E-CF-21-00-10", "ok"),
                                                (6, "00-30-DE-21-00-01", "ok")]
    assert rows(first.task("cell-2", PLAN)) == [(2, "00-0E-CF-22-00-01", "ok"), (3, "00-0E-CF-22-00-02", "ok"),
                                                (4, "00-0E-CF-22-00-03", "unchanged")]
    assert {cell: first.stats[cell]["changed"] for cell in CELLS} == {"cell-1": 1, "cell-2": 1}
    for line in ("dcp-set-name 00-0E-CF-21-00-01 press-1", "dcp-set-ip 00-0E-CF-21-00-01 10.1.0.21 255.255.255.0 10.1.0.1",
                 "dcp-set-name 00-0E-CF-21-00-10 conveyor-1", "set 00-30-DE-21-00-01 10.1.0.60"):
        assert any(entry.startswith(line) for entry in log["cell-1"]), line
    assert any(entry.startswith("dcp-set-name 00-0E-CF-22-00-02 capper-1") for entry in log["cell-2"])
    assert not any("00-0E-CF-22-00-03" in entry for entry in log.sent("cell-2")), "nothing for the unchanged row"

    log = Log(bed)
    second = bed.playbook("commission.yml")
    assert second.returncode == 0, second.output
    assert {cell: second.stats[cell]["changed"] for cell in CELLS} == {"cell-1": 0, "cell-2": 0}
    assert "cell-1                     : ok=4    changed=0" in second.output
    for cell in CELLS:
        assert {r for _, _, r in rows(second.task(cell, PLAN))} == {"unchanged"}
        assert log.sent(cell) == []


def test_a_held_name_fails_its_segment_while_the_other_segment_applies_its_plan(bed, tmp_path):
    # cell-1: press-3 would take the spare drive's name, the conveyor the segment host's own
    # address, and the hostile drive keeps its name; press-2 gets a new name. cell-2: the capper
    # gets a new name.
    held = tmp_path / "cell-1-held.csv"
    held.write_text("mac,name,ip,mask,gateway,temporary\n"
                    "00-0E-CF-21-00-01,press-1,,,,\n"
                    "00-0E-CF-21-00-02,press-2b,,,,\n"
                    "00-0E-CF-21-00-03,drive-9,,,,\n"
                    "00-0E-CF-21-00-10,,10.1.0.1,255.255.255.0,,\n"
                    "00-0E-CF-21-00-50,keeper-2,,,,\n")
    renamed = tmp_path / "cell-2.json"
    plan = json.load(open(os.path.join(bed.collection, "examples", "plans", "cell-2.json")))
    plan[1]["name"] = "capper-2"
    renamed.write_text("[\n" + ",\n".join(json.dumps(row) for row in plan) + "\n]\n")
    log = Log(bed)
    run = bed.playbook("commission.yml", hostvars={"cell-1": {"dravon_plan": str(held)},
                                                   "cell-2": {"dravon_plan": str(renamed)}})
    assert run.returncode == 2, run.output
    failed = run.task("cell-1", PLAN)
    assert failed["status"] == "failed"
    assert rows(failed) == [(2, "00-0E-CF-21-00-01", "unchanged"), (3, "00-0E-CF-21-00-02", "ok"),
                            (4, "00-0E-CF-21-00-03", "failed"), (5, "00-0E-CF-21-00-10", "failed"),
                            (6, "00-0E-CF-21-00-50", "mismatch")]
    assert [r["exit_code"] for r in failed["result"]["rows"]] == [0, 0, 2, 9, 8]
    assert failed["result"]["changed"], "press-2 was renamed all the same"
    msg = failed["result"]["msg"]
    assert msg.startswith(str(held) + ": 3 of 5 rows did not apply: "), msg
    assert "line 4 00-0E-CF-21-00-03 DCP: failed (exit code 2): " in msg and "00-0E-CF-21-00-40" in msg, msg
    assert "line 5 00-0E-CF-21-00-10 DCP: failed (exit code 9): " in msg and "10.1.0.1" in msg, msg
    assert ("line 6 00-0E-CF-21-00-50 DCP: mismatch (exit code 8): name planned keeper-2, the device shows "
            "evil\\x1b]0;owned\\x07") in msg, msg
    assert not any(ord(c) < 0x20 or 0x7F <= ord(c) < 0xA0 for c in msg), "what the device sent stays in its cell"
    assert "line 3" not in msg, "only the rows that did not apply are named"
    assert failed["result"]["exit_code"] == 8, "a mismatch is the worst"
    # A name the rules refuse is given in its shown form, which reads back as its exact bytes.
    assert failed["result"]["rows"][4]["mismatches"][0]["actual"] == "evil\\x1b]0;owned\\x07", "data stays exact"
    assert not any("00-0E-CF-21-00-03" in line or "00-0E-CF-21-00-10" in line for line in log.sent("cell-1"))
    assert any(line.startswith("dcp-set-name 00-0E-CF-21-00-02 press-2b") for line in log["cell-1"])

    applied = run.task("cell-2", PLAN)
    assert applied["status"] == "ok" and applied["result"]["changed"]
    assert rows(applied) == [(2, "00-0E-CF-22-00-01", "unchanged"), (3, "00-0E-CF-22-00-02", "ok"),
                             (4, "00-0E-CF-22-00-03", "unchanged")]
    assert (run.stats["cell-1"]["failures"], run.stats["cell-2"]["failures"]) == (1, 0)


def test_a_plan_that_is_no_plan_fails_with_its_reason_and_nothing_is_sent(bed, tmp_path):
    latin1 = tmp_path / "cell-2.csv"
    latin1.write_bytes("mac,name\n00-0E-CF-22-00-01,f\xf6rderband\n".encode("latin-1"))
    log = Log(bed)
    run = bed.playbook(os.path.join(HERE, "playbooks", "refused.yml"), "-e", json.dumps({"latin1_plan": str(latin1)}))
    assert run.returncode == 0, run.output
    said = {t["task"]: t for t in run.tasks}
    assert all(t["status"] == "ignored" for t in said.values()), run.output
    assert said["A plan that is not UTF-8"]["result"]["msg"] == "%s: not a text file in UTF-8" % latin1
    assert str(latin1) + ".missing" in said["A plan that is not there"]["result"]["msg"]
    twice = said["A plan that gives one address twice"]["result"]
    assert (twice["exit_code"], twice["error"]) == (2, "PlanRefused")
    assert twice["msg"] == ("content: lines 2, 3 give the IP address 10.1.0.77 to more than one device\n"
                            "the plan is refused; nothing was sent")
    assert "mutually exclusive" in said["A plan and a file on the host at once"]["result"]["msg"]
    assert log["cell-2"] == [], "not even a scan"


def test_one_device_is_set_by_its_mac_once_shown_and_refused_a_held_name(bed):
    log = Log(bed)
    run = bed.playbook(os.path.join(HERE, "playbooks", "device.yml"), "--diff")
    assert run.returncode == 0, run.output
    first = run.task("cell-2", "Set the spare")["result"]
    assert first["changed"] and [c["field"] for c in first["changes"]] == ["name", "ip", "dhcp"]
    assert first["device"]["deviceName"] == "spare"
    again = run.task("cell-2", "Set the spare again")["result"]
    assert not again["changed"] and again["changes"] == []
    checked = run.task("cell-2", "See a new name")["result"]
    assert checked["changed"] and checked["diff"]["before"] == {"name": "spare-2"}
    assert checked["diff"]["after"] == {"name": "spare-3"}
    assert run.task("cell-2", "Show the spare")["result"]["changed"]
    refused = run.task("cell-2", "Take a held name")
    assert refused["status"] == "ignored"
    assert refused["result"]["exit_code"] == 9 and refused["result"]["error"] == "Conflict"
    assert refused["result"]["holders"][0]["mac"] == "00-0E-CF-22-00-03"
    sent = log.sent("cell-2")
    assert [line for line in sent if line.startswith("dcp-set-name")] == ["dcp-set-name 00-0E-CF-22-00-40 spare-2"]
    assert sum(line.startswith("dcp-set-ip 00-0E-CF-22-00-40 10.1.0.41 255.255.255.0") for line in sent) == 1
    assert sum(line.startswith("dcp-set-dhcp 00-0E-CF-22-00-40 name") for line in sent) == 1
    assert "dcp-signal 00-0E-CF-22-00-40" in sent
    assert log.sent("cell-1") == []


def test_drift_reports_a_change_made_behind_its_back(bed, tmp_path):
    baselines = {"dravon_baselines": str(tmp_path)}
    kept = bed.playbook("baseline.yml", "-e", json.dumps(baselines))
    assert kept.returncode == 0, kept.output
    saved = json.load(open(tmp_path / "cell-1.json"))
    assert {(d["macAddress"], d["protocolText"]) for d in saved} == PLANTS["cell-1"]

    quiet = bed.playbook("drift.yml", "-e", json.dumps(baselines))
    assert quiet.returncode == 0, quiet.output
    assert {cell: quiet.stats[cell]["changed"] for cell in CELLS} == {"cell-1": 0, "cell-2": 0}

    before = next(d["deviceName"] for d in saved if d["macAddress"] == "00-0E-CF-21-00-01")
    behind = bed.segments["cell-1"].dravon("set-name", "00-0E-CF-21-00-01", "press-1x")
    assert behind.returncode == 0, behind.stderr
    drift = bed.playbook("drift.yml", "--diff", "-e", json.dumps(baselines))
    assert drift.returncode == 2, drift.output
    found = drift.task("cell-1", "Compare the segment with its baseline")["result"]
    assert found["changed"]
    assert found["differences"]["changed"] == [{"mac": "00-0E-CF-21-00-01", "protocol": "DCP", "field": "deviceName",
                                                "before": before, "after": "press-1x"}]
    assert found["counts"] == {"new": 0, "missing": 0, "changed": 1, "shared": 0}
    assert found["diff"] == [{"before_header": "00-0E-CF-21-00-01 DCP", "after_header": "00-0E-CF-21-00-01 DCP",
                              "before": {"deviceName": before}, "after": {"deviceName": "press-1x"}}]
    assert drift.task("cell-1", "Fail a segment that drifted")["status"] == "failed"
    other = drift.task("cell-2", "Compare the segment with its baseline")["result"]
    assert not other["changed"] and other["counts"] == {"new": 0, "missing": 0, "changed": 0, "shared": 0}
    assert drift.task("cell-2", "Fail a segment that drifted")["status"] == "skipped"
