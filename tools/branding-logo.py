#!/usr/bin/python3
# Draws the Tolvane branding logo, a crown, into assets/branding-logo.png (for light backgrounds)
# and assets/branding-logo-dark.png (for dark ones). The PNGs are committed; run this again only
# to change the artwork:  /usr/bin/python3 tools/branding-logo.py
#
# Transparent pixels carry the colour of the nearest drawn edge: the image cache's mips average
# colour without alpha weighting, so black under transparency would darken the logo's rim.
import os
import struct
import sys
import zlib

import numpy as np

W, H = 1005, 838  # the logo's aspect ratio, at one pixel per unit
SS = 4  # samples per pixel along each axis
DY = 12  # moves the drawing to the middle of the canvas

# Layers, later ones on top: the crown's body, its band and the three jewels on its points.
BODY = [(170, 600), (110, 250), (330, 430), (502, 150), (675, 430), (895, 250), (835, 600)]
BAND = (170, 640, 835, 720, 28)  # left, top, right, bottom, corner radius
JEWELS = [(110, 250, 48), (502, 150, 56), (895, 250, 48)]

COLOURS = {
    "branding-logo.png": {"body": 0x2E9E5B, "band": 0x2B2E34, "jewel": 0x2B2E34},
    "branding-logo-dark.png": {"body": 0x4CBF73, "band": 0xDDE0E4, "jewel": 0xDDE0E4},
}


def sample_grid():
    ys, xs = np.mgrid[0 : H * SS, 0 : W * SS].astype(np.float32)
    return (xs + 0.5) / SS, (ys + 0.5) / SS - DY


def inside_polygon(x, y, pts):
    inside = np.zeros(x.shape, dtype=bool)
    for (x0, y0), (x1, y1) in zip(pts, pts[1:] + pts[:1]):
        if y0 == y1:
            continue
        crosses = (y0 <= y) != (y1 <= y)
        at = x0 + (y - y0) * (x1 - x0) / (y1 - y0)
        inside ^= crosses & (x < at)
    return inside


def inside_rounded_rect(x, y, rect):
    l, t, r, b, rad = rect
    cx = np.clip(x, l + rad, r - rad)
    cy = np.clip(y, t + rad, b - rad)
    return (x - cx) ** 2 + (y - cy) ** 2 <= rad * rad


def coverage():
    """Per layer, the share of each pixel's samples that layer shows (0 to 1)."""
    x, y = sample_grid()
    layer = np.zeros(x.shape, dtype=np.uint8)
    layer[inside_polygon(x, y, BODY)] = 1
    layer[inside_rounded_rect(x, y, BAND)] = 2
    for cx, cy, r in JEWELS:
        layer[(x - cx) ** 2 + (y - cy) ** 2 <= r * r] = 3
    out = []
    for k in (1, 2, 3):
        hits = (layer == k).reshape(H, SS, W, SS).sum(axis=(1, 3))
        out.append(hits.astype(np.float64) / (SS * SS))
    return out


def rgb(hexcolour):
    return np.array([(hexcolour >> 16) & 255, (hexcolour >> 8) & 255, hexcolour & 255], dtype=np.float64)


def fill_transparent(colour, alpha):
    """Gives every pixel without coverage the colour of the nearest covered ones."""
    known = alpha > 0
    colour = colour.copy()
    while not known.all():
        total = np.zeros_like(colour)
        count = np.zeros(alpha.shape)
        for dy, dx in ((-1, 0), (1, 0), (0, -1), (0, 1)):
            k = np.roll(known, (dy, dx), axis=(0, 1))
            c = np.roll(colour, (dy, dx), axis=(0, 1))
            # np.roll wraps around; the wrapped row or column must not count.
            if dy == -1:
                k[-1, :] = False
            if dy == 1:
                k[0, :] = False
            if dx == -1:
                k[:, -1] = False
            if dx == 1:
                k[:, 0] = False
            total += c * k[..., None]
            count += k
        grow = ~known & (count > 0)
        colour[grow] = total[grow] / count[grow][..., None]
        known = known | grow
    return colour


def write_png(path, rgba):
    h, w, _ = rgba.shape
    raw = b"".join(b"\x00" + rgba[row].tobytes() for row in range(h))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def main():
    top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    layers = coverage()
    alpha = np.clip(sum(layers), 0, 1)
    for name, colours in COLOURS.items():
        weighted = sum(cov[..., None] * rgb(colours[k]) for cov, k in zip(layers, ("body", "band", "jewel")))
        colour = np.where(alpha[..., None] > 0, weighted / np.maximum(alpha, 1e-9)[..., None], 0)
        colour = fill_transparent(colour, alpha)
        rgba = np.dstack([np.round(colour), np.round(alpha * 255)]).clip(0, 255).astype(np.uint8)
        write_png(os.path.join(top, "assets", name), rgba)
        print("wrote assets/" + name, file=sys.stderr)


if __name__ == "__main__":
    main()
