#!/usr/bin/env python3
"""Draws the client's dialog skin: the frame, caption buttons, caption icon, push-button
faces, the tree images, the health monitor's icons and the health calendar's background
and month buttons, each as a 24-bit BMP named by its resource id.

Usage: make_skin.py [OUTDIR]

OUTDIR defaults to the folder of this script. The output is the same on every run, byte
for byte; the images are kept in the repository and built into the skin library.

Pure white (255, 255, 255) is the transparent colour of the caption icon, the tree
images and the health icons, and is used nowhere else in them.
"""
import os
import struct
import sys

WHITE = (255, 255, 255)

# Frame colours: a dark blue-grey with a light top/left bevel and a blue accent line
# under the caption bar.
OUTLINE = (0x10, 0x15, 0x1C)
BEVEL_LIGHT = (0x6D, 0x82, 0x9E)
BEVEL_SIDE = (0x52, 0x63, 0x7A)
BEVEL_DARK = (0x1F, 0x27, 0x32)
BODY = (0x2C, 0x37, 0x47)
INNER = (0x1A, 0x22, 0x2D)
CAPTION_TOP = (0x4B, 0x5D, 0x75)
CAPTION_BOTTOM = (0x2A, 0x35, 0x45)
ACCENT = (0x3A, 0x8D, 0xE0)
ACCENT_DARK = (0x1C, 0x4F, 0x86)
GRIP_LIGHT = (0x9D, 0xAE, 0xC4)
GRIP_DARK = (0x14, 0x1A, 0x22)
GLYPH = (0xF2, 0xF5, 0xF9)

CAPTION_H = 40
SIDE_W = 10
BOTTOM_H = 17
CORNER_W = 16


class Image:
    def __init__(self, width, height, fill=WHITE):
        self.width = width
        self.height = height
        self.rows = [[fill] * width for _ in range(height)]

    def set(self, x, y, colour):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.rows[y][x] = colour

    def get(self, x, y):
        return self.rows[y][x]

    def fill(self, x0, y0, x1, y1, colour):
        """Fills the rectangle of columns x0..x1 and rows y0..y1, both inclusive."""
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.set(x, y, colour)

    def frame(self, x0, y0, x1, y1, colour):
        for x in range(x0, x1 + 1):
            self.set(x, y0, colour)
            self.set(x, y1, colour)
        for y in range(y0, y1 + 1):
            self.set(x0, y, colour)
            self.set(x1, y, colour)

    def mirrored(self):
        out = Image(self.width, self.height)
        for y in range(self.height):
            out.rows[y] = list(reversed(self.rows[y]))
        return out

    def bmp(self):
        """The image as a bottom-up 24-bit BMP file."""
        stride = (self.width * 3 + 3) & ~3
        pixels = bytearray()
        for y in range(self.height - 1, -1, -1):
            row = bytearray()
            for r, g, b in self.rows[y]:
                row += bytes((b, g, r))
            row += bytes(stride - len(row))
            pixels += row
        header_size = 14 + 40
        file_header = struct.pack("<2sIHHI", b"BM", header_size + len(pixels), 0, 0, header_size)
        info_header = struct.pack("<IiiHHIIiiII", 40, self.width, self.height, 1, 24, 0,
                                  len(pixels), 2835, 2835, 0, 0)
        return file_header + info_header + bytes(pixels)


def mix(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))


def gradient(top, bottom, y, y0, y1):
    return mix(top, bottom, 0.0 if y1 == y0 else (y - y0) / (y1 - y0))


# --- Frame -----------------------------------------------------------------------------

def caption_row(y):
    """The colour of row y of the caption bar away from its ends."""
    if y == 0:
        return OUTLINE
    if y == 1:
        return BEVEL_LIGHT
    if y == CAPTION_H - 2:
        return ACCENT
    if y == CAPTION_H - 1:
        return ACCENT_DARK
    return gradient(CAPTION_TOP, CAPTION_BOTTOM, y, 2, CAPTION_H - 3)


def caption_middle():
    img = Image(1, CAPTION_H)
    for y in range(CAPTION_H):
        img.set(0, y, caption_row(y))
    return img


def caption_left():
    img = Image(SIDE_W, CAPTION_H)
    for y in range(CAPTION_H):
        for x in range(SIDE_W):
            if x == 0 or y == 0:
                colour = OUTLINE
            elif x == 1:
                colour = BEVEL_LIGHT
            else:
                colour = caption_row(y)
            img.set(x, y, colour)
    return img


