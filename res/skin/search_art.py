"""The search program's button glyphs (2405): one strip of 24 x 24 pictures, light on the
white transparent colour, drawn over the dark button faces 2401-2404 so that no caption has
to fit a 41-pixel button in any language. Imported by make_skin.py.

Glyph order (the program indexes the strip by it): connect, search, remote playback,
minimize, maximize, restore, exit, full screen, rewind, a minute back, a frame back, play,
pause, a frame forward, a minute forward, fast forward, mark in, mark out, minute view,
time search, record, 4 screens, 9 screens, 10 screens, 16 screens, capture, audio, alarm."""

import math

from make_skin import Image
from pane_art import fill_poly

SIZE = 24
INK = (0xF2, 0xF5, 0xF9)
RED = (0xE0, 0x3B, 0x3B)


def glyph():
    return Image(SIZE, SIZE)


def ring(img, cx, cy, r, width, colour=INK):
    for y in range(SIZE):
        for x in range(SIZE):
            if abs(math.hypot(x + 0.5 - cx, y + 0.5 - cy) - r) <= width / 2:
                img.set(x, y, colour)


def disc(img, cx, cy, r, colour=INK):
    for y in range(SIZE):
        for x in range(SIZE):
            if math.hypot(x + 0.5 - cx, y + 0.5 - cy) <= r:
                img.set(x, y, colour)


def line(img, x0, y0, x1, y1, width, colour=INK):
    """A thick straight line from (x0, y0) to (x1, y1)."""
    dx, dy = x1 - x0, y1 - y0
    n = math.hypot(dx, dy) or 1.0
    ox, oy = -dy / n * width / 2, dx / n * width / 2
    fill_poly(img, [(x0 + ox, y0 + oy), (x1 + ox, y1 + oy), (x1 - ox, y1 - oy), (x0 - ox, y0 - oy)], colour)


def triangle(img, x, y, w, h, right=True, colour=INK):
    """A triangle pointing right (or left) in the box x, y, w, h."""
    if right:
        fill_poly(img, [(x, y), (x, y + h), (x + w, y + h / 2)], colour)
    else:
        fill_poly(img, [(x + w, y), (x + w, y + h), (x, y + h / 2)], colour)


def connect():
    """A plug: two pins, its body and the cable."""
    img = glyph()
    img.fill(8, 3, 9, 8, INK)
    img.fill(14, 3, 15, 8, INK)
    img.fill(5, 9, 18, 11, INK)
    fill_poly(img, [(6, 12), (18, 12), (15, 17), (9, 17)], INK)
    img.fill(11, 17, 12, 21, INK)
    return img


def search():
    img = glyph()
    ring(img, 10, 10, 6, 2.2)
    line(img, 14.5, 14.5, 20.5, 20.5, 3)
    return img


def remote_playback():
    """A screen with a play mark in it."""
    img = glyph()
    img.frame(2, 4, 21, 17, INK)
    img.frame(3, 5, 20, 16, INK)
    img.fill(8, 19, 15, 20, INK)
    triangle(img, 9, 7, 7, 7)
    return img


def minimize():
    img = glyph()
    img.fill(6, 16, 17, 18, INK)
    return img


def maximize():
    img = glyph()
    img.frame(5, 5, 18, 18, INK)
    img.fill(5, 5, 18, 7, INK)
    return img


def restore():
    img = glyph()
    img.frame(9, 4, 19, 13, INK)
    img.fill(9, 4, 19, 5, INK)
    img.fill(4, 9, 14, 19, (255, 255, 255))
    img.frame(4, 9, 14, 19, INK)
    img.fill(4, 9, 14, 11, INK)
    return img


def exit_glyph():
    img = glyph()
    line(img, 6, 6, 18, 18, 3)
    line(img, 18, 6, 6, 18, 3)
    return img


def full_screen():
    """Four corners pointing outwards."""
    img = glyph()
    for x0, y0, sx, sy in ((3, 3, 1, 1), (20, 3, -1, 1), (3, 20, 1, -1), (20, 20, -1, -1)):
        for i in range(7):
            img.set(x0 + sx * i, y0, INK)
            img.set(x0 + sx * i, y0 + sy, INK)
            img.set(x0, y0 + sy * i, INK)
            img.set(x0 + sx, y0 + sy * i, INK)
    img.frame(9, 9, 14, 14, INK)
    return img


def rewind():
    img = glyph()
    triangle(img, 2, 6, 10, 12, False)
    triangle(img, 11, 6, 10, 12, False)
    return img


def fast_forward():
    img = glyph()
    triangle(img, 3, 6, 10, 12)
    triangle(img, 12, 6, 10, 12)
    return img


def minute_back():
    img = glyph()
    img.fill(3, 6, 4, 17, INK)
    triangle(img, 5, 6, 8, 12, False)
    triangle(img, 13, 6, 8, 12, False)
    return img


