#!/usr/bin/env python3
"""Draws the pictures of the user center's lists into the "ZQSDK" bundle:

  ZQ_line                   the coupon switch bar's hairline
  ZQ_suCouponState_end      stamp of an ended voucher (grey ring with a bar)
  ZQ_suCouponState_0 / _1   stamps of an unused (orange ring) and a used voucher (grey ring, tick)
  ZQ_trade_android / _ios   the trade rows' platform marks (green and dark rounded squares)

Usage: make_list_images.py [output folder]   (default: the account side's ZQSDK.bundle)
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "account", "resources", "tools"))

import make_zqsdk_images as art  # noqa: E402

GREEN = (61, 186, 78, 255)


def line():
    return 300, 1, [(art.LIGHT, art.box(0, 0, 300, 1))]


def stamp(colour, mark):
    return 50, 50, [(colour, art.ring(25, 25, 22, 3)), (colour, mark)]


PICTURES = {
    "ZQ_line": line,
    "ZQ_suCouponState_end": lambda: stamp(art.GREY, art.box(13, 23, 24, 4, 2)),
    "ZQ_suCouponState_0": lambda: stamp(art.ORANGE, art.disc(25, 25, 6)),
    "ZQ_suCouponState_1": lambda: stamp(art.GREY, art.polyline([(15, 25), (22, 32), (35, 18)], 3)),
    "ZQ_trade_android": lambda: (16, 16, [(GREEN, art.box(0, 0, 16, 16, 3))]),
    "ZQ_trade_ios": lambda: (16, 16, [(art.DARK, art.box(0, 0, 16, 16, 3))]),
}


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "..", "..", "account", "resources", "ZQSDK.bundle")
    os.makedirs(out, exist_ok=True)
    for name, make in PICTURES.items():
        width, height, layers = make()
        for scale, suffix in ((1, ""), (2, "@2x")):
            w, h, raw = art.render(width, height, scale, layers)
            with open(os.path.join(out, f"{name}{suffix}.png"), "wb") as f:
                f.write(art.png(w, h, raw))
    return 0


if __name__ == "__main__":
    sys.exit(main())
