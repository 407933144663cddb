#!/usr/bin/env python3
"""Drives cmake/run_gtest_shard.py and cmake/gtest_case.sh with a GoogleTest
program whose cases pass, fail, skip, hang or crash, and checks what each
case's test then reports.

    shard_runner_test.py FIXTURE_PROGRAM CMAKE_FOLDER WORK_FOLDER
"""
import os
import shutil
import subprocess
import sys

fixture, cmake_dir, work = sys.argv[1:4]
runner = os.path.join(cmake_dir, "run_gtest_shard.py")
case_sh = os.path.join(cmake_dir, "gtest_case.sh")
failures = []


def check(what, ok):
    if not ok:
        failures.append(what)


def run_shards(mode, shards, timeout="30"):
    """Runs the fixture in `shards` shards; returns the runners' exit codes."""
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    results = os.path.join(work, "fixture.results")
    codes = []
    for index in range(shards):
        cmd = [sys.executable, runner, "%s.%d" % (results, index), timeout, "--", "env",
               "SHARD_FIXTURE=" + mode, "GTEST_TOTAL_SHARDS=%d" % shards, "GTEST_SHARD_INDEX=%d" % index, fixture]
        codes.append(subprocess.run(cmd, capture_output=True, text=True, timeout=120).returncode)
    return results, codes


def case(results, name):
    r = subprocess.run(["/bin/sh", case_sh, results, "UNUSED=1", fixture, "--gtest_filter=" + name,
                        "--gtest_also_run_disabled_tests"], capture_output=True, text=True, timeout=30)
    return r.returncode, r.stdout


# mode, shards, timeout, runner exit codes, {case: (exit code, text the report holds)}
CASES = [
    ("", 1, "30", [0], {
        "Shard.Passes": (0, "[       OK ]"),
        "Shard.Fails": (1, "the expected failure"),
        "Shard.Skips": (77, "nothing to do here"),
        "Shard.After": (0, "[       OK ]"),
        "Cases/Param.Even/0": (0, "[       OK ]"),
        "Cases/Param.Even/1": (1, "Which is: 1"),
        "Shard.NoSuchCase": (1, "No result"),
    }),
    ("pass", 2, "30", [0, 0], {
        "Shard.Passes": (0, ""), "Shard.Fails": (0, ""), "Shard.After": (0, ""),
        "Cases/Param.Even/0": (0, ""), "Cases/Param.Even/1": (0, ""),
    }),
    ("pass,hang", 1, "2", [1], {
        "Shard.Passes": (0, ""),
        "Shard.HangsOrCrashes": (1, "did not end within 2 s"),
        "Shard.After": (1, "No result"),
    }),
    ("pass,crash", 1, "30", [1], {
        "Shard.Passes": (0, ""),
        "Shard.HangsOrCrashes": (1, "No result"),
        "Shard.After": (1, "No result"),
    }),
    ("pass,exit", 1, "30", [1], {"Shard.After": (0, "")}),
    ("exit", 1, "30", [1], {"Shard.Fails": (1, "the expected failure")}),
]

for mode, shards, timeout, want_codes, want_cases in CASES:
    results, codes = run_shards(mode, shards, timeout)
    check("mode %r: runner exit codes %s, expected %s" % (mode, codes, want_codes), codes == want_codes)
    for name, (code, text) in want_cases.items():
        got_code, got_text = case(results, name)
        check("mode %r: %s exited %d, expected %d" % (mode, name, got_code, code), got_code == code)
        check("mode %r: %s reported %r, expected it to hold %r" % (mode, name, got_text, text), text in got_text)

# A result file older than the program is from an earlier build: refused,
# whatever it says. One as new as the program is taken.
results, codes = run_shards("pass", 1)
stale = os.path.join(work, "fixture.results.0")
# Nanoseconds: a float time loses the program's last digits and can land
# just before it.
before = os.stat(fixture).st_mtime_ns
os.utime(stale, ns=(before - 60 * 10**9, before - 60 * 10**9))
for name in ("Shard.Passes", "Shard.Fails", "Shard.Skips"):
    got_code, got_text = case(results, name)
    check("stale %s exited %d, expected 1" % (name, got_code), got_code == 1)
    check("stale %s reported %r" % (name, got_text), "older than" in got_text and fixture in got_text)
os.utime(stale, ns=(before, before))
got_code, got_text = case(results, "Shard.Passes")
check("a result as new as the program: exited %d, reported %r" % (got_code, got_text), got_code == 0)

for f in failures:
    print("FAILED:", f)
print("%d checks failed" % len(failures) if failures else "all checks passed")
sys.exit(1 if failures else 0)
