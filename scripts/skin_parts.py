"""The pieces the station's and the viewer's skins share: the frame around the live picture (its
bevel, the sunken edge around the picture, the info strip's groove, the rounded corners and the
eight pieces cut from it), the button strips' faces and their common glyphs, the info strip's
icons, and a small block font. Each skin brings its own palette and its own marks.
"""
import math
import os
from dataclasses import dataclass

from skin_canvas import (Canvas, arc, bmp_bytes, circle, mix, ring, rounded_rect, segment, stack,
                         subtract, union, write)

INNER_FILL = (21, 1, 133)
KEY_RED = (255, 0, 0)
MASK_SOLID = (0, 0, 0)

# --- frame geometry --------------------------------------------------------------------------
# Border widths and heights the views read from the pictures: the picture lies at (LEFT, TOP).
# The info strip lies 6 below the picture, 20 high; the bottom buttons 44 above the bottom edge.
LEFT = 12
RIGHT = 12
TOP = 36
BOTTOM = 80
CORNER_W = 40  # width of every corner piece
TILE = 8  # length of the edge pieces along their edge
FRAME_W = CORNER_W + TILE + CORNER_W
FRAME_H = TOP + TILE + BOTTOM

PIECES = [
    # name, x0, y0, x1, y1 in the frame canvas (FRAME_W = 88, FRAME_H = 124)
    ("Left_Top.bmp", 0, 0, CORNER_W, TOP),
    ("Top.bmp", CORNER_W, 0, CORNER_W + TILE, TOP),
    ("Right_Top.bmp", CORNER_W + TILE, 0, 2 * CORNER_W + TILE, TOP),
    ("Left.bmp", 0, TOP, LEFT, TOP + TILE),
    ("Right.bmp", 2 * CORNER_W + TILE - RIGHT, TOP, 2 * CORNER_W + TILE, TOP + TILE),
    ("Left_Bottom.bmp", 0, TOP + TILE, CORNER_W, TOP + TILE + BOTTOM),
    ("Bottom.bmp", CORNER_W, TOP + TILE, CORNER_W + TILE, TOP + TILE + BOTTOM),
    ("Right_Bottom.bmp", CORNER_W + TILE, TOP + TILE, 2 * CORNER_W + TILE, TOP + TILE + BOTTOM),
]


@dataclass(frozen=True)
class Palette:
    body: tuple
    light: tuple
    dark: tuple
    outline: tuple
    groove: tuple
    face: tuple
    face_hover: tuple
    face_down: tuple
    glyph: tuple
    glyph_disabled: tuple
    accent: tuple  # the hover ring of the buttons


def new_frame(p):
    """A frame canvas in the body colour and its mask, both FRAME_W x FRAME_H."""
    return Canvas(FRAME_W, FRAME_H, p.body), Canvas(FRAME_W, FRAME_H, MASK_SOLID)


def bevel(img, p):
    """The outer bevel: outline, a light edge at the top and left, a dark one at the bottom/right."""
    w, h = img.w, img.h
    for x in range(w):
        img.set(x, 0, p.outline)
        img.set(x, h - 1, p.outline)
        img.set(x, 1, p.light)
        img.set(x, h - 2, p.dark)
    for y in range(h):
        img.set(0, y, p.outline)
        img.set(w - 1, y, p.outline)
        img.set(1, y, p.light if y > 0 else p.outline)
        img.set(w - 2, y, p.dark)


def inner_rect(img):
    return LEFT, TOP, img.w - RIGHT, img.h - BOTTOM


def sunken_picture(img, mask, p):
    """The sunken edge around the picture (dark above and left, light below and right) and the
    picture's place filled with the inner colour in both canvases."""
    ix0, iy0, ix1, iy1 = inner_rect(img)
    for x in range(ix0 - 2, ix1 + 2):
        img.set(x, iy0 - 1, p.dark)
        img.set(x, iy0 - 2, mix(p.dark, p.body, 0.5))
        img.set(x, iy1, p.light)
    for y in range(iy0 - 2, iy1 + 1):
        img.set(ix0 - 1, y, p.dark)
        img.set(ix0 - 2, y, mix(p.dark, p.body, 0.5))
        img.set(ix1, y, p.light)
    img.fill_rect(ix0, iy0, ix1, iy1, INNER_FILL)
    mask.fill_rect(ix0, iy0, ix1, iy1, INNER_FILL)