def caption_right():
    img = Image(SIDE_W, CAPTION_H)
    for y in range(CAPTION_H):
        for x in range(SIDE_W):
            d = SIDE_W - 1 - x
            if d == 0 or y == 0:
                colour = OUTLINE
            elif y == 1:
                colour = BEVEL_LIGHT
            elif d == 1:
                colour = BEVEL_DARK
            else:
                colour = caption_row(y)
            img.set(x, y, colour)
    return img


def side_colour(d, light):
    """Colour at distance d from the outer edge of a side border."""
    if d == 0:
        return OUTLINE
    if d == 1:
        return BEVEL_SIDE if light else BEVEL_DARK
    if d == SIDE_W - 1:
        return INNER
    return BODY


def left_edge():
    img = Image(SIDE_W, 1)
    for x in range(SIDE_W):
        img.set(x, 0, side_colour(x, True))
    return img


def right_edge():
    img = Image(SIDE_W, 1)
    for x in range(SIDE_W):
        img.set(x, 0, side_colour(SIDE_W - 1 - x, False))
    return img


def bottom_colour(d):
    """Colour at distance d from the outer (lower) edge of the bottom border."""
    if d == 0:
        return OUTLINE
    if d == 1:
        return BEVEL_DARK
    if d == BOTTOM_H - 1:
        return INNER
    return BODY


def bottom_edge():
    img = Image(1, BOTTOM_H)
    for y in range(BOTTOM_H):
        img.set(0, y, bottom_colour(BOTTOM_H - 1 - y))
    return img


def corner(light_side):
    """The bottom-left corner; the right corners are drawn from it mirrored."""
    img = Image(CORNER_W, BOTTOM_H)
    for y in range(BOTTOM_H):
        dy = BOTTOM_H - 1 - y
        for x in range(CORNER_W):
            if x == 0 or dy == 0:
                colour = OUTLINE
            elif dy == 1:
                colour = BEVEL_DARK
            elif x == 1:
                colour = BEVEL_SIDE if light_side else BEVEL_DARK
            elif x == SIDE_W - 1 and y == 0:
                colour = INNER
            elif x >= SIDE_W and y == 0:
                colour = INNER
            else:
                colour = BODY
            img.set(x, y, colour)
    return img


def corner_left():
    return corner(True)


def corner_right(grip):
    img = corner(False).mirrored()
    if grip:
        for x, y in ((12, 13), (9, 13), (6, 13), (12, 10), (9, 10), (12, 7)):
            img.set(x, y, GRIP_LIGHT)
            img.set(x + 1, y + 1, GRIP_DARK)
    return img


# --- Caption icon: a surveillance camera on its wall bracket ---------------------------

def caption_icon():
    img = Image(20, 20)
    housing_top = (0xE4, 0xEA, 0xF1)
    housing_bottom = (0x9F, 0xAD, 0xBF)
    shade = (0xF0, 0xF3, 0xF7)
    edge = (0x5E, 0x6C, 0x7E)
    # sun shade over the housing
    img.fill(3, 4, 16, 4, shade)
    img.set(2, 5, shade)
    # housing
    for y in range(5, 12):
        img.fill(4, y, 15, y, gradient(housing_top, housing_bottom, y, 5, 11))
    img.fill(4, 12, 15, 12, edge)
    img.fill(16, 5, 16, 12, edge)
    # lens at the front (left)
    img.fill(1, 6, 3, 10, edge)
    img.fill(2, 7, 2, 9, ACCENT)
    img.set(1, 8, (0x0B, 0x2A, 0x4F))
    # status light
    img.set(14, 7, (0xE0, 0x3B, 0x3B))
    # bracket to the wall
    img.fill(11, 13, 12, 15, housing_bottom)
    img.fill(11, 15, 17, 16, housing_bottom)
    img.fill(17, 11, 18, 18, (0xC6, 0xD0, 0xDC))
    img.fill(18, 11, 18, 18, edge)
    return img


# --- Caption buttons -------------------------------------------------------------------

BUTTON_W = 26
BUTTON_H = 18


