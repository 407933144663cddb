#!/usr/bin/env python3
"""Registers a small GoogleTest program through velmora_add_test in a project
of its own (cmake/tests/discovery) and checks what ctest makes of its cases:
each carries its program's fixture, both labels and the skip exit code
whatever its labels; one case asked for alone runs its program's shards
first, so a fault built in since the last run fails it; with the shards left
out, the earlier build's results are refused; a skipped case is reported as
skipped, and cmake/skipped_cases.py lists it with its reason.

    discovery_test.py CMAKE_FOLDER WORK_FOLDER CXX_COMPILER
"""
import json
import os
import shutil
import subprocess
import sys

cmake_dir, work, cxx = sys.argv[1:4]
project = os.path.join(cmake_dir, "tests", "discovery")
tree = os.path.join(work, "tree")
failures = []


def check(what, ok):
    if not ok:
        failures.append(what)


def run(args, cwd=None):
    r = subprocess.run(args, cwd=cwd, capture_output=True, text=True, timeout=300)
    return r.returncode, r.stdout + r.stderr


def configure_and_build(fault):
    code, out = run(["cmake", "-S", project, "-B", tree, "-G", "Ninja", "-DCMAKE_CXX_COMPILER=" + cxx,
                     "-DVELMORA_HELPERS=" + os.path.join(cmake_dir, "VelmoraHelpers.cmake"),
                     "-DDISCOVERY_FAULT=" + ("ON" if fault else "OFF")])
    if code == 0:
        code, out = run(["cmake", "--build", tree])
    if code != 0:
        print(out)
        sys.exit("the discovery project did not build")


def ctest(*args):
    return run(["ctest", "--output-on-failure"] + list(args), cwd=tree)


shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
configure_and_build(False)

code, out = run(["ctest", "--show-only=json-v1"], cwd=tree)
tests = {t["name"]: {p["name"]: p["value"] for p in t.get("properties", [])} for t in json.loads(out)["tests"]}
cases = [n for n in tests if n.startswith("Discovery.")]
check("cases found: %s" % sorted(tests), sorted(cases) == ["Discovery.Passes", "Discovery.Skips"])
for name in cases:
    p = tests[name]
    check("%s: FIXTURES_REQUIRED %r" % (name, p.get("FIXTURES_REQUIRED")), p.get("FIXTURES_REQUIRED") == ["discovery_cases"])
    check("%s: LABELS %r" % (name, p.get("LABELS")), p.get("LABELS") == ["first", "second"])
    check("%s: SKIP_RETURN_CODE %r" % (name, p.get("SKIP_RETURN_CODE")), p.get("SKIP_RETURN_CODE") == 77)
shards = [n for n in tests if n.startswith("discovery_cases.shard")]
check("shards: %s" % shards, len(shards) == 1 and tests[shards[0]].get("FIXTURES_SETUP") == ["discovery_cases"])

junit = os.path.join(work, "all.xml")
code, out = ctest("--output-junit", junit)
check("the whole run passes: %s" % out, code == 0)
check("the skipped case is counted as skipped: %s" % out, "Discovery.Skips ..." in out and "***Skipped" in out)
with open(junit, encoding="utf-8") as f:
    xml = f.read()
check("the report holds the skip and its reason: %s" % xml,
      "the reason it cannot run" in xml and '<skipped message="SKIP_' in xml)

# The test script's listing of the run's skips: the reason the case gave,
# and on the CI machine (--strict) a failure unless the allowed list names it.
lister = os.path.join(cmake_dir, "skipped_cases.py")
allowed = os.path.join(work, "allowed")
for text, strict, want_code, want in [
    ("", False, 0, "NOT EXPLAINED"),
    ("", True, 1, "1 skipped case(s) unexplained"),
    ("# none\nDiscovery.Sk*: it needs what the machine lacks\n", True, 0, "allowed on the CI machine: it needs"),
]:
    with open(allowed, "w", encoding="utf-8") as f:
        f.write(text)
    code, out = run([sys.executable, lister, allowed] + (["--strict"] if strict else []) + ["sanitized=" + junit])
    check("listing (%r, strict %s): %d %s" % (text, strict, code, out),
          code == want_code and want in out and "skipped: the reason it cannot run" in out
          and "Skipped cases: 1" in out)
code, out = run([sys.executable, lister, allowed, "sanitized=" + os.path.join(work, "missing.xml")])
check("a run without its report fails the listing: %d %s" % (code, out), code == 1)

code, out = ctest("-R", "^Discovery\\.Passes$")
check("one case alone runs its shard first: %s" % out, code == 0 and "discovery_cases.shard1of1" in out)

# A fault built in since: the case alone, its shards left out, refuses the
# earlier build's results; with its shards (as ctest -R runs it) it fails.
configure_and_build(True)
code, out = ctest("-R", "^Discovery\\.Passes$", "-FA", ".*")
check("stale results refused: %d %s" % (code, out), code != 0 and "older than" in out)
code, out = ctest("-R", "^Discovery\\.Passes$")
check("the fault fails the case: %d %s" % (code, out), code != 0 and "the fault introduced since the last run" in out)

for f in failures:
    print("FAILED:", f)
print("%d checks failed" % len(failures) if failures else "all checks passed")
if not failures:
    shutil.rmtree(work, ignore_errors=True)
sys.exit(1 if failures else 0)
