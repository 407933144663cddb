#!/usr/bin/python3
"""A second reader of TPF packages, written apart from the suite's own.

It shares no code with the packer or the library reader: the directory is
read with struct, the package digest is made with hashlib, and the LZARI
streams are expanded by a decoder written here one step at a time from the
algorithm's classic description. A fault shared by the suite's packer and
reader (both use the library's coder and digest) therefore shows up here.

  tpfread.py list PACKAGE          entry names and expanded sizes
  tpfread.py cat PACKAGE ENTRY     an entry's bytes on standard output
  tpfread.py check PACKAGE FOLDER  every file of FOLDER is an entry of
                                   PACKAGE with the same bytes, and nothing
                                   else is; exit 1 with the reason otherwise
"""
import hashlib
import os
import struct
import sys

MAGIC = b"Norvale Ltd. DO NOT MODIFY THIS FILE!"
DIGEST_AT, COUNT_AT, DIRECTORY_AT, ENTRY_SIZE, NAME_SIZE, BLOCK = 37, 53, 57, 24, 20, 1024


class PackageError(Exception):
    pass


def package_digest(body):
    # The original reader fed its whole 1024-byte buffer to MD5 after every
    # read, the short last read and the final empty one included, without
    # clearing it in between.
    md5 = hashlib.md5()
    block = bytearray(BLOCK)
    pos = 0
    while True:
        n = min(BLOCK, len(body) - pos)
        block[:n] = body[pos:pos + n]
        pos += n
        md5.update(bytes(block))
        if n == 0:
            break
    return md5.digest()


# ---- LZARI, as the classic description gives it ------------------------------
N, F, THRESHOLD = 4096, 60, 2
N_CHAR = 256 - THRESHOLD + F
M = 15
Q1, Q2, Q3, Q4 = 1 << M, 2 << M, 3 << M, 4 << M
MAX_CUM = Q1 - 1


