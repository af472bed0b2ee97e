"""Segment hosts for the collection's tests and benchmark, all in network namespaces made here.

Each segment host is the scanning namespace of a test bed of its own (scripts/testbed.sh), with
dravon-sim on its segment and sshd on a management link to a controller namespace, which runs
ansible-playbook over ssh with a key made for the run. sshd listens only on the management
addresses (192.0.2.0/24, inside these namespaces), the key, the host keys and every file
Ansible writes stay in a temporary folder, and the machine's own ssh configuration is never read.
"""

import json
import os
import shutil
import subprocess
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(os.path.dirname(HERE))
COLLECTION = os.path.join(TOP, "ansible")
EXAMPLES = os.path.join(COLLECTION, "examples")
SYSTEM_PATH = "/usr/sbin:/usr/bin:/sbin:/bin"


def run(*command, **kw):
    kw.setdefault("check", True)
    return subprocess.run(command, stdin=subprocess.DEVNULL, **kw)


def in_ns(ns, *command):
    return ("ip", "netns", "exec", ns) + command


class Segment:
    """One segment host: its namespace, its emulated plant and its sshd."""

    def __init__(self, bed, name, index, plant):
        self.bed = bed
        self.name = name
        self.index = index
        self.plant = plant
        self.id = "%d%s" % (os.getpid(), "abcdefgh"[index])
        self.ns = "dravon-%s-scan" % self.id
        self.device_ns = "dravon-%s-dev1" % self.id
        self.folder = os.path.join(bed.folder, name)
        self.address = "192.0.2.%d" % (4 * index + 2)
        self.controller_address = "192.0.2.%d" % (4 * index + 1)
        # The segment's own link, as the test bed names it.
        self.adapter = "dv%ss1" % self.id
        self.log = os.path.join(self.folder, "sim.log")
        self.settings = os.path.join(self.folder, "settings")
        self.sim = None
        self.sshd = None

    def start(self):
        os.makedirs(self.settings)
        run("bash", self.bed.testbed, "create", self.id, "2", "1")
        inner, outer = "dv%shm%d" % (self.bed.pid, self.index), "dv%scm%d" % (self.bed.pid, self.index)
        run("ip", "link", "add", outer, "netns", self.bed.controller_ns, "type", "veth", "peer", "name", inner,
            "netns", self.ns)
        run("ip", "-n", self.bed.controller_ns, "addr", "add", self.controller_address + "/30", "dev", outer)
        run("ip", "-n", self.ns, "addr", "add", self.address + "/30", "dev", inner)
        run("ip", "-n", self.bed.controller_ns, "link", "set", outer, "up")
        run("ip", "-n", self.ns, "link", "set", inner, "up")
        self.start_sim()
        self.start_sshd()

    def start_sim(self):
        ready = os.path.join(self.folder, "ready")
        if os.path.exists(ready):
            os.unlink(ready)
        self.sim = subprocess.Popen(
            in_ns(self.device_ns, self.bed.sim, "--config", self.plant, "--log", self.log, "--ready-file", ready),
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(lambda: os.path.exists(ready), "dravon-sim of %s" % self.name, self.sim)

    def stop_sim(self):
        if self.sim:
            self.sim.terminate()
            self.sim.wait(10)
            self.sim = None

    def restart_sim(self):
        """The plant as it was at the start, and a fresh log."""
        self.stop_sim()
        if os.path.exists(self.log):
            os.unlink(self.log)
        self.start_sim()

    def start_sshd(self):
        key = os.path.join(self.folder, "host_key")
        run("ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", self.name, "-f", key)
        environment = ["LANG=C.UTF-8", "DRAVON_SETTINGS_DIR=" + self.settings]
        if self.bed.python_path:
            environment.append("PYTHONPATH=" + self.bed.python_path)
        config = os.path.join(self.folder, "sshd_config")
        with open(config, "w") as f:
            f.write("\n".join([
                "ListenAddress %s:22" % self.address,
                "HostKey " + key,
                "AuthorizedKeysFile " + self.bed.authorized_keys,
                "PermitRootLogin prohibit-password",
                "PubkeyAuthentication yes",
                "PasswordAuthentication no",
                "KbdInteractiveAuthentication no",
                # The keys are in a temporary folder below /tmp, which others may write.
                "StrictModes no",
                "UsePAM no",
                "PidFile none",
                "MaxStartups 50",
                "MaxSessions 50",
                "SetEnv " + " ".join(environment),
                "Subsystem sftp internal-sftp",
                "",
            ]))
        # sshd's privilege separation needs its empty folder, which the service would make.
        os.makedirs("/run/sshd", mode=0o755, exist_ok=True)
        self.sshd_log = os.path.join(self.folder, "sshd.log")
        self.sshd = subprocess.Popen(in_ns(self.ns, "/usr/sbin/sshd", "-D", "-e", "-f", config),
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=open(self.sshd_log, "w"))
        wait_for(lambda: "Server listening" in open(self.sshd_log).read(), "sshd of %s" % self.name, self.sshd)
        with open(key + ".pub") as f:
            self.host_key = " ".join(f.read().split()[:2])

    def stop(self):
        self.stop_sim()
        if self.sshd:
            self.sshd.terminate()
            self.sshd.wait(10)
        kill_namespace_processes(self.ns)
        run("bash", self.bed.testbed, "destroy", self.id, check=False)

    def logged(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log, encoding="utf-8", errors="replace") as f:
            return f.read().splitlines()

    def dravon(self, *args):
        """The command line on this segment host, behind Ansible's back."""
        env = dict(PATH=SYSTEM_PATH, LANG="C.UTF-8", DRAVON_SETTINGS_DIR=self.settings)
        return subprocess.run(in_ns(self.ns, self.bed.cli, "--lang", "en") + args, env=env, capture_output=True,
                              text=True, timeout=120)


class Run:
    """One ansible-playbook run: its exit code, its output and what the record callback wrote."""

    def __init__(self, completed, record, seconds):
        self.returncode = completed.returncode
        self.output = completed.stdout
        self.seconds = seconds
        self.tasks = []
        self.stats = {}
        if os.path.exists(record):
            with open(record, encoding="utf-8") as f:
                for line in f:
                    entry = json.loads(line)
                    if entry["kind"] == "stats":
                        self.stats = entry["hosts"]
                    else:
                        self.tasks.append(entry)

    def task(self, host, name):
        found = [t for t in self.tasks if t["host"] == host and t["task"] == name]
        assert len(found) == 1, "%s: %d results of %r in\n%s" % (host, len(found), name, self.output)
        return found[0]


class Bed:
    """A controller namespace and segment hosts, each with its plant: {name: plant file}."""

    def __init__(self, plants, *, sim, cli, python_path=None, collection=COLLECTION):
        self.pid = os.getpid()
        self.plants = plants
        self.sim = sim
        self.cli = cli
        self.python_path = python_path
        self.collection = collection
        self.testbed = os.path.join(TOP, "scripts", "testbed.sh")
        self.folder = tempfile.mkdtemp(prefix="dravon-ansible-")
        os.chmod(self.folder, 0o755)
        self.controller_ns = "dravon-%dc-scan" % self.pid
        self.segments = {}
        self.runs = 0
        # Variables of every segment host in every run.
        self.hostvars = {}

    def __enter__(self):
        try:
            self.start()
        except BaseException:
            self.stop()
            raise
        return self

    def __exit__(self, *exc):
        self.stop()

    def start(self):
        if os.getpid() > 9999999:
            raise RuntimeError("the test bed's names take a pid of up to 7 digits")
        run("bash", self.testbed, "sweep")
        run("ip", "netns", "add", self.controller_ns)
        run("ip", "-n", self.controller_ns, "link", "set", "lo", "up")
        run("ip", "netns", "exec", self.controller_ns, "sysctl", "-qw", "net.ipv6.conf.all.disable_ipv6=1")
        self.home = os.path.join(self.folder, "home")
        os.makedirs(os.path.join(self.folder, "cp"))
        os.makedirs(self.home)
        self.key = os.path.join(self.folder, "id_ed25519")
        run("ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "dravon-ansible-test", "-f", self.key)
        self.authorized_keys = os.path.join(self.folder, "authorized_keys")
        shutil.copy(self.key + ".pub", self.authorized_keys)
        for index, (name, plant) in enumerate(self.plants.items()):
            self.segments[name] = Segment(self, name, index, plant)
            self.segments[name].start()
        with open(os.path.join(self.folder, "known_hosts"), "w") as f:
            for s in self.segments.values():
                f.write("%s %s\n" % (s.address, s.host_key))
        self.write_config()
        self.install_collection()

    def install_collection(self):
        """The collection as ansible-galaxy builds it, installed where this run's Ansible looks."""
        built = os.path.join(self.folder, "built")
        env = self.environment()
        run("ansible-galaxy", "collection", "build", self.collection, "--output-path", built, env=env,
            stdout=subprocess.DEVNULL)
        (artifact,) = [os.path.join(built, f) for f in os.listdir(built) if f.endswith(".tar.gz")]
        run("ansible-galaxy", "collection", "install", "--offline", "-p", self.collections, artifact, env=env,
            stdout=subprocess.DEVNULL)

    def write_config(self):
        self.config = os.path.join(self.folder, "ansible.cfg")
        self.collections = os.path.join(self.folder, "collections")
        ssh_args = " ".join([
            "-F /dev/null",  # none of the machine's or root's own ssh configuration
            "-o ControlMaster=auto -o ControlPersist=60s",
            "-o UserKnownHostsFile=%s/known_hosts -o GlobalKnownHostsFile=/dev/null" % self.folder,
            "-o StrictHostKeyChecking=yes -o IdentitiesOnly=yes -o BatchMode=yes",
        ])
        with open(self.config, "w") as f:
            f.write("\n".join([
                "[defaults]",
                "collections_path = " + self.collections,
                "callback_plugins = " + os.path.join(HERE, "callback_plugins"),
                "callbacks_enabled = record",
                "local_tmp = " + os.path.join(self.home, ".ansible", "tmp"),
                # The segment hosts and the controller are this machine, whose root's home stays as it is.
                "remote_tmp = " + os.path.join(self.folder, "remote-tmp"),
                "forks = 10",
                "retry_files_enabled = False",
                "",
                "[ssh_connection]",
                "pipelining = True",
                "ssh_args = " + ssh_args,
                "control_path_dir = " + os.path.join(self.folder, "cp"),
                "",
            ]))

    def environment(self, **extra):
        env = dict(PATH=SYSTEM_PATH, HOME=self.home, LANG="C.UTF-8", ANSIBLE_NOCOLOR="1",
                   ANSIBLE_CONFIG=os.path.join(self.folder, "ansible.cfg"))
        env.update(extra)
        return env

    def inventory(self, hostvars):
        """What connects to the segment hosts, over the examples' inventory: per host its
        address, and any variable of hostvars {host: {name: value}}."""
        path = os.path.join(self.folder, "connection-%d.ini" % self.runs)
        with open(path, "w") as f:
            f.write("[segments]\n")
            for s in self.segments.values():
                values = dict(ansible_host=s.address, **self.hostvars)
                values.update((hostvars or {}).get(s.name, {}))
                f.write(s.name + "".join(" %s=%s" % (k, json.dumps(v) if not isinstance(v, str) else v)
                                         for k, v in values.items()) + "\n")
            f.write("\n[segments:vars]\nansible_ssh_private_key_file=%s\n" % self.key)
        return path

    def playbook(self, playbook, *args, hostvars=None, inventory=os.path.join(EXAMPLES, "inventory.ini")):
        """Runs a playbook (a path, or a file of the examples) from the controller namespace."""
        self.runs += 1
        if not os.path.isabs(playbook):
            playbook = os.path.join(EXAMPLES, playbook)
        record = os.path.join(self.folder, "record-%d.jsonl" % self.runs)
        command = in_ns(self.controller_ns, "ansible-playbook", "-i", inventory, "-i", self.inventory(hostvars),
                        playbook) + args
        started = time.monotonic()
        completed = subprocess.run(command, env=self.environment(DRAVON_ANSIBLE_RECORD=record), stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=900)
        return Run(completed, record, time.monotonic() - started)

    def stop(self):
        for s in self.segments.values():
            s.stop()
        # ssh's lingering control masters are ours and live in the controller's namespace.
        kill_namespace_processes(self.controller_ns)
        run("ip", "netns", "del", self.controller_ns, check=False, stderr=subprocess.DEVNULL)
        shutil.rmtree(self.folder, ignore_errors=True)


def kill_namespace_processes(ns):
    """Ends what still runs in a namespace this bed made (all of it started by the bed)."""
    listed = subprocess.run(["ip", "netns", "pids", ns], capture_output=True, text=True)
    for pid in listed.stdout.split():
        try:
            os.kill(int(pid), 15)
        except ProcessLookupError:
            pass


def wait_for(condition, what, process, seconds=20):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return
        if process.poll() is not None:
            raise RuntimeError("%s ended at start" % what)
        time.sleep(0.05)
    raise RuntimeError("%s did not get ready" % what)
