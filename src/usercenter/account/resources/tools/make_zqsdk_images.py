#!/usr/bin/env python3
"""Draws the user-center SDK's artwork into PNG files of the "ZQSDK" bundle.

Every picture is a few simple shapes (discs, rings, strokes, rounded boxes, polygons), drawn
with 4 x 4 supersampling, in plain and "@2x" files:

  ZQ_nav_back          back chevron of the navigation bar
  zqr_new_user         sign-up by account name (person with a plus)
  zqr_new_phone        sign-up by phone number
  ZQ_User_Protocol     agreement title icon (a page of text)
  ZQ_ForgetPwd_Icon    password-recovery title icon (a key)
  zq_logo              placeholder logo ("ZQ" on an orange badge)
  zq_arrow_down/up     saved-accounts arrow, closed and open
  zq_eye_closed/open   show-password button, hidden and shown
  zq_check_off/on      agreement box, clear and ticked
  zq_user, zq_lock, zq_code   field icons: name, password, SMS code
  zqr_pay_titleIcon    pay center title icon (a coin)

Usage: make_zqsdk_images.py [output folder]   (default: the ZQSDK.bundle next to this folder)
"""

import math
import os
import struct
import sys
import zlib

ORANGE = (255, 127, 0, 255)
DARK = (51, 51, 51, 255)
GREY = (138, 138, 138, 255)
LIGHT = (200, 200, 200, 255)
WHITE = (255, 255, 255, 255)
SAMPLES = 4


# ---- shapes: signed distances in points (negative inside) ----------------------------------

def disc(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) - r


def ring(cx, cy, r, width):
    return lambda x, y: abs(math.hypot(x - cx, y - cy) - r) - width / 2


def _segment_distance(x, y, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy
    t = 0.0 if length2 == 0 else max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / length2))
    return math.hypot(x - (ax + t * dx), y - (ay + t * dy))


def polyline(points, width):
    """A stroke through the points with round caps and joins."""
    segments = list(zip(points, points[1:]))
    return lambda x, y: min(_segment_distance(x, y, a[0], a[1], b[0], b[1]) for a, b in segments) - width / 2


def box(x0, y0, w, h, r=0.0):
    """A filled rectangle with corner radius r."""
    cx, cy, hx, hy = x0 + w / 2, y0 + h / 2, w / 2 - r, h / 2 - r

    def sdf(x, y):
        qx, qy = abs(x - cx) - hx, abs(y - cy) - hy
        outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
        return outside + min(max(qx, qy), 0.0) - r
    return sdf


def outline(shape, width):
    return lambda x, y: abs(shape(x, y)) - width / 2


def arc(cx, cy, r, start, end, width):
    """A stroke along the circle from angle start to end (degrees, clockwise from +x, y down)."""
    a0, a1 = math.radians(start), math.radians(end)
    ends = [(cx + r * math.cos(a), cy + r * math.sin(a)) for a in (a0, a1)]

    def sdf(x, y):
        angle = math.atan2(y - cy, x - cx)
        while angle < a0:
            angle += 2 * math.pi
        if angle <= a1:
            return abs(math.hypot(x - cx, y - cy) - r) - width / 2
        return min(math.hypot(x - ex, y - ey) for ex, ey in ends) - width / 2
    return sdf


def polygon(points):
    """A filled polygon (even-odd)."""
    edges = list(zip(points, points[1:] + points[:1]))

    def sdf(x, y):
        inside = False
        for (ax, ay), (bx, by) in edges:
            if (ay > y) != (by > y) and x < ax + (y - ay) * (bx - ax) / (by - ay):
                inside = not inside
        d = min(_segment_distance(x, y, a[0], a[1], b[0], b[1]) for a, b in edges)
        return -d if inside else d
    return sdf


def intersect(*shapes):
    return lambda x, y: max(s(x, y) for s in shapes)


def union(*shapes):
    return lambda x, y: min(s(x, y) for s in shapes)


def subtract(shape, cut):
    return lambda x, y: max(shape(x, y), -cut(x, y))


# ---- drawing and PNG output --------------------------------------------------------------

def render(width, height, scale, layers):
    """layers: (colour, shape) pairs painted in order over a clear background."""
    w, h = int(round(width * scale)), int(round(height * scale))
    pixels = bytearray()
    offsets = [(i + 0.5) / SAMPLES for i in range(SAMPLES)]
    for py in range(h):
        pixels.append(0)  # filter: none
        for px in range(w):
            r = g = b = a = 0.0  # premultiplied
            for colour, shape in layers:
                hits = 0
                for oy in offsets:
                    for ox in offsets:
                        if shape((px + ox) / scale, (py + oy) / scale) <= 0:
                            hits += 1
                if not hits:
                    continue
                cover = hits / (SAMPLES * SAMPLES) * colour[3] / 255.0
                r = colour[0] * cover + r * (1 - cover)
                g = colour[1] * cover + g * (1 - cover)
                b = colour[2] * cover + b * (1 - cover)
                a = cover + a * (1 - cover)
            if a > 0:
                pixels += bytes((round(r / a), round(g / a), round(b / a), round(a * 255)))
            else:
                pixels += bytes(4)
    return w, h, bytes(pixels)


def png(w, h, raw):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    header = struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


# ---- the pictures (sizes in points) ------------------------------------------------------

def nav_back():
    return 22, 22, [(DARK, polyline([(14, 4), (7, 11), (14, 18)], 2.2))]


