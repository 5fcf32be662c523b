#!/usr/bin/env python3
"""Draws the product icon and writes it as a Windows .ico file.

    make_icon.py [OUT_ICO] [--png-dir DIR]

OUT_ICO defaults to data/kestrune.ico beside this tool's folder. The icon is a
white "K" on a rounded square in a calm blue gradient; the K's upper arm is
drawn as a swept, pointed wing and its lower arm as a tail, a nod to the
kestrel. Each size is rendered on its own (not scaled down from the largest),
with anti-aliased edges: 16, 32 and 48 px as 32-bit BMP entries, 256 px as a
PNG entry. Pure Python; the output is byte-for-byte reproducible.
--png-dir also writes each size as a PNG for a look at it.
"""
import os
import struct
import sys
import zlib

SIZES = (16, 32, 48, 256)
TOP = (0x4C, 0x93, 0xD6)     # gradient, top of the square
BOTTOM = (0x1E, 0x5C, 0xA3)  # gradient, bottom of the square
MARK = (0xFF, 0xFF, 0xFF)

# --- geometry, in a unit square with y pointing down -------------------------


def _bezier(p0, p1, p2, steps=24):
    pts = []
    for i in range(steps + 1):
        t = i / steps
        a, b, c = (1 - t) ** 2, 2 * (1 - t) * t, t * t
        pts.append((a * p0[0] + b * p1[0] + c * p2[0], a * p0[1] + b * p1[1] + c * p2[1]))
    return pts


def _rounded_rect(x0, y0, x1, y1, r, steps=16):
    import math
    pts = []
    corners = ((x1 - r, y0 + r, -90), (x1 - r, y1 - r, 0), (x0 + r, y1 - r, 90), (x0 + r, y0 + r, 180))
    for cx, cy, start in corners:
        for i in range(steps + 1):
            a = math.radians(start + 90 * i / steps)
            pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return pts


def background_shape(size):
    inset = 0.5 / size if size <= 48 else 1 / 32  # small sizes use the whole cell
    return [_rounded_rect(inset, inset, 1 - inset, 1 - inset, 0.2)]


def mark_shapes(size):
    # Small sizes get a heavier stroke so that the K stays legible.
    w = 0.15 if size <= 16 else 0.13 if size <= 48 else 0.12
    x0 = 0.25
    stem = [(x0, 0.21), (x0 + w, 0.21), (x0 + w, 0.79), (x0, 0.79)]
    join_y = 0.54
    # Upper arm: a wing swept up to a point at the top right.
    wing = ([(x0 + w * 0.6, join_y - 0.07)]
            + _bezier((x0 + w * 0.6, join_y - 0.07), (0.56, 0.36), (0.79, 0.19))[1:]
            + _bezier((0.79, 0.19), (0.60, 0.46), (x0 + w * 0.6, join_y + 0.10))[1:])
    # Lower arm: a straight tail down to the baseline, cut level with the stem.
    tail_w = w * 1.05
    tail = [(0.43, join_y - 0.05), (0.43 + tail_w * 1.25, join_y - 0.05),
            (0.77, 0.79), (0.77 - tail_w * 1.35, 0.79)]
    return [stem, wing, tail]


# --- rasteriser: exact horizontal coverage per sub-scanline -------------------


def _spans(polygon, y):
    xs = []
    n = len(polygon)
    for i in range(n):
        (ax, ay), (bx, by) = polygon[i], polygon[(i + 1) % n]
        if (ay <= y < by) or (by <= y < ay):
            xs.append(ax + (y - ay) * (bx - ax) / (by - ay))
    xs.sort()
    return [(xs[i], xs[i + 1]) for i in range(0, len(xs) - 1, 2)]


def _union(spans):
    spans.sort()
    out = []
    for a, b in spans:
        if out and a <= out[-1][1]:
            out[-1] = (out[-1][0], max(out[-1][1], b))
        else:
            out.append((a, b))
    return out


def coverage(shapes, size, sub=5):
    """Fraction of each pixel covered by the union of the polygons."""
    cov = [[0.0] * size for _ in range(size)]
    scaled = [[(x * size, y * size) for x, y in poly] for poly in shapes]
    for row in range(size):
        acc = cov[row]
        for s in range(sub):
            y = row + (s + 0.5) / sub
            spans = []
            for poly in scaled:
                spans.extend(_spans(poly, y))
            for a, b in _union(spans):
                a, b = max(a, 0.0), min(b, float(size))
                if b <= a:
                    continue
                ia, ib = int(a), int(b)
                if ia == ib:
                    acc[ia] += (b - a) / sub
                    continue
                acc[ia] += (ia + 1 - a) / sub
                for px in range(ia + 1, min(ib, size)):
                    acc[px] += 1.0 / sub
                if ib < size:
                    acc[ib] += (b - ib) / sub
    return cov


def render(size):
    """Rows of (r, g, b, a) tuples, top row first."""
    bg = coverage(background_shape(size), size)
    mark = coverage(mark_shapes(size), size)
    rows = []
    for y in range(size):
        t = (y + 0.5) / size
        base = [TOP[i] + (BOTTOM[i] - TOP[i]) * t for i in range(3)]
        row = []
        for x in range(size):
            a = min(bg[y][x], 1.0)
            m = min(mark[y][x], 1.0)
            rgb = [round(base[i] + (MARK[i] - base[i]) * m) for i in range(3)]
            row.append((rgb[0], rgb[1], rgb[2], round(255 * a)))
        rows.append(row)
    return rows


# --- encoders -----------------------------------------------------------------


def png(rows):
    size = len(rows)

    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)

    raw = b"".join(b"\0" + bytes(c for px in row for c in px) for row in rows)
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def dib(rows):
    """A 32-bit icon DIB: header (double height), BGRA rows bottom-up, AND mask."""
    size = len(rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        line = bytearray(stride)
        for x, px in enumerate(row):
            if px[3] == 0:
                line[x // 8] |= 0x80 >> (x % 8)
        mask += line
    return header + pixels + bytes(mask)


def ico(images):
    """images: [(size, bytes)] -> the .ico file."""
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        dim = 0 if size >= 256 else size
        out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(data for _, data in images)


def main(argv=None):
    argv = sys.argv[1:] if argv is None else argv
    png_dir = None
    if "--png-dir" in argv:
        i = argv.index("--png-dir")
        png_dir = argv[i + 1]
        argv = argv[:i] + argv[i + 2:]
    here = os.path.dirname(os.path.abspath(__file__))
    out = argv[0] if argv else os.path.normpath(os.path.join(here, "..", "data", "kestrune.ico"))
    images = []
    for size in SIZES:
        rows = render(size)
        images.append((size, png(rows) if size >= 256 else dib(rows)))
        if png_dir:
            os.makedirs(png_dir, exist_ok=True)
            with open(os.path.join(png_dir, f"kestrune-{size}.png"), "wb") as f:
                f.write(png(rows))
    os.makedirs(os.path.dirname(os.path.abspath(out)), exist_ok=True)
    with open(out, "wb") as f:
        f.write(ico(images))
    print(f"wrote {out}: {', '.join(str(s) for s in SIZES)} px")
    return 0


if __name__ == "__main__":
    sys.exit(main())
