#!/usr/bin/env python3
"""Draws the panel's glass shadow as nine-slice images: ui/style/glass-shadow-{light,dark}.png.

The shadows are the --glass-shadow tokens of ui/style/main.css (light in :root, dark under
[data-theme="dark"]), read from there: run this again after changing them (a test checks that
the images match). Each image holds a rounded box of the glass's corner radius with its shadows
outside it (nothing under the box, as box-shadow draws it), at half the size: a shadow is smooth,
and panel.css draws it twice as large as the glass's border image.

    scripts/glass-shadow.py [OUT_DIR]
"""
import math
import re
import struct
import sys
import zlib
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent


# Outside the box: the largest offset and three standard deviations of the largest blur (14 +
# 72 px); inside the box, per slice: the corner radius and the blur's reach (20 + 72 px).
PAD, INNER, RADIUS = 88, 92, 20
SIZE = 2 * PAD + 2 * INNER + 8           # 8 px of straight middle

def box_alpha(x, y, x0, y0, x1, y1, r):
    """Coverage of pixel (x, y) by the rounded box, 4x4 supersampled."""
    n = 0
    for sy in range(4):
        for sx in range(4):
            px, py = x + (sx + 0.5) / 4, y + (sy + 0.5) / 4
            if px < x0 or px > x1 or py < y0 or py > y1:
                continue
            cx = min(max(px, x0 + r), x1 - r)
            cy = min(max(py, y0 + r), y1 - r)
            if (px - cx) ** 2 + (py - cy) ** 2 <= r * r:
                n += 1
    return n / 16

def blur(img, sigma):
    k = int(math.ceil(3 * sigma))
    w = [math.exp(-(i * i) / (2 * sigma * sigma)) for i in range(-k, k + 1)]
    s = sum(w); w = [v / s for v in w]
    n = len(img)
    tmp = [[0.0] * n for _ in range(n)]
    for y in range(n):
        row = img[y]
        for x in range(n):
            acc = 0.0
            for i, wi in enumerate(w):
                xx = x + i - k
                if 0 <= xx < n: acc += row[xx] * wi
            tmp[y][x] = acc
    out = [[0.0] * n for _ in range(n)]
    for x in range(n):
        for y in range(n):
            acc = 0.0
            for i, wi in enumerate(w):
                yy = y + i - k
                if 0 <= yy < n: acc += tmp[yy][x] * wi
            out[y][x] = acc
    return out

def shadow(layers):
    """layers: (dy, blur radius, (r, g, b), alpha) as in box-shadow. PNG bytes, half size."""
    n = SIZE
    x0, y0, x1, y1 = PAD, PAD, n - PAD, n - PAD
    box = [[box_alpha(x, y, x0, y0, x1, y1, RADIUS) for x in range(n)] for y in range(n)]
    rgba = [[(0.0, 0.0, 0.0, 0.0)] * n for _ in range(n)]
    # The first shadow is drawn on top, as in box-shadow.
    for dy, radius, rgb, alpha in reversed(layers):
        shifted = [[box[y - dy][x] if 0 <= y - dy < n else 0.0 for x in range(n)] for y in range(n)]
        b = blur(shifted, radius / 2)
        for y in range(n):
            for x in range(n):
                a = b[y][x] * alpha
                r0, g0, b0, a0 = rgba[y][x]
                # source over
                ao = a + a0 * (1 - a)
                if ao > 0:
                    c = [(rgb[i] * a + (r0, g0, b0)[i] * a0 * (1 - a)) / ao for i in range(3)]
                    rgba[y][x] = (c[0], c[1], c[2], ao)
    # Nothing under the box itself; then every 2 x 2 pixels averaged (premultiplied).
    for y in range(n):
        for x in range(n):
            r, g, bl, a = rgba[y][x]
            a *= 1 - box[y][x]
            rgba[y][x] = (r * a, g * a, bl * a, a)
    half = n // 2
    rows = []
    for y in range(half):
        row = bytearray(b'\x00')
        for x in range(half):
            px = [rgba[2 * y + j][2 * x + i] for j in (0, 1) for i in (0, 1)]
            a = sum(p[3] for p in px) / 4
            c = [sum(p[k] for p in px) / 4 / a if a > 0 else 0 for k in range(3)]
            row += bytes((round(c[0]), round(c[1]), round(c[2]), round(a * 255)))
        rows.append(bytes(row))
    def chunk(t, d): return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d))
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', half, half, 8, 6, 0, 0, 0))
            + chunk(b'IDAT', zlib.compress(b''.join(rows), 9)) + chunk(b'IEND', b''))

def colour(hex8: str) -> tuple[tuple[int, int, int], float]:
    return tuple(int(hex8[i:i + 2], 16) for i in (0, 2, 4)), int(hex8[6:8], 16) / 255


def tokens() -> dict[str, list[tuple[int, int, tuple[int, int, int], float]]]:
    """The light and dark --glass-shadow tokens as (dy, blur, rgb, alpha) layers."""
    css = (REPO / "ui/style/main.css").read_text()
    blocks = {"light": re.search(r":root \{[^}]*\}", css).group(0),
              "dark": re.search(r':root\[data-theme="dark"\] \{[^}]*\}', css).group(0)}
    out = {}
    for name, block in blocks.items():
        value = re.search(r"--glass-shadow: ([^;]+);", block).group(1)
        layers = []
        for part in value.split(","):
            m = re.fullmatch(r"\s*0 (\d+)px (\d+)px #([0-9a-f]{8})\s*", part)
            if not m:
                raise SystemExit(f"--glass-shadow ({name}) has a shadow this script does not draw: {part.strip()!r}")
            layers.append((int(m.group(1)), int(m.group(2)), *colour(m.group(3))))
            if int(m.group(1)) + 1.5 * int(m.group(2)) > PAD or RADIUS + 1.5 * int(m.group(2)) > INNER:
                raise SystemExit(f"--glass-shadow ({name}) reaches further than the image holds")
        out[name] = layers
    return out


def main() -> None:
    out = Path(sys.argv[1]) if len(sys.argv) > 1 else REPO / "ui/style"
    for name, layers in tokens().items():
        (out / f"glass-shadow-{name}.png").write_bytes(shadow(layers))


if __name__ == "__main__":
    main()
