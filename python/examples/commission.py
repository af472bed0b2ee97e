#!/usr/bin/env python3
"""Commission a line from a table of MAC addresses: each device gets its name and address.

    sudo python3 commission.py line-3.csv

line-3.csv holds rows of "MAC,NAME,IP" (mask 255.255.255.0, gateway 10.1.0.1). A device that
is missing, refuses, or whose name or address another device already holds is reported and
the others go on; the exit code tells whether all went well.
"""

import csv
import sys

import dravon

MASK, GATEWAY = "255.255.255.0", "10.1.0.1"


def main(path):
    wanted = {}
    with open(path, newline="") as f:
        for mac, name, ip in csv.reader(f):
            wanted[mac.upper().replace(":", "-")] = (name, ip)

    # One scan finds them all; each request then goes straight to its device.
    session = dravon.Session()
    found = {d.mac: d for d in session.scan(protocols=("dcp",), timeout=3.0) if d.mac in wanted}
    failed = 0
    for mac, (name, ip) in wanted.items():
        device = found.get(mac)
        if device is None:
            print(f"{mac}: not found", file=sys.stderr)
            failed += 1
            continue
        try:
            if device.name != name:
                device.set_name(name)
            if device.ip != ip:
                device.set_ip(ip, MASK, GATEWAY)
            print(f"{mac}: {name} {ip}")
        except dravon.Conflict as e:
            print(f"{mac}: {e.other.mac} already holds it ({e.other.name!r}); nothing sent", file=sys.stderr)
            failed += 1
        except dravon.Error as e:
            print(f"{mac}: {e.text}", file=sys.stderr)
            failed += 1
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
