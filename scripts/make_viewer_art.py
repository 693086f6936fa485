#!/usr/bin/env python3
"""Draws the viewer's skin (UI_R) into the given program folder: the frame around the live picture
with its masks, the no-signal picture, the eight button strips and the info strip's seven icons.

Every picture is drawn here from simple geometry, with the Python standard library only, so the
output is the same on every run. Pictures are 24-bit bottom-up BMP files with 40-byte headers.
Pixels of the mask pictures in pure red (255, 0, 0) are cut out of the skinned window.

The viewer wears the suite's slate with a blue cast and an amber accent, so that a viewer window
is told apart from the station's at a glance. The body is one flat colour where the buttons sit,
and the buttons' pictures are drawn on that colour, so they blend into the frame.
"""
import math
import os
import sys

from skin_canvas import (Canvas, arc, bmp_bytes, circle, mix, polygon, ring, rounded_rect,
                         segment, stack, subtract, union, write)

# --- colours ---------------------------------------------------------------------------------
BODY = (44, 54, 72)
BODY_LIGHT = (92, 108, 134)
BODY_DARK = (20, 25, 36)
OUTLINE = (8, 10, 16)
GROOVE = (12, 15, 22)
INNER_FILL = (21, 1, 133)
KEY_RED = (255, 0, 0)
MASK_SOLID = (0, 0, 0)
AMBER = (232, 168, 48)
CYAN = (0, 196, 196)

# --- skin geometry ---------------------------------------------------------------------------
# Border widths and heights the view reads from the pictures: the picture lies at (LEFT, TOP).
# The info strip lies 6 below the picture, 20 high; the bottom buttons 44 above the bottom edge.
LEFT = 12
RIGHT = 12
TOP = 36
BOTTOM = 80
CORNER_W = 40  # width of every corner piece
TILE = 8  # length of the edge pieces along their edge
RADIUS = 8  # rounding of the window's outer corners


# --- the frame -------------------------------------------------------------------------------
def frame_canvases():
    """The whole frame at its smallest size, and its mask; the pieces are cut from both."""
    w = CORNER_W + TILE + CORNER_W
    h = TOP + TILE + BOTTOM
    img = Canvas(w, h, BODY)
    mask = Canvas(w, h, MASK_SOLID)
    ix0, iy0, ix1, iy1 = LEFT, TOP, w - RIGHT, h - BOTTOM

    # The title band: a little lighter, ending in an amber line two rows above the picture.
    for y in range(1, TOP - 4):
        t = y / (TOP - 4)
        img.fill_rect(0, y, w, y + 1, mix(mix(BODY, BODY_LIGHT, 0.22), BODY, t))
    img.fill_rect(4, TOP - 5, w - 4, TOP - 4, mix(BODY, AMBER, 0.55))

    # Outer bevel: outline, a light edge at the top and left, a dark one at the bottom and right.
    for x in range(w):
        img.set(x, 0, OUTLINE)
        img.set(x, h - 1, OUTLINE)
        img.set(x, 1, BODY_LIGHT)
        img.set(x, h - 2, BODY_DARK)
    for y in range(h):
        img.set(0, y, OUTLINE)
        img.set(w - 1, y, OUTLINE)
        img.set(1, y, BODY_LIGHT if y > 0 else OUTLINE)
        img.set(w - 2, y, BODY_DARK)

    # Sunken edge around the picture: dark above and left of it, light below and right.
    for x in range(ix0 - 2, ix1 + 2):
        img.set(x, iy0 - 1, BODY_DARK)
        img.set(x, iy0 - 2, mix(BODY_DARK, BODY, 0.5))
        img.set(x, iy1, BODY_LIGHT)
    for y in range(iy0 - 2, iy1 + 1):
        img.set(ix0 - 1, y, BODY_DARK)
        img.set(ix0 - 2, y, mix(BODY_DARK, BODY, 0.5))
        img.set(ix1, y, BODY_LIGHT)
    img.fill_rect(ix0, iy0, ix1, iy1, INNER_FILL)
    mask.fill_rect(ix0, iy0, ix1, iy1, INNER_FILL)

    # The groove the info strip sits in: x 12 to the right edge less 14, y 6 to 26 below the
    # picture, with a one-pixel rim.
    gy0, gy1 = iy1 + 5, iy1 + 27
    img.fill_rect(11, gy0, w - 13, gy1, GROOVE)
    for x in range(11, w - 13):
        img.set(x, gy1, BODY_LIGHT)
    for y in range(gy0, gy1 + 1):
        img.set(w - 13, y, BODY_LIGHT)

    # The viewer's mark in the top-left corner: a small mast sending waves, in amber.
    box = (6, 6, 34, 30)
    img.shape(segment(16, 13, 16, 27, 1.1), AMBER, box)
    img.shape(polygon([(12.5, 27.5), (16, 21), (19.5, 27.5)]), AMBER, box)
    img.shape(circle(16, 13, 2.0), AMBER, box)
    for r in (5.0, 8.5):
        img.shape(arc(16, 13, r, 0.8, -45, 45), mix(AMBER, BODY, 0.25), box)
        img.shape(union(arc(16, 13, r, 0.8, 135, 180), arc(16, 13, r, 0.8, -180, -135)),
                  mix(AMBER, BODY, 0.25), box)

    # Rounded outer corners: cut away in the mask, dark outline in the picture.
    for (cx, cy) in [(RADIUS, RADIUS), (w - RADIUS, RADIUS), (RADIUS, h - RADIUS),
                     (w - RADIUS, h - RADIUS)]:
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


