#!/usr/bin/env python3
"""dravon.commissioning on two segment hosts side by side against one alone: each host has N
emulated DCP devices from the factory (no name, no address) and a plan that names and addresses
every one. Per round, with fresh plants: the playbook on both hosts, the same playbook again
(nothing to change), a playbook of one dravon_scan on both, and, with fresh plants again, the
plan on one host alone. Prints each run's wall time and at the end the medians and the ratios
both / one alone and second run / scan. The scans of the plan and of dravon_scan last the same
(3 s).

    bench/ansible_segments.sh [-b BUILD_DIR] [-r ROUNDS] [-n DEVICES]
"""

import argparse
import os
import shutil
import statistics
import sys
import tempfile

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(TOP, "tests", "ansible"))

from segments import Bed  # noqa: E402

PLAYBOOK_PLAN = """---
- name: Commission
  hosts: segments
  gather_facts: false
  tasks:
    - name: Apply the plan
      dravon.commissioning.dravon_plan:
        src: "{{ dravon_plan }}"
        timeout: 3
"""
PLAYBOOK_SCAN = """---
- name: Scan
  hosts: segments
  gather_facts: false
  tasks:
    - name: Scan
      dravon.commissioning.dravon_scan:
        timeout: 3
        protocols: [dcp, v1]
"""


def plant(path, index, devices):
    with open(path, "w") as f:
        f.write("[device]\nprotocols = dcp\ncount = %d\nmac = 00-0E-CF-3%d-00-01\nip = 0.0.0.0\nmask = 0.0.0.0\n"
                "station-name =\nstation-type = Ostrana IO-8\n" % (devices, index))


def plan(path, index, devices):
    with open(path, "w") as f:
        f.write("mac,name,ip,mask,gateway,temporary\n")
        for i in range(1, devices + 1):
            # 10.1.0.0/22 from 10.1.2.1 on: clear of the segment host's own 10.1.0.1.
            address = 2 * 256 + i
            f.write("00-0E-CF-3%d-%02X-%02X,unit-%d,10.1.%d.%d,255.255.252.0,,\n" % (
                index, i >> 8, i & 0xFF, i, address >> 8, address & 0xFF))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("-b", "--build", default=os.path.join(TOP, "build"))
    parser.add_argument("-r", "--rounds", type=int, default=3)
    parser.add_argument("-n", "--devices", type=int, default=500)
    o = parser.parse_args()
    if o.devices > 0xFFFF:
        parser.error("at most 65535 devices a segment")
    scratch = tempfile.mkdtemp(prefix="dravon-ansible-bench-")
    plants, plans = {}, {}
    for index, name in enumerate(("cell-1", "cell-2"), 1):
        plants[name] = os.path.join(scratch, name + ".ini")
        plans[name] = os.path.join(scratch, name + ".csv")
        plant(plants[name], index, o.devices)
        plan(plans[name], index, o.devices)
    playbooks = {}
    for kind, text in (("plan", PLAYBOOK_PLAN), ("scan", PLAYBOOK_SCAN)):
        playbooks[kind] = os.path.join(scratch, kind + ".yml")
        with open(playbooks[kind], "w") as f:
            f.write(text)
    inventory = os.path.join(scratch, "inventory.ini")
    with open(inventory, "w") as f:
        f.write("[segments]\n" + "".join("%s dravon_plan=%s\n" % (n, p) for n, p in plans.items()) +
                "\n[segments:vars]\nansible_user=root\nansible_python_interpreter=/usr/bin/python3\n")

    times = {"both": [], "second": [], "scan": [], "one": []}
    with Bed(plants, sim=os.path.join(o.build, "sim", "dravon-sim"), cli=os.path.join(o.build, "cli", "dravon"),
             python_path=os.path.join(o.build, "python")) as bed:

        def play(kind, *args, expect=None):
            run = bed.playbook(playbooks["plan" if kind != "scan" else "scan"], *args, inventory=inventory)
            if run.returncode != 0:
                sys.exit("the %s run failed:\n%s" % (kind, run.output[-4000:]))
            if expect:
                for t in run.tasks:
                    counts = t["result"].get("counts", {})
                    if counts != {expect: o.devices}:
                        sys.exit("%s: %s rows: %s" % (t["host"], kind, counts))
            return run.seconds

        def fresh():
            for s in bed.segments.values():
                s.restart_sim()

        print("round  both hosts s  second run s  dravon_scan s  one host s")
        for r in range(1, o.rounds + 1):
            fresh()
            both = play("both", expect="ok")
            second = play("second", expect="unchanged")
            scan = play("scan")
            fresh()
            one = play("one", "--limit", "cell-1", expect="ok")
            for k, v in (("both", both), ("second", second), ("scan", scan), ("one", one)):
                times[k].append(v)
            print("%5d  %12.2f  %12.2f  %13.2f  %10.2f" % (r, both, second, scan, one), flush=True)
    median = {k: statistics.median(v) for k, v in times.items()}
    print("median: both hosts %.2f s, one host %.2f s, second run %.2f s, dravon_scan %.2f s" % (
        median["both"], median["one"], median["second"], median["scan"]))
    print("both / one host: %.2f (goal <= 1.3); second run / dravon_scan: %.2f (goal <= 1.2)" % (
        median["both"] / median["one"], median["second"] / median["scan"]))
    shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
