"""The DVR pane's and the PTZ pane's bitmaps: the tree images (875), the PTZ pad's button
faces (880-916, 919, 920: a normal and a pressed face each), the section caps (917, 918)
and the DVR pane's header (921, also the About box's picture). Imported by make_skin.py."""

import math

from make_skin import Image, gradient, mix, WHITE

FACE = ((0xF4, 0xF6, 0xF9), (0xC9, 0xD3, 0xDF))
FACE_DOWN = ((0x9F, 0xB4, 0xCC), (0xD6, 0xE1, 0xEE))
RIM = (0x5B, 0x70, 0x8C)
GLYPH = (0x22, 0x3A, 0x5C)
GLYPH_DOWN = (0x10, 0x2A, 0x4E)


def inside(poly, x, y):
    """True when (x, y) lies inside the polygon (even-odd rule)."""
    hit = False
    j = len(poly) - 1
    for i in range(len(poly)):
        xi, yi = poly[i]
        xj, yj = poly[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            hit = not hit
        j = i
    return hit


def fill_poly(img, poly, colour):
    for y in range(img.height):
        for x in range(img.width):
            if inside(poly, x + 0.5, y + 0.5):
                img.set(x, y, colour)


def round_face(w, h, down):
    """A rounded button face with a one-pixel rim; white outside (transparent)."""
    img = Image(w, h)
    top, bottom = FACE_DOWN if down else FACE
    r = min(6, h // 3)
    for y in range(h):
        for x in range(w):
            dx = max(r - x, 0, x - (w - 1 - r))
            dy = max(r - y, 0, y - (h - 1 - r))
            d = math.hypot(dx, dy)
            if d <= r - 0.5:
                img.set(x, y, gradient(top, bottom, y, 0, h - 1))
            elif d <= r + 0.5:
                img.set(x, y, RIM)
    return img


def arrow(img, angle, down):
    """An arrow pointing at angle (degrees, 0 = right, 90 = up) in the face's middle: a
    shaft behind a head, so that a diagonal arrow reads the way it points."""
    cx, cy = img.width / 2 + (1 if down else 0), img.height / 2 + (1 if down else 0)
    a = math.radians(angle)

    def at(u, v):
        """The point u along the arrow and v to its left, from the face's middle."""
        return (cx + u * math.cos(a) - v * math.sin(a), cy - u * math.sin(a) - v * math.cos(a))

    colour = GLYPH_DOWN if down else GLYPH
    fill_poly(img, [at(10, 0), at(2, 7), at(2, -7)], colour)
    fill_poly(img, [at(-9, 2), at(3, 2), at(3, -2), at(-9, -2)], colour)
    return img


def plus_minus(img, plus, ring, down):
    colour = GLYPH_DOWN if down else GLYPH
    o = 1 if down else 0
    c = img.width // 2 + o
    m = img.height // 2 + o
    if ring:
        for y in range(img.height):
            for x in range(img.width):
                if abs(math.hypot(x - c, y - m) - 9) < 0.8:
                    img.set(x, y, colour)
    img.fill(c - 5, m - 1, c + 5, m + 1, colour)
    if plus:
        img.fill(c - 1, m - 5, c + 1, m + 5, colour)
    return img


def square(img, down):
    o = 1 if down else 0
    img.fill(10 + o, 10 + o, 19 + o, 19 + o, (0xB0, 0x2A, 0x2A))
    return img


def play(img, down):
    o = 1 if down else 0
    fill_poly(img, [(11 + o, 8 + o), (11 + o, 22 + o), (22 + o, 15 + o)], (0x2A, 0x8A, 0x3A))
    return img


# Letters of a 3 x 5 pixel font, enough for the buttons' texts.
FONT = {
    "E": ["###", "#..", "##.", "#..", "###"], "S": ["###", "#..", "###", "..#", "###"],
    "C": ["###", "#..", "#..", "#..", "###"], "L": ["#..", "#..", "#..", "#..", "###"],
    "M": ["#.#", "###", "#.#", "#.#", "#.#"], "N": ["#.#", "###", "###", "###", "#.#"],
    "U": ["#.#", "#.#", "#.#", "#.#", "###"], "G": ["###", "#..", "#.#", "#.#", "###"],
    "O": ["###", "#.#", "#.#", "#.#", "###"], "T": ["###", ".#.", ".#.", ".#.", ".#."],
}


def letters(img, text, down, scale=2):
    colour = GLYPH_DOWN if down else GLYPH
    width = len(text) * 4 * scale - scale
    x0 = (img.width - width) // 2 + (1 if down else 0)
    y0 = (img.height - 5 * scale) // 2 + (1 if down else 0)
    for n, ch in enumerate(text):
        for row, bits in enumerate(FONT[ch]):
            for col, bit in enumerate(bits):
                if bit == "#":
                    x = x0 + (n * 4 + col) * scale
                    y = y0 + row * scale
                    img.fill(x, y, x + scale - 1, y + scale - 1, colour)
    return img


def pad_pair(normal_id, down_id, draw, size=(30, 30)):
    """Both faces of one button: {normal id: face, pressed id: face}."""
    return {normal_id: draw(round_face(*size, False), False), down_id: draw(round_face(*size, True), True)}


def tree_images():
    """64 x 16: a connected site, a site not connected, a channel, a channel without video."""
    img = Image(64, 16)
    for n, led in ((0, (0x3C, 0xD0, 0x5A)), (1, (0xD0, 0x3C, 0x3C))):
        ox = n * 16
        front = (0x3C, 0x46, 0x54) if n == 0 else (0x7A, 0x82, 0x8E)
        dark = (0x1E, 0x24, 0x2C)
        img.fill(ox + 2, 4, ox + 14, 5, (0x6A, 0x77, 0x89))
        img.fill(ox + 1, 6, ox + 14, 11, front)
        img.frame(ox + 1, 6, ox + 14, 11, dark)
        img.fill(ox + 3, 8, ox + 4, 9, led)
        img.fill(ox + 7, 8, ox + 12, 8, dark)
    for n in (2, 3):
        ox = n * 16
        body = (0x3A, 0x8D, 0xE0) if n == 2 else (0x8A, 0x99, 0xAD)
        img.fill(ox + 2, 5, ox + 10, 11, body)
        img.frame(ox + 2, 5, ox + 10, 11, (0x1C, 0x4F, 0x86))
        fill_poly(img, [(ox + 11, 8), (ox + 15, 5), (ox + 15, 12), (ox + 11, 9)], body)
        if n == 3:
            for d in range(12):
                img.set(ox + 2 + d, 2 + d, (0xD0, 0x20, 0x20))
                img.set(ox + 3 + d, 2 + d, (0xD0, 0x20, 0x20))
                img.set(ox + 13 - d, 2 + d, (0xD0, 0x20, 0x20))
                img.set(ox + 14 - d, 2 + d, (0xD0, 0x20, 0x20))
    return img


def cap(right):
    img = Image(9, 19)
    for y in range(19):
        for x in range(9):
            d = (8 - x) if not right else x
            if d < 5 or math.hypot(max(0, d - 4), abs(y - 9) * 0.6) < 5:
                img.set(x, y, (0xAB, 0xAE, 0xAE))
    return img


def header():
    """252 x 88: a soft blue face with a recorder's silhouette at the right."""
    img = Image(252, 88)
    for y in range(88):
        img.fill(0, y, 251, y, gradient((0xEC, 0xF0, 0xF8), (0xC6, 0xD0, 0xE2), y, 0, 87))
    img.fill(0, 87, 251, 87, (0x96, 0xA0, 0xB4))
    shade = (0xB4, 0xC0, 0xD6)
    img.fill(196, 52, 244, 74, shade)
    img.fill(200, 46, 244, 51, mix(shade, WHITE, 0.3))
    for x in range(204, 240, 6):
        img.fill(x, 60, x + 3, 66, mix(shade, (0x3A, 0x8D, 0xE0), 0.4))
    return img


def images():
    out = {875: tree_images(), 917: cap(False), 918: cap(True), 921: header()}
    directions = {(881, 880): 135, (883, 882): 90, (885, 884): 45, (887, 886): 180, (890, 889): 0,
                  (892, 891): 225, (894, 893): 270, (896, 895): 315}
    for (normal, down), angle in directions.items():
        out.update(pad_pair(normal, down, lambda img, d, a=angle: arrow(img, a, d)))
    out.update(pad_pair(913, 914, lambda img, d: plus_minus(img, True, False, d)))
    out.update(pad_pair(915, 916, lambda img, d: plus_minus(img, False, False, d)))
    out.update(pad_pair(897, 898, lambda img, d: plus_minus(img, True, True, d)))
    out.update(pad_pair(899, 900, lambda img, d: plus_minus(img, False, True, d)))
    out.update(pad_pair(907, 908, lambda img, d: letters(img, "M", d, 3)))
    out.update(pad_pair(905, 906, lambda img, d: letters(img, "GO", d, 2)))
    out.update(pad_pair(909, 910, play))
    out.update(pad_pair(911, 912, square))
    out.update(pad_pair(919, 920, lambda img, d: letters(img, "MENU", d), (62, 20)))
    out.update(pad_pair(903, 904, lambda img, d: letters(img, "SEL", d), (62, 20)))
    out.update(pad_pair(901, 902, lambda img, d: letters(img, "ESC", d), (62, 20)))
    return out
