# SPDX-License-Identifier: MIT
"""Filters of the playbook zmr470-update.yml: one run of zmr470-update-cli --json turned into the
host's outcome, and the outcomes of every host into the site's summary.

An outcome is a dict: host, outcome ("changed", "ok", "failed" or "skipped"), exit_status (an
int, or None when the tool did not run), reason (one line of text), message (the closing
message's whole text, or the reason), before and after ({"data1": "316G21/08A6", ...}, the
images the run read) and run_log (the host's path of its run log, or None).

Everything the tool wrote is taken as untrusted: output that is not a JSON object, fields of
the wrong type and statuses the playbook does not know end as "failed" with the best reason
that can be found, never as an error of the playbook."""

import csv
import io
import json

OUTCOMES = ("changed", "ok", "failed", "skipped")
IMAGES = ("data1", "data2", "data3")
# The terminal tool's exit statuses with an outcome of their own; every other one is a failure.
STATUS_CHANGED = 0
STATUS_NEWEST = 15
_LINE_LIMIT = 300


def _one_line(text):
    """Text as one printable line: line breaks and other control characters become spaces."""
    if not isinstance(text, str):
        return ""
    line = "".join(c if c.isprintable() else " " for c in text)
    return " ".join(line.split())[:_LINE_LIMIT]


def _first_line(text):
    if not isinstance(text, str):
        return ""
    for line in text.splitlines():
        if line.strip():
            return _one_line(line)
    return ""


def _versions(images):
    """{"data1": "VERSION/SUM", ...} of the images a run read; {} for null or anything else."""
    if not isinstance(images, dict):
        return {}
    versions = {}
    for key in IMAGES:
        image = images.get(key)
        if not isinstance(image, dict):
            continue
        version = _one_line(image.get("version"))
        check_sum = _one_line(image.get("check_sum"))
        versions[key] = version + "/" + check_sum if check_sum else version
    return versions


def _parse_object(stdout):
    """The JSON object the tool printed, or None: its last line that parses as an object."""
    if not isinstance(stdout, str):
        return None
    for line in reversed(stdout.splitlines()):
        line = line.strip()
        if not line.startswith("{"):
            continue
        try:
            value = json.loads(line)
        except ValueError:
            continue
        return value if isinstance(value, dict) else None
    return None


def zmr470_outcome(run, host="", check_mode=False):
    """The outcome of one host from the registered result of the command task (rc, stdout,
    stderr, msg; skipped)."""
    result = {
        "host": host,
        "outcome": "failed",
        "exit_status": None,
        "reason": "",
        "message": "",
        "before": {},
        "after": {},
        "run_log": None,
    }
    if check_mode:
        result.update(outcome="skipped", reason="check mode: the tool was not run")
        result["message"] = result["reason"]
        return result
    if not isinstance(run, dict) or run.get("skipped"):
        result["reason"] = result["message"] = "the tool was not run"
        return result
    rc = run.get("rc")
    status = rc if isinstance(rc, int) and not isinstance(rc, bool) else None
    result["exit_status"] = status
    data = _parse_object(run.get("stdout")) or {}
    message = data.get("message")
    text = message.get("text") if isinstance(message, dict) else None
    if isinstance(text, str) and text.strip():
        result["reason"] = _first_line(text)
        result["message"] = _one_line(text)
    else:
        named = _one_line(data.get("reason"))
        detail = _one_line(data.get("detail"))
        reason = (
            (named + (": " + detail if detail else ""))
            if named
            else _first_line(run.get("stderr")) or _first_line(run.get("msg"))
        )
        if not reason:
            reason = "exit status %s, no result" % status if status is not None else "no result"
        result["reason"] = result["message"] = reason
    result["before"] = _versions(data.get("before"))
    result["after"] = _versions(data.get("after"))
    run_log = data.get("run_log")
    result["run_log"] = run_log if isinstance(run_log, str) and run_log else None
    if status == STATUS_CHANGED:
        result["outcome"] = "changed"
    elif status == STATUS_NEWEST:
        result["outcome"] = "ok"
    return result


