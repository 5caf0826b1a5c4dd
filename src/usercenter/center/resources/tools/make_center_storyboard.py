#!/usr/bin/env python3
"""Writes the user center's layout files into the "ZQSDK" bundle: the storyboard "ZQSuspendVC"
(container, home, server-open, welfare, trade and service tabs, web sub-page, message list) and
the news cell nibs "ZQSuHomeCell" and "ZQSuHomeMsgCell".

Usage: make_center_storyboard.py [output folder]   (default: the account side's ZQSDK.bundle)
"""

import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import make_list_layouts  # noqa: E402
ORANGE = "#FF7F00"
DARK = "#333333"
GREY = "#8A8A8A"


def frame(x, y, w, h):
    return "{{%g, %g}, {%g, %g}}" % (x, y, w, h)


def label(id_, rect, text="", size=14, color=DARK, **more):
    props = {"text": text, "font": {"size": size}, "textColor": color}
    props.update(more)
    return {"class": "UILabel", "id": id_, "frame": frame(*rect), "properties": props}


def button(id_, rect, title, action, color=ORANGE, size=14, tag=None, selected_title=None, props=None):
    states = {"normal": {"title": title, "titleColor": color}}
    if selected_title:
        states["selected"] = {"title": selected_title, "titleColor": color}
    p = {"titleLabel.font": {"font": {"size": size}}}
    if tag is not None:
        p["tag"] = tag
    if props:
        p.update(props)
    return {"class": "UIButton", "id": id_, "frame": frame(*rect), "properties": p, "states": states,
            "actions": [{"selector": action, "target": "$owner", "events": ["touchUpInside"]}]}


def c(first, fattr, second=None, sattr=None, constant=0, id_=None):
    out = {"first": first, "firstAttribute": fattr}
    if second:
        out["second"] = second
        out["secondAttribute"] = sattr or fattr
    if constant:
        out["constant"] = constant
    if id_:
        out["id"] = id_
    return out


def free(view):
    view.setdefault("properties", {})["translatesAutoresizingMaskIntoConstraints"] = False
    return view


def container():
    tabs = ["首页", "开服", "福利", "交易", "客服"]
    buttons = [button("tab%d" % i, (60 * i, 0, 60, 49), t, "btnClick:", color=GREY, size=12, tag=10 + i,
                      props={"autoresizingMask": 0})
               for i, t in enumerate(tabs)]
    for b in buttons:
        b["states"]["disabled"] = {"title": b["states"]["normal"]["title"], "titleColor": ORANGE}
    dots = [{"class": "UIImageView", "id": id_, "frame": frame(x, 6, 8, 8),
             "properties": {"image": {"image": "ZQ_red_dot"}, "hidden": True}}
            for id_, x in (("homeRedDot", 42), ("welfareRedDot", 162))]
    bar = free({"class": "UIView", "id": "bottomBar", "properties": {"backgroundColor": "#FFFFFF"},
                "subviews": buttons + dots})
    content = free({"class": "UIView", "id": "content", "properties": {"backgroundColor": "#F5F5F5", "clipsToBounds": True}})
    panel = free({"class": "UIView", "id": "panel", "properties": {"tag": 1000, "backgroundColor": "#FFFFFF",
                                                                    "clipsToBounds": True},
                  "subviews": [content, bar]})
    close = button("closeCenter", (300, 0, 75, 812), "", "goBackGameVC",
                   props={"autoresizingMask": 19, "accessibilityLabel": "返回游戏"})
    root = {"class": "UIView", "id": "centerRoot", "frame": frame(0, 0, 375, 812),
            "properties": {"backgroundColor": {"white": 0, "alpha": 0.3}, "autoresizingMask": 18},
            "subviews": [close, panel],
            "constraints": [
                c("panel", "top", "centerRoot", "top", id_="panelTop"),
                c("panel", "leading", "centerRoot", "leading", id_="panelLeft"),
                c("panel", "width", constant=300, id_="panelWidth"),
                c("panel", "bottom", "centerRoot", "bottom"),
                c("content", "top", "panel", "top"),
                c("content", "leading", "panel", "leading"),
                c("content", "trailing", "panel", "trailing"),
                c("content", "bottom", "bottomBar", "top"),
                c("bottomBar", "leading", "panel", "leading"),
                c("bottomBar", "trailing", "panel", "trailing"),
                c("bottomBar", "bottom", "panel", "bottom"),
                c("bottomBar", "height", constant=49, id_="barHeight"),
            ]}
    return {"identifier": "ZQSuspendVC", "class": "ZQSuspendVC", "view": root,
            "outlets": {"top": "panelTop", "left": "panelLeft", "width": "panelWidth", "bottomH": "barHeight",
                        "tempView": "content", "bottomView": "bottomBar", "homeBtn": "tab0",
                        "homeRed": "homeRedDot", "welfareRed": "welfareRedDot"}}


