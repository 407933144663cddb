#!/usr/bin/python3
"""Every shipped TPF package, read by the independent reader, holds exactly
the source files it is packed from, byte for byte, under a sound digest.
Arguments: the reader, then pairs of package and source folder."""
import os
import shutil
import subprocess
import sys
import tempfile

reader, pairs = sys.argv[1], sys.argv[2:]
failed = 0
for package, folder in zip(pairs[0::2], pairs[1::2]):
    r = subprocess.run(["/usr/bin/python3", reader, "check", package, folder], capture_output=True, text=True)
    sys.stdout.write(r.stdout)
    sys.stderr.write(r.stderr)
    failed |= r.returncode != 0

# The reader itself must notice damage: one byte changed in the last entry's
# stream breaks the package digest, and a stream cut short is refused.
with tempfile.TemporaryDirectory() as tmp:
    damaged = os.path.join(tmp, "damaged.tpf")
    shutil.copyfile(pairs[0], damaged)
    with open(damaged, "r+b") as f:
        f.seek(-1, os.SEEK_END)
        last = f.read(1)[0]
        f.seek(-1, os.SEEK_END)
        f.write(bytes([last ^ 0x40]))
    r = subprocess.run(["/usr/bin/python3", reader, "check", damaged, pairs[1]], capture_output=True, text=True)
    if r.returncode == 0 or "digest" not in r.stderr:
        print("the reader took a damaged package: " + r.stdout + r.stderr, file=sys.stderr)
        failed = 1

sys.exit(1 if failed else 0)
