#!/usr/bin/env python3
"""Draws the floating ball's and the user center's pictures into the "ZQSDK" bundle, with the
shapes of the account side's artwork script:

  ZQ_HelpBtn_StopIcon   the ball's stand-in when its picture cannot be loaded (orange disc, pause bars)
  ZQ_Helper_UserIcon    the home tab's stand-in avatar (grey disc with a person)
  ZQ_red_dot            the bottom bar's "new" dot

Usage: make_center_images.py [output folder]   (default: the account side's ZQSDK.bundle)
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "account", "resources", "tools"))

import make_zqsdk_images as art  # noqa: E402

RED = (239, 86, 81, 255)


def stop_icon():
    bars = [art.box(22, 19, 6, 22, 2), art.box(32, 19, 6, 22, 2)]
    return 60, 60, [(art.ORANGE, art.disc(30, 30, 29)), (art.WHITE, art.ring(30, 30, 25, 2))] + [(art.WHITE, b) for b in bars]


def user_icon():
    head = art.disc(30, 23, 9)
    body = art.intersect(art.disc(30, 52, 18), art.box(0, 0, 60, 46))
    return 60, 60, [(art.LIGHT, art.disc(30, 30, 29)), (art.WHITE, head), (art.WHITE, body)]


def red_dot():
    return 8, 8, [(RED, art.disc(4, 4, 4))]


PICTURES = {"ZQ_HelpBtn_StopIcon": stop_icon, "ZQ_Helper_UserIcon": user_icon, "ZQ_red_dot": red_dot}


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
