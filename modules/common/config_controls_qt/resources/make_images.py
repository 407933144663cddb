#!/usr/bin/env python3
"""Draws the module's pictures (PNG, RGBA) into png/<resource id>.png.

Run again after changing a shape; the PNGs are kept in the tree."""
import struct
import zlib
from pathlib import Path

OUT = Path(__file__).with_name("png")


def png(path, w, h, pixel):
    rows = b"".join(b"\x00" + b"".join(bytes(pixel(x, y)) for x in range(w)) for y in range(h))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)) +
                     chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def tile(color, glyph, size=28):
    """A rounded square in color with a white glyph (a function of x, y in 0..1)."""
    def pixel(x, y):
        r = size / 6
        cx = min(max(x, r), size - 1 - r)
        cy = min(max(y, r), size - 1 - r)
        if (x - cx) ** 2 + (y - cy) ** 2 > r * r:
            return (0, 0, 0, 0)
        if glyph(x / (size - 1), y / (size - 1)):
            return (255, 255, 255, 255)
        return color + (255,)
    return pixel


def arrow_down(u, v):
    return (0.42 < u < 0.58 and 0.2 < v < 0.6) or (v >= 0.55 and v < 0.8 and abs(u - 0.5) < (0.8 - v))


def arrow_up(u, v):
    return arrow_down(u, 1 - v)


def gear(u, v):
    d = ((u - 0.5) ** 2 + (v - 0.5) ** 2) ** 0.5
    return 0.14 < d < 0.3 or (d < 0.38 and (abs(u - 0.5) < 0.07 or abs(v - 0.5) < 0.07))


def page(u, v):
    return 0.25 < u < 0.75 and 0.18 < v < 0.82 and not (0.33 < u < 0.67 and (0.3 < v < 0.36 or 0.45 < v < 0.51 or 0.6 < v < 0.66))


def pencil(u, v):
    return abs((u - 0.2) - (0.8 - v)) < 0.09 and 0.18 < u < 0.8


def bars(u, v):
    return any(abs(v - c) < 0.05 for c in (0.3, 0.5, 0.7)) and 0.22 < u < 0.78


BLUE, GREEN, ORANGE, TEAL, PURPLE, GRAY = (40, 110, 200), (50, 150, 70), (220, 120, 30), (20, 140, 150), (120, 70, 170), (160, 160, 160)

BUTTONS = {  # normal id, disabled id, colour, glyph
    1009: (1008, PURPLE, gear),      # configure all
    1011: (1010, TEAL, bars),
    1013: (1012, BLUE, arrow_down),  # download all
    1015: (1014, GREEN, arrow_down), # get page
    1017: (1016, ORANGE, pencil),    # set page
    1019: (1018, BLUE, arrow_up),    # upload all
    1034: (1035, TEAL, page),        # export summary
    1041: (1040, GREEN, bars),
}


def main():
    OUT.mkdir(exist_ok=True)
    for normal, (disabled, color, glyph) in BUTTONS.items():
        png(OUT / f"{normal}.png", 28, 28, tile(color, glyph))
        png(OUT / f"{disabled}.png", 28, 28, tile(GRAY, glyph))
    png(OUT / "1022.png", 28, 28, tile(ORANGE, bars))

    # The instrument: a dark body with a display and a sensor grille.
    def instrument(x, y):
        if not (4 <= x < 36 and 2 <= y < 82):
            return (0, 0, 0, 0)
        if 9 <= x < 31 and 10 <= y < 30:
            return (170, 220, 170, 255)
        if 12 <= x < 28 and 60 <= y < 74 and (x + y) % 3 == 0:
            return (30, 30, 30, 255)
        if x in (4, 35) or y in (2, 81):
            return (20, 20, 20, 255)
        return (250, 200, 0, 255)
    png(OUT / "1007.png", 40, 84, instrument)
    png(OUT / "1036.png", 24, 24, tile(GREEN, lambda u, v: abs(u - 0.45) + abs(v - 0.55) < 0.25 and v > 0.4, 24))

    # Tree pictures, 16 x 18: the instrument, pages, sensors, gases, wireless.
    def small(color, glyph):
        return lambda x, y: (color + (255,)) if glyph(x / 15, y / 17) else (0, 0, 0, 0)
    tree = {
        1001: small((250, 180, 0), lambda u, v: 0.2 < u < 0.8 and 0.05 < v < 0.95),
        1002: small((230, 150, 0), lambda u, v: 0.2 < u < 0.8 and 0.05 < v < 0.95 and not (0.35 < u < 0.65 and 0.2 < v < 0.45)),
        1003: small(BLUE, page),
        1004: small((20, 70, 160), page),
        1005: small(GREEN, lambda u, v: ((u - 0.5) ** 2 + (v - 0.5) ** 2) < 0.12),
        1025: small((30, 110, 50), lambda u, v: 0.05 < ((u - 0.5) ** 2 + (v - 0.5) ** 2) < 0.14),
        1026: small(PURPLE, lambda u, v: ((u - 0.4) ** 2 + (v - 0.6) ** 2) < 0.06 or ((u - 0.65) ** 2 + (v - 0.35) ** 2) < 0.05),
        1028: small((90, 40, 140), lambda u, v: ((u - 0.5) ** 2 + (v - 0.5) ** 2) < 0.14),
        1030: small(TEAL, lambda u, v: any(abs(((u - 0.5) ** 2 + (v - 0.85) ** 2) ** 0.5 - r) < 0.06 for r in (0.2, 0.4, 0.6)) and v < 0.85),
    }
    for rid, pixel in tree.items():
        png(OUT / f"{rid}.png", 16, 18, pixel)


if __name__ == "__main__":
    main()