def minute_forward():
    img = glyph()
    triangle(img, 3, 6, 8, 12)
    triangle(img, 11, 6, 8, 12)
    img.fill(19, 6, 20, 17, INK)
    return img


def frame_back():
    img = glyph()
    triangle(img, 5, 5, 10, 14, False)
    img.fill(16, 5, 18, 18, INK)
    return img


def frame_forward():
    img = glyph()
    img.fill(5, 5, 7, 18, INK)
    triangle(img, 9, 5, 10, 14)
    return img


def play():
    img = glyph()
    triangle(img, 7, 4, 12, 16)
    return img


def pause():
    img = glyph()
    img.fill(6, 5, 9, 18, INK)
    img.fill(14, 5, 17, 18, INK)
    return img


def mark(closing):
    """A bracket over the time line with a flag on its inside."""
    img = glyph()
    img.fill(3, 19, 20, 20, INK)
    x = 14 if closing else 8
    img.fill(x, 4, x + 1, 18, INK)
    if closing:
        img.fill(x - 4, 4, x, 5, INK)
        triangle(img, x - 8, 8, 6, 7, True)
    else:
        img.fill(x, 4, x + 5, 5, INK)
        triangle(img, x + 4, 8, 6, 7, False)
    return img


def minute_view():
    """A scale with its ticks and a magnifying lens: the time line's hour opened."""
    img = glyph()
    img.fill(2, 19, 21, 20, INK)
    for x in (2, 7, 12, 17, 21):
        img.fill(x, 16, x, 18, INK)
    ring(img, 11, 8, 5, 2)
    line(img, 14.5, 11.5, 18.5, 14.5, 2.5)
    return img


def clock():
    img = glyph()
    ring(img, 12, 12, 9, 2)
    img.fill(11, 6, 12, 12, INK)
    line(img, 12, 12, 16, 15, 2)
    return img


def record():
    img = glyph()
    disc(img, 12, 12, 7, RED)
    ring(img, 12, 12, 9, 1.5)
    return img


def grid(cells):
    """The screens of a split: cells as (column, row, columns wide, rows high) of a 4 x 4
    grid over 20 x 20 pixels."""
    img = glyph()
    unit = 5
    for c, r, w, h in cells:
        x0, y0 = 2 + c * unit, 2 + r * unit
        img.frame(x0, y0, x0 + w * unit, y0 + h * unit, INK)
    return img


def split(n):
    if n == 4:
        return grid([(c * 2, r * 2, 2, 2) for r in range(2) for c in range(2)])
    if n == 16:
        return grid([(c, r, 1, 1) for r in range(4) for c in range(4)])
    if n == 10:
        return grid([(0, 0, 2, 2), (2, 0, 2, 2)] + [(c, r, 1, 1) for r in (2, 3) for c in range(4)])
    img = glyph()
    for r in range(3):
        for c in range(3):
            img.frame(2 + c * 7, 2 + r * 7, 9 + c * 7, 9 + r * 7, INK)
    return img


def capture():
    """A photo camera."""
    img = glyph()
    img.frame(2, 7, 21, 19, INK)
    img.frame(3, 8, 20, 18, INK)
    img.fill(8, 4, 15, 6, INK)
    ring(img, 12, 13, 3.5, 1.8)
    img.fill(17, 10, 18, 10, INK)
    return img


def audio():
    """A speaker with its waves."""
    img = glyph()
    img.fill(3, 9, 6, 14, INK)
    fill_poly(img, [(6, 9), (12, 4), (12, 20), (6, 15)], INK)
    for r in (4, 7):
        for y in range(SIZE):
            for x in range(13, SIZE):
                d = math.hypot(x + 0.5 - 12, y + 0.5 - 12)
                if abs(d - r) <= 0.8 and abs(y + 0.5 - 12) < r * 0.75:
                    img.set(x, y, INK)
    return img


def alarm():
    """A bell."""
    img = glyph()
    fill_poly(img, [(8, 8), (16, 8), (18, 17), (6, 17)], INK)
    disc(img, 12, 9, 4)
    img.fill(4, 17, 19, 18, INK)
    disc(img, 12, 20, 2)
    img.fill(11, 3, 12, 5, INK)
    return img


GLYPHS = [connect, search, remote_playback, minimize, maximize, restore, exit_glyph, full_screen,
          rewind, minute_back, frame_back, play, pause, frame_forward, minute_forward, fast_forward,
          lambda: mark(False), lambda: mark(True), minute_view, clock, record,
          lambda: split(4), lambda: split(9), lambda: split(10), lambda: split(16),
          capture, audio, alarm]


def glyph_strip():
    strip = Image(SIZE * len(GLYPHS), SIZE)
    for n, draw in enumerate(GLYPHS):
        g = draw()
        for y in range(SIZE):
            for x in range(SIZE):
                strip.set(n * SIZE + x, y, g.get(x, y))
    return strip


def images():
    return {2405: glyph_strip()}
