#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks that the tests CTest knows carry the labels and time limits the CMake code gives them,
# so that selecting by label (`-LE slow`, `-L process`) selects what it promises:
#   - every case that GoogleTest's discovery finds (the program listed with its filter, as
#     test-labels.tsv names it) has exactly the labels and time limit of its zmr_discover_tests
#     call, and no case is missing;
#   - every test that took SLOW_SECONDS (8) or more in the build folder's last run carries the
#     label "slow": the quick tests take a few seconds at most (starting Ansible is the longest),
#     and a test that goes through the update's real waits into download mode takes longer.
# Usage: scripts/check-test-labels.sh [BUILD_DIR]   (default: build; run after the suite ran)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
SLOW_SECONDS="${SLOW_SECONDS:-8}" python3 - "$build" <<'PY'
import fnmatch, json, os, subprocess, sys

build = sys.argv[1]
slow_seconds = float(os.environ["SLOW_SECONDS"])
shown = subprocess.run(["ctest", "--test-dir", build, "--show-only=json-v1"], check=True,
                       capture_output=True, text=True).stdout
tests, by_case = {}, {}
for t in json.loads(shown)["tests"]:
    props = {p["name"]: p["value"] for p in t.get("properties", [])}
    tests[t["name"]] = (set(props.get("LABELS", [])), props.get("TIMEOUT"))
    command = t.get("command") or [""]
    for arg in command[1:]:
        if arg.startswith("--gtest_filter="):
            by_case[(command[0], arg[len("--gtest_filter="):])] = t["name"]
bad = []


def gtest_filter_matches(name, filter_text):
    # GoogleTest's filter: positive patterns, then after '-' the negative ones, ':'-separated.
    positive, _, negative = filter_text.partition("-")
    pos = [p for p in positive.split(":") if p] or ["*"]
    neg = [p for p in negative.split(":") if p]
    return (any(fnmatch.fnmatchcase(name, p) for p in pos)
            and not any(fnmatch.fnmatchcase(name, p) for p in neg))


def listed_cases(program, filter_text):
    out = subprocess.run([program, "--gtest_list_tests"], check=True, capture_output=True,
                         text=True).stdout
    suite, cases = "", []
    for line in out.splitlines():
        line = line.split("#")[0].rstrip()
        if not line:
            continue
        if line.startswith(" "):
            name = suite + line.strip()
            if gtest_filter_matches(name, filter_text):
                cases.append(name)
        else:
            suite = line.strip()
    return cases


# One line per discovery: the program, its filter, the name prefix, the labels, the time limit.
with open(os.path.join(build, "test-labels.tsv"), encoding="utf-8") as f:
    groups = [line.rstrip("\n").split("\t") for line in f if line.strip()]
known = set()
for program, filter_text, _prefix, labels, timeout in groups:
    want_labels = set(l for l in labels.split(",") if l)
    if not os.path.exists(program):
        bad.append(f"{program}: not built")
        continue
    for case in listed_cases(program, filter_text):
        known.add((program, case))
        name = by_case.get((program, case))
        if name is None:
            bad.append(f"{os.path.basename(program)} {case}: not a test CTest knows")
            continue
        have_labels, have_timeout = tests[name]
        if have_labels != want_labels:
            bad.append(f"{name}: labels {sorted(have_labels)}, given {sorted(want_labels)}")
        if timeout and have_timeout != float(timeout):
            bad.append(f"{name}: time limit {have_timeout}, given {timeout}")
# A case discovered by gtest_discover_tests itself keeps only the first of its labels.
programs = {g[0] for g in groups}
for program, case in sorted(set(by_case) - known):
    if program in programs:
        bad.append(f"{by_case[(program, case)]}: discovered outside zmr_discover_tests")
for root, _, files in os.walk("tests"):
    if "CMakeLists.txt" in files:
        path = os.path.join(root, "CMakeLists.txt")
        for n, line in enumerate(open(path, encoding="utf-8"), 1):
            if line.lstrip().startswith("gtest_discover_tests("):
                bad.append(f"{path}:{n}: gtest_discover_tests, not zmr_discover_tests")

# The last run's times, as CTest keeps them: "name runs average-seconds" per line.
cost_file = os.path.join(build, "Testing", "Temporary", "CTestCostData.txt")
if not os.path.exists(cost_file):
    bad.append(f"{cost_file}: missing (run the suite first)")
else:
    with open(cost_file, encoding="utf-8") as f:
        for line in f:
            if line.strip() == "---":
                break  # the failed tests follow
            parts = line.rstrip("\n").rsplit(" ", 2)
            if len(parts) != 3 or parts[0] not in tests:
                continue
            seconds = float(parts[2])
            if seconds >= slow_seconds and "slow" not in tests[parts[0]][0]:
                bad.append(f"{parts[0]}: took {seconds:.1f} s in the last run, not labelled slow")

if bad:
    print("check-test-labels: " + str(len(bad)) + " problem(s):", file=sys.stderr)
    for b in bad:
        print("  " + b, file=sys.stderr)
    sys.exit(1)
print(f"check-test-labels: {len(tests)} tests, labels and time limits as given")
PY
