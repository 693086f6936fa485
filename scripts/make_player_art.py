#!/usr/bin/env python3
"""Draws the player's skin (UI_P): the frame around the video, the Info strip, the seek bar, the
control bar with its eight buttons, the toolbar picture and the record tree's images.

Every picture is drawn here from simple geometry, with the Python standard library only, so the
output is the same on every run. Pictures are 24-bit bottom-up BMP files with 40-byte headers.
The colours follow the station's skin: slate edges, a dark inside, cyan accents.

The player stacks, from the top: the frame's top edge, the video between the two side edges,
the Info strip, the seek bar and the control bar, each strip as wide as the window. The end
pieces of the strips therefore carry the same outer edge as the frame's sides.
"""
import math
import os
import sys

from skin_canvas import (Canvas, arc, bmp_bytes, circle, grow, mirror, mix, polygon, ring,
                         rounded_rect, segment, side_by_side, stack, subtract, union, write)

# --- colours ---------------------------------------------------------------------------------
SLATE = (48, 58, 70)
SLATE_LIGHT = (96, 110, 126)
SLATE_DARK = (22, 27, 34)
OUTLINE = (10, 12, 16)
GROOVE = (14, 17, 22)
BLACK = (0, 0, 0)
CYAN = (0, 196, 196)
FACE = (62, 74, 88)
FACE_HOVER = (80, 96, 114)
FACE_DOWN = (34, 42, 52)
GLYPH = (226, 232, 238)
GLYPH_DISABLED = (104, 110, 118)
TOOLBAR_KEY = (68, 109, 140)  # the toolbar picture's transparent colour
TREE_KEY = (255, 255, 255)  # the tree images' transparent colour

# --- geometry --------------------------------------------------------------------------------
EDGE = 8  # width of the side edges and of every strip's end pieces; length of the tiles
TOP = 24  # height of the frame's top edge
INFO_H = 22
SEEK_H = 20
THUMB_W, THUMB_H = 12, 16
STEP_W, STEP_H = 16, 16  # the seek bar's previous and next buttons
CONTROL_H = 36
BUTTON_W, BUTTON_H = 32, 28


# --- strips: one run of three pieces (left end, tiled middle, right end) -----------------------
def strip_run(h, shade, draw_well=None):
    """The three pieces of a strip h high, cut from one picture EDGE x 3 wide: rows coloured by
    shade(y), the outer edge on both sides, and `draw_well` painting what lies inside."""
    w = 3 * EDGE
    c = Canvas(w, h)
    for y in range(h):
        c.px[y] = [shade(y)] * w
    if draw_well:
        draw_well(c)
    for y in range(h):
        c.set(0, y, OUTLINE)
        c.set(1, y, mix(SLATE_LIGHT, shade(y), 0.3))
        c.set(w - 2, y, SLATE_DARK)
        c.set(w - 1, y, OUTLINE)
    return c.crop(0, 0, EDGE, h), c.crop(EDGE, 0, 2 * EDGE, h), c.crop(2 * EDGE, 0, w, h)


# --- the frame around the video ----------------------------------------------------------------
def frame_pieces():
    w = 3 * EDGE
    top = Canvas(w, TOP)
    for y in range(TOP):
        top.px[y] = [mix(mix(SLATE, SLATE_LIGHT, 0.3), SLATE, y / (TOP - 1))] * w
    for x in range(w):
        top.set(x, 0, OUTLINE)
        top.set(x, 1, SLATE_LIGHT)
        top.set(x, 5, mix(top.get(x, 5), CYAN, 0.35))  # the cyan accent line of the skin
        top.set(x, TOP - 2, mix(SLATE_DARK, SLATE, 0.5))
        top.set(x, TOP - 1, SLATE_DARK)  # sunken edge above the video
    for y in range(TOP):
        top.set(0, y, OUTLINE)
        top.set(1, y, SLATE_LIGHT if y > 0 else OUTLINE)
        top.set(w - 2, y, SLATE_DARK if y > 0 else OUTLINE)
        top.set(w - 1, y, OUTLINE)
    # Rounded outer corners, drawn in the outline colour (the player's window is not shaped).
    for cx in (3, w - 3):
        for y in range(3):
            for x in range(w):
                if math.hypot(x + 0.5 - cx, y + 0.5 - 3) > 3 and (x < 3 or x >= w - 3):
                    top.set(x, y, OUTLINE)
    up_left, up_mid, up_right = top.crop(0, 0, EDGE, TOP), top.crop(EDGE, 0, 2 * EDGE, TOP), \
        top.crop(2 * EDGE, 0, w, TOP)

    left = Canvas(EDGE, EDGE, SLATE)
    for y in range(EDGE):
        left.set(0, y, OUTLINE)
        left.set(1, y, SLATE_LIGHT)
        left.set(EDGE - 2, y, mix(SLATE_DARK, SLATE, 0.5))
        left.set(EDGE - 1, y, SLATE_DARK)
    right = Canvas(EDGE, EDGE, SLATE)
    for y in range(EDGE):
        right.set(0, y, SLATE_LIGHT)  # the light side of the sunken edge
        right.set(EDGE - 2, y, SLATE_DARK)
        right.set(EDGE - 1, y, OUTLINE)
    return {"VUpLeft.bmp": up_left, "VUpMid.bmp": up_mid, "VUpRight.bmp": up_right,
            "VLeft.bmp": left, "VRight.bmp": right}


