#!/usr/bin/env python3
"""Draws the speed panel's close icon and prints it as base64 PNG text.

60 x 60 pixels, 16 bits per channel RGBA: a white disc with a dark grey (51, 51, 51) diagonal
cross, transparent outside the disc. Run it and paste the output into touch/AccCloseIcon.cpp when the
artwork changes.
"""
import base64
import math
import struct
import zlib

SIZE = 60
SUPER = 4  # samples per pixel along each axis
GREY = 51


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def sample(x, y):
    """(disc covered, cross covered) at a point in pixel units."""
    c = SIZE / 2
    disc = math.hypot(x - c, y - c) <= c - 0.5
    arm = SIZE * 0.18
    half_width = SIZE * 0.04
    cross = (segment_distance(x, y, c - arm, c - arm, c + arm, c + arm) <= half_width or
             segment_distance(x, y, c - arm, c + arm, c + arm, c - arm) <= half_width)
    return disc, disc and cross


def pixels():
    raw = bytearray()
    for py in range(SIZE):
        raw.append(0)  # filter: none
        for px in range(SIZE):
            disc = cross = 0
            for sy in range(SUPER):
                for sx in range(SUPER):
                    d, k = sample(px + (sx + 0.5) / SUPER, py + (sy + 0.5) / SUPER)
                    disc += d
                    cross += k
            n = SUPER * SUPER
            alpha = disc / n
            if alpha == 0:
                raw += bytes(8)
                continue
            # Within the disc, the cross's share of the covered samples darkens white to grey.
            share = cross / disc
            level = (1 - share) * 255 + share * GREY
            value = round(level * 257)
            raw += struct.pack(">HHHH", value, value, value, round(alpha * 65535))
    return bytes(raw)


def png():
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 16, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(pixels(), 9)) +
            chunk(b"IEND", b""))


if __name__ == "__main__":
    text = base64.b64encode(png()).decode()
    for i in range(0, len(text), 100):
        print('    "' + text[i:i + 100] + '"')
