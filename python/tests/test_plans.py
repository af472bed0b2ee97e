"""Plans from Python against an emulated plant: loaded from a file or given as text, applied,
their rows' outcomes, and a template that leaves what no answer carried as it is."""

import pytest

import dravon

SCAN = 1.2  # seconds; the plant's DCP devices answer within 30 ms
DCP = ("dcp",)


def by_mac(devices):
    return {(d.mac, d.protocol): d for d in devices}


def test_a_plan_is_applied_from_python_and_its_rows_tell_the_outcome(bed, tmp_path):
    before = dravon.scan(DCP, SCAN)
    path = tmp_path / "plant.csv"
    path.write_text("mac,name,ip,mask,gateway,temporary\n"
                    "00-0E-CF-50-00-05,filler-5,,,,\n"
                    "00-0E-CF-50-00-30,keeper-2,,,,\n"
                    "00-0E-CF-50-00-06,press-6,,,,\n")
    plan = dravon.Plan.load(path)
    assert [r.mac for r in plan.rows] == ["00-0E-CF-50-00-05", "00-0E-CF-50-00-30", "00-0E-CF-50-00-06"]
    dry = plan.apply(dry_run=True, scan_timeout=SCAN)
    assert [r.result for r in dry] == ["change", "change", "unchanged"] and dry.ok
    applied = plan.apply(scan_timeout=SCAN)
    assert [r.result for r in applied] == ["ok", "mismatch", "unchanged"]
    assert [r.exit_code for r in applied] == [0, 8, 0]
    assert applied.exit_code == 8 and not applied.ok
    assert applied[1].mismatches[0]["field"] == "name"

    changes = dravon.diff(before, protocols=DCP, timeout=SCAN)
    assert [(c.mac, c.field, c.before, c.after) for c in changes.changed] == [
        ("00-0E-CF-50-00-05", "deviceName", "press-5", "filler-5")]

    bad = tmp_path / "bad.csv"
    bad.write_text("mac,name,colour\n00-0E-CF-50-00-05,x,red\n")
    with pytest.raises(dravon.PlanRefused, match="colour"):
        dravon.Plan.load(bad)


def test_a_plan_given_as_text_is_checked_and_applied_as_its_file_would_be(bed, tmp_path):
    # Refused whole before anything is sent, with the command line's messages, naming the plan
    # by the name it was given.
    twice = "mac,ip,mask\n00-0E-CF-50-00-05,10.1.0.77,255.255.255.0\n00-0E-CF-50-00-06,10.1.0.77,255.255.255.0\n"
    path = tmp_path / "cell-1.csv"
    path.write_text(twice)
    code, _, err = bed.dravon("plan", "apply", str(path), "--dry-run")
    said = [line[len("dravon: "):] for line in err.splitlines()]
    assert code == 2 and len(said) == 2, err
    with pytest.raises(dravon.PlanRefused) as from_file:
        dravon.Plan.load(path)
    with pytest.raises(dravon.PlanRefused) as from_text:
        dravon.Plan.parse(twice, "cell-1.csv")
    assert from_file.value.messages == said and from_file.value.exit_code == code
    assert from_text.value.messages == [m.replace(str(path), "cell-1.csv") for m in said]
    with pytest.raises(dravon.PlanRefused, match="plan.json"):
        dravon.Plan.parse(b"[]", "plan.json")

    # Applied, a row's exit code tells a held address (this machine's own) from a broken
    # rule (another listed device's name) and a device that is not there.
    text = ("mac,name,ip,mask\n"
            "00-0E-CF-50-00-03,press-4,,\n"
            "00-0E-CF-50-00-05,,10.1.0.1,255.255.255.0\n"
            "00-0E-CF-50-00-99,ghost,,\n")
    plan = dravon.Plan.parse(text, "held.csv")
    assert (plan.path, plan.name, [r.line for r in plan.rows]) == (None, "held.csv", [2, 3, 4])
    results = plan.apply(scan_timeout=SCAN, protocols=DCP)
    assert [(r.line, r.result, r.exit_code) for r in results] == [
        (2, "failed", 2), (3, "failed", 9), (4, "not found", 3)]
    assert results.exit_code == 9
    assert "00-0E-CF-50-00-04" in results[0].error
    assert not any(line.startswith(("dcp-set-name 00-0E-CF-50-00-03", "dcp-set-ip 00-0E-CF-50-00-05"))
                   for line in bed.logged()), "nothing was sent for a refused row"


def test_an_address_the_answer_did_not_carry_is_none_and_a_template_leaves_it_as_it_is(bed, tmp_path):
    cut = by_mac(dravon.scan(DCP, SCAN))[("00-0E-CF-50-00-50", "DCP")]
    assert (cut.ip, cut.mask, cut.gateway) == (None, None, None)
    assert "?/?" in repr(cut)
    template = tmp_path / "plant.csv"
    code, _, err = bed.dravon("plan", "template", str(template), "-p", "dcp", "-t", "3000")
    assert code == 0, err
    plan = dravon.Plan.load(template)
    row = next(r for r in plan.rows if r.mac == "00-0E-CF-50-00-50")
    assert (row.name, row.ip, row.mask, row.gateway, row.remove) == ("cut", None, None, None, False)
    sets = len([line for line in bed.logged() if line.startswith("dcp-set")])
    applied = plan.apply(scan_timeout=SCAN)
    assert {r.result for r in applied} == {"unchanged"}, [(r.mac, r.result, r.error) for r in applied]
    assert all(r.outcomes == () for r in applied)
    assert len([line for line in bed.logged() if line.startswith("dcp-set")]) == sets, "nothing was sent"


def test_a_plan_row_says_which_of_its_changes_the_device_took(bed, tmp_path):
    path = tmp_path / "half.csv"
    path.write_text("mac,name,ip\n00-0E-CF-50-00-60,half-2,10.1.0.81\n")
    dry = dravon.Plan.load(path).apply(dry_run=True, scan_timeout=SCAN)
    assert dry[0].outcomes == (dravon.Outcome("name", "not sent"), dravon.Outcome("address", "not sent"))
    row = dravon.Plan.load(path).apply(scan_timeout=SCAN)[0]
    assert row.result == "failed"
    assert row.outcomes == (dravon.Outcome("name", "taken"), dravon.Outcome("address", "refused", row.code))
    assert [str(o) for o in row.outcomes] == ["name taken", "address refused (0x80048004)"]