def caption_button(face_top, face_bottom, glyph, down):
    img = Image(BUTTON_W, BUTTON_H)
    for y in range(BUTTON_H):
        for x in range(BUTTON_W):
            img.set(x, y, caption_row(y))
    last = BUTTON_H - 2
    for y in range(1, last):
        img.fill(2, y, BUTTON_W - 3, y, gradient(face_top, face_bottom, y, 1, last - 1))
    if not down:
        img.fill(2, 1, BUTTON_W - 3, 1, mix(face_top, GLYPH, 0.35))
    img.fill(1, 0, 1, last - 1, OUTLINE)
    img.fill(BUTTON_W - 2, 0, BUTTON_W - 2, last - 1, OUTLINE)
    img.fill(2, last, BUTTON_W - 3, last, OUTLINE)
    img.fill(0, 0, BUTTON_W - 1, 0, OUTLINE)
    offset = 1 if down else 0
    for x, y in glyph:
        img.set(x + offset, y + offset, GLYPH)
    return img


def glyph_minimize():
    return [(x, y) for x in range(9, 17) for y in (11, 12)]


def glyph_box(x0, y0, x1, y1):
    points = []
    for x in range(x0, x1 + 1):
        points += [(x, y0), (x, y0 + 1), (x, y1)]
    for y in range(y0, y1 + 1):
        points += [(x0, y), (x1, y)]
    return points


def glyph_maximize():
    return glyph_box(8, 4, 17, 12)


def glyph_restore():
    front = glyph_box(7, 7, 14, 13)
    inside = {(x, y) for x in range(7, 15) for y in range(7, 14)}
    back = [p for p in glyph_box(10, 3, 17, 9) if p not in inside]
    return back + front


def glyph_close():
    points = []
    for i in range(9):
        points += [(8 + i, 4 + i), (9 + i, 4 + i), (17 - i, 4 + i), (16 - i, 4 + i)]
    return points


GREY_FACE = ((0x5B, 0x70, 0x8C), (0x3B, 0x4B, 0x61))
GREY_DOWN = ((0x26, 0x31, 0x40), (0x34, 0x42, 0x55))
RED_FACE = ((0xC2, 0x4A, 0x4A), (0x8E, 0x2A, 0x2A))
RED_DOWN = ((0x6A, 0x1D, 0x1D), (0x84, 0x27, 0x27))


# --- Push button faces -----------------------------------------------------------------

def push_button(border, face_top, face_bottom, highlight):
    w, h = 75, 23
    img = Image(w, h)
    for y in range(1, h - 1):
        img.fill(1, y, w - 2, y, gradient(face_top, face_bottom, y, 1, h - 2))
    if highlight is not None:
        img.fill(2, 1, w - 3, 1, highlight)
    img.fill(2, 0, w - 3, 0, border)
    img.fill(2, h - 1, w - 3, h - 1, border)
    img.fill(0, 2, 0, h - 3, border)
    img.fill(w - 1, 2, w - 1, h - 3, border)
    for x, y in ((1, 1), (w - 2, 1), (1, h - 2), (w - 2, h - 2)):
        img.set(x, y, border)
    return img


# --- The search program's button faces: 41x39, dark, the selected face in the accent ----

def search_button(border, face_top, face_bottom, highlight):
    w, h = 41, 39
    img = Image(w, h, border)
    for y in range(1, h - 1):
        img.fill(1, y, w - 2, y, gradient(face_top, face_bottom, y, 1, h - 2))
    if highlight is not None:
        img.fill(2, 1, w - 3, 1, highlight)
    return img


# --- Tree images: 16x16 each; 0 a sheet, 1 a group (folder), 2 a site (recorder) ------

def tree_images():
    img = Image(48, 16)
    # 0: a sheet of paper
    paper = (0xF4, 0xF6, 0xF9)
    line = (0x8A, 0x99, 0xAD)
    img.fill(3, 1, 12, 14, paper)
    img.frame(3, 1, 12, 14, line)
    for y in (4, 7, 10):
        img.fill(5, y, 10, y, (0xB5, 0xC0, 0xCE))
    # 1: a folder
    ox = 16
    tab = (0xD9, 0xA4, 0x2B)
    body_top = (0xF7, 0xCF, 0x62)
    body_bottom = (0xE8, 0xB1, 0x3A)
    rim = (0xA8, 0x78, 0x12)
    img.fill(ox + 1, 2, ox + 6, 3, tab)
    img.fill(ox + 1, 3, ox + 14, 13, tab)
    for y in range(5, 14):
        img.fill(ox + 1, y, ox + 14, y, gradient(body_top, body_bottom, y, 5, 13))
    img.frame(ox + 1, 3, ox + 14, 13, rim)
    img.fill(ox + 1, 2, ox + 6, 2, rim)
    img.fill(ox + 2, 5, ox + 13, 5, (0xFB, 0xE3, 0x9C))
    # 2: a recorder box seen slightly from above
    ox = 32
    top = (0x6A, 0x77, 0x89)
    front = (0x3C, 0x46, 0x54)
    dark = (0x1E, 0x24, 0x2C)
    img.fill(ox + 2, 4, ox + 14, 5, top)
    img.fill(ox + 1, 6, ox + 14, 11, front)
    img.frame(ox + 1, 6, ox + 14, 11, dark)
    img.fill(ox + 3, 4, ox + 14, 4, dark)
    img.set(ox + 2, 5, dark)
    img.set(ox + 3, 8, (0x3C, 0xD0, 0x5A))
    img.set(ox + 3, 9, (0x3A, 0x8D, 0xE0))
    img.fill(ox + 6, 8, ox + 12, 8, dark)
    img.fill(ox + 6, 9, ox + 12, 9, (0x55, 0x61, 0x71))
    img.fill(ox + 2, 12, ox + 3, 12, dark)
    img.fill(ox + 12, 12, ox + 13, 12, dark)
    return img


