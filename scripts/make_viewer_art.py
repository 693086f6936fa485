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
import os
import sys

from skin_canvas import (Canvas, arc, bmp_bytes, circle, mix, polygon, rounded_rect, segment,
                         subtract, union, write)
from skin_parts import (COMMON_BUTTONS, COMMON_ICONS, TOP, Palette, bevel, info_groove, new_frame,
                        round_corners, sunken_picture, text, write_buttons, write_frame,
                        write_icons)

# --- colours ---------------------------------------------------------------------------------
BODY = (44, 54, 72)
BODY_LIGHT = (92, 108, 134)
BODY_DARK = (20, 25, 36)
AMBER = (232, 168, 48)
PALETTE = Palette(body=BODY, light=BODY_LIGHT, dark=BODY_DARK, outline=(8, 10, 16),
                  groove=(12, 15, 22), face=(60, 74, 96), face_hover=(78, 96, 124),
                  face_down=(30, 38, 52), glyph=(228, 234, 242), glyph_disabled=(100, 108, 122),
                  accent=AMBER)
RADIUS = 8  # rounding of the window's outer corners


# --- the frame -------------------------------------------------------------------------------
def frame_canvases():
    """The whole frame at its smallest size, and its mask; the pieces are cut from both."""
    img, mask = new_frame(PALETTE)
    w = img.w

    # The title band: a little lighter, ending in an amber line two rows above the picture.
    for y in range(1, TOP - 4):
        t = y / (TOP - 4)
        img.fill_rect(0, y, w, y + 1, mix(mix(BODY, BODY_LIGHT, 0.22), BODY, t))
    img.fill_rect(4, TOP - 5, w - 4, TOP - 4, mix(BODY, AMBER, 0.55))

    bevel(img, PALETTE)
    sunken_picture(img, mask, PALETTE)
    info_groove(img, PALETTE, right_rim=True)

    # The viewer's mark in the top-left corner: a small mast sending waves, in amber.
    box = (6, 6, 34, 30)
    img.shape(segment(16, 13, 16, 27, 1.1), AMBER, box)
    img.shape(polygon([(12.5, 27.5), (16, 21), (19.5, 27.5)]), AMBER, box)
    img.shape(circle(16, 13, 2.0), AMBER, box)
    for r in (5.0, 8.5):
        img.shape(arc(16, 13, r, 0.8, -45, 45), mix(AMBER, BODY, 0.25), box)
        img.shape(union(arc(16, 13, r, 0.8, 135, 180), arc(16, 13, r, 0.8, -180, -135)),
                  mix(AMBER, BODY, 0.25), box)

    round_corners(img, mask, PALETTE, RADIUS)
    return img, mask


# --- the no-signal picture ---------------------------------------------------------------------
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


BUTTONS = [("Btn_Connect.bmp", 40, g_connect)] + COMMON_BUTTONS


# --- info-strip icons (on the strip's black) ---------------------------------------------------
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

    write_frame(skin, *frame_canvases())
    write(os.path.join(skin, "NoSignal.bmp"), bmp_bytes(no_signal()))
    write_buttons(skin, PALETTE, BUTTONS)
    write_icons(skin, {
        **COMMON_ICONS,
        "Icon_Con_1.bmp": lambda c: i_connection(c, True),
        "Icon_Con_2.bmp": lambda c: i_connection(c, False),
    })
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