def person(colour, cx=10.0):
    head = disc(cx, 6, 3.6)
    shoulders = intersect(disc(cx, 17, 7), box(cx - 10, 0, 20, 17.5))
    return [(colour, head), (colour, shoulders)]


def new_user():
    layers = person(GREY, cx=8)
    layers += [(ORANGE, polyline([(15.5, 3), (15.5, 10)], 1.8)), (ORANGE, polyline([(12, 6.5), (19, 6.5)], 1.8))]
    return 20, 20, layers


def new_phone():
    body = outline(box(5, 1.5, 10, 17, 2), 1.6)
    return 20, 20, [(GREY, body), (GREY, polyline([(8.5, 4.2), (11.5, 4.2)], 1)), (GREY, disc(10, 15.3, 1.1))]


def user_protocol():
    page = outline(box(3.5, 1.5, 13, 17, 1.5), 1.6)
    lines = [polyline([(6.5, y), (13.5, y)], 1.3) for y in (6, 9.5, 13)]
    return 20, 20, [(ORANGE, page)] + [(ORANGE, line) for line in lines]


def forget_pwd():
    bow = ring(6.5, 10, 4, 2)
    blade = polyline([(10.5, 10), (18, 10)], 2)
    teeth = [polyline([(15, 10), (15, 13.5)], 1.8), polyline([(17.5, 10), (17.5, 13)], 1.8)]
    return 20, 20, [(ORANGE, bow), (ORANGE, blade)] + [(ORANGE, t) for t in teeth]


def logo():
    badge = box(1, 1, 118, 38, 9)
    z = polyline([(40, 11), (54, 11), (40, 29), (54, 29)], 3.4)
    q = union(ring(72, 20, 8.5, 3.4), polyline([(75, 23), (81, 30)], 3.4))
    return 120, 40, [(ORANGE, badge), (WHITE, z), (WHITE, q)]


def arrow(down):
    points = [(3.5, 6), (8, 10.5), (12.5, 6)] if down else [(3.5, 10), (8, 5.5), (12.5, 10)]
    return 16, 16, [(GREY, polyline(points, 1.8))]


def eye(opened):
    almond = intersect(disc(10, 17, 11), disc(10, 3, 11))
    if opened:
        return 20, 20, [(GREY, outline(almond, 1.5)), (GREY, disc(10, 10, 2.6))]
    lid = arc(10, 1, 11, 55, 125, 1.5)
    lashes = [polyline([(10, 12), (10, 15)], 1.3), polyline([(5.5, 11), (4, 13.5)], 1.3),
              polyline([(14.5, 11), (16, 13.5)], 1.3)]
    return 20, 20, [(GREY, lid)] + [(GREY, l) for l in lashes]


def check(ticked):
    if not ticked:
        return 16, 16, [(LIGHT, outline(box(1.5, 1.5, 13, 13, 2.5), 1.4))]
    return 16, 16, [(ORANGE, box(1, 1, 14, 14, 3)), (WHITE, polyline([(4.5, 8.2), (7, 10.8), (11.8, 5.5)], 1.8))]


def user():
    return 20, 20, person(GREY)


def lock():
    shackle = arc(10, 8, 4, 180, 360, 1.8)
    legs = [polyline([(6, 8), (6, 9.5)], 1.8), polyline([(14, 8), (14, 9.5)], 1.8)]
    body = subtract(box(3.5, 9, 13, 9.5, 2), disc(10, 13.5, 1.4))
    return 20, 20, [(GREY, shackle)] + [(GREY, l) for l in legs] + [(GREY, body)]


def code():
    bubble = union(box(2, 3, 16, 11, 3), polygon([(5.5, 13), (10, 13), (5.5, 17.5)]))
    dots = [disc(x, 8.5, 1.3) for x in (6.5, 10, 13.5)]
    return 20, 20, [(GREY, outline(bubble, 1.5))] + [(GREY, d) for d in dots]


def pay_title_icon():
    coin = ring(10, 10, 8, 1.8)
    mark = [polyline([(6.5, 5.5), (10, 9.5), (13.5, 5.5)], 1.5), polyline([(10, 9.5), (10, 15)], 1.5),
            polyline([(7, 10.5), (13, 10.5)], 1.3), polyline([(7, 13), (13, 13)], 1.3)]
    return 20, 20, [(ORANGE, coin)] + [(ORANGE, m) for m in mark]


PICTURES = {
    "ZQ_nav_back": nav_back,
    "zqr_new_user": new_user,
    "zqr_new_phone": new_phone,
    "ZQ_User_Protocol": user_protocol,
    "ZQ_ForgetPwd_Icon": forget_pwd,
    "zq_logo": logo,
    "zq_arrow_down": lambda: arrow(True),
    "zq_arrow_up": lambda: arrow(False),
    "zq_eye_closed": lambda: eye(False),
    "zq_eye_open": lambda: eye(True),
    "zq_check_off": lambda: check(False),
    "zq_check_on": lambda: check(True),
    "zq_user": user,
    "zq_lock": lock,
    "zq_code": code,
    "zqr_pay_titleIcon": pay_title_icon,
}


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "ZQSDK.bundle")
    os.makedirs(out, exist_ok=True)
    for name, make in PICTURES.items():
        width, height, layers = make()
        for scale, suffix in ((1, ""), (2, "@2x")):
            w, h, raw = render(width, height, scale, layers)
            with open(os.path.join(out, f"{name}{suffix}.png"), "wb") as f:
                f.write(png(w, h, raw))
    return 0


if __name__ == "__main__":
    sys.exit(main())
