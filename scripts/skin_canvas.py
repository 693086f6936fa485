"""The drawing layer of the scripts that draw the suite's skins: a canvas of RGB pixels painted
with signed-distance shapes (antialiased, or hard-edged for pictures with a transparent colour),
and the writers of 24-bit bottom-up BMP files and of PNG files. Standard library only, so every
run gives the same bytes.
"""
import math
import os
import struct
import zlib


class Canvas:
    def __init__(self, w, h, fill=(0, 0, 0)):
        self.w = w
        self.h = h
        self.px = [[fill] * w for _ in range(h)]

    def get(self, x, y):
        return self.px[y][x]

    def set(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = c

    def blend(self, x, y, c, a):
        if a <= 0 or not (0 <= x < self.w and 0 <= y < self.h):
            return
        if a >= 1:
            self.px[y][x] = c
            return
        o = self.px[y][x]
        self.px[y][x] = tuple(int(round(o[i] + (c[i] - o[i]) * a)) for i in range(3))

    def fill_rect(self, x0, y0, x1, y1, c):
        for y in range(max(0, y0), min(self.h, y1)):
            row = self.px[y]
            for x in range(max(0, x0), min(self.w, x1)):
                row[x] = c

    def shape(self, sdf, c, box=None):
        """Paints colour c where the signed distance sdf(x, y) is below zero, with a soft edge."""
        x0, y0, x1, y1 = box if box else (0, 0, self.w, self.h)
        for y in range(max(0, y0), min(self.h, y1)):
            for x in range(max(0, x0), min(self.w, x1)):
                d = sdf(x + 0.5, y + 0.5)
                self.blend(x, y, c, min(1.0, max(0.0, 0.5 - d)))

    def hard(self, sdf, c):
        """Paints colour c where sdf is at most zero, without blending: pictures with a transparent
        colour must not get edge pixels mixed with that colour."""
        for y in range(self.h):
            for x in range(self.w):
                if sdf(x + 0.5, y + 0.5) <= 0:
                    self.px[y][x] = c

    def paste(self, other, x0, y0):
        for y in range(other.h):
            for x in range(other.w):
                self.set(x0 + x, y0 + y, other.px[y][x])

    def crop(self, x0, y0, x1, y1):
        out = Canvas(x1 - x0, y1 - y0)
        out.px = [row[x0:x1] for row in self.px[y0:y1]]
        return out


def stack(pictures):
    """Pictures of one width stacked top to bottom."""
    out = Canvas(pictures[0].w, sum(p.h for p in pictures))
    out.px = [row for p in pictures for row in p.px]
    return out


def side_by_side(pictures):
    """Pictures of one height side by side, left to right."""
    out = Canvas(sum(p.w for p in pictures), pictures[0].h)
    out.px = [[px for p in pictures for px in p.px[y]] for y in range(out.h)]
    return out


def mirror(c):
    out = Canvas(c.w, c.h)
    out.px = [list(reversed(row)) for row in c.px]
    return out


def mix(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))


# --- signed distance helpers ------------------------------------------------------------------
def circle(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) - r


def ring(cx, cy, r, half):
    return lambda x, y: abs(math.hypot(x - cx, y - cy) - r) - half


def segment(ax, ay, bx, by, half):
    def f(x, y):
        dx, dy = bx - ax, by - ay
        t = ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)
        t = min(1.0, max(0.0, t))
        return math.hypot(x - (ax + t * dx), y - (ay + t * dy)) - half
    return f


def rounded_rect(x0, y0, x1, y1, r):
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    hw, hh = (x1 - x0) / 2 - r, (y1 - y0) / 2 - r

    def f(x, y):
        qx, qy = abs(x - cx) - hw, abs(y - cy) - hh
        return math.hypot(max(qx, 0), max(qy, 0)) + min(max(qx, qy), 0) - r
    return f


def polygon(points):
    """A convex polygon, points in clockwise order on screen (y down)."""
    edges = []
    n = len(points)
    for i in range(n):
        ax, ay = points[i]
        bx, by = points[(i + 1) % n]
        length = math.hypot(bx - ax, by - ay)
        edges.append((ax, ay, (by - ay) / length, -(bx - ax) / length))  # outward normal

    def f(x, y):
        return max((x - ax) * nx + (y - ay) * ny for ax, ay, nx, ny in edges)
    return f


def arc(cx, cy, r, half, a0, a1):
    """A ring between angles a0 and a1 (degrees, 0 to the right, counter-clockwise up)."""
    def f(x, y):
        ang = math.degrees(math.atan2(cy - y, x - cx))
        if a0 <= ang <= a1:
            return abs(math.hypot(x - cx, y - cy) - r) - half
        ends = []
        for a in (a0, a1):
            ex = cx + r * math.cos(math.radians(a))
            ey = cy - r * math.sin(math.radians(a))
            ends.append(math.hypot(x - ex, y - ey) - half)
        return min(ends)
    return f


def union(*fs):
    return lambda x, y: min(f(x, y) for f in fs)


def subtract(f, g):
    return lambda x, y: max(f(x, y), -g(x, y))


def grow(f, d):
    return lambda x, y: f(x, y) - d


# --- file writers ----------------------------------------------------------------------------
def bmp_bytes(c):
    stride = (c.w * 3 + 3) & ~3
    pad = b"\0" * (stride - c.w * 3)
    rows = []
    for y in range(c.h - 1, -1, -1):  # bottom-up
        rows.append(b"".join(struct.pack("<BBB", p[2], p[1], p[0]) for p in c.px[y]) + pad)
    bits = b"".join(rows)
    header = struct.pack("<IiiHHIIiiII", 40, c.w, c.h, 1, 24, 0, len(bits), 2835, 2835, 0, 0)
    file_header = struct.pack("<2sIHHI", b"BM", 14 + 40 + len(bits), 0, 0, 14 + 40)
    return file_header + header + bits


def png_bytes(c, alpha):
    raw = b"".join(
        b"\0" + b"".join(bytes((*c.px[y][x], alpha[y][x])) for x in range(c.w)) for y in range(c.h))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    ihdr = struct.pack(">IIBBBBB", c.w, c.h, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(raw, 9)) +
            chunk(b"IEND", b""))


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)
