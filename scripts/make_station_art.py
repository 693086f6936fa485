#!/usr/bin/env python3
"""Draws the station's skin (UI_S), splash and icon into the given program folder.

Every picture is drawn here from simple geometry, with the Python standard library only, so the
output is the same on every run. Skin pictures are 24-bit bottom-up BMP files with 40-byte
headers. Pixels of the mask pictures in pure red (255, 0, 0) are cut out of the skinned window.
"""
import math
import os
import sys

from skin_canvas import (Canvas, arc, bmp_bytes, circle, mix, png_bytes, ring, rounded_rect,
                         segment, stack, subtract, union, write)

# --- colours ---------------------------------------------------------------------------------
SLATE = (48, 58, 70)
SLATE_LIGHT = (96, 110, 126)
SLATE_DARK = (22, 27, 34)
OUTLINE = (10, 12, 16)
GROOVE = (14, 17, 22)
INNER_FILL = (21, 1, 133)
KEY_RED = (255, 0, 0)
MASK_SOLID = (0, 0, 0)
CYAN = (0, 196, 196)

# --- skin geometry ---------------------------------------------------------------------------
# Border widths and heights the view reads from the pictures: the video lies at (LEFT, TOP).
LEFT = 12
RIGHT = 12
TOP = 36
BOTTOM = 80
CORNER_W = 40  # width of every corner piece
TILE = 8  # length of the edge pieces along their edge
RADIUS = 7  # rounding of the window's outer corners


# --- the frame -------------------------------------------------------------------------------
def frame_canvases():
    """The whole frame at its smallest size, and its mask; the pieces are cut from both."""
    w = CORNER_W + TILE + CORNER_W
    h = TOP + TILE + BOTTOM
    img = Canvas(w, h, SLATE)
    mask = Canvas(w, h, MASK_SOLID)
    inner = (LEFT, TOP, w - RIGHT, h - BOTTOM)

    # A soft vertical shade: lighter at the top of the window, darker at its foot.
    for y in range(h):
        t = y / (h - 1)
        shade = mix(mix(SLATE, SLATE_LIGHT, 0.25), mix(SLATE, SLATE_DARK, 0.35), t)
        for x in range(w):
            img.px[y][x] = shade

    # Outer bevel: outline, then a light edge at the top and left, a dark one at the bottom/right.
    for x in range(w):
        img.set(x, 0, OUTLINE)
        img.set(x, h - 1, OUTLINE)
        img.set(x, 1, SLATE_LIGHT)
        img.set(x, h - 2, SLATE_DARK)
    for y in range(h):
        img.set(0, y, OUTLINE)
        img.set(w - 1, y, OUTLINE)
        img.set(1, y, SLATE_LIGHT if y > 0 else OUTLINE)
        img.set(w - 2, y, SLATE_DARK)

    # Sunken edge around the video: dark above and left of it, light below and right.
    ix0, iy0, ix1, iy1 = inner
    for x in range(ix0 - 2, ix1 + 2):
        img.set(x, iy0 - 1, SLATE_DARK)
        img.set(x, iy0 - 2, mix(SLATE_DARK, SLATE, 0.5))
        img.set(x, iy1, SLATE_LIGHT)
    for y in range(iy0 - 2, iy1 + 1):
        img.set(ix0 - 1, y, SLATE_DARK)
        img.set(ix0 - 2, y, mix(SLATE_DARK, SLATE, 0.5))
        img.set(ix1, y, SLATE_LIGHT)
    img.fill_rect(ix0, iy0, ix1, iy1, INNER_FILL)
    mask.fill_rect(ix0, iy0, ix1, iy1, INNER_FILL)

    # The groove the info bar sits in (the bar is at 6 below the video, 20 high, from x 12 to the
    # right border's inner edge less 2).
    gy0, gy1 = iy1 + 5, iy1 + 27
    img.fill_rect(11, gy0, w - 13, gy1, GROOVE)
    for x in range(11, w - 13):
        img.set(x, gy1, SLATE_LIGHT)

    # Two rivets on the top corners and a thin cyan accent line under the title band.
    for cx in (14, w - 15 - 0):
        img.shape(circle(cx + 0.5, 18.5, 2.6), SLATE_DARK, (cx - 5, 13, cx + 6, 24))
        img.shape(circle(cx, 18, 1.4), SLATE_LIGHT, (cx - 5, 13, cx + 6, 24))
    for x in range(4, w - 4):
        img.set(x, 5, mix(img.get(x, 5), CYAN, 0.35))

    # Rounded outer corners: cut away in the mask, dark outline in the picture.
    corners = [(RADIUS, RADIUS), (w - RADIUS, RADIUS), (RADIUS, h - RADIUS), (w - RADIUS, h - RADIUS)]
    for (cx, cy) in corners:
        xs = range(0, RADIUS) if cx == RADIUS else range(w - RADIUS, w)
        ys = range(0, RADIUS) if cy == RADIUS else range(h - RADIUS, h)
        for y in ys:
            for x in xs:
                d = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
                if d > RADIUS:
                    mask.set(x, y, KEY_RED)
                    img.set(x, y, OUTLINE)
                elif d > RADIUS - 1.2:
                    img.set(x, y, OUTLINE)
    return img, mask