# --- the Info strip: a black well for the cyan time text ----------------------------------------
WELL_TOP, WELL_BOTTOM = 2, INFO_H - 2  # rows of the black well


def info_pieces():
    def well(c):
        x0, x1 = 4, c.w - 4
        c.fill_rect(x0, WELL_TOP - 1, x1, WELL_BOTTOM + 1, SLATE_DARK)
        c.fill_rect(x0 + 1, WELL_TOP, x1 - 1, WELL_BOTTOM, BLACK)
        for x in range(x0, x1):
            c.set(x, WELL_BOTTOM, SLATE_LIGHT)
        for y in range(WELL_TOP, WELL_BOTTOM + 1):
            c.set(x1 - 1, y, SLATE_LIGHT)
    left, mid, right = strip_run(INFO_H, lambda y: SLATE if y else SLATE_LIGHT, well)
    return {"Ileft.bmp": left, "IMid.bmp": mid, "IRight.bmp": right}


# --- the seek bar ------------------------------------------------------------------------------
# Rows 0 and 1 stay dark: the event marks are drawn there. The groove runs through the middle.
GROOVE_Y0, GROOVE_Y1 = 8, 12


def seek_shade(y):
    if y < 2:
        return GROOVE
    if y == 2:
        return SLATE_DARK
    return mix(SLATE, SLATE_DARK, (y - 3) / (SEEK_H - 3) * 0.5)


def seek_track(w):
    """The track (SMid) w wide: the bar's shade with the groove."""
    c = Canvas(w, SEEK_H)
    for y in range(SEEK_H):
        c.px[y] = [seek_shade(y)] * w
    for x in range(w):
        c.set(x, GROOVE_Y0, SLATE_DARK)
        for y in range(GROOVE_Y0 + 1, GROOVE_Y1 - 1):
            c.set(x, y, BLACK)
        c.set(x, GROOVE_Y1 - 1, SLATE_LIGHT)
    return c


def seek_pieces():
    left, _, right = strip_run(SEEK_H, seek_shade)
    for piece in (left, right):  # the dark rows of the marks run into the outer edge
        for y in range(2):
            for x in range(1, EDGE - 1):
                piece.set(x, y, GROOVE)
    mid = seek_track(EDGE)
    # SMid1 fills in behind a moving thumb; it is the same picture, so a partial and a full
    # repaint leave the same track.
    return {"Sleft.bmp": left, "SMid.bmp": mid, "SMid1.bmp": mid, "SRight.bmp": right}


# Frames of the seek bar's buttons, left to right: the state numbers the bar uses.
SEEK_STATES = ["disabled", "normal", "hover", "pressed", "pressed_hover"]


def seek_button_background(w, h, on_track):
    """What lies behind a seek-bar button: the track under the thumb, the plain bar otherwise."""
    y0 = (SEEK_H - h) // 2
    if on_track:
        return seek_track(w).crop(0, y0, w, y0 + h)
    c = Canvas(w, h)
    for y in range(h):
        c.px[y] = [seek_shade(y0 + y)] * w
    return c