# --- Month calendar of the per-site health dialog: background and month buttons -------

CAL_W = 221
CAL_H = 228
CAL_PAPER = (0xF4, 0xF6, 0xF9)
CAL_HEAD_TOP = (0xDC, 0xE5, 0xEF)
CAL_HEAD_BOTTOM = (0xBF, 0xCD, 0xDC)
CAL_LINE = (0x8A, 0x99, 0xAD)
CAL_GRID = (0xDD, 0xE3, 0xEA)
CAL_CAPTION = (0x3C, 0x46, 0x54)
CAL_SUNDAY = (0xB0, 0x30, 0x30)

# 3x5 letters of the weekday captions, rows top to bottom, "#" set.
CAL_LETTERS = {
    "S": ("###", "#..", "###", "..#", "###"),
    "M": ("#.#", "###", "###", "#.#", "#.#"),
    "T": ("###", ".#.", ".#.", ".#.", ".#."),
    "W": ("#.#", "#.#", "###", "###", "#.#"),
    "F": ("###", "#..", "##.", "#..", "#.."),
}


def cal_letter(img, ch, x0, y0, colour, scale=2):
    for row, bits in enumerate(CAL_LETTERS[ch]):
        for col, bit in enumerate(bits):
            if bit == "#":
                img.fill(x0 + col * scale, y0 + row * scale, x0 + col * scale + scale - 1,
                         y0 + row * scale + scale - 1, colour)


def cal_background():
    """The frame, a shaded title band and the weekday captions S M T W T F S over cells
    laid out as the calendar computes them for 221 x 228."""
    img = Image(CAL_W, CAL_H, CAL_PAPER)
    for y in range(0, 34):
        img.fill(0, y, CAL_W - 1, y, gradient(CAL_HEAD_TOP, CAL_HEAD_BOTTOM, y, 0, 33))
    img.fill(0, 34, CAL_W - 1, 34, CAL_LINE)
    left, cell_w = 1, (CAL_W - 18) // 7
    grid_top = int(50 * CAL_H / 173.0)
    cell_h = (CAL_H - grid_top) // 6
    for i, ch in enumerate("SMTWTFS"):
        x = left + i * cell_w + cell_w - 8
        cal_letter(img, ch, x, 44, CAL_SUNDAY if i == 0 else CAL_CAPTION)
    img.fill(left, grid_top - 3, left + 7 * cell_w - 1, grid_top - 3, CAL_LINE)
    for r in range(1, 6):
        y = grid_top + r * cell_h + 4
        img.fill(left + 2, y, left + 7 * cell_w - 3, y, CAL_GRID)
    img.frame(0, 0, CAL_W - 1, CAL_H - 1, CAL_LINE)
    return img


def cal_button(down, pointing_left):
    """A 41 x 30 month button with an arrow; pressed, the face is darker and the arrow
    moves one pixel."""
    w, h = 41, 30
    img = Image(w, h)
    top, bottom = ((0xB4, 0xC4, 0xD6), (0xCF, 0xDA, 0xE6)) if down else (CAL_HEAD_TOP, CAL_HEAD_BOTTOM)
    for y in range(h):
        img.fill(0, y, w - 1, y, gradient(top, bottom, y, 0, h - 1))
    shift = 1 if down else 0
    cx, cy = w // 2 + shift, h // 2 + shift
    for i in range(6):
        x = cx - 3 + i if pointing_left else cx + 3 - i
        img.fill(x, cy - i, x, cy + i, CAL_CAPTION)
    return img


