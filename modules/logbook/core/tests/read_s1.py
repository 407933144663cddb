#!/usr/bin/python3
"""An independent reader of the datalog's S1 image (struct only).

Prints the events as JSON: every field as the image holds it, byte blocks as
hex. Sections 2 to 4 may be missing; a count running past the end is an error.
Importable: decode(bytes) -> dict.
"""
import json
import struct
import sys


class Cut(Exception):
    pass


class Reader:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def left(self):
        return len(self.data) - self.pos

    def take(self, n):
        if n > self.left():
            raise Cut(f"{n} bytes wanted at {self.pos}, {self.left()} left")
        b = self.data[self.pos:self.pos + n]
        self.pos += n
        return b

    def unpack(self, fmt):
        return struct.unpack(fmt, self.take(struct.calcsize(fmt)))


def decode(data):
    r = Reader(data)
    size, n = r.unpack("<IH")
    events = []
    for _ in range(n):
        e = {"header": r.take(80).hex()}
        (s,) = r.unpack("<B")
        e["sensors"] = [r.take(186).hex() for _ in range(s)]
        (p,) = r.unpack("<I")
        e["snapshots"] = [r.take(15).hex() for _ in range(p)]
        (count,) = r.unpack("<I")
        e["records"] = list(r.unpack(f"<{count}Q")) if count else []
        (e["downloaded"],) = r.unpack("<i")
        units = r.unpack("<15H")
        e["name"] = "".join(chr(u) for u in units).split("\0")[0]
        e["listEntry"] = "00" * 128
        e["gpsFlag"] = 0
        e["gps"] = []
        e["snapshotsK"] = []
        events.append(e)
    if n and r.left() >= n * 128:
        for e in events:
            e["listEntry"] = r.take(128).hex()
    for e in events:
        if r.left() < 4:
            break
        (e["gpsFlag"],) = r.unpack("<i")
        if e["gpsFlag"]:
            (g,) = r.unpack("<I")
            e["gps"] = [list(r.unpack("<ffi")) for _ in range(g)]
    for e in events:
        if r.left() < 4:
            break
        header = bytes.fromhex(e["header"])
        if header[2] == ord("K") and header[70] == 2:
            (k,) = r.unpack("<I")
            e["snapshotsK"] = [r.take(22).hex() for _ in range(k)]
    return {"size": size, "events": events}


def main():
    with open(sys.argv[1], "rb") as f:
        data = f.read()
    try:
        print(json.dumps(decode(data), sort_keys=True))
    except (Cut, struct.error) as err:
        print(f"refused: {err}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