PIECES = [
    # name, x0, y0, x1, y1 in the frame canvas (w = 88, h = 124)
    ("Left_Top.bmp", 0, 0, CORNER_W, TOP),
    ("Top.bmp", CORNER_W, 0, CORNER_W + TILE, TOP),
    ("Right_Top.bmp", CORNER_W + TILE, 0, 2 * CORNER_W + TILE, TOP),
    ("Left.bmp", 0, TOP, LEFT, TOP + TILE),
    ("Right.bmp", 2 * CORNER_W + TILE - RIGHT, TOP, 2 * CORNER_W + TILE, TOP + TILE),
    ("Left_Bottom.bmp", 0, TOP + TILE, CORNER_W, TOP + TILE + BOTTOM),
    ("Bottom.bmp", CORNER_W, TOP + TILE, CORNER_W + TILE, TOP + TILE + BOTTOM),
    ("Right_Bottom.bmp", CORNER_W + TILE, TOP + TILE, 2 * CORNER_W + TILE, TOP + TILE + BOTTOM),
]


# --- buttons ---------------------------------------------------------------------------------
FACE = (62, 74, 88)
FACE_HOVER = (80, 96, 114)
FACE_DOWN = (34, 42, 52)
GLYPH = (226, 232, 238)
GLYPH_DISABLED = (104, 110, 118)


def button_picture(size, kind, glyph):
    """One picture of a strip. kind: disabled, down_hover, down, up_hover, up."""
    c = Canvas(size, size, SLATE)
    down = kind.startswith("down")
    hover = kind.endswith("hover")
    face = FACE_DOWN if down else (FACE_HOVER if hover else FACE)
    if kind == "disabled":
        face = mix(FACE, SLATE, 0.6)
    r = size * 0.22
    body = rounded_rect(1, 1, size - 1, size - 1, r)
    c.shape(body, OUTLINE)
    c.shape(rounded_rect(2, 2, size - 2, size - 2, r - 1), SLATE_DARK if down else SLATE_LIGHT)
    c.shape(rounded_rect(3, 3, size - 2, size - 2, r - 1.5), SLATE_LIGHT if down else SLATE_DARK)
    c.shape(rounded_rect(3, 3, size - 3, size - 3, r - 2), face)
    if hover:
        c.shape(ring_rect(size, r), CYAN)
    offset = 1 if down else 0
    colour = GLYPH_DISABLED if kind == "disabled" else GLYPH
    glyph(c, size, offset, colour, kind)
    return c


def ring_rect(size, r):
    outer = rounded_rect(2.5, 2.5, size - 2.5, size - 2.5, r - 1)
    return lambda x, y: abs(outer(x, y)) - 0.6


def g_record(c, s, o, col, kind):
    red = {"down": (255, 48, 48), "down_hover": (255, 80, 80), "disabled": (110, 70, 70)}.get(
        kind, (176, 32, 32))
    c.shape(circle(s / 2 + o, s / 2 + o, s * 0.24), red)
    if kind.startswith("down"):  # recording: a bright rim around the dot
        c.shape(ring(s / 2 + o, s / 2 + o, s * 0.30, 0.9), (255, 200, 200))


def g_motion(c, s, o, col, kind):
    # A dot with waves running out on both sides; green while detection is on.
    green = col if kind in ("up", "up_hover", "disabled") else (120, 255, 140)
    cx, cy = s / 2 + o, s / 2 + o
    c.shape(circle(cx, cy, s * 0.08), green)
    for r in (0.19, 0.31):
        c.shape(arc(cx, cy, s * r, 1.1, -40, 40), green)
        c.shape(union(arc(cx, cy, s * r, 1.1, 140, 180), arc(cx, cy, s * r, 1.1, -180, -140)), green)


