# SPDX-License-Identifier: MIT
"""Runs the package's playbook with ansible-playbook against this machine (local connection)
over the simulated printer, and checks what Ansible reports and the site's summary.

Usage: fleet_check.py CASE PLAYBOOK CLI SIM_LIB_DIR SCRATCH
Each case runs in a folder of its own under SCRATCH, made afresh: the home folder, the XDG
folders, Ansible's temporary folders and the runs' reports all live there."""

import csv
import os
import shutil
import subprocess
import sys

UP_TO_DATE = "data1=316G21:08A6 data2=318C21:AF7C data3=D11:EE03 busy=0"
TO_UPDATE = "speed=0 busy=0"
NEWEST = ["316G21/08A6", "318C21/AF7C", "D11/EE03"]
FIRST = ["316B20/1A2B", "318C20/3C4D", "D10/5E6F"]


class Fleet:
    def __init__(self, case, playbook, cli, sim_lib, scratch):
        self.playbook = playbook
        self.cli = cli
        self.sim_lib = sim_lib
        self.dir = os.path.join(scratch, case)
        shutil.rmtree(self.dir, ignore_errors=True)
        os.makedirs(self.dir)
        self.reports = os.path.join(self.dir, "runs")
        home = self.folder("home")
        config = os.path.join(self.dir, "ansible.cfg")  # empty: no setting from elsewhere
        open(config, "w").close()
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": home,
            "XDG_CONFIG_HOME": self.folder("home/config"),
            "XDG_CACHE_HOME": self.folder("home/cache"),
            "XDG_STATE_HOME": self.folder("home/state"),
            "XDG_RUNTIME_DIR": self.folder("home/runtime"),
            "ANSIBLE_CONFIG": config,
            "ANSIBLE_LOCAL_TEMP": self.folder("ansible-local"),
            "ANSIBLE_REMOTE_TEMP": self.folder("ansible-remote"),
            "ANSIBLE_NOCOLOR": "1",
            "ANSIBLE_RETRY_FILES_ENABLED": "0",
            "ANSIBLE_HOST_KEY_CHECKING": "0",
            "ANSIBLE_SSH_ARGS": "-o ConnectTimeout=5 -o BatchMode=yes",
            "PYTHONDONTWRITEBYTECODE": "1",  # nothing written beside the playbook's filters
            "LANG": "C.UTF-8",
        }
        os.chmod(self.env["XDG_RUNTIME_DIR"], 0o700)

    def folder(self, name):
        full = os.path.join(self.dir, name)
        os.makedirs(full, exist_ok=True)
        return full

    def host(self, name, sim, connection="ansible_connection=local"):
        """An inventory line: a host on this machine with a printer set up by sim and its own
        folders for the tool (its run log and its instance lock)."""
        state = self.folder("hosts/%s/state" % name)
        runtime = self.folder("hosts/%s/runtime" % name)
        os.chmod(runtime, 0o700)
        env = {"LD_LIBRARY_PATH": self.sim_lib, "ZMR470_SIM": sim, "XDG_STATE_HOME": state,
               "XDG_RUNTIME_DIR": runtime}
        pairs = ", ".join('"%s": "%s"' % item for item in env.items())
        return "%s %s ansible_python_interpreter=%s zmr470_environment='{%s}'" % (
            name, connection, sys.executable, pairs)

    def run(self, hosts, run_id, *args):
        inventory = os.path.join(self.dir, "inventory.ini")
        with open(inventory, "w") as out:
            out.write("[printers]\n" + "\n".join(hosts) + "\n")
        command = ["ansible-playbook", "-i", inventory, self.playbook,
                   "-e", "zmr470_cli=" + self.cli, "-e", "zmr470_report_dir=" + self.reports,
                   "-e", "zmr470_run_id=" + run_id] + list(args)
        done = subprocess.run(command, env=self.env, cwd=self.dir, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, text=True)
        print("$ " + " ".join(command))
        print(done.stdout)
        return done.returncode, done.stdout

    def summary(self, run_id):
        """The summary CSV's host rows ({host: row}) and totals ({outcome: hosts})."""
        with open(os.path.join(self.reports, run_id, "summary.csv"), newline="") as f:
            rows = list(csv.DictReader(f))
        hosts = {row["host"]: row for row in rows if row["host"] != "(total)"}
        totals = {row["outcome"]: int(row["hosts"]) for row in rows if row["host"] == "(total)"}
        return hosts, totals

    def log(self, run_id, host):
        path = os.path.join(self.reports, run_id, "logs", host + ".log")
        return open(path, errors="replace").read() if os.path.exists(path) else None


failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED: " + what)


def recap(output, host):
    """The PLAY RECAP's counts of a host: {"ok": 3, "changed": 1, ...}."""
    for line in output.splitlines():
        fields = line.split()
        if fields[:2] == [host, ":"]:
            return {k: int(v) for k, v in (f.split("=") for f in fields[2:])}
    return {}


def versions(row, when):
    return [row["%s_%s" % (when, key)] for key in ("data1", "data2", "data3")]


def case_update_twice(fleet):
    """The printer is updated (changed); run again over the printer as that run left it, the
    playbook changes nothing and fails nothing, and each run has its own folder and log."""
    host = fleet.host("localhost", TO_UPDATE)
    status, output = fleet.run([host], "first")
    check(status == 0, "first run: ansible-playbook exits 0, not %d" % status)
    check(recap(output, "localhost").get("changed") == 1, "first run: the host changed")
    check(recap(output, "localhost").get("failed") == 0, "first run: nothing failed")
    hosts, totals = fleet.summary("first")
    row = hosts.get("localhost", {})
    check(row.get("outcome") == "changed" and row.get("exit_status") == "0",
          "first run: summary row changed, status 0: %s" % row)
    check(versions(row, "before") == FIRST and versions(row, "after") == NEWEST,
          "first run: versions before and after in the summary: %s" % row)
    check(totals == {"changed": 1, "ok": 0, "failed": 0, "skipped": 0},
          "first run: totals %s" % totals)
    log = fleet.log("first", "localhost")
    check(log is not None and log.count("Success!") == 1, "first run: its run log was fetched")

    host = fleet.host("localhost", UP_TO_DATE)
    status, output = fleet.run([host], "second")
    check(status == 0, "second run: ansible-playbook exits 0, not %d" % status)
    counts = recap(output, "localhost")
    check(counts.get("changed") == 0 and counts.get("failed") == 0 and counts.get("ok", 0) > 0,
          "second run: ok, 0 changed, 0 failed: %s" % counts)
    hosts, totals = fleet.summary("second")
    row = hosts.get("localhost", {})
    check(row.get("outcome") == "ok" and row.get("exit_status") == "15",
          "second run: summary row ok, status 15: %s" % row)
    check(versions(row, "before") == NEWEST and versions(row, "after") == ["", "", ""],
          "second run: versions in the summary: %s" % row)
    check("newest version" in row.get("reason", ""), "second run: the reason names it: %s" % row)
    check(totals == {"changed": 0, "ok": 1, "failed": 0, "skipped": 0},
          "second run: totals %s" % totals)
    log = fleet.log("second", "localhost")
    check(log is not None and log.count("Success!") == 1 and "newest version" in log,
          "second run: the run log (both runs' records) was fetched into its own folder")
    check(fleet.log("first", "localhost").count("newest version") == 0,
          "second run: the first run's copy of the log stays as it was")


