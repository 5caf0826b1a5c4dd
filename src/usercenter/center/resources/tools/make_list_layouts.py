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


def pager(identifier, with_strip, coupons=False):
    subviews = []
    outlets = {"scrollView": identifier + "Pager"}
    top = 0
    if coupons:
        # The vouchers are one tap away from the gift packs: the button presents their scene.
        go = button(identifier + "Coupons", (200, 0, 100, 30), "我的代金券", "", size=13)
        go["actions"] = [{"segue": "ZQSuCouponVC", "kind": "present"}]
        subviews.append(go)
        top = 30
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


def message_list():
    bar = {"class": "UIView", "id": "msgBar", "frame": frame(0, 0, 300, 44),
           "properties": {"backgroundColor": "#FFFFFF", "autoresizingMask": 2},
           "subviews": [button("msgBack", (0, 0, 44, 44), "返回", "goBack", DARK, 13),
                        label("msgTitle", (44, 12, 212, 20), "消息", 16, DARK, textAlignment=1)]}
    table = {"class": "UITableView", "id": "msgTable", "frame": frame(0, 44, 300, 636),
             "properties": {"autoresizingMask": 18, "backgroundColor": "#FFFFFF"}}
    root = {"class": "UIView", "id": "msgRoot", "frame": frame(0, 0, 300, 680),
            "properties": {"backgroundColor": "#FFFFFF", "autoresizingMask": 18}, "subviews": [bar, table]}
    return {"identifier": "ZQSuHomeMsgVC", "class": "ZQSuHomeMsgVC", "view": root, "outlets": {"tableView": "msgTable"}}


def trades():
    table = {"class": "UITableView", "id": "tradeTable", "frame": frame(0, 0, 300, 680),
             "properties": {"autoresizingMask": 18, "backgroundColor": "#F5F5F5"}}
    root = {"class": "UIView", "id": "tradeRoot", "frame": frame(0, 0, 300, 680),
            "properties": {"backgroundColor": "#F5F5F5", "autoresizingMask": 18}, "subviews": [table]}
    return {"identifier": "ZQSuTradeVC", "class": "ZQSuTradeVC", "view": root, "outlets": {"tableView": "tradeTable"}}


def coupons():
    back = button("couponBack", (0, 640, 300, 40), "关闭", "goBack", DARK, 14, props={"autoresizingMask": 10})
    root = {"class": "UIView", "id": "couponRoot", "frame": frame(0, 0, 300, 680),
            "properties": {"backgroundColor": "#FFFFFF", "autoresizingMask": 18}, "subviews": [back]}
    return {"identifier": "ZQSuCouponVC", "class": "ZQSuCouponVC", "view": root}


def trade_cell():
    cell = {"class": "ZQTradeCell", "id": "cell", "frame": frame(0, 0, 300, 125),
            "properties": {"selectionStyle": 0, "backgroundColor": "#F5F5F5"},
            "outlets": {"gameIcon": "icon", "timeL": "time", "moneyL": "money", "nameL": "name", "serverL": "server",
                        "titleL": "title", "anIcon": "android", "iosIcon": "ios", "iosIconLeft": "iosLeft"},
            "subviews": [
                {"class": "UIImageView", "id": "icon", "frame": frame(10, 10, 60, 60),
                 "properties": {"contentMode": 2, "clipsToBounds": True, "layer.cornerRadius": 8}},
                label("title", (80, 10, 210, 20), "", 14, DARK),
                label("name", (80, 34, 150, 18), "", 12, GREY),
                label("server", (80, 56, 150, 18), "", 12, GREY),
                label("money", (210, 56, 80, 18), "", 15, ORANGE, textAlignment=2),
                label("time", (10, 95, 200, 16), "", 11, GREY),
                {"class": "UIImageView", "id": "android", "frame": frame(10, 75, 16, 16),
                 "properties": {"image": {"image": "ZQ_trade_android"}}},
                base.free({"class": "UIImageView", "id": "ios", "properties": {"image": {"image": "ZQ_trade_ios"}}})],
            "constraints": [base.c("ios", "leading", "cell", "leading", 30, id_="iosLeft"),
                            base.c("ios", "top", "cell", "top", 75),
                            base.c("ios", "width", constant=16),
                            base.c("ios", "height", constant=16)]}
    return {"objects": [cell]}


def trade_head_cell():
    go = button("tradeMode", (15, 16, 270, 50), "进入交易市场", "btnClick", size=15,
                props={"layer.borderWidth": 1, "layer.cornerRadius": 6})
    go["actions"][0]["target"] = "cell"
    cell = {"class": "ZQSuTradeHeadCell", "id": "cell", "frame": frame(0, 0, 300, 82),
            "properties": {"selectionStyle": 0, "backgroundColor": "#FFFFFF"}, "subviews": [go]}
    return {"objects": [cell]}


def coupon_cell():
    cell = {"class": "ZQSuCouponCell", "id": "cell", "frame": frame(0, 0, 300, 93),
            "properties": {"selectionStyle": 0, "backgroundColor": "#FFFFFF"},
            "outlets": {"nameL": "name", "couponL": "coupon", "moneyL": "money", "timeL": "time",
                        "stateImageView": "state"},
            "subviews": [label("coupon", (10, 25, 70, 40), "", 24, ORANGE, textAlignment=1),
                         label("name", (90, 12, 150, 20), "", 15, DARK),
                         label("money", (90, 38, 150, 16), "", 12, GREY),
                         label("time", (90, 60, 190, 16), "", 12, GREY),
                         {"class": "UIImageView", "id": "state", "frame": frame(240, 10, 50, 50)}]}
    return {"objects": [cell]}


SCENES = {"ZQSuKaiFuVC": lambda: pager("ZQSuKaiFuVC", True),
          "ZQSuWelfareVC": lambda: pager("ZQSuWelfareVC", False, coupons=True),
          "ZQSuHomeMsgVC": message_list, "ZQSuTradeVC": trades, "ZQSuCouponVC": coupons}
NIBS = {"ZQKaifuCell.nib": kaifu_cell, "ZQTradeCell.nib": trade_cell, "ZQSuTradeHeadCell.nib": trade_head_cell,
        "ZQSuCouponCell.nib": coupon_cell, "ZQGetGiftCell.nib": get_gift_cell, "ZQCopyGiftCell.nib": copy_gift_cell}