# --- Health monitor icons, 16x16, white transparent -----------------------------------

def health_site(led):
    """A recorder box with its status light: green when connected, grey when not."""
    img = Image(16, 16)
    top = (0x6A, 0x77, 0x89)
    front = (0x3C, 0x46, 0x54)
    dark = (0x1E, 0x24, 0x2C)
    img.fill(2, 4, 14, 5, top)
    img.fill(1, 6, 14, 11, front)
    img.frame(1, 6, 14, 11, dark)
    img.fill(3, 4, 14, 4, dark)
    img.fill(3, 8, 4, 9, led)
    img.fill(7, 8, 12, 8, dark)
    img.fill(2, 12, 3, 12, dark)
    img.fill(12, 12, 13, 12, dark)
    return img


def health_motion():
    """Orange motion waves beside a dot."""
    img = Image(16, 16)
    orange = (0xE8, 0x8A, 0x12)
    img.fill(2, 6, 5, 9, orange)
    for x0, h in ((8, 2), (11, 4), (14, 6)):
        img.fill(x0, 8 - h, x0, 7 + h, orange)
        img.fill(x0 - 1, 8 - h, x0 - 1, 8 - h, orange)
        img.fill(x0 - 1, 7 + h, x0 - 1, 7 + h, orange)
    return img


def round_light(rings):
    """A 16x16 disc of rings from the outside in: (squared radius, colour) pairs."""
    img = Image(16, 16)
    for y in range(16):
        for x in range(16):
            d = (x - 7.5) ** 2 + (y - 7.5) ** 2
            for radius2, colour in rings:
                if d <= radius2:
                    img.set(x, y, colour)
    return img


def health_sensor():
    """A blue round contact."""
    return round_light(((36, (0x2F, 0x6F, 0xB5)), (9, (0x8F, 0xC0, 0xF0))))


def health_video_loss():
    """A camera crossed out in red."""
    img = Image(16, 16)
    body = (0x3C, 0x46, 0x54)
    red = (0xD0, 0x20, 0x20)
    img.fill(1, 5, 10, 11, body)
    img.fill(11, 6, 14, 10, body)
    for i in range(14):
        img.fill(1 + i, 1 + i, 2 + i, 1 + i, red)
        img.fill(14 - i, 1 + i, 15 - i, 1 + i, red)
    return img


def event_alarm():
    """A red round alarm light with a white stroke."""
    img = round_light(((49, (0x8A, 0x10, 0x10)), (36, (0xD0, 0x20, 0x20))))
    img.fill(7, 3, 8, 9, (0xFF, 0xFF, 0xFE))
    img.fill(7, 11, 8, 12, (0xFF, 0xFF, 0xFE))
    return img


def search_event_images():
    """The search program's event list: 16x16 images side by side, white transparent:
    0 alarm, 1 motion, 2 sensor, 3 video loss."""
    parts = (event_alarm(), health_motion(), health_sensor(), health_video_loss())
    img = Image(16 * len(parts), 16)
    for i, part in enumerate(parts):
        for y in range(16):
            for x in range(16):
                img.set(16 * i + x, y, part.get(x, y))
    return img


# The search program's calendar: 166 x 173 on the dark panel, white title and days, with
# 20 x 22 month buttons at its left and right ends.
SCAL_W = 166
SCAL_H = 173
SCAL_PANEL = (0x1A, 0x20, 0x2E)
SCAL_HEAD_TOP = (0x4B, 0x5D, 0x75)
SCAL_HEAD_BOTTOM = (0x2A, 0x35, 0x45)
SCAL_CAPTION = (0xC8, 0xD2, 0xDE)
SCAL_SUNDAY = (0xE0, 0x70, 0x70)
SCAL_LINE = (0x52, 0x63, 0x7A)


def search_cal_background(letters=True):
    """The search calendar's background; without letters, the program writes the weekday
    captions of the operator's language in the row from y 30 to 46 itself."""
    img = Image(SCAL_W, SCAL_H, SCAL_PANEL)
    for y in range(0, 30):
        img.fill(0, y, SCAL_W - 1, y, gradient(SCAL_HEAD_TOP, SCAL_HEAD_BOTTOM, y, 0, 29))
    left, cell_w = 1, (SCAL_W - 18) // 7
    # The weekday letters centred over the day numbers' cells.
    for i, ch in enumerate("SMTWTFS" if letters else ""):
        x = left + i * cell_w + (cell_w - 3) // 2
        cal_letter(img, ch, x, 36, SCAL_SUNDAY if i == 0 else SCAL_CAPTION, scale=1)
    img.fill(left, 47, left + 7 * cell_w - 1, 47, SCAL_LINE)
    img.frame(0, 0, SCAL_W - 1, SCAL_H - 1, SCAL_LINE)
    return img


