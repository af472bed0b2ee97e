# A notebook-style survey of a plant: run it cell by cell (# %% marks the cells) in an editor
# that knows them, or whole with `sudo python3 survey.py`.

# %% Scan every protocol; each device is printed the moment its answer is complete.
import collections

import dravon

session = dravon.Session()
devices = []
for d in session.scan_iter(timeout=5.0):
    devices.append(d)
    print(repr(d))

# %% What is there, by protocol and type.
for (protocol, kind), count in sorted(collections.Counter((d.protocol, d.type) for d in devices).items()):
    print(f"{count:4d}  {protocol:10s} {kind!r}")

# %% What needs attention: no address, an address the answer did not carry, no name, values that
# two devices share.
for d in devices:
    problems = [p for p, bad in (("no address", d.ip == "0.0.0.0"),
                                 ("address not told", d.ip is None),
                                 ("no name", d.protocol == "DCP" and not d.name),
                                 ("shared address", d.duplicate_ip),
                                 ("shared name", d.duplicate_name)) if bad]
    if problems:
        print(repr(d), "-", ", ".join(problems))

# %% Make the first unnamed DCP device show itself, to find it on the line.
unnamed = [d for d in devices if d.protocol == "DCP" and not d.name]
if unnamed:
    unnamed[0].signal()
    print("flashing:", unnamed[0].mac)

# %% Later: what changed since this survey.
# print(session.diff(devices, timeout=5.0))
