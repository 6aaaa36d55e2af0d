#!/usr/bin/env python3
"""Draws the product icon and writes assets/icons/vellora_pdf_solution.ico (PNG images of 16 to 256
pixels), assets/icons/vellora_icon_256.png and the logo assets/icons/vellora_logo.png (the same page on
the product's deep red). Standard library only; run it again after changing the
drawing."""
import struct
import zlib
from pathlib import Path

GOLD_TOP = (0xE8, 0xC0, 0x60)
GOLD_BOTTOM = (0xB8, 0x86, 0x0B)
INK = (0x0F, 0x14, 0x19)
PAPER = (0xFF, 0xFF, 0xFF)
FOLD = (0xE6, 0xE8, 0xEC)
RED_TOP = (0xA8, 0x1C, 0x1C)
RED_BOTTOM = (0x6E, 0x00, 0x00)


def inside_rounded(x, y, x0, y0, x1, y1, r):
    if x < x0 or x > x1 or y < y0 or y > y1:
        return False
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def colour_at(u, v, top=GOLD_TOP, bottom=GOLD_BOTTOM):
    """RGBA of the icon at (u, v) in 0..1, or None for transparent."""
    if not inside_rounded(u, v, 0.04, 0.04, 0.96, 0.96, 0.2):
        return None
    t = (v - 0.04) / 0.92
    rgb = tuple(round(a + (b - a) * t) for a, b in zip(top, bottom))
    # The page, its top right corner folded.
    px0, py0, px1, py1, fold = 0.27, 0.17, 0.73, 0.83, 0.14
    if px0 <= u <= px1 and py0 <= v <= py1:
        if u > px1 - fold and v < py0 + fold:
            if (u - (px1 - fold)) > (v - py0):
                return rgb + (255,)
            return FOLD + (255,)
        # Lines of text, the last one short.
        for i, ly in enumerate((0.38, 0.48, 0.58, 0.68)):
            right = 0.55 if i == 3 else 0.65
            if ly <= v <= ly + 0.045 and 0.35 <= u <= right:
                return INK + (255,)
        return PAPER + (255,)
    return rgb + (255,)


def draw(size, samples=4, colours=(GOLD_TOP, GOLD_BOTTOM)):
    rows = []
    for y in range(size):
        row = bytearray()
        for x in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(samples):
                for sx in range(samples):
                    c = colour_at((x + (sx + 0.5) / samples) / size, (y + (sy + 0.5) / samples) / size, *colours)
                    if c:
                        for k in range(3):
                            acc[k] += c[k] * c[3]
                        acc[3] += c[3]
            n = samples * samples
            a = acc[3] / n
            if acc[3]:
                row += bytes(round(acc[k] / acc[3]) for k in range(3)) + bytes([round(a)])
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return rows


def png(size, colours=(GOLD_TOP, GOLD_BOTTOM)):
    raw = b"".join(b"\0" + r for r in draw(size, colours=colours))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def ico(images):
    head = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries, data = b"", b""
    for size, body in images:
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(body), offset + len(data))
        data += body
    return head + entries + data


def main():
    out = Path(__file__).resolve().parent.parent / "assets" / "icons"
    out.mkdir(parents=True, exist_ok=True)
    images = [(s, png(s)) for s in (16, 24, 32, 48, 64, 128, 256)]
    (out / "vellora_pdf_solution.ico").write_bytes(ico(images))
    (out / "vellora_icon_256.png").write_bytes(images[-1][1])
    (out / "vellora_logo.png").write_bytes(png(256, (RED_TOP, RED_BOTTOM)))


if __name__ == "__main__":
    main()