def g_snap(c, s, o, col, kind):
    body = rounded_rect(s * 0.2 + o, s * 0.33 + o, s * 0.8 + o, s * 0.72 + o, 2.5)
    bump = rounded_rect(s * 0.38 + o, s * 0.26 + o, s * 0.58 + o, s * 0.36 + o, 1.5)
    lens = circle(s / 2 + o, s * 0.53 + o, s * 0.13)
    c.shape(subtract(union(body, bump), lens), col)
    c.shape(circle(s / 2 + o, s * 0.53 + o, s * 0.06), col)


def g_search(c, s, o, col, kind):
    cx, cy = s * 0.43 + o, s * 0.43 + o
    c.shape(ring(cx, cy, s * 0.17, 1.5), col)
    c.shape(segment(cx + s * 0.13, cy + s * 0.13, s * 0.76 + o, s * 0.76 + o, 2.2), col)


def g_close(c, s, o, col, kind):
    a, b = s * 0.3 + o, s * 0.7 + o
    c.shape(union(segment(a, a, b, b, 1.1), segment(a, b, b, a, 1.1)), col)


def g_restore(c, s, o, col, kind):
    x0, y0, x1, y1 = s * 0.28 + o, s * 0.28 + o, s * 0.72 + o, s * 0.72 + o
    outer = rounded_rect(x0, y0, x1, y1, 0.5)
    inner = rounded_rect(x0 + 1.2, y0 + 2.4, x1 - 1.2, y1 - 1.2, 0.3)
    c.shape(subtract(outer, inner), col)


def g_min(c, s, o, col, kind):
    c.shape(rounded_rect(s * 0.28 + o, s * 0.62 + o, s * 0.72 + o, s * 0.72 + o, 0.5), col)


def g_switch(c, s, o, col, kind):
    for f in (0.32, 0.5, 0.68):
        c.shape(segment(s * 0.3 + o, s * f + o, s * 0.7 + o, s * f + o, 0.8), col)


BUTTONS = [
    ("Btn_Motion.bmp", 40, g_motion),
    ("Btn_Record.bmp", 40, g_record),
    ("Btn_Snap.bmp", 40, g_snap),
    ("Btn_Search.bmp", 40, g_search),
    ("Btn_Close.bmp", 20, g_close),
    ("Btn_Restore.bmp", 20, g_restore),
    ("Btn_Min.bmp", 20, g_min),
    ("Btn_Switch.bmp", 20, g_switch),
]
STRIP_ORDER = ["disabled", "down_hover", "down", "up_hover", "up"]


# --- info-bar icons (on the bar's black) -------------------------------------------------------
ICON_W, ICON_H = 22, 20


def icon(draw):
    c = Canvas(ICON_W, ICON_H, (0, 0, 0))
    draw(c)
    return c


def i_video(c):
    col = (150, 220, 150)
    c.shape(rounded_rect(3, 6, 14, 15, 1.5), col)
    c.shape(lambda x, y: max(13 - x, abs(y - 10.5) - (x - 13) * 0.55 - 1.5, x - 19), col)


def i_audio(c):
    col = (150, 200, 240)
    c.shape(rounded_rect(8.5, 3, 13.5, 12, 2.5), col)
    c.shape(arc(11, 9.5, 5, 0.8, -180, 0), col)
    c.shape(segment(11, 14.5, 11, 17, 0.8), col)
    c.shape(segment(8, 17, 14, 17, 0.8), col)


def i_record(c):
    c.shape(circle(11, 10, 5.5), (235, 40, 40))


def i_motion(c, col):
    c.shape(circle(6, 10, 1.8), col)
    for r in (4.5, 8, 11.5):
        c.shape(arc(6, 10, r, 0.9, -50, 50), col)


# --- splash and About picture -----------------------------------------------------------------
FONT = {
    "A": ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    "G": ["01110", "10001", "10000", "10111", "10001", "10001", "01111"],
    "H": ["10001", "10001", "10001", "11111", "10001", "10001", "10001"],
    "I": ["11111", "00100", "00100", "00100", "00100", "00100", "11111"],
    "L": ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
    "N": ["10001", "11001", "10101", "10011", "10001", "10001", "10001"],
    "O": ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    "R": ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    "S": ["01111", "10000", "10000", "01110", "00001", "00001", "11110"],
    "T": ["11111", "00100", "00100", "00100", "00100", "00100", "00100"],
    "V": ["10001", "10001", "10001", "10001", "10001", "01010", "00100"],
    "2": ["01110", "10001", "00001", "00010", "00100", "01000", "11111"],
    " ": ["00000"] * 7,
}