def thumb_frame(state):
    c = seek_button_background(THUMB_W, THUMB_H, True)
    pressed = state.startswith("pressed")
    hover = state.endswith("hover")
    face = {"disabled": mix(FACE, SLATE, 0.6), "normal": (150, 162, 176),
            "hover": (186, 198, 210), "pressed": (112, 124, 138),
            "pressed_hover": (136, 148, 162)}[state]
    body = rounded_rect(1, 0.5, THUMB_W - 1, THUMB_H - 0.5, 3)
    c.shape(body, OUTLINE)
    c.shape(rounded_rect(2, 1.5, THUMB_W - 2, THUMB_H - 1.5, 2.2), face)
    if not pressed:  # a light top edge on the raised knob
        c.shape(segment(3.5, 2.2, THUMB_W - 3.5, 2.2, 0.45), mix(face, (255, 255, 255), 0.4))
    line = CYAN if hover else (OUTLINE if state != "disabled" else SLATE_DARK)
    c.shape(segment(THUMB_W / 2, 4.5, THUMB_W / 2, THUMB_H - 4.5, 0.7), line)
    return c


def step_frame(state, forward):
    c = seek_button_background(STEP_W, STEP_H, False)
    pressed = state.startswith("pressed")
    hover = state.endswith("hover")
    face = {"disabled": mix(FACE, SLATE, 0.6), "normal": FACE, "hover": FACE_HOVER,
            "pressed": FACE_DOWN, "pressed_hover": mix(FACE_DOWN, FACE_HOVER, 0.4)}[state]
    c.shape(rounded_rect(0.5, 0.5, STEP_W - 0.5, STEP_H - 0.5, 3), OUTLINE)
    c.shape(rounded_rect(1.5, 1.5, STEP_W - 1.5, STEP_H - 1.5, 2.2),
            SLATE_DARK if pressed else SLATE_LIGHT)
    c.shape(rounded_rect(2.5, 2.5, STEP_W - 1.5, STEP_H - 1.5, 1.8),
            SLATE_LIGHT if pressed else SLATE_DARK)
    c.shape(rounded_rect(2.5, 2.5, STEP_W - 2.5, STEP_H - 2.5, 1.5), face)
    colour = GLYPH_DISABLED if state == "disabled" else (CYAN if hover else GLYPH)
    o = 0.5 if pressed else 0
    # A bar and a triangle: step one picture back (|<) or forward (>|).
    tri = polygon([(11.5 + o, 4.5 + o), (11.5 + o, 11.5 + o), (6.5 + o, 8 + o)])
    bar = rounded_rect(4 + o, 4.5 + o, 5.6 + o, 11.5 + o, 0.2)
    c.shape(union(tri, bar), colour)
    return mirror(c) if forward else c


def seek_buttons():
    return {
        "thumb.bmp": side_by_side([thumb_frame(s) for s in SEEK_STATES]),
        "prev.bmp": side_by_side([step_frame(s, False) for s in SEEK_STATES]),
        "next.bmp": side_by_side([step_frame(s, True) for s in SEEK_STATES]),
    }


# --- the control bar ---------------------------------------------------------------------------
def control_shade(y):
    if y == 0:
        return SLATE_DARK
    if y == 1:
        return SLATE_LIGHT
    if y == CONTROL_H - 1:
        return OUTLINE
    if y == CONTROL_H - 2:
        return SLATE_DARK
    return mix(mix(SLATE, SLATE_LIGHT, 0.2), mix(SLATE, SLATE_DARK, 0.4), (y - 2) / (CONTROL_H - 5))


def control_pieces():
    left, mid, right = strip_run(CONTROL_H, control_shade)
    return {"Cleft.bmp": left, "CMid.bmp": mid, "CRight.bmp": right}


# The strip order of the skin buttons, top to bottom.
STRIP_ORDER = ["disabled", "down_hover", "down", "up_hover", "up"]