def _versions_text(versions):
    return " ".join(versions.get(key, "-") for key in IMAGES) if versions else ""


def _totals(outcomes):
    totals = {name: 0 for name in OUTCOMES}
    for item in outcomes:
        totals[item["outcome"]] = totals.get(item["outcome"], 0) + 1
    return totals


def _host_outcomes(results):
    """The outcomes in host order, each one whole (a host that stopped early may lack fields)."""
    outcomes = []
    for item in results or []:
        if not isinstance(item, dict):
            continue
        full = zmr470_outcome(None, _one_line(item.get("host")))
        full.update({k: v for k, v in item.items() if k in full})
        if full["outcome"] not in OUTCOMES:
            full["outcome"] = "failed"
        full["reason"] = _one_line(full["reason"])
        full["message"] = _one_line(full["message"]) or full["reason"]
        for key in ("before", "after"):
            if not isinstance(full[key], dict):
                full[key] = {}
            full[key] = {k: _one_line(v) for k, v in full[key].items() if k in IMAGES}
        if not isinstance(full["exit_status"], int):
            full["exit_status"] = None
        outcomes.append(full)
    return sorted(outcomes, key=lambda item: item["host"])


def zmr470_summary_table(results):
    """The site's summary as lines of text: one per host, then the totals per outcome."""
    outcomes = _host_outcomes(results)
    header = ("HOST", "OUTCOME", "STATUS", "BEFORE", "AFTER", "REASON")
    rows = [
        (
            item["host"],
            item["outcome"],
            "" if item["exit_status"] is None else str(item["exit_status"]),
            _versions_text(item["before"]),
            _versions_text(item["after"]),
            item["reason"],
        )
        for item in outcomes
    ]
    widths = [max(len(row[i]) for row in [header] + rows) for i in range(len(header) - 1)]

    def line(row):
        cells = [cell.ljust(width) for cell, width in zip(row, widths)] + [row[-1]]
        return "  ".join(cells).rstrip()

    totals = _totals(outcomes)
    lines = [line(header)] + [line(row) for row in rows]
    lines.append("")
    lines.append(
        "TOTAL  hosts %d: " % len(outcomes)
        + ", ".join("%s %d" % (name, totals[name]) for name in OUTCOMES)
    )
    return lines


def _csv_cell(text):
    # A cell a spreadsheet would take as a formula is written as text.
    return "'" + text if text[:1] in ("=", "+", "-", "@") else text


def zmr470_summary_csv(results):
    """The site's summary as CSV: a row per host (hosts = 1), then a row per outcome with the
    host "(total)" and the number of hosts in "hosts"."""
    outcomes = _host_outcomes(results)
    out = io.StringIO()
    writer = csv.writer(out, lineterminator="\n")
    columns = ["host", "outcome", "exit_status"]
    columns += ["before_" + key for key in IMAGES] + ["after_" + key for key in IMAGES]
    columns += ["reason", "hosts"]
    writer.writerow(columns)
    for item in outcomes:
        row = [item["host"], item["outcome"]]
        row.append("" if item["exit_status"] is None else str(item["exit_status"]))
        row += [item["before"].get(key, "") for key in IMAGES]
        row += [item["after"].get(key, "") for key in IMAGES]
        row += [item["message"], "1"]
        writer.writerow([_csv_cell(cell) for cell in row])
    totals = _totals(outcomes)
    for name in OUTCOMES:
        writer.writerow(["(total)", name] + [""] * (len(columns) - 3) + [str(totals[name])])
    return out.getvalue()


class FilterModule:
    def filters(self):
        return {
            "zmr470_outcome": zmr470_outcome,
            "zmr470_summary_table": zmr470_summary_table,
            "zmr470_summary_csv": zmr470_summary_csv,
        }
