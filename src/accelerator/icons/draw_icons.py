#!/usr/bin/env python3
"""Draws the accelerator's built-in icons and prints them as base64 PNG text.

floating icon: 69 x 69 RGBA, the white outline of a rocket (nose to the upper right) on a
transparent background; slider icon: 20 x 20 RGBA, a white filled disc. Run it and paste the
output into AccIcons.cpp when the artwork changes.
"""
import base64
import math
import struct
import zlib

SUPER = 4  # samples per pixel along each axis


def png(width, height, alpha_rows):
    """8-bit RGBA PNG of white pixels with the given alpha values."""
    raw = bytearray()
    for row in alpha_rows:
        raw.append(0)  # filter: none
        for a in row:
            raw += bytes((255, 255, 255, a)) if a else bytes(4)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
            + chunk(b"IEND", b""))


def render(size, covered):
    """Alpha rows from a coverage test on supersampled points (pixel units)."""
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            hits = 0
            for sy in range(SUPER):
                for sx in range(SUPER):
                    if covered(px + (sx + 0.5) / SUPER, py + (sy + 0.5) / SUPER):
                        hits += 1
            row.append(round(255 * hits / (SUPER * SUPER)))
        rows.append(row)
    return rows


def segment_distance(p, a, b):
    (px, py), (ax, ay), (bx, by) = p, a, b
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy
    t = 0 if length2 == 0 else max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / length2))
    qx, qy = ax + t * dx, ay + t * dy
    return math.hypot(px - qx, py - qy)


def rocket_strokes():
    """Polylines of the upright rocket in a 100 x 100 design space."""
    nose = []
    for i in range(17):  # quadratic curve from the left shoulder over the tip to the right one
        t = i / 16
        x = (1 - t) ** 2 * 37 + 2 * (1 - t) * t * 50 + t * t * 63
        y = (1 - t) ** 2 * 42 + 2 * (1 - t) * t * -6 + t * t * 42
        nose.append((x, y))
    body = [(37, 70)] + nose + [(63, 70), (37, 70)]
    left_fin = [(37, 52), (25, 66), (25, 78), (37, 70)]
    right_fin = [(63, 52), (75, 66), (75, 78), (63, 70)]
    window = [(50 + 7 * math.cos(a * math.pi / 12), 38 + 7 * math.sin(a * math.pi / 12)) for a in range(25)]
    flames = [[(44, 77), (43, 86)], [(50, 77), (50, 93)], [(56, 77), (57, 86)]]
    return [body, left_fin, right_fin, window] + flames


def floating_icon():
    size = 69
    segments = []
    for line in rocket_strokes():
        segments += list(zip(line, line[1:]))
    # Upright design -> pixels: turn 45 degrees clockwise about the centre (nose to the upper
    # right) and fit into the icon with a margin.
    scale = size / 100 * 0.86
    angle = math.radians(45)
    cos, sin = math.cos(angle), math.sin(angle)

    def to_design(x, y):
        ux, uy = (x - size / 2) / scale, (y - size / 2) / scale
        return (ux * cos + uy * sin + 50, -ux * sin + uy * cos + 50)

    half_width = 2.6  # design units: a stroke of about 1.9 pixels

    def covered(x, y):
        p = to_design(x, y)
        return any(segment_distance(p, a, b) <= half_width for a, b in segments)

    return png(size, size, render(size, covered))


def slider_icon():
    size = 20

    def covered(x, y):
        return math.hypot(x - 10, y - 10) <= 9.5

    return png(size, size, render(size, covered))


if __name__ == "__main__":
    for name, data in (("floating", floating_icon()), ("slider", slider_icon())):
        print(f"// {name}: {len(data)} bytes")
        print(base64.b64encode(data).decode())
