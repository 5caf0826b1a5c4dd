#!/usr/bin/env python3
"""Layouts of the user center's paged lists: the scenes of the server-open and welfare tabs and
the row nibs "ZQKaifuCell", "ZQGetGiftCell" and "ZQCopyGiftCell". make_center_storyboard.py
puts the scenes into the storyboard and writes the nibs next to it."""

import make_center_storyboard as base

ORANGE, DARK, GREY = "#FF7F00", "#333333", "#8A8A8A"


def frame(*a):
    return base.frame(*a)


def label(*a, **k):
    return base.label(*a, **k)


def button(*a, **k):
    return base.button(*a, **k)


def pager(identifier, with_strip):
    subviews = []
    outlets = {"scrollView": identifier + "Pager"}
    top = 0
    if with_strip:
        subviews.append({"class": "UIView", "id": identifier + "Strip", "frame": frame(75, 7, 150, 30),
                         "properties": {"autoresizingMask": 0}})
        subviews.append({"class": "UIView", "id": identifier + "Bottom", "frame": frame(0, 43, 300, 1),
                         "properties": {"backgroundColor": "#EEEEEE"}})
        outlets.update({"tempView": identifier + "Strip", "bottomView": identifier + "Bottom"})
        top = 44
    subviews.append({"class": "UIScrollView", "id": identifier + "Pager", "frame": frame(0, top, 300, 680 - top),
                     "properties": {"autoresizingMask": 18, "backgroundColor": "#FFFFFF"}})
    root = {"class": "UIView", "id": identifier + "Root", "frame": frame(0, 0, 300, 680),
            "properties": {"backgroundColor": "#FFFFFF", "autoresizingMask": 18}, "subviews": subviews}
    return {"identifier": identifier, "class": identifier, "view": root, "outlets": outlets}


def kaifu_cell():
    cell = {"class": "ZQKaifuCell", "id": "cell", "frame": frame(0, 0, 300, 40),
            "properties": {"selectionStyle": 0},
            "outlets": {"dayL": "day", "timeL": "time", "serverL": "server"},
            "subviews": [label("day", (10, 10, 80, 20), "", 14, DARK),
                         label("time", (90, 10, 80, 20), "", 14, DARK),
                         label("server", (185, 10, 100, 20), "", 14, DARK, numberOfLines=0)]}
    return {"objects": [cell]}


def get_gift_cell():
    claim = button("claim", (225, 20, 60, 28), "领取", "btnClick:", size=13,
                   props={"layer.borderWidth": 1, "layer.cornerRadius": 14})
    claim["actions"][0]["target"] = "cell"
    claim["states"]["disabled"] = {"titleColor": GREY}
    cell = {"class": "ZQGetGiftCell", "id": "cell", "frame": frame(0, 0, 300, 130),
            "properties": {"selectionStyle": 0},
            "outlets": {"typeL": "type", "contentL": "content", "countL": "count", "residueL": "residue",
                        "lineView": "bar", "getBtn": "claim"},
            "subviews": [label("type", (15, 10, 205, 20), "", 15, DARK),
                         label("content", (15, 35, 205, 30), "", 12, GREY, numberOfLines=0),
                         {"class": "UIView", "id": "track", "frame": frame(15, 75, 150, 4),
                          "properties": {"backgroundColor": "#EEEEEE"}},
                         {"class": "UIView", "id": "bar", "frame": frame(15, 75, 150, 4),
                          "properties": {"backgroundColor": ORANGE}},
                         label("residue", (170, 69, 60, 16), "", 11, GREY),
                         label("count", (15, 88, 200, 16), "", 11, GREY),
                         claim]}
    return {"objects": [cell]}


def copy_gift_cell():
    copy = button("copy", (225, 20, 60, 28), "复制", "copyBtnClick:", size=13,
                  props={"layer.borderWidth": 1, "layer.cornerRadius": 14})
    copy["actions"][0]["target"] = "cell"
    cell = {"class": "ZQCopyGiftCell", "id": "cell", "frame": frame(0, 0, 300, 115),
            "properties": {"selectionStyle": 0},
            "outlets": {"typeL": "type", "codeL": "code", "contentL": "content"},
            "subviews": [label("type", (15, 10, 205, 20), "", 15, DARK),
                         label("code", (15, 35, 205, 18), "", 13, ORANGE),
                         label("content", (15, 58, 205, 30), "", 12, GREY, numberOfLines=0),
                         copy]}
    return {"objects": [cell]}


SCENES = {"ZQSuKaiFuVC": lambda: pager("ZQSuKaiFuVC", True),
          "ZQSuWelfareVC": lambda: pager("ZQSuWelfareVC", False)}
NIBS = {"ZQKaifuCell.nib": kaifu_cell, "ZQGetGiftCell.nib": get_gift_cell, "ZQCopyGiftCell.nib": copy_gift_cell}