def info_groove(img, p, right_rim):
    """The groove the info strip sits in: x 11 to the right edge less 13, y 5 to 27 below the
    picture, lit along its foot (and its right side with `right_rim`)."""
    w = img.w
    iy1 = inner_rect(img)[3]
    gy0, gy1 = iy1 + 5, iy1 + 27
    img.fill_rect(11, gy0, w - 13, gy1, p.groove)
    for x in range(11, w - 13):
        img.set(x, gy1, p.light)
    if right_rim:
        for y in range(gy0, gy1 + 1):
            img.set(w - 13, y, p.light)


def round_corners(img, mask, p, radius):
    """Rounded outer corners: cut away in the mask, dark outline in the picture."""
    w, h = img.w, img.h
    for (cx, cy) in [(radius, radius), (w - radius, radius), (radius, h - radius),
                     (w - radius, h - radius)]:
        xs = range(0, radius) if cx == radius else range(w - radius, w)
        ys = range(0, radius) if cy == radius else range(h - radius, h)
        for y in ys:
            for x in xs:
                d = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
                if d > radius:
                    mask.set(x, y, KEY_RED)
                    img.set(x, y, p.outline)
                elif d > radius - 1.2:
                    img.set(x, y, p.outline)


def write_frame(skin, img, mask):
    for name, x0, y0, x1, y1 in PIECES:
        write(os.path.join(skin, name), bmp_bytes(img.crop(x0, y0, x1, y1)))
        write(os.path.join(skin, "Mask", name), bmp_bytes(mask.crop(x0, y0, x1, y1)))


# --- buttons ---------------------------------------------------------------------------------
STRIP_ORDER = ["disabled", "down_hover", "down", "up_hover", "up"]


def button_picture(p, size, kind, glyph):
    """One picture of a strip. kind: disabled, down_hover, down, up_hover, up."""
    c = Canvas(size, size, p.body)
    down = kind.startswith("down")
    hover = kind.endswith("hover")
    face = p.face_down if down else (p.face_hover if hover else p.face)
    if kind == "disabled":
        face = mix(p.face, p.body, 0.6)
    r = size * 0.22
    c.shape(rounded_rect(1, 1, size - 1, size - 1, r), p.outline)
    c.shape(rounded_rect(2, 2, size - 2, size - 2, r - 1), p.dark if down else p.light)
    c.shape(rounded_rect(3, 3, size - 2, size - 2, r - 1.5), p.light if down else p.dark)
    c.shape(rounded_rect(3, 3, size - 3, size - 3, r - 2), face)
    if hover:
        outer = rounded_rect(2.5, 2.5, size - 2.5, size - 2.5, r - 1)
        c.shape(lambda x, y: abs(outer(x, y)) - 0.6, p.accent)
    offset = 1 if down else 0
    glyph(c, size, offset, p.glyph_disabled if kind == "disabled" else p.glyph, kind)
    return c


def write_buttons(skin, p, buttons):
    """buttons: (file name, size, glyph) each; a strip of the five states per file."""
    for name, size, glyph in buttons:
        strip = stack([button_picture(p, size, kind, glyph) for kind in STRIP_ORDER])
        write(os.path.join(skin, "Btn", name), bmp_bytes(strip))


def g_record(c, s, o, col, kind):
    red = {"down": (255, 48, 48), "down_hover": (255, 80, 80), "disabled": (110, 70, 70)}.get(
        kind, (176, 32, 32))
    c.shape(circle(s / 2 + o, s / 2 + o, s * 0.24), red)
    if kind.startswith("down"):  # recording: a bright rim around the dot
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


# The buttons after the first, which both skins have alike.
COMMON_BUTTONS = [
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


# The icons both info strips show.
COMMON_ICONS = {
    "Icon_Video.bmp": i_video,
    "Icon_Audio.bmp": i_audio,
    "Icon_Record.bmp": i_record,
    "Icon_Motion.bmp": lambda c: i_motion(c, (255, 170, 40)),
    "Icon_Motion1.bmp": lambda c: i_motion(c, (120, 96, 60)),
}


def write_icons(skin, drawers):
    for name, draw in drawers.items():
        write(os.path.join(skin, "Icon", name), bmp_bytes(icon(draw)))


# --- a 5 x 7 block font ------------------------------------------------------------------------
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
        for ry, row in enumerate(FONT[ch]):
            for rx, bit in enumerate(row):
                if bit == "1":
                    c.fill_rect(x + rx * scale, y + ry * scale, x + (rx + 1) * scale,
                                y + (ry + 1) * scale, col)
        x += 6 * scale


def text_width(s, scale):
    return len(s) * 6 * scale - scale