def control_button(kind, glyph):
    """One picture of a control-bar button on the bar's own shade."""
    w, h = BUTTON_W, BUTTON_H
    y0 = (CONTROL_H - h) // 2
    c = Canvas(w, h)
    for y in range(h):
        c.px[y] = [control_shade(y0 + y)] * w
    down = kind.startswith("down")
    hover = kind.endswith("hover")
    face = FACE_DOWN if down else (FACE_HOVER if hover else FACE)
    if kind == "disabled":
        face = mix(FACE, SLATE, 0.6)
    r = 5
    c.shape(rounded_rect(1, 1, w - 1, h - 1, r), OUTLINE)
    c.shape(rounded_rect(2, 2, w - 2, h - 2, r - 1), SLATE_DARK if down else SLATE_LIGHT)
    c.shape(rounded_rect(3, 3, w - 2, h - 2, r - 1.5), SLATE_LIGHT if down else SLATE_DARK)
    c.shape(rounded_rect(3, 3, w - 3, h - 3, r - 2), face)
    if hover:
        outer = rounded_rect(2.5, 2.5, w - 2.5, h - 2.5, r - 1)
        c.shape(lambda x, y: abs(outer(x, y)) - 0.6, CYAN)
    offset = 1 if down else 0
    colour = GLYPH_DISABLED if kind == "disabled" else GLYPH
    glyph(c, w / 2 + offset, h / 2 + offset, colour, kind)
    return c


def g_play(c, cx, cy, col, kind):
    green = col if kind == "disabled" else (120, 230, 140)
    c.shape(polygon([(cx - 4, cy - 7), (cx + 7, cy), (cx - 4, cy + 7)]), green)


def g_pause(c, cx, cy, col, kind):
    c.shape(rounded_rect(cx - 6, cy - 7, cx - 2, cy + 7, 0.8), col)
    c.shape(rounded_rect(cx + 2, cy - 7, cx + 6, cy + 7, 0.8), col)


def g_stop(c, cx, cy, col, kind):
    c.shape(rounded_rect(cx - 6, cy - 6, cx + 6, cy + 6, 1.2), col)


def g_backward(c, cx, cy, col, kind):
    # Skip back: a bar and two triangles pointing left (to the previous event).
    c.shape(rounded_rect(cx - 9, cy - 6, cx - 7, cy + 6, 0.4), col)
    c.shape(polygon([(cx + 1, cy - 6), (cx + 1, cy + 6), (cx - 6, cy)]), col)
    c.shape(polygon([(cx + 8, cy - 6), (cx + 8, cy + 6), (cx + 1, cy)]), col)


def g_forward(c, cx, cy, col, kind):
    c.shape(rounded_rect(cx + 7, cy - 6, cx + 9, cy + 6, 0.4), col)
    c.shape(polygon([(cx - 1, cy - 6), (cx + 6, cy), (cx - 1, cy + 6)]), col)
    c.shape(polygon([(cx - 8, cy - 6), (cx - 1, cy), (cx - 8, cy + 6)]), col)


def g_snap(c, cx, cy, col, kind):
    body = rounded_rect(cx - 9, cy - 5, cx + 9, cy + 7, 2)
    bump = rounded_rect(cx - 4, cy - 8, cx + 3, cy - 4, 1.2)
    lens = circle(cx, cy + 1, 4.2)
    c.shape(subtract(union(body, bump), lens), col)
    c.shape(circle(cx, cy + 1, 2.0), col)
    c.shape(circle(cx + 6, cy - 2.5, 1.0), FACE_DOWN if kind != "disabled" else SLATE)


def g_zoom(c, cx, cy, col, kind):
    gx, gy = cx - 2, cy - 2
    c.shape(ring(gx, gy, 6, 1.2), col)
    c.shape(segment(gx + 4.6, gy + 4.6, cx + 8, cy + 8, 1.8), col)
    c.shape(segment(gx - 3, gy, gx + 3, gy, 0.8), col)
    c.shape(segment(gx, gy - 3, gx, gy + 3, 0.8), col)


def g_speed(c, cx, cy, col, kind):
    # A gauge: an arc with ticks and a needle leaning to the fast side.
    gx, gy = cx, cy + 4
    c.shape(arc(gx, gy, 9, 1.0, 0, 180), col)
    for a in (30, 90, 150):
        ax, ay = gx + 6 * math.cos(math.radians(a)), gy - 6 * math.sin(math.radians(a))
        bx, by = gx + 8 * math.cos(math.radians(a)), gy - 8 * math.sin(math.radians(a))
        c.shape(segment(ax, ay, bx, by, 0.6), col)
    needle = (255, 170, 40) if kind != "disabled" else col
    c.shape(segment(gx, gy, gx + 6 * math.cos(math.radians(40)), gy - 6 * math.sin(math.radians(40)),
                    1.0), needle)
    c.shape(circle(gx, gy, 1.8), col)


