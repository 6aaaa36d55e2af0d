#!/usr/bin/env python3
"""Draws the product icon and writes assets/icons/vellora_pdf_solution.ico (PNG images of 16 to 256
pixels) and assets/icons/vellora_icon_256.png, and the tools rail's icons as assets/icons/rail/*.png
(drawn here because the rail's emoji have no glyph in the fonts a Linux desktop usually has).
Standard library only; run it again after changing the drawing."""
import struct
import zlib
from pathlib import Path

GOLD_TOP = (0xE8, 0xC0, 0x60)
GOLD_BOTTOM = (0xB8, 0x86, 0x0B)
INK = (0x0F, 0x14, 0x19)
PAPER = (0xFF, 0xFF, 0xFF)
FOLD = (0xE6, 0xE8, 0xEC)


def inside_rounded(x, y, x0, y0, x1, y1, r):
    if x < x0 or x > x1 or y < y0 or y > y1:
        return False
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def colour_at(u, v):
    """RGBA of the icon at (u, v) in 0..1, or None for transparent."""
    if not inside_rounded(u, v, 0.04, 0.04, 0.96, 0.96, 0.2):
        return None
    t = (v - 0.04) / 0.92
    rgb = tuple(round(a + (b - a) * t) for a, b in zip(GOLD_TOP, GOLD_BOTTOM))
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


# ---- The tools rail's icons: simple shapes in a few colours, readable at 24 pixels. ----
RAIL_INK = (0x37, 0x47, 0x4F)
RAIL_GOLD = (0xD4, 0xA1, 0x3A)
RAIL_BLUE = (0x1E, 0x88, 0xE5)
RAIL_RED = (0xE5, 0x39, 0x35)
RAIL_GREEN = (0x2E, 0x9D, 0x5B)
RAIL_PAPER = (0xFF, 0xFF, 0xFF)


def near_segment(u, v, x0, y0, x1, y1, half_width):
    dx, dy = x1 - x0, y1 - y0
    t = max(0.0, min(1.0, ((u - x0) * dx + (v - y0) * dy) / (dx * dx + dy * dy)))
    return (u - x0 - t * dx) ** 2 + (v - y0 - t * dy) ** 2 <= half_width * half_width


def inside_polygon(u, v, points):
    inside = False
    for i, (x0, y0) in enumerate(points):
        x1, y1 = points[i - 1]
        if (y0 > v) != (y1 > v) and u < (x1 - x0) * (v - y0) / (y1 - y0) + x0:
            inside = not inside
    return inside


def opaque(rgb):
    return rgb + (255,)


def rail_open(u, v):  # a folder
    if inside_rounded(u, v, 0.08, 0.18, 0.46, 0.36, 0.05):
        return opaque(RAIL_GOLD)
    if inside_rounded(u, v, 0.08, 0.28, 0.92, 0.84, 0.07):
        edge = not inside_rounded(u, v, 0.14, 0.34, 0.86, 0.78, 0.04)
        return opaque(RAIL_INK if edge else RAIL_GOLD)
    return None


def rail_find(u, v):  # a magnifying glass
    d = ((u - 0.42) ** 2 + (v - 0.42) ** 2) ** 0.5
    if 0.2 <= d <= 0.3:
        return opaque(RAIL_INK)
    if d < 0.2:
        return opaque((0xE3, 0xF2, 0xFD))
    if near_segment(u, v, 0.63, 0.63, 0.88, 0.88, 0.07):
        return opaque(RAIL_INK)
    return None


def rail_comments(u, v):  # a speech bubble with two lines of text
    body = inside_rounded(u, v, 0.08, 0.14, 0.92, 0.68, 0.12)
    tail = inside_polygon(u, v, [(0.22, 0.6), (0.44, 0.6), (0.18, 0.9)])
    if not (body or tail):
        return None
    for ly, right in ((0.3, 0.76), (0.44, 0.6)):
        if body and ly <= v <= ly + 0.08 and 0.22 <= u <= right:
            return opaque(RAIL_PAPER)
    return opaque(RAIL_BLUE)


def rail_sign(u, v):  # a pen above a signature stroke
    import math
    if near_segment(u, v, 0.34, 0.58, 0.82, 0.1, 0.075):
        return opaque(RAIL_INK)
    if inside_polygon(u, v, [(0.24, 0.68), (0.28, 0.52), (0.4, 0.64)]):
        return opaque(RAIL_GOLD)
    if 0.08 <= u <= 0.92:
        wave = 0.8 + 0.07 * math.sin((u - 0.08) * 2.5 * math.pi * 2)
        if abs(v - wave) <= 0.045:
            return opaque(RAIL_BLUE)
    return None


def rail_edit_text(u, v):  # a pencil
    if near_segment(u, v, 0.32, 0.68, 0.72, 0.28, 0.11):
        return opaque(RAIL_GOLD)
    if near_segment(u, v, 0.74, 0.26, 0.84, 0.16, 0.11):
        return opaque(RAIL_RED)
    if inside_polygon(u, v, [(0.12, 0.88), (0.2, 0.64), (0.36, 0.8)]):
        tip = inside_polygon(u, v, [(0.12, 0.88), (0.16, 0.76), (0.24, 0.84)])
        return opaque(RAIL_INK if tip else (0xF5, 0xDE, 0xB3))
    return None


def rail_pages(u, v):  # two pages, one behind the other
    for x0, y0 in ((0.3, 0.08), (0.14, 0.24)):
        x1, y1 = x0 + 0.56, y0 + 0.68
        if inside_rounded(u, v, x0, y0, x1, y1, 0.04):
            front = (x0, y0) == (0.14, 0.24)
            if front or not inside_rounded(u, v, 0.14, 0.24, 0.7, 0.92, 0.04):
                edge = not inside_rounded(u, v, x0 + 0.06, y0 + 0.06, x1 - 0.06, y1 - 0.06, 0.02)
                if edge:
                    return opaque(RAIL_INK)
                if front and any(ly <= v <= ly + 0.06 and 0.24 <= u <= 0.6 for ly in (0.42, 0.56, 0.7)):
                    return opaque(RAIL_GREEN)
                return opaque(RAIL_PAPER)
    return None


def rail_bookmarks(u, v):  # a ribbon bookmark
    if inside_polygon(u, v, [(0.26, 0.06), (0.74, 0.06), (0.74, 0.92), (0.5, 0.7), (0.26, 0.92)]):
        return opaque(RAIL_RED)
    return None


RAIL_ICONS = {
    "open": rail_open,
    "find": rail_find,
    "comments": rail_comments,
    "sign": rail_sign,
    "edit_text": rail_edit_text,
    "pages": rail_pages,
    "bookmarks": rail_bookmarks,
}
RAIL_ICON_SIZE = 24


def draw(size, colour=colour_at, samples=4):
    rows = []
    for y in range(size):
        row = bytearray()
        for x in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(samples):
                for sx in range(samples):
                    c = colour((x + (sx + 0.5) / samples) / size, (y + (sy + 0.5) / samples) / size)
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


def png(size, colour=colour_at):
    raw = b"".join(b"\0" + r for r in draw(size, colour))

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
    (out / "rail").mkdir(exist_ok=True)
    for action, colour in RAIL_ICONS.items():
        (out / "rail" / (action + ".png")).write_bytes(png(RAIL_ICON_SIZE, colour))


if __name__ == "__main__":
    main()