def text(c, x, y, s, scale, col):
    for ch in s:
        rows = FONT[ch]
        for ry, row in enumerate(rows):
            for rx, bit in enumerate(row):
                if bit == "1":
                    c.fill_rect(x + rx * scale, y + ry * scale, x + (rx + 1) * scale,
                                y + (ry + 1) * scale, col)
        x += 6 * scale


def text_width(s, scale):
    return len(s) * 6 * scale - scale


def splash():
    w, h = 420, 240
    c = Canvas(w, h)
    for y in range(h):
        row = mix((58, 70, 86), (16, 20, 27), y / (h - 1))
        c.px[y] = [row] * w
    # A camera lens: rings around a dark pupil with a glint.
    cx, cy = 96, 120
    c.shape(circle(cx, cy, 62), OUTLINE, (20, 40, 180, 200))
    c.shape(ring(cx, cy, 56, 3), SLATE_LIGHT, (20, 40, 180, 200))
    c.shape(circle(cx, cy, 46), (20, 26, 40), (20, 40, 180, 200))
    c.shape(ring(cx, cy, 34, 2), (40, 90, 120), (20, 40, 180, 200))
    c.shape(circle(cx, cy, 22), INNER_FILL, (20, 40, 180, 200))
    c.shape(circle(cx, cy, 10), (4, 4, 10), (20, 40, 180, 200))
    c.shape(circle(cx - 9, cy - 10, 5), (200, 230, 255), (20, 40, 180, 200))
    # The names.
    title = "HALVORANTIS 2"
    text(c, 178, 88, title, 3, (232, 238, 244))
    text(c, 178, 128, "VIGILOR", 4, CYAN)
    for x in range(178, 178 + text_width(title, 3)):
        c.set(x, 120, mix(CYAN, (16, 20, 27), 0.4))
    # Frame line around the picture.
    for x in range(w):
        c.set(x, 0, SLATE_LIGHT)
        c.set(x, h - 1, OUTLINE)
    for y in range(h):
        c.set(0, y, SLATE_LIGHT)
        c.set(w - 1, y, OUTLINE)
    return c


def app_icon():
    s = 64
    c = Canvas(s, s)
    c.shape(rounded_rect(2, 2, s - 2, s - 2, 12), SLATE)
    c.shape(ring(32, 32, 22, 3), SLATE_LIGHT)
    c.shape(circle(32, 32, 14), INNER_FILL)
    c.shape(circle(32, 32, 6), (4, 4, 10))
    c.shape(circle(27, 27, 3), (200, 230, 255))
    c.shape(circle(50, 14, 5), (230, 40, 40))
    # Alpha from the rounded outline, so the icon has soft transparent corners.
    outline = rounded_rect(2, 2, s - 2, s - 2, 12)
    alpha = [[int(round(255 * min(1.0, max(0.0, 0.5 - outline(x + 0.5, y + 0.5)))))
              for x in range(s)] for y in range(s)]
    return c, alpha


def main(argv):
    if len(argv) != 2:
        sys.stderr.write("usage: make_station_art.py <program folder>\n")
        return 2
    out = argv[1]
    skin = os.path.join(out, "UI_S")

    img, mask = frame_canvases()
    for name, x0, y0, x1, y1 in PIECES:
        write(os.path.join(skin, name), bmp_bytes(img.crop(x0, y0, x1, y1)))
        write(os.path.join(skin, "Mask", name), bmp_bytes(mask.crop(x0, y0, x1, y1)))

    for name, size, glyph in BUTTONS:
        strip = stack([button_picture(size, kind, glyph) for kind in STRIP_ORDER])
        write(os.path.join(skin, "Btn", name), bmp_bytes(strip))

    icons = {
        "Icon_Video.bmp": icon(i_video),
        "Icon_Audio.bmp": icon(i_audio),
        "Icon_Record.bmp": icon(i_record),
        "Icon_Motion.bmp": icon(lambda c: i_motion(c, (255, 170, 40))),
        "Icon_Motion1.bmp": icon(lambda c: i_motion(c, (120, 96, 60))),
    }
    for name, picture in icons.items():
        write(os.path.join(skin, "Icon", name), bmp_bytes(picture))

    picture = bmp_bytes(splash())
    write(os.path.join(out, "splash.bmp"), picture)  # shown at start-up
    write(os.path.join(out, "Splash.bmp"), picture)  # the About box's picture
    icon_picture, alpha = app_icon()
    write(os.path.join(out, "ostravane.png"), png_bytes(icon_picture, alpha))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