CONTROL_BUTTONS = [
    ("play.bmp", g_play),
    ("pause.bmp", g_pause),
    ("stop.bmp", g_stop),
    ("backward.bmp", g_backward),
    ("forward.bmp", g_forward),
    ("snap.bmp", g_snap),
    ("zoom.bmp", g_zoom),
    ("speed.bmp", g_speed),
]


# --- the toolbar picture: 8 images of 24 x 24 on the transparent colour -------------------------
TB = 24


def outlined(c, sdf, fill, edge=OUTLINE):
    """A hard-edged shape with a dark rim, so it reads on any toolbar background."""
    c.hard(grow(sdf, 1.0), edge)
    c.hard(sdf, fill)


def cylinder(c, x0, x1, y0, y1, fill):
    """A database: a cylinder from x0 to x1, its top ellipse at y0 and its bottom at y1."""
    rx, ry = (x1 - x0) / 2, 2.6
    cx = (x0 + x1) / 2

    def ellipse(cy):
        return lambda x, y: (math.hypot((x - cx) / rx, (y - cy) / ry) - 1) * min(rx, ry)
    side = polygon([(x0, y0), (x1, y0), (x1, y1), (x0, y1)])
    outlined(c, union(side, ellipse(y1)), fill)
    mid, band = ellipse((y0 + y1) / 2), mix(fill, OUTLINE, 0.45)
    c.hard(lambda x, y: abs(mid(x, y)) - 0.45 if y > (y0 + y1) / 2 else 1, band)
    outlined(c, ellipse(y0), mix(fill, (255, 255, 255), 0.45))


def t_open(c):
    back = union(polygon([(3, 5), (11, 5), (11, 9), (3, 9)]), polygon([(3, 7), (20, 7), (20, 19), (3, 19)]))
    outlined(c, back, (200, 150, 50))
    front = polygon([(6, 10), (23, 10), (20, 19), (3, 19)])
    outlined(c, front, (240, 196, 90))


def t_home(c):
    roof = polygon([(12, 2.5), (22.5, 12), (1.5, 12)])
    outlined(c, roof, (210, 70, 60))
    walls = polygon([(5, 11), (19, 11), (19, 21), (5, 21)])
    outlined(c, walls, (236, 226, 200))
    c.hard(polygon([(10, 14), (14, 14), (14, 21), (10, 21)]), (120, 80, 50))


def t_update(c):
    green = (90, 210, 110)
    outlined(c, union(arc(12, 12, 7, 1.6, 20, 160), arc(12, 12, 7, 1.6, -160, -20)), green)
    # Arrow heads at the ends of both arcs, turning the same way round.
    outlined(c, polygon([(1.5, 10), (8.5, 10), (5, 14.5)]), green)
    outlined(c, polygon([(22.5, 14), (15.5, 14), (19, 9.5)]), green)


def t_rebuild(c):
    cylinder(c, 3, 15, 5, 18, (150, 190, 230))
    wrench = segment(13, 20, 20.5, 12.5, 1.6)
    head = subtract(circle(20.5, 9.5, 3.3), circle(22, 8, 1.6))
    outlined(c, union(wrench, head), (200, 200, 210))


def t_save(c):
    disk = polygon([(3, 3), (18, 3), (21, 6), (21, 21), (3, 21)])
    outlined(c, disk, (60, 90, 170))
    c.hard(polygon([(7, 3.5), (16, 3.5), (16, 9), (7, 9)]), (220, 224, 230))
    c.hard(polygon([(13, 4.5), (15, 4.5), (15, 8), (13, 8)]), (60, 90, 170))
    c.hard(polygon([(6, 13), (18, 13), (18, 20.5), (6, 20.5)]), (236, 236, 236))


def t_delete(c):
    outlined(c, union(segment(5, 5, 19, 19, 2.2), segment(5, 19, 19, 5, 2.2)), (220, 50, 50))


