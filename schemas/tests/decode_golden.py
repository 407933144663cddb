#!/usr/bin/python3
"""Decodes every golden encoding with protoc --decode, a reader independent of
our library, and compares its output with the expected text.

usage: decode_golden.py <protoc> <schema dir> <golden.txt>
"""
import subprocess
import sys


def load(path):
    cases, cur = [], None
    for raw in open(path, encoding="utf-8"):
        line = raw.rstrip("\n")
        if not line.strip() or line.startswith("#"):
            continue
        if line.startswith("text|"):
            cur["text"].append(line[5:])
            continue
        key, _, value = line.strip().partition(" ")
        if key == "case":
            cur = {"name": value, "hex": "", "text": []}
        elif key == "end":
            cases.append(cur)
            cur = None
        elif key == "hex":
            cur["hex"] += value + " "
        else:
            cur[key] = value
    return cases


def main():
    protoc, schema_dir, golden = sys.argv[1:4]
    failures = 0
    cases = load(golden)
    for case in cases:
        data = bytes.fromhex(case["hex"])
        run = subprocess.run(
            [protoc, "-I", schema_dir, "--decode=" + case["type"], case["file"]],
            input=data, capture_output=True, cwd=schema_dir, timeout=60)
        got = run.stdout.decode("utf-8").rstrip("\n").split("\n") if run.stdout.strip() else []
        if run.returncode != 0 or got != case["text"]:
            failures += 1
            print("FAIL %s (rc %d)\n  expected: %r\n  got:      %r\n  stderr: %s" % (
                case["name"], run.returncode, case["text"], got, run.stderr.decode()))
        else:
            print("ok   %s" % case["name"])
    if not cases:
        print("no cases read from " + golden)
        return 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