def case_site(fleet):
    """A site of four hosts in one run: up to date, no printer, a version that cannot be
    updated, and one that cannot be reached. The summary has a line per host and the totals;
    the reachable hosts that failed carry the closing message."""
    unreachable = "ansible_connection=ssh ansible_host=127.0.0.1 ansible_port=9 ansible_user=nobody"
    sites = [fleet.host("pc-newest", UP_TO_DATE), fleet.host("pc-none", "listed=0"),
             fleet.host("pc-old", "data1=316D20 busy=0"), fleet.host("pc-away", "", unreachable)]
    status, output = fleet.run(sites, "site")
    check(status != 0, "ansible-playbook reports the failed hosts")
    check(recap(output, "pc-newest").get("failed") == 0, "pc-newest did not fail")
    check(recap(output, "pc-newest").get("changed") == 0, "pc-newest changed nothing")
    check(recap(output, "pc-none").get("failed") == 1, "pc-none failed")
    check(recap(output, "pc-old").get("failed") == 1, "pc-old failed")
    check(recap(output, "pc-away").get("unreachable") == 1, "pc-away is unreachable")
    check('fatal: [pc-none]: FAILED! => {"changed": false, "msg": "Printer is not connected.'
          in output, "pc-none fails with the closing message")
    hosts, totals = fleet.summary("site")
    check(sorted(hosts) == ["pc-away", "pc-newest", "pc-none", "pc-old"],
          "one line per host: %s" % sorted(hosts))
    expected = {
        "pc-newest": ("ok", "15", NEWEST, "DATA in the printer is the newest version."),
        "pc-none": ("failed", "10", ["", "", ""], "Printer is not connected."),
        "pc-old": ("failed", "16", ["316D20/1A2B", "318C20/3C4D", "D10/5E6F"],
                   "This program is not applicable on this printer."),
        "pc-away": ("failed", "", ["", "", ""], "no result"),
    }
    for name, (outcome, exit_status, before, reason) in expected.items():
        row = hosts.get(name, {})
        check(row.get("outcome") == outcome and row.get("exit_status") == exit_status
              and versions(row, "before") == before and row.get("reason", "").startswith(reason),
              "%s: %s" % (name, row))
    check(totals == {"changed": 0, "ok": 1, "failed": 3, "skipped": 0}, "totals %s" % totals)
    table = open(os.path.join(fleet.reports, "site", "summary.txt")).read()
    check("TOTAL  hosts 4: changed 0, ok 1, failed 3, skipped 0" in table
          and "TOTAL  hosts 4" in output, "the table, in the output and summary.txt:\n" + table)
    check(fleet.log("site", "pc-none") is not None and fleet.log("site", "pc-away") is None,
          "the reachable hosts' run logs were fetched")


def case_check_mode(fleet):
    """--check runs nothing on the printer, says so and still writes the summary."""
    status, output = fleet.run([fleet.host("localhost", TO_UPDATE)], "check", "--check")
    check(status == 0, "ansible-playbook --check exits 0, not %d" % status)
    counts = recap(output, "localhost")
    check(counts.get("changed") == 0 and counts.get("failed") == 0, "nothing changed: %s" % counts)
    check("the printer was not touched" in output, "check mode says so")
    hosts, totals = fleet.summary("check")
    check(hosts.get("localhost", {}).get("outcome") == "skipped", "summary row skipped")
    check(totals == {"changed": 0, "ok": 0, "failed": 0, "skipped": 1}, "totals %s" % totals)
    logs = os.path.join(fleet.dir, "hosts", "localhost", "state", "zmr470-update")
    check(not os.path.exists(logs), "the tool did not run: no run log at " + logs)


CASES = {"update_twice": case_update_twice, "site": case_site, "check_mode": case_check_mode}

if __name__ == "__main__":
    if len(sys.argv) != 6 or sys.argv[1] not in CASES:
        sys.exit("usage: fleet_check.py {%s} PLAYBOOK CLI SIM_LIB_DIR SCRATCH" % "|".join(CASES))
    if not shutil.which("ansible-playbook"):
        sys.exit("ansible-playbook not found: install ansible-core (scripts/setup-deps.sh)")
    CASES[sys.argv[1]](Fleet(*sys.argv[1:]))
    if failures:
        sys.exit("%d check(s) failed" % len(failures))