def t_mute(c):
    speaker = union(polygon([(3, 9), (8, 9), (8, 15), (3, 15)]),
                    polygon([(7, 9), (12, 4), (12, 20), (7, 15)]))
    outlined(c, speaker, (220, 220, 228))
    outlined(c, union(segment(15, 9, 21, 15, 1.2), segment(15, 15, 21, 9, 1.2)), (220, 50, 50))


def t_about(c):
    outlined(c, circle(12, 12, 9.5), (50, 120, 210))
    c.hard(circle(12, 7, 1.6), (250, 250, 250))
    c.hard(rounded_rect(10.6, 10, 13.4, 18, 0.5), (250, 250, 250))


TOOLBAR = [t_open, t_home, t_update, t_rebuild, t_save, t_delete, t_mute, t_about]


def toolbar():
    images = []
    for draw in TOOLBAR:
        c = Canvas(TB, TB, TOOLBAR_KEY)
        draw(c)
        images.append(c)
    return side_by_side(images)


# --- the record tree's images: six of 16 x 16 on white ------------------------------------------
TR = 16
PAPER = (232, 234, 238)  # never pure white, which is transparent
SELECTED = (0, 255, 255)


def tr_day(c, selected):
    edge = SELECTED if selected else (150, 160, 172)
    page = rounded_rect(1.5, 2.5, 14.5, 14.5, 1.2)
    c.hard(grow(page, 0.8), edge)
    c.hard(page, PAPER if not selected else (210, 250, 250))
    c.hard(polygon([(1.5, 2.5), (14.5, 2.5), (14.5, 6), (1.5, 6)]), (200, 50, 50))
    for ring_x in (5, 11):
        c.hard(rounded_rect(ring_x - 0.6, 0.5, ring_x + 0.6, 4, 0.3), (60, 60, 70))
    for row in range(2):
        for col in range(3):
            x, y = 4 + col * 3.5, 8.5 + row * 3
            c.hard(rounded_rect(x - 0.8, y - 0.8, x + 0.8, y + 0.8, 0.2), (80, 90, 104))


def tr_record(c, selected, event):
    film = SELECTED if selected else (170, 180, 192)
    holes = (0, 60, 60) if selected else (30, 34, 40)
    c.hard(polygon([(1, 3), (15, 3), (15, 13), (1, 13)]), film)
    for x in range(2, 15, 3):
        c.hard(rounded_rect(x, 3.8, x + 1.5, 5, 0.2), holes)
        c.hard(rounded_rect(x, 11, x + 1.5, 12.2, 0.2), holes)
    c.hard(polygon([(3, 6), (13, 6), (13, 10), (3, 10)]), (40, 70, 110) if not selected else
           (0, 120, 140))
    if event:
        dot = (255, 60, 60) if not selected else (255, 120, 120)
        c.hard(circle(12, 11, 3.8), (90, 0, 0))
        c.hard(circle(12, 11, 3.0), dot)


def tree_images():
    draws = [lambda c: tr_day(c, False), lambda c: tr_day(c, True),
             lambda c: tr_record(c, False, False), lambda c: tr_record(c, True, False),
             lambda c: tr_record(c, False, True), lambda c: tr_record(c, True, True)]
    images = []
    for draw in draws:
        c = Canvas(TR, TR, TREE_KEY)
        draw(c)
        images.append(c)
    return side_by_side(images)


def main(argv):
    if len(argv) != 2:
        sys.stderr.write("usage: make_player_art.py <program folder>\n")
        return 2
    skin = os.path.join(argv[1], "UI_P")
    bg = os.path.join(skin, "bg")
    btn = os.path.join(skin, "btn")

    pieces = {}
    pieces.update(frame_pieces())
    pieces.update(info_pieces())
    pieces.update(seek_pieces())
    pieces.update(control_pieces())
    for name, picture in pieces.items():
        write(os.path.join(bg, name), bmp_bytes(picture))
    for name, picture in seek_buttons().items():
        write(os.path.join(btn, name), bmp_bytes(picture))
    for name, glyph in CONTROL_BUTTONS:
        strip = stack([control_button(kind, glyph) for kind in STRIP_ORDER])
        write(os.path.join(btn, name), bmp_bytes(strip))
    write(os.path.join(bg, "toolbar24.bmp"), bmp_bytes(toolbar()))
    write(os.path.join(bg, "tree16.bmp"), bmp_bytes(tree_images()))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
