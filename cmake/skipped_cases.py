#!/usr/bin/env python3
"""Lists every test a ctest run skipped, with the reason it gave, from the
run's JUnit file (ctest --output-junit), and checks each against the file
of skips that are allowed on the CI machine.

    skipped_cases.py ALLOWED [--strict] RUN=JUNIT...

ALLOWED holds one allowed skip a line, "<test name>: <why it cannot run on
the CI machine>" (the name may hold * and ? wildcards); # starts a comment.
RUN names the run in the listing (the sanitized tree, ThreadSanitizer).
With --strict (the CI machine: root, a fresh clone) a skip ALLOWED does not
name fails the check (exit 1); without it the listing is all. A run whose
JUnit file is missing fails either way: its skips cannot be told.
"""
import fnmatch
import re
import sys
import xml.etree.ElementTree as ET

SKIPPED_LINE = re.compile(r"^.*:\d+: Skipped$")
END_LINE = re.compile(r"^\[  SKIPPED \] ")


def read_allowed(path):
    allowed = []
    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            line = raw.split("#", 1)[0].strip()
            if not line:
                continue
            name, sep, why = line.partition(": ")
            if not sep or not why.strip():
                raise SystemExit("%s:%d: expected '<test name>: <why>', got %r" % (path, number, raw.rstrip()))
            allowed.append((name.strip(), why.strip()))
    return allowed


def reason(output):
    """The text a GoogleTest case gave for its skip, else the output's end."""
    lines = output.splitlines()
    said = []
    inside = False
    for line in lines:
        if SKIPPED_LINE.match(line):
            inside = True
            continue
        if END_LINE.match(line):
            inside = False
            continue
        if inside and line.strip():
            said.append(line.strip())
    if said:
        return " / ".join(said)
    rest = [l.strip() for l in lines if l.strip()]
    return rest[-1] if rest else "(no output)"


def skipped(junit):
    """(test, reason) for each test the run skipped by its own choice (its
    skip code or skip output, not a test left out for a failed fixture)."""
    out = []
    for case in ET.parse(junit).getroot().iter("testcase"):
        mark = case.find("skipped")
        if mark is None or not mark.get("message", "").startswith("SKIP_"):
            continue
        text = case.findtext("system-out") or ""
        out.append((case.get("name"), reason(text)))
    return out


def main(argv):
    args = argv[1:]
    if not args:
        sys.stderr.write(__doc__)
        return 2
    allowed_path = args.pop(0)
    strict = "--strict" in args
    runs = [a for a in args if a != "--strict"]
    allowed = read_allowed(allowed_path)
    used = set()
    rows = []
    missing = []
    for run in runs:
        label, _, junit = run.partition("=")
        try:
            cases = skipped(junit)
        except (OSError, ET.ParseError) as e:
            missing.append("%s: cannot read %s (%s)" % (label, junit, e))
            continue
        for name, why in cases:
            match = next((a for a in allowed if fnmatch.fnmatchcase(name, a[0])), None)
            if match:
                used.add(match[0])
            rows.append((label, name, why, match[1] if match else None))

    unexplained = [r for r in rows if r[3] is None]
    print("Skipped cases: %d" % len(rows))
    for label, name, why, allowed_why in rows:
        print("  %s  [%s]" % (name, label))
        print("      skipped: %s" % why)
        if allowed_why:
            print("      allowed on the CI machine: %s" % allowed_why)
        else:
            print("      NOT EXPLAINED: %s names no reason this case cannot run on the CI machine" % allowed_path)
    for name, _ in allowed:
        if name not in used:
            print("  (allowed, did not skip in this run: %s)" % name)
    for m in missing:
        print("  " + m)
    if missing:
        return 1
    if unexplained and strict:
        print("%d skipped case(s) unexplained: each must run on the CI machine, or be named in %s with why it cannot"
              % (len(unexplained), allowed_path))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