# --- the no-signal picture ---------------------------------------------------------------------
FONT = {
    "N": ["10001", "11001", "10101", "10011", "10001", "10001", "10001"],
    "O": ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    "S": ["01111", "10000", "10000", "01110", "00001", "00001", "11110"],
    "I": ["11111", "00100", "00100", "00100", "00100", "00100", "11111"],
    "G": ["01110", "10001", "10000", "10111", "10001", "10001", "01111"],
    "A": ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    "L": ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
    " ": ["00000"] * 7,
}


def text(c, x, y, s, scale, col):
    for ch in s:
        for ry, row in enumerate(FONT[ch]):
            for rx, bit in enumerate(row):
                if bit == "1":
                    c.fill_rect(x + rx * scale, y + ry * scale, x + (rx + 1) * scale,
                                y + (ry + 1) * scale, col)
        x += 6 * scale


def no_signal():
    """Shown in the picture's place while connected and no picture has come yet (scaled)."""
    w, h = 160, 120
    c = Canvas(w, h)
    for y in range(h):
        c.px[y] = [mix((30, 36, 58), (10, 12, 22), y / (h - 1))] * w
    # A mast whose waves break off, over the words.
    grey = (120, 132, 156)
    c.shape(segment(80, 26, 80, 58, 1.6), grey)
    c.shape(polygon([(72, 60), (80, 46), (88, 60)]), grey)
    c.shape(circle(80, 26, 3.5), grey)
    for r, a in ((10, 0.9), (17, 0.6), (24, 0.3)):
        col = mix((30, 36, 58), AMBER, a)
        c.shape(arc(80, 26, r, 1.3, -40, 40), col)
        c.shape(union(arc(80, 26, r, 1.3, 140, 180), arc(80, 26, r, 1.3, -180, -140)), col)
    c.shape(segment(62, 14, 98, 50, 2.0), (200, 60, 60))
    words = "NO SIGNAL"
    scale = 2
    tw = len(words) * 6 * scale - scale
    text(c, (w - tw) // 2, 80, words, scale, (214, 222, 236))
    return c


# --- buttons ---------------------------------------------------------------------------------
FACE = (60, 74, 96)
FACE_HOVER = (78, 96, 124)
FACE_DOWN = (30, 38, 52)
GLYPH = (228, 234, 242)
GLYPH_DISABLED = (100, 108, 122)
STRIP_ORDER = ["disabled", "down_hover", "down", "up_hover", "up"]


def button_picture(size, kind, glyph):
    """One picture of a strip. kind: disabled, down_hover, down, up_hover, up."""
    c = Canvas(size, size, BODY)
    down = kind.startswith("down")
    hover = kind.endswith("hover")
    face = FACE_DOWN if down else (FACE_HOVER if hover else FACE)
    if kind == "disabled":
        face = mix(FACE, BODY, 0.6)
    r = size * 0.22
    c.shape(rounded_rect(1, 1, size - 1, size - 1, r), OUTLINE)
    c.shape(rounded_rect(2, 2, size - 2, size - 2, r - 1), BODY_DARK if down else BODY_LIGHT)
    c.shape(rounded_rect(3, 3, size - 2, size - 2, r - 1.5), BODY_LIGHT if down else BODY_DARK)
    c.shape(rounded_rect(3, 3, size - 3, size - 3, r - 2), face)
    if hover:
        outer = rounded_rect(2.5, 2.5, size - 2.5, size - 2.5, r - 1)
        c.shape(lambda x, y: abs(outer(x, y)) - 0.6, AMBER)
    offset = 1 if down else 0
    glyph(c, size, offset, GLYPH_DISABLED if kind == "disabled" else GLYPH, kind)
    return c


def g_connect(c, s, o, col, kind):
    # A plug going into a socket; green while connected (the button is a push button, so the
    # down pictures show the press only).
    cx, cy = s / 2 + o, s / 2 + o
    c.shape(rounded_rect(cx - 9, cy - 4, cx - 1, cy + 4, 1.5), col)
    c.shape(segment(cx - 1, cy - 2.2, cx + 4, cy - 2.2, 0.9), col)
    c.shape(segment(cx - 1, cy + 2.2, cx + 4, cy + 2.2, 0.9), col)
    c.shape(segment(cx - 9, cy, cx - 13, cy, 1.1), col)
    c.shape(subtract(rounded_rect(cx + 5, cy - 6, cx + 12, cy + 6, 2),
                     rounded_rect(cx + 7, cy - 4, cx + 12.5, cy + 4, 1)), col)


def g_record(c, s, o, col, kind):
    red = {"down": (255, 48, 48), "down_hover": (255, 80, 80), "disabled": (110, 70, 70)}.get(
        kind, (176, 32, 32))
    c.shape(circle(s / 2 + o, s / 2 + o, s * 0.24), red)
    if kind.startswith("down"):  # armed: a bright rim around the dot
        c.shape(ring(s / 2 + o, s / 2 + o, s * 0.30, 0.9), (255, 200, 200))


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
    c.shape(subtract(rounded_rect(x0, y0, x1, y1, 0.5),
                     rounded_rect(x0 + 1.2, y0 + 2.4, x1 - 1.2, y1 - 1.2, 0.3)), col)


def g_min(c, s, o, col, kind):
    c.shape(rounded_rect(s * 0.28 + o, s * 0.62 + o, s * 0.72 + o, s * 0.72 + o, 0.5), col)


def g_switch(c, s, o, col, kind):
    for f in (0.32, 0.5, 0.68):
        c.shape(segment(s * 0.3 + o, s * f + o, s * 0.7 + o, s * f + o, 0.8), col)


BUTTONS = [
    ("Btn_Connect.bmp", 40, g_connect),
    ("Btn_Record.bmp", 40, g_record),
    ("Btn_Snap.bmp", 40, g_snap),
    ("Btn_Search.bmp", 40, g_search),
    ("Btn_Close.bmp", 20, g_close),
    ("Btn_Restore.bmp", 20, g_restore),
    ("Btn_Min.bmp", 20, g_min),
    ("Btn_Switch.bmp", 20, g_switch),
]


# --- info-strip icons (on the strip's black) ---------------------------------------------------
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


def i_connection(c, lit_up):
    # Two arrows, up (sent) and down (received); the lit one swaps at every picture.
    on, off = (90, 230, 120), (40, 70, 48)
    up = on if lit_up else off
    down = off if lit_up else on
    c.shape(segment(7, 16, 7, 6, 1.1), up)
    c.shape(polygon([(3, 8), (7, 3), (11, 8)]), up)
    c.shape(segment(15, 4, 15, 14, 1.1), down)
    c.shape(polygon([(11, 12), (19, 12), (15, 17)]), down)


def main(argv):
    if len(argv) != 2:
        sys.stderr.write("usage: make_viewer_art.py <program folder>\n")
        return 2
    skin = os.path.join(argv[1], "UI_R")

    img, mask = frame_canvases()
    for name, x0, y0, x1, y1 in PIECES:
        write(os.path.join(skin, name), bmp_bytes(img.crop(x0, y0, x1, y1)))
        write(os.path.join(skin, "Mask", name), bmp_bytes(mask.crop(x0, y0, x1, y1)))
    write(os.path.join(skin, "NoSignal.bmp"), bmp_bytes(no_signal()))

    for name, size, glyph in BUTTONS:
        strip = stack([button_picture(size, kind, glyph) for kind in STRIP_ORDER])
        write(os.path.join(skin, "Btn", name), bmp_bytes(strip))

    icons = {
        "Icon_Video.bmp": icon(i_video),
        "Icon_Audio.bmp": icon(i_audio),
        "Icon_Record.bmp": icon(i_record),
        "Icon_Motion.bmp": icon(lambda c: i_motion(c, (255, 170, 40))),
        "Icon_Motion1.bmp": icon(lambda c: i_motion(c, (120, 96, 60))),
        "Icon_Con_1.bmp": icon(lambda c: i_connection(c, True)),
        "Icon_Con_2.bmp": icon(lambda c: i_connection(c, False)),
    }
    for name, picture in icons.items():
        write(os.path.join(skin, "Icon", name), bmp_bytes(picture))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
