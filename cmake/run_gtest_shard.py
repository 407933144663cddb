#!/usr/bin/env python3
"""Runs one shard of a GoogleTest program and records each case's result.

    run_gtest_shard.py RESULTS TIMEOUT -- COMMAND...

Starting a sanitized program costs a good part of a second, more than most
of our cases take, so a program runs its cases in a few processes (shards,
chosen with GoogleTest's GTEST_TOTAL_SHARDS/GTEST_SHARD_INDEX in COMMAND's
environment) instead of one process per case. Each case is still a test of
its own: cmake/gtest_case.sh reports it from the lines written here.

RESULTS gets one line per case that ended, "<status>\t<suite.case>\t<log>",
with status PASSED, FAILED or SKIPPED and, for a case that failed or was
skipped, the file holding its output. A case that runs longer than TIMEOUT
seconds is stopped with its program and recorded as failed.

The run fails (and with it every case of the program, which then does not
run) only when the program ended in a way no case accounts for: killed by
a signal or a sanitizer, stopped before its summary, or a failing exit with
no failed case, such as a leak found at exit. Its whole output is then
printed here.
"""
import os
import re
import signal
import subprocess
import sys
import threading
import time

RUN = re.compile(r"^\[ RUN      \] (.+)$")
END = re.compile(r"^\[ +(OK|FAILED|SKIPPED) +\] (.+?)(?: \(\d+ ms\))?$")
STATUS = {"OK": "PASSED", "FAILED": "FAILED", "SKIPPED": "SKIPPED"}


def main(argv):
    if len(argv) < 5 or argv[3] != "--":
        sys.stderr.write(__doc__)
        return 2
    results, timeout, command = argv[1], float(argv[2]), argv[4:]
    if os.path.exists(results):
        os.remove(results)
    logdir = results + ".cases"
    os.makedirs(logdir, exist_ok=True)
    for old in os.listdir(logdir):
        os.remove(os.path.join(logdir, old))

    proc = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            start_new_session=True)
    state = {"case": None, "since": time.monotonic(), "timed_out": None}
    lock = threading.Lock()
    done = threading.Event()

    def watch():
        while not done.wait(0.5):
            with lock:
                case, since = state["case"], state["since"]
            if case is not None and time.monotonic() - since > timeout:
                with lock:
                    state["timed_out"] = case
                try:
                    os.killpg(proc.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                return

    watcher = threading.Thread(target=watch, daemon=True)
    watcher.start()

    output = []
    lines = []
    records = []
    failed = 0
    summary = False
    with open(results + ".part", "w", encoding="utf-8") as out:
        for raw in proc.stdout:
            line = raw.decode("utf-8", "replace").rstrip("\n")
            output.append(line)
            m = RUN.match(line)
            if m:
                with lock:
                    state["case"], state["since"] = m.group(1), time.monotonic()
                lines = [line]
                continue
            lines.append(line)
            m = END.match(line)
            # A parameterised case's end names its parameter after its name.
            if m and state["case"] is not None and (m.group(2) == state["case"] or
                                                    m.group(2).startswith(state["case"] + ", where ")):
                status = STATUS[m.group(1)]
                log = "-"
                if status != "PASSED":
                    log = os.path.join(logdir, "%d.txt" % len(records))
                    with open(log, "w", encoding="utf-8") as f:
                        f.write("\n".join(lines) + "\n")
                    failed += status == "FAILED"
                out.write("%s\t%s\t%s\n" % (status, state["case"], log))
                out.flush()
                records.append(state["case"])
                with lock:
                    state["case"] = None
                lines = []
            elif line.startswith("[  PASSED  ]") or (line.startswith("[  FAILED  ] ") and "listed below" in line):
                summary = True
        code = proc.wait()
        done.set()
        timed_out = state["timed_out"]
        if timed_out is not None:
            log = os.path.join(logdir, "%d.txt" % len(records))
            with open(log, "w", encoding="utf-8") as f:
                f.write("\n".join(lines) + "\n")
                f.write("*** %s did not end within %g s; its program was stopped.\n" % (timed_out, timeout))
            out.write("FAILED\t%s\t%s\n" % (timed_out, log))
    os.replace(results + ".part", results)

    sys.stdout.write("\n".join(output) + "\n")
    if timed_out is not None:
        print("*** %s did not end within %g s; the cases after it did not run." % (timed_out, timeout))
        return 1
    if code == 0 and summary:
        return 0
    if code == 1 and failed and summary:
        # The failed cases report themselves.
        return 0
    if code < 0:
        print("*** The program was killed by signal %d." % -code)
    elif not summary:
        print("*** The program stopped (exit code %d) before its summary." % code)
    else:
        print("*** The program ended with exit code %d although no case failed." % code)
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
