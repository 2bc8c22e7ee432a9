# SPDX-License-Identifier: MIT
"""The playbook's filters on what a host may send back: every exit status the playbook does not
know is a failure, output that is not the tool's JSON object still gives a reason, and the
summary's CSV survives any text in a reason.

Usage: outcome_filter_test.py FILTER_PLUGINS_DIR"""

import csv
import io
import json
import sys
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, sys.argv.pop(1))
import zmr470_update as f  # noqa: E402


def tool_output(status, text, before=None, after=None, reason="SomeReason"):
    message = {"id": 1, "title": "Error", "text": text} if text is not None else None
    return json.dumps({"exit_status": status, "message": message, "reason": reason,
                       "detail": "", "before": before, "after": after,
                       "run_log": "/var/log/x.log"})


class Outcome(unittest.TestCase):
    def test_statuses(self):
        # (rc, stdout, stderr, msg) -> (outcome, reason)
        cases = [
            (0, tool_output(0, "Success!"), "", "", "changed", "Success!"),
            (15, tool_output(15, "DATA in the printer is the newest version."), "", "",
             "ok", "DATA in the printer is the newest version."),
            (10, tool_output(10, "Printer is not connected.\nPlease check"), "", "",
             "failed", "Printer is not connected."),
            # A status this playbook was not written for, with the tool's object.
            (19, tool_output(19, "The tool's lock cannot be taken."), "", "",
             "failed", "The tool's lock cannot be taken."),
            # A usage error's object carries no closing message: its named reason.
            (2, tool_output(2, None, reason="Usage"), "", "", "failed", "Usage"),
            # No object at all: the first line of standard error, else Ansible's message.
            (2, "", "zmr470-update-cli: unrecognized option '--x'\nTry ...", "",
             "failed", "zmr470-update-cli: unrecognized option '--x'"),
            (2, "", "", "[Errno 2] No such file or directory", "failed",
             "[Errno 2] No such file or directory"),
            (139, "{\"exit_status\": 0, \"mess", "", "", "failed", "exit status 139, no result"),
            # An object claiming success does not overrule the exit status, nor a list the object.
            (1, tool_output(0, "Success!"), "", "", "failed", "Success!"),
            (0, "[1, 2]", "", "", "changed", "exit status 0, no result"),
            (None, "", "", "", "failed", "no result"),
        ]
        for rc, stdout, stderr, msg, outcome, reason in cases:
            with self.subTest(rc=rc, stdout=stdout[:40]):
                run = {"rc": rc, "stdout": stdout, "stderr": stderr, "msg": msg}
                result = f.zmr470_outcome(run, "pc1")
                self.assertEqual((result["outcome"], result["reason"]), (outcome, reason))
                self.assertEqual(result["exit_status"], rc)

    def test_fields_of_the_wrong_type(self):
        stdout = json.dumps({"message": {"text": 5}, "reason": ["x"], "before": {"data1": "x",
                             "data2": {"version": 3}}, "after": [], "run_log": 7})
        result = f.zmr470_outcome({"rc": 18, "stdout": stdout}, "pc1")
        self.assertEqual(result["outcome"], "failed")
        self.assertEqual(result["reason"], "exit status 18, no result")
        self.assertEqual(result["before"], {"data2": ""})
        self.assertEqual((result["after"], result["run_log"]), ({}, None))

    def test_check_mode_and_skipped(self):
        self.assertEqual(f.zmr470_outcome({"skipped": True}, "pc1", True)["outcome"], "skipped")
        self.assertEqual(f.zmr470_outcome({"skipped": True}, "pc1")["outcome"], "failed")


class Summary(unittest.TestCase):
    RESULTS = [
        {"host": "pc2", "outcome": "failed", "exit_status": 18,
         "reason": "=HYPERLINK(\"x\")", "message": "=HYPERLINK(\"x\"), \"quoted\"\n"},
        {"host": "pc1", "outcome": "changed", "exit_status": 0, "reason": "Success!",
         "message": "Success!", "before": {"data1": "316B20/1A2B"},
         "after": {"data1": "316G21/08A6", "data2": "318C21/AF7C", "data3": "D11/EE03"}},
        {"host": "pc3", "outcome": "failed", "reason": "no result"},  # stopped early
        {"host": "pc4", "outcome": "bogus"},
    ]

    def test_csv(self):
        rows = list(csv.DictReader(io.StringIO(f.zmr470_summary_csv(self.RESULTS))))
        self.assertEqual([r["host"] for r in rows], ["pc1", "pc2", "pc3", "pc4"] + ["(total)"] * 4)
        self.assertEqual(rows[0]["before_data1"], "316B20/1A2B")
        self.assertEqual(rows[0]["before_data2"], "")
        self.assertEqual(rows[0]["after_data3"], "D11/EE03")
        self.assertEqual(rows[1]["reason"], "'=HYPERLINK(\"x\"), \"quoted\"")
        self.assertEqual(rows[3]["outcome"], "failed")
        totals = {r["outcome"]: r["hosts"] for r in rows if r["host"] == "(total)"}
        self.assertEqual(totals, {"changed": "1", "ok": "0", "failed": "3", "skipped": "0"})

    def test_table(self):
        lines = f.zmr470_summary_table(self.RESULTS)
        self.assertTrue(lines[1].startswith("pc1  "))
        self.assertIn("316G21/08A6 318C21/AF7C D11/EE03", lines[1])
        self.assertIn("316B20/1A2B - -", lines[1])
        self.assertEqual(lines[-1], "TOTAL  hosts 4: changed 1, ok 0, failed 3, skipped 0")
        self.assertEqual(f.zmr470_summary_table([])[-1],
                         "TOTAL  hosts 0: changed 0, ok 0, failed 0, skipped 0")


if __name__ == "__main__":
    unittest.main()
