#!/usr/bin/env python3
"""Draws the station's skin (UI_S), splash and icon into the given program folder.

Every picture is drawn here from simple geometry, with the Python standard library only, so the
output is the same on every run. Skin pictures are 24-bit bottom-up BMP files with 40-byte
headers. Pixels of the mask pictures in pure red (255, 0, 0) are cut out of the skinned window.
"""
import os
import sys

from skin_canvas import Canvas, arc, bmp_bytes, circle, mix, png_bytes, ring, rounded_rect, union, write
from skin_parts import (COMMON_BUTTONS, COMMON_ICONS, INNER_FILL, Palette, bevel, info_groove,
                        new_frame, round_corners, sunken_picture, text, text_width, write_buttons,
                        write_frame, write_icons)

# --- colours ---------------------------------------------------------------------------------
SLATE = (48, 58, 70)
SLATE_LIGHT = (96, 110, 126)
SLATE_DARK = (22, 27, 34)
OUTLINE = (10, 12, 16)
CYAN = (0, 196, 196)
PALETTE = Palette(body=SLATE, light=SLATE_LIGHT, dark=SLATE_DARK, outline=OUTLINE,
                  groove=(14, 17, 22), face=(62, 74, 88), face_hover=(80, 96, 114),
                  face_down=(34, 42, 52), glyph=(226, 232, 238), glyph_disabled=(104, 110, 118),
                  accent=CYAN)
RADIUS = 7  # rounding of the window's outer corners


# --- the frame -------------------------------------------------------------------------------
def frame_canvases():
    """The whole frame at its smallest size, and its mask; the pieces are cut from both."""
    img, mask = new_frame(PALETTE)
    w, h = img.w, img.h

    # A soft vertical shade: lighter at the top of the window, darker at its foot.
    for y in range(h):
        t = y / (h - 1)
        shade = mix(mix(SLATE, SLATE_LIGHT, 0.25), mix(SLATE, SLATE_DARK, 0.35), t)
        for x in range(w):
            img.px[y][x] = shade

    bevel(img, PALETTE)
    sunken_picture(img, mask, PALETTE)
    info_groove(img, PALETTE, right_rim=False)

    # Two rivets on the top corners and a thin cyan accent line under the title band.
    for cx in (14, w - 15 - 0):
        img.shape(circle(cx + 0.5, 18.5, 2.6), SLATE_DARK, (cx - 5, 13, cx + 6, 24))
        img.shape(circle(cx, 18, 1.4), SLATE_LIGHT, (cx - 5, 13, cx + 6, 24))
    for x in range(4, w - 4):
        img.set(x, 5, mix(img.get(x, 5), CYAN, 0.35))

    round_corners(img, mask, PALETTE, RADIUS)
    return img, mask


# --- buttons ---------------------------------------------------------------------------------
def g_motion(c, s, o, col, kind):
    # A dot with waves running out on both sides; green while detection is on.
    green = col if kind in ("up", "up_hover", "disabled") else (120, 255, 140)
    cx, cy = s / 2 + o, s / 2 + o
    c.shape(circle(cx, cy, s * 0.08), green)
    for r in (0.19, 0.31):
        c.shape(arc(cx, cy, s * r, 1.1, -40, 40), green)
        c.shape(union(arc(cx, cy, s * r, 1.1, 140, 180), arc(cx, cy, s * r, 1.1, -180, -140)), green)


BUTTONS = [("Btn_Motion.bmp", 40, g_motion)] + COMMON_BUTTONS


# --- splash and About picture -----------------------------------------------------------------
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

    write_frame(skin, *frame_canvases())
    write_buttons(skin, PALETTE, BUTTONS)
    write_icons(skin, COMMON_ICONS)

    picture = bmp_bytes(splash())
    write(os.path.join(out, "splash.bmp"), picture)  # shown at start-up
    write(os.path.join(out, "Splash.bmp"), picture)  # the About box's picture
    icon_picture, alpha = app_icon()
    write(os.path.join(out, "ostravane.png"), png_bytes(icon_picture, alpha))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