def home():
    head = [
        {"class": "UIButton", "id": "avatar", "frame": frame(15, 15, 60, 60),
         "properties": {"layer.cornerRadius": 30, "clipsToBounds": True,
                        "backgroundImage": None} ,
         "states": {"normal": {"backgroundImage": "ZQ_Helper_UserIcon"}},
         "actions": [{"selector": "goToUserVC", "target": "$owner", "events": ["touchUpInside"]}]},
        label("playerName", (85, 15, 200, 20), "", 15),
        label("coins", (85, 40, 100, 18), "平台币:0个", 12, GREY),
        label("vouchers", (185, 40, 100, 18), "代金券:0元", 12, GREY),
        button("realName", (85, 60, 80, 22), "实名认证", "doRzBtnClick", size=12),
        button("switchAccount", (200, 60, 85, 22), "切换账号", "changeUser", size=12),
    ]
    for h in head:
        if h["class"] == "UIButton" and "backgroundImage" in h.get("properties", {}):
            del h["properties"]["backgroundImage"]
    boxes = [button("goldStore", (0, 90, 100, 40), "金币商城", "goToGoldStore", DARK, 13),
             button("fanliLink", (100, 90, 100, 40), "返利申请", "goToFanli", DARK, 13),
             button("goldCoin", (200, 90, 100, 40), "赚金币", "getGoldCoin", DARK, 13)]
    middle = free({"class": "UIView", "id": "middle", "properties": {"backgroundColor": "#FFFFFF", "clipsToBounds": True},
                   "subviews": [
                       label("activityTitle", (15, 8, 60, 20), "专属活动", 14),
                       button("activityLink", (220, 8, 65, 20), "查看", "goToActivityVC", size=12),
                       label("activity", (15, 32, 270, 20), "", 13, GREY),
                       label("fanliTitle", (15, 58, 60, 20), "返利", 14),
                       button("fanliCheck", (215, 58, 70, 20), "展开", "checkFanli:", size=12, selected_title="收起"),
                       free(label("fanliText", (15, 82, 270, 47), "", 13, GREY, numberOfLines=0)),
                   ],
                   "constraints": [c("fanliText", "top", "middle", "top", 82),
                                   c("fanliText", "leading", "middle", "leading", 15),
                                   c("fanliText", "width", constant=270),
                                   c("fanliText", "height", constant=47, id_="fanliHeight")]})
    news = {"class": "UIView", "id": "newsHolder", "frame": frame(0, 0, 300, 160),
            "properties": {"backgroundColor": "#FFFFFF"},
            "subviews": [label("newsTitle", (15, 8, 100, 20), "最新消息", 14),
                         button("newsMore", (215, 8, 70, 20), "更多", "doMore", size=12)]}
    news = free(news)
    scroll = {"class": "UIScrollView", "id": "homeScroll", "frame": frame(0, 0, 300, 680),
              "properties": {"autoresizingMask": 18, "backgroundColor": "#F5F5F5"},
              "subviews": [{"class": "UIView", "id": "head", "frame": frame(0, 0, 300, 140),
                            "properties": {"backgroundColor": "#FFFFFF"}, "subviews": head + boxes},
                           middle, news],
              "constraints": [c("middle", "top", "homeScroll", "top", 150),
                              c("middle", "leading", "homeScroll", "leading"),
                              c("middle", "width", constant=300),
                              c("middle", "height", constant=160, id_="middleHeight"),
                              c("newsHolder", "top", "middle", "bottom", 10),
                              c("newsHolder", "leading", "homeScroll", "leading"),
                              c("newsHolder", "width", constant=300),
                              c("newsHolder", "height", constant=160)]}
    root = {"class": "UIView", "id": "homeRoot", "frame": frame(0, 0, 300, 680),
            "properties": {"backgroundColor": "#F5F5F5", "autoresizingMask": 18}, "subviews": [scroll]}
    return {"identifier": "ZQSuHomeVC", "class": "ZQSuHomeVC", "view": root,
            "outlets": {"scrollView": "homeScroll", "bottomView": "newsHolder", "nameL": "playerName", "ptbL": "coins",
                        "djqL": "vouchers", "activityL": "activity", "fanliL": "fanliText", "userBtn": "avatar",
                        "fanH": "fanliHeight", "midViewH": "middleHeight", "checkBtn": "fanliCheck",
                        "moreBtn": "newsMore", "rzBtn": "realName"}}


def plain(identifier, title):
    return {"identifier": identifier, "class": "UIViewController",
            "view": {"class": "UIView", "id": identifier + "Root", "frame": frame(0, 0, 300, 680),
                     "properties": {"backgroundColor": "#F5F5F5", "autoresizingMask": 18},
                     "subviews": [label(identifier + "Title", (0, 12, 300, 20), title, 16, DARK, textAlignment=1)]}}


def title_bar(prefix, with_title, back_action, close_action=None):
    items = [button(prefix + "Back", (0, 0, 44, 44), "返回", back_action, DARK, 13)]
    if with_title:
        items.append(label(prefix + "Title", (44, 12, 212, 20), "", 16, DARK, textAlignment=1))
    if close_action:
        items.append(button(prefix + "Close", (256, 0, 44, 44), "关闭", close_action, DARK, 13))
    return {"class": "UIView", "id": prefix + "Bar", "frame": frame(0, 0, 300, 44),
            "properties": {"backgroundColor": "#FFFFFF", "autoresizingMask": 2}, "subviews": items}


