#!/usr/bin/env python3
"""Draws the program's icons and writes them as .ico files beside this script.

Standard library only, and deterministic: running it again gives the same bytes.

  TestFileACL.ico   application icon: a shield with a padlock, 16, 32 and 48 px, 32-bit
  FolderClosed.ico  closed yellow folder, 16 px, 32-bit with alpha
  FolderOpen.ico    open yellow folder, 16 px, 32-bit with alpha
  Progress.ico      a folder under a magnifying glass, 32 px, 16 colours
  Ace*.ico          the kinds of access control entries, 16 px, 32-bit with alpha:
                    allowed (green check), denied (red bar), audits (a magnifying glass
                    whose lens tells the outcomes: green success, red failure, both
                    halves for both, grey for none), label (a tag), any other kind (?)
"""
import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

# Writing .ico files.

# The classic 16-colour palette of Windows icons, in index order.
VGA16 = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (128, 128, 128),
    (192, 192, 192), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]


def and_mask(size, transparent):
    """1 bit per pixel, rows bottom-up, each padded to 32 bits; 1 = screen shows through."""
    stride = ((size + 31) // 32) * 4
    out = bytearray()
    for y in reversed(range(size)):
        row = bytearray(stride)
        for x in range(size):
            if transparent(x, y):
                row[x // 8] |= 0x80 >> (x % 8)
        out += row
    return bytes(out)


def bitmap_header(size, bpp, image_bytes, colours):
    # The height counts both the colour bitmap and the mask.
    return struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, bpp, 0, image_bytes, 0, 0,
                       colours, 0)


def image_32(pixels):
    """pixels: size x size rows of (r, g, b, a) -> (size, bpp, colour count, payload)."""
    size = len(pixels)
    xor = bytearray()
    for y in reversed(range(size)):
        for x in range(size):
            r, g, b, a = pixels[y][x]
            xor += bytes((b, g, r, a)) if a else bytes(4)
    mask = and_mask(size, lambda x, y: pixels[y][x][3] < 128)
    return size, 32, 0, bitmap_header(size, 32, len(xor) + len(mask), 0) + bytes(xor) + mask


def image_4(indexes):
    """indexes: size x size rows of palette indexes or None for transparent."""
    size = len(indexes)
    palette = b"".join(bytes((b, g, r, 0)) for r, g, b in VGA16)
    xor = bytearray()
    for y in reversed(range(size)):
        row = bytearray()
        for x in range(0, size, 2):
            hi = indexes[y][x] or 0
            lo = indexes[y][x + 1] or 0
            row.append((hi << 4) | lo)
        row += bytes((-len(row)) % 4)
        xor += row
    mask = and_mask(size, lambda x, y: indexes[y][x] is None)
    header = bitmap_header(size, 4, len(xor) + len(mask), 16)
    return size, 4, 16, header + palette + bytes(xor) + mask


def write_ico(name, images):
    offset = 6 + 16 * len(images)
    directory = struct.pack("<HHH", 0, 1, len(images))
    data = b""
    for size, bpp, colours, payload in images:
        directory += struct.pack("<BBBBHHII", size % 256, size % 256, colours, 0, 1, bpp,
                                 len(payload), offset + len(data))
        data += payload
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(directory + data)


# Folders: pixel art, fully opaque or fully transparent.

OUTLINE = (128, 88, 0, 255)
BACK = (224, 170, 40, 255)
FRONT = (255, 212, 84, 255)
LIGHT = (255, 240, 168, 255)
SHADE = (214, 156, 28, 255)
CLEAR = (0, 0, 0, 0)


def blank(size):
    return [[CLEAR] * size for _ in range(size)]


def folder_back(p, top):
    """The back panel with its tab; the panel's top edge lies on row `top`."""
    for x in range(1, 6):
        p[top - 2][x] = OUTLINE
    for y in range(top - 1, 15):
        for x in range(0, 15):
            if y == top - 1 and x > 6:
                continue
            edge = x == 0 or y == 14 or (y == top - 1 and x == 6) or \
                (y == top and x >= 6) or (y > top and x == 14)
            p[y][x] = OUTLINE if edge else BACK


def folder_closed():
    p = blank(16)
    folder_back(p, 4)
    for y in range(5, 15):
        for x in range(0, 15):
            if x in (0, 14) or y in (5, 14):
                p[y][x] = OUTLINE
            elif y == 6 or x == 1:
                p[y][x] = LIGHT
            elif y == 13 or x == 13:
                p[y][x] = SHADE
            else:
                p[y][x] = FRONT
    return p


def folder_open():
    p = blank(16)
    folder_back(p, 4)
    # The front flap leans back: a parallelogram whose edges move left as it goes down.
    for y in range(8, 15):
        shift = (y - 8) // 2
        left, right = 3 - shift, 15 - shift
        for x in range(left, right + 1):
            if y in (8, 14) or x in (left, right):
                p[y][x] = OUTLINE
            elif y == 9:
                p[y][x] = LIGHT
            elif y == 13 or x == right - 1:
                p[y][x] = SHADE
            else:
                p[y][x] = FRONT
    return p


# Application icon: drawn from shapes in unit coordinates, antialiased.

SAMPLES = 8  # samples per pixel along each axis


def shield_half_width(y, inset):
    # Straight sides down to the middle, then curving in to the point at the bottom.
    w = 0.38 if y <= 0.5 else 0.38 * (1.0 - ((y - 0.5) / 0.45) ** 2)
    return w - inset


def in_shield(x, y, inset=0.0):
    hw = shield_half_width(y, inset * 1.4 if y > 0.5 else inset)
    if hw <= 0 or abs(x - 0.5) > hw:
        return False
    top = 0.07 + 0.07 * ((x - 0.5) / 0.38) ** 2
    return top + inset <= y <= 0.95 - inset * 2


def in_round_rect(x, y, x0, y0, x1, y1, r):
    if not (x0 <= x <= x1 and y0 <= y <= y1):
        return False
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def in_shackle(x, y, inset=0.0):
    cx, cy, r_in, r_out = 0.5, 0.42, 0.095 + inset, 0.16 - inset
    if y <= cy:
        return r_in ** 2 <= (x - cx) ** 2 + (y - cy) ** 2 <= r_out ** 2
    return y <= 0.52 and r_in <= abs(x - cx) <= r_out


def in_lock_body(x, y, inset=0.0):
    return in_round_rect(x, y, 0.3 + inset, 0.48 + inset, 0.7 - inset, 0.8 - inset,
                         max(0.05 - inset, 0.0))


def in_keyhole(x, y):
    if (x - 0.5) ** 2 + (y - 0.6) ** 2 <= 0.05 ** 2:
        return True
    return 0.6 <= y <= 0.72 and abs(x - 0.5) <= 0.018 + (y - 0.6) * 0.12


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def app_layers(px):
    """Layers from bottom to top: (inside test, colour at (x, y))."""
    line = 1.0 / px  # outlines one pixel wide at every size
    shield_top, shield_bottom = (84, 140, 235), (24, 58, 150)

    def shield_colour(x, y):
        c = mix(shield_top, shield_bottom, y)
        return mix(c, (255, 255, 255), 0.18) if x < 0.5 else c

    return [
        (lambda x, y: in_shield(x, y), lambda x, y: (14, 30, 84)),
        (lambda x, y: in_shield(x, y, line), shield_colour),
        (lambda x, y: in_shackle(x, y), lambda x, y: (70, 70, 86)),
        (lambda x, y: in_shackle(x, y, line * 0.8), lambda x, y: (222, 224, 232)),
        (lambda x, y: in_lock_body(x, y), lambda x, y: (128, 84, 0)),
        (lambda x, y: in_lock_body(x, y, line),
         lambda x, y: mix((255, 226, 110), (236, 168, 20), (y - 0.48) / 0.32)),
        (in_keyhole, lambda x, y: (64, 40, 0)),
    ]


def render(px, layers):
    pixels = []
    for py in range(px):
        row = []
        for pxl in range(px):
            r = g = b = a = 0.0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = (pxl + (sx + 0.5) / SAMPLES) / px
                    y = (py + (sy + 0.5) / SAMPLES) / px
                    colour = None
                    for inside, paint in layers:
                        if inside(x, y):
                            colour = paint(x, y)
                    if colour is not None:
                        r, g, b, a = r + colour[0], g + colour[1], b + colour[2], a + 1
            if a:
                # Straight (not premultiplied) colour, as icons store it.
                row.append((round(r / a), round(g / a), round(b / a),
                            round(255 * a / SAMPLES ** 2)))
            else:
                row.append(CLEAR)
        pixels.append(row)
    return pixels


# Progress window icon: 32 px, 16 colours, hard edges.

def progress_icon():
    size = 32
    black, olive, yellow, white, navy, teal, cyan = 0, 3, 11, 15, 4, 6, 14
    p = [[None] * size for _ in range(size)]

    def fill(test, colour):
        for y in range(size):
            for x in range(size):
                if test(x + 0.5, y + 0.5):
                    p[y][x] = colour

    # Folder: back with its tab, then the front.
    fill(lambda x, y: 2 <= x <= 12 and 5 <= y <= 9, olive)
    fill(lambda x, y: 2 <= x <= 26 and 8 <= y <= 26, olive)
    fill(lambda x, y: 3 <= x <= 11 and 6 <= y <= 9, yellow)
    fill(lambda x, y: 3 <= x <= 25 and 11 <= y <= 25, yellow)
    fill(lambda x, y: 3 <= x <= 25 and 11 <= y <= 12, white)
    # Magnifying glass over the lower right corner.
    cx, cy = 19.0, 18.0

    def ring(r_in, r_out):
        return lambda x, y: r_in ** 2 <= (x - cx) ** 2 + (y - cy) ** 2 <= r_out ** 2

    def handle(x, y):
        # A thick bar along the diagonal from the rim towards the corner.
        t = ((x - cx) + (y - cy)) / math.sqrt(2)
        d = abs((x - cx) - (y - cy)) / math.sqrt(2)
        return 7.5 <= t <= 16.0 and d <= 2.3

    fill(lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= 6.0 ** 2, cyan)
    fill(lambda x, y: (x - cx + 2) ** 2 + (y - cy + 2) ** 2 <= 2.2 ** 2, white)
    fill(ring(6.0, 8.0), navy)
    fill(ring(6.0, 6.9), teal)
    fill(handle, black)
    return p


# Entry kinds: 16 px, antialiased like the application icon.

def segment_distance(x, y, a, b):
    (ax, ay), (bx, by) = a, b
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(x - ax - t * dx, y - ay - t * dy)


def in_disc(x, y, cx, cy, r):
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def disc_layers(outline, fill, light):
    """A round badge with a soft highlight towards the top left."""
    def colour(x, y):
        return mix(light, fill, min(1.0, math.hypot(x - 0.35, y - 0.3) / 0.55))
    return [
        (lambda x, y: in_disc(x, y, 0.5, 0.5, 0.47), lambda x, y: outline),
        (lambda x, y: in_disc(x, y, 0.5, 0.5, 0.47 - 1.0 / 16), colour),
    ]


WHITE = (255, 255, 255)


def allowed_layers():
    def check(x, y):
        return min(segment_distance(x, y, (0.27, 0.52), (0.44, 0.69)),
                   segment_distance(x, y, (0.44, 0.69), (0.74, 0.33))) <= 0.085
    return disc_layers((0, 96, 0), (24, 150, 40), (120, 220, 120)) + \
        [(check, lambda x, y: WHITE)]


def denied_layers():
    return disc_layers((128, 0, 0), (200, 30, 30), (255, 130, 120)) + \
        [(lambda x, y: 0.22 <= x <= 0.78 and 0.42 <= y <= 0.58, lambda x, y: WHITE)]


def audit_layers(lens):
    """A magnifying glass; lens(x, y) is the colour seen through it."""
    cx, cy = 0.42, 0.42

    def handle(x, y):
        return segment_distance(x, y, (0.62, 0.62), (0.9, 0.9)) <= 0.09

    dark = (40, 40, 56)
    return [
        (handle, lambda x, y: dark),
        (lambda x, y: in_disc(x, y, cx, cy, 0.38), lambda x, y: dark),
        (lambda x, y: in_disc(x, y, cx, cy, 0.38 - 1.6 / 16), lens),
        (lambda x, y: in_disc(x, y, cx - 0.1, cy - 0.1, 0.07), lambda x, y: WHITE),
    ]


GREEN_LENS = (60, 190, 70)
RED_LENS = (225, 50, 40)
GREY_LENS = (200, 204, 212)


def label_layers():
    """A tag pointing left, with its hole."""
    def tag(x, y, inset):
        if not (0.22 + inset <= y <= 0.78 - inset) or x > 0.94 - inset:
            return False
        # The point: the left edge runs from (0.06, 0.5) to (0.34, 0.22) and (0.34, 0.78).
        return x - inset * 1.4 >= 0.06 + abs(y - 0.5)

    return [
        (lambda x, y: tag(x, y, 0.0), lambda x, y: (52, 36, 112)),
        (lambda x, y: tag(x, y, 1.0 / 16),
         lambda x, y: mix((170, 150, 240), (104, 76, 200), (y - 0.22) / 0.56)),
        (lambda x, y: in_disc(x, y, 0.33, 0.5, 0.07), lambda x, y: WHITE),
    ]


def other_layers():
    def question(x, y):
        ring = 0.11 <= math.hypot(x - 0.5, y - 0.38) <= 0.2 and (y <= 0.38 or x >= 0.5)
        stem = 0.44 <= x <= 0.56 and 0.52 <= y <= 0.66
        return ring or stem or in_disc(x, y, 0.5, 0.79, 0.07)
    return disc_layers((64, 64, 72), (128, 130, 140), (210, 212, 220)) + \
        [(question, lambda x, y: WHITE)]


def ace_icons():
    half = lambda x, y: GREEN_LENS if x < 0.42 else RED_LENS
    return {
        "AceAllowed.ico": allowed_layers(),
        "AceDenied.ico": denied_layers(),
        "AceAuditSuccess.ico": audit_layers(lambda x, y: GREEN_LENS),
        "AceAuditFailure.ico": audit_layers(lambda x, y: RED_LENS),
        "AceAuditBoth.ico": audit_layers(half),
        "AceAudit.ico": audit_layers(lambda x, y: GREY_LENS),
        "AceLabel.ico": label_layers(),
        "AceOther.ico": other_layers(),
    }


def main():
    write_ico("TestFileACL.ico", [image_32(render(s, app_layers(s))) for s in (16, 32, 48)])
    write_ico("FolderClosed.ico", [image_32(folder_closed())])
    write_ico("FolderOpen.ico", [image_32(folder_open())])
    write_ico("Progress.ico", [image_4(progress_icon())])
    for name, layers in ace_icons().items():
        write_ico(name, [image_32(render(16, layers))])


if __name__ == "__main__":
    main()