def search_cal_button(down, pointing_left):
    w, h = 20, 22
    img = Image(w, h)
    top, bottom = (BEVEL_DARK, INNER) if down else (BEVEL_LIGHT, BEVEL_SIDE)
    for y in range(h):
        img.fill(0, y, w - 1, y, gradient(top, bottom, y, 0, h - 1))
    shift = 1 if down else 0
    cx, cy = w // 2 + shift, h // 2 + shift
    for i in range(5):
        x = cx - 2 + i if pointing_left else cx + 2 - i
        img.fill(x, cy - i, x, cy + i, GLYPH)
    return img


def images():
    """Every skin image by resource id."""
    return {
        813: caption_middle(),
        415: caption_left(),
        416: caption_right(),
        417: bottom_edge(),
        418: left_edge(),
        835: right_edge(),
        834: corner_left(),
        922: corner_right(True),
        836: corner_right(False),
        814: caption_icon(),
        934: caption_button(*GREY_FACE, glyph_minimize(), False),
        935: caption_button(*GREY_DOWN, glyph_minimize(), True),
        930: caption_button(*GREY_FACE, glyph_maximize(), False),
        931: caption_button(*GREY_DOWN, glyph_maximize(), True),
        932: caption_button(*GREY_FACE, glyph_restore(), False),
        933: caption_button(*GREY_DOWN, glyph_restore(), True),
        805: caption_button(*RED_FACE, glyph_close(), False),
        806: caption_button(*RED_DOWN, glyph_close(), True),
        848: tree_images(),
        970: push_button((0x8A, 0x99, 0xAD), (0xFA, 0xFB, 0xFD), (0xDB, 0xE2, 0xEA),
                         (0xFE, 0xFE, 0xFE)),
        971: push_button((0x2F, 0x6F, 0xB5), (0xC4, 0xD4, 0xE6), (0xDF, 0xE8, 0xF2), None),
        972: push_button((0x3A, 0x8D, 0xE0), (0xF0, 0xF6, 0xFD), (0xCC, 0xE0, 0xF7),
                         (0xFE, 0xFE, 0xFE)),
        # The DVR and PTZ panes' bitmaps.
        **art_images("pane_art"),
        941: cal_background(),
        938: cal_button(False, True),
        937: cal_button(True, True),
        940: cal_button(False, False),
        939: cal_button(True, False),
        925: health_site((0x3C, 0xD0, 0x5A)),
        928: health_site((0x9A, 0xA4, 0xB0)),
        927: health_motion(),
        929: health_sensor(),
        926: health_video_loss(),
        185: search_cal_background(),
        192: search_cal_background(letters=False),
        186: search_cal_button(False, True),
        187: search_cal_button(True, True),
        188: search_cal_button(False, False),
        189: search_cal_button(True, False),
        361: search_event_images(),
        2401: search_button(OUTLINE, CAPTION_TOP, CAPTION_BOTTOM, BEVEL_LIGHT),
        2402: search_button(OUTLINE, BEVEL_DARK, INNER, None),
        2403: search_button(OUTLINE, BEVEL_LIGHT, BEVEL_SIDE, GRIP_LIGHT),
        2404: search_button(OUTLINE, ACCENT, ACCENT_DARK, GLYPH),
        # The search program's button glyphs.
        **art_images("search_art"),
    }


def art_images(module):
    """The images of one of the art modules beside this script."""
    import importlib
    # No compiled copy is left beside the sources.
    sys.dont_write_bytecode = True
    here = os.path.dirname(os.path.abspath(__file__))
    if here not in sys.path:
        sys.path.insert(0, here)
    return importlib.import_module(module).images()


def main(argv):
    if len(argv) > 2:
        sys.stderr.write(__doc__)
        return 2
    out_dir = argv[1] if len(argv) == 2 else os.path.dirname(os.path.abspath(__file__))
    os.makedirs(out_dir, exist_ok=True)
    for resource_id, img in sorted(images().items()):
        path = os.path.join(out_dir, "%d.bmp" % resource_id)
        data = img.bmp()
        tmp = path + ".tmp"
        with open(tmp, "wb") as f:
            f.write(data)
        os.replace(tmp, path)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