def web_page():
    root = {"class": "UIView", "id": "webRoot", "frame": frame(0, 0, 300, 680),
            "properties": {"backgroundColor": "#FFFFFF", "autoresizingMask": 18},
            "subviews": [title_bar("web", True, "goBack", "removeClick"),
                         {"class": "UIWebView", "id": "webPage", "frame": frame(0, 46, 300, 634),
                          "properties": {"autoresizingMask": 18, "backgroundColor": "white"}}]}
    return {"identifier": "ZQSuWebVC", "class": "ZQSuWebVC", "view": root,
            "outlets": {"webView": "webPage", "titleL": "webTitle"}}


def service():
    root = {"class": "UIView", "id": "serviceRoot", "frame": frame(0, 0, 300, 680),
            "properties": {"backgroundColor": "#FFFFFF", "autoresizingMask": 18},
            "subviews": [
                {"class": "UIView", "id": "serviceBar", "frame": frame(0, 0, 300, 44),
                 "properties": {"backgroundColor": "#FFFFFF", "autoresizingMask": 2},
                 "subviews": [button("serviceBack", (0, 0, 44, 44), "返回", "goBack", DARK, 13),
                              label("serviceTitle", (44, 12, 140, 20), "客服中心", 16, DARK),
                              button("feedback", (200, 7, 90, 30), "问题反馈", "goToFeedBackVC", size=13)]},
                {"class": "UIWebView", "id": "chatPage", "frame": frame(0, 46, 300, 634),
                 "properties": {"autoresizingMask": 18, "backgroundColor": "white"}}]}
    return {"identifier": "ZQSuServiceVC", "class": "ZQSuServiceVC", "view": root,
            "outlets": {"webView": "chatPage", "backBtn": "serviceBack"}}


def tag_label(id_):
    return {"class": "UILabel", "id": id_, "frame": frame(15, 12, 36, 16),
            "properties": {"font": {"size": 11}, "textColor": "white", "textAlignment": 1,
                           "layer.cornerRadius": 3, "clipsToBounds": True}}


def home_cell():
    cell = {"class": "ZQSuHomeCell", "id": "cell", "frame": frame(0, 0, 300, 40),
            "properties": {"backgroundColor": "#FFFFFF", "selectionStyle": 0},
            "outlets": {"tagL": "tag", "contentL": "title"},
            "subviews": [tag_label("tag"), label("title", (58, 10, 227, 20), "", 13, DARK)]}
    return {"objects": [cell]}


def message_cell():
    cell = {"class": "ZQSuHomeMsgCell", "id": "cell", "frame": frame(0, 0, 300, 90),
            "properties": {"backgroundColor": "#FFFFFF", "selectionStyle": 0},
            "outlets": {"tagL": "tag", "iconView": "icon", "imageW": "iconWidth", "contentL": "title", "timeL": "time"},
            "subviews": [
                free({"class": "UIImageView", "id": "icon", "properties": {"contentMode": 2, "clipsToBounds": True}}),
                free({"class": "UIView", "id": "text", "subviews": [
                    tag_label("tag"), label("title", (15, 10, 200, 40), "", 13, DARK, numberOfLines=2),
                    label("time", (15, 60, 200, 16), "", 11, GREY)]})],
            "constraints": [c("icon", "leading", "cell", "leading", 15),
                            c("icon", "top", "cell", "top", 10),
                            c("icon", "height", constant=70),
                            c("icon", "width", constant=70, id_="iconWidth"),
                            c("text", "leading", "icon", "trailing"),
                            c("text", "top", "cell", "top"),
                            c("text", "trailing", "cell", "trailing"),
                            c("text", "bottom", "cell", "bottom")]}
    return {"objects": [cell]}


def storyboard():
    return {"initialViewController": "ZQSuspendVC",
            "scenes": [container(), home(), make_list_layouts.SCENES["ZQSuKaiFuVC"](), make_list_layouts.SCENES["ZQSuWelfareVC"](),
                       make_list_layouts.SCENES["ZQSuTradeVC"](), service(), web_page(),
                       make_list_layouts.SCENES["ZQSuHomeMsgVC"](), make_list_layouts.SCENES["ZQSuCouponVC"]()]}


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "..", "..", "account", "resources", "ZQSDK.bundle")
    os.makedirs(out, exist_ok=True)
    for name, doc in (("ZQSuspendVC.storyboard", storyboard()), ("ZQSuHomeCell.nib", home_cell()),
                      ("ZQSuHomeMsgCell.nib", message_cell()),
                      *((name, make()) for name, make in make_list_layouts.NIBS.items())):
        with open(os.path.join(out, name), "w", encoding="utf-8") as f:
            json.dump(doc, f, ensure_ascii=False, indent=1)
            f.write("\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