def lzari_expand(stream):
    if len(stream) < 4:
        raise PackageError("compressed stream shorter than its length field")
    textsize = struct.unpack_from("<I", stream, 0)[0]
    if textsize == 0:
        return b""
    data = stream[4:]
    bit_pos = [0]

    def get_bit():
        i = bit_pos[0]
        bit_pos[0] += 1
        byte = data[i >> 3] if (i >> 3) < len(data) else 0xFF
        return (byte >> (7 - (i & 7))) & 1

    char_to_sym = [0] * N_CHAR
    sym_to_char = [0] * (N_CHAR + 1)
    sym_freq = [0] * (N_CHAR + 1)
    sym_cum = [0] * (N_CHAR + 1)
    position_cum = [0] * (N + 1)
    sym_cum[N_CHAR] = 0
    for sym in range(N_CHAR, 0, -1):
        ch = sym - 1
        char_to_sym[ch] = sym
        sym_to_char[sym] = ch
        sym_freq[sym] = 1
        sym_cum[sym - 1] = sym_cum[sym] + sym_freq[sym]
    sym_freq[0] = 0
    for i in range(N, 0, -1):
        position_cum[i - 1] = position_cum[i] + 10000 // (i + 200)

    def update_model(sym):
        if sym_cum[0] >= MAX_CUM:
            c = 0
            for i in range(N_CHAR, 0, -1):
                sym_cum[i] = c
                sym_freq[i] = (sym_freq[i] + 1) >> 1
                c += sym_freq[i]
            sym_cum[0] = c
        i = sym
        while sym_freq[i] == sym_freq[i - 1]:
            i -= 1
        if i < sym:
            ch_i, ch_sym = sym_to_char[i], sym_to_char[sym]
            sym_to_char[i], sym_to_char[sym] = ch_sym, ch_i
            char_to_sym[ch_i], char_to_sym[ch_sym] = sym, i
        sym_freq[i] += 1
        i -= 1
        while i >= 0:
            sym_cum[i] += 1
            i -= 1

    state = {"low": 0, "high": Q4, "value": 0}
    for _ in range(M + 2):
        state["value"] = 2 * state["value"] + get_bit()

    def narrow(high, low):
        value = state["value"]
        while True:
            if low >= Q2:
                value -= Q2; low -= Q2; high -= Q2
            elif low >= Q1 and high <= Q3:
                value -= Q1; low -= Q1; high -= Q1
            elif high > Q2:
                break
            low += low
            high += high
            value = 2 * value + get_bit()
        state.update(low=low, high=high, value=value)

    def search(cum, count):
        # The first k in 1..count whose cumulative count is not above the
        # code's place in the range.
        rng = state["high"] - state["low"]
        x = ((state["value"] - state["low"] + 1) * cum[0] - 1) // rng
        i, j = 1, count
        while i < j:
            k = (i + j) // 2
            if cum[k] > x:
                i = k + 1
            else:
                j = k
        return i, rng

    def decode_char():
        low = state["low"]
        sym, rng = search(sym_cum, N_CHAR)
        narrow(low + (rng * sym_cum[sym - 1]) // sym_cum[0], low + (rng * sym_cum[sym]) // sym_cum[0])
        ch = sym_to_char[sym]
        update_model(sym)
        return ch

    def decode_position():
        low = state["low"]
        k, rng = search(position_cum, N)
        position = k - 1
        narrow(low + (rng * position_cum[position]) // position_cum[0],
               low + (rng * position_cum[position + 1]) // position_cum[0])
        return position

    text_buf = bytearray(b" " * N)
    r = N - F
    out = bytearray()
    while len(out) < textsize:
        if bit_pos[0] > 8 * len(data) + 15:
            raise PackageError("compressed stream ends before its stated length")
        c = decode_char()
        if c < 256:
            out.append(c)
            text_buf[r] = c
            r = (r + 1) & (N - 1)
        else:
            i = (r - decode_position() - 1) & (N - 1)
            for k in range(c - 255 + THRESHOLD):
                b = text_buf[(i + k) & (N - 1)]
                out.append(b)
                text_buf[r] = b
                r = (r + 1) & (N - 1)
    return bytes(out[:textsize])


def read_package(path):
    with open(path, "rb") as f:
        raw = f.read()
    if raw[:len(MAGIC)] != MAGIC:
        raise PackageError("%s: not a TPF package" % path)
    if len(raw) < DIRECTORY_AT:
        raise PackageError("%s: cut short before its directory" % path)
    if package_digest(raw[COUNT_AT:]) != raw[DIGEST_AT:DIGEST_AT + 16]:
        raise PackageError("%s: package digest does not match" % path)
    count = struct.unpack_from("<i", raw, COUNT_AT)[0]
    if count <= 0 or DIRECTORY_AT + count * ENTRY_SIZE > len(raw):
        raise PackageError("%s: bad entry count %d" % (path, count))
    entries = []
    for k in range(count):
        at = DIRECTORY_AT + k * ENTRY_SIZE
        name = raw[at:at + NAME_SIZE].split(b"\0", 1)[0].decode("cp1252")
        offset = struct.unpack_from("<i", raw, at + NAME_SIZE)[0]
        if offset < 0 or offset + 4 > len(raw):
            raise PackageError("%s: entry %s lies outside the package" % (path, name))
        length = struct.unpack_from("<i", raw, offset)[0]
        if length < 0 or offset + 4 + length > len(raw):
            raise PackageError("%s: entry %s runs past the package" % (path, name))
        entries.append((name, lzari_expand(raw[offset + 4:offset + 4 + length])))
    return entries


def main(argv):
    if len(argv) >= 3 and argv[1] == "list":
        for name, data in read_package(argv[2]):
            print("%s\t%d" % (name, len(data)))
        return 0
    if len(argv) == 4 and argv[1] == "cat":
        for name, data in read_package(argv[2]):
            if name == argv[3]:
                sys.stdout.buffer.write(data)
                return 0
        print("no entry %s" % argv[3], file=sys.stderr)
        return 1
    if len(argv) == 4 and argv[1] == "check":
        entries = dict(read_package(argv[2]))
        files = sorted(f for f in os.listdir(argv[3]) if os.path.isfile(os.path.join(argv[3], f)))
        problems = []
        for f in files:
            with open(os.path.join(argv[3], f), "rb") as fh:
                want = fh.read()
            if f not in entries:
                problems.append("%s: no entry %s" % (argv[2], f))
            elif entries[f] != want:
                problems.append("%s: entry %s differs from its source (%d bytes, source %d)"
                                % (argv[2], f, len(entries[f]), len(want)))
        for extra in sorted(set(entries) - set(files)):
            problems.append("%s: entry %s has no source file" % (argv[2], extra))
        for p in problems:
            print(p, file=sys.stderr)
        if not problems:
            print("%s: %d entries match %s" % (argv[2], len(files), argv[3]))
        return 1 if problems else 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv))
    except PackageError as e:
        print(e, file=sys.stderr)
        sys.exit(1)
