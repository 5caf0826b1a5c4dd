/*
 * Runs the home tab through three stages once its view loads: the account request, then the news
 * request, then the layout. The account request fills the labels and the rebate block. Only its
 * success starts the news request, whose items fill the short table. Every answer is dropped when
 * the screen is gone or its login no longer lasts. The views that are made in code are created on
 * first use and reused afterwards. Storyboard outlets and actions are bound by name at the end of
 * the file.
 */
#include "usercenter/center/screens/ZQSuHomeVC.h"

#include "net/http/SDPURLResponseSerialization.h"
#include "net/keyvalue/NSObjectZQKeyValue.h"
#include "platform/core/Format.h"
#include "platform/core/Log.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/URL.h"
#include "platform/ui/Action.h"
#include "platform/ui/Application.h"
#include "platform/ui/Font.h"
#include "platform/ui/ImageNamed.h"
#include "platform/ui/Nib.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/Window.h"
#include "usercenter/account/screens/CXRRealNameDelegate.h"
#include "usercenter/account/screens/CXRRealNameView.h"
#include "usercenter/account/screens/CXRSubNameVC.h"
#include "usercenter/account/ui/CXRWindowManager.h"
#include "usercenter/account/session/SdkBundlePaths.h"
#include "usercenter/account/session/ValueText.h"
#include "usercenter/account/session/WebPageQuery.h"
#include "usercenter/account/session/ShareVale.h"
#include "usercenter/account/ui/UIButtonZQImageTitleSpacing.h"
#include "usercenter/account/ui/UIViewLabelHeight.h"
#include "usercenter/account/net/UserCenterEndpoints.h"
#include "usercenter/account/net/UserCenterReply.h"
#include "usercenter/account/session/UserCenterNeighbours.h"
#include "usercenter/center/screens/CenterWebPages.h"
#include "usercenter/center/screens/ReplyValues.h"
#include "usercenter/center/screens/ZQSuHomeCell.h"
#include "usercenter/center/screens/ZQSuWebVC.h"

namespace {

constexpr unsigned long kShowsNetworkActivity = 0x1;

ui::StoryboardRef centerStoryboard() {
  return ui::Storyboard::storyboardWithName("ZQSuspendVC", ns::Bundle::bundleWithPath(SdkBundlePaths::getBundlePath()));
}

}  // namespace

// The observer token from viewDidLoad must be removed here, or the notification centre would keep
// it after the screen is gone.
ZQSuHomeVC::~ZQSuHomeVC() {
  if (observer_) ns::NotificationCenter::defaultCenter().removeObserver(observer_.get());
}

// Created on first use and shared by both requests. When the response serializer is an
// SDPHTTPResponseSerializer, "text/html" is added to the types it accepts. If no types were set,
// it starts from an empty set.
std::shared_ptr<SDPHTTPSessionManager> ZQSuHomeVC::manager() {
  if (!manager_) {
    manager_ = SDPHTTPSessionManager::manager();
    if (auto serializer = std::dynamic_pointer_cast<SDPHTTPResponseSerializer>(manager_->responseSerializer())) {
      auto types = serializer->acceptableContentTypes().value_or(std::set<std::string>());
      types.insert("text/html");
      serializer->setAcceptableContentTypes(types);
    }
  }
  return manager_;
}

// A full-screen layer of 20% black that dims everything behind the real-name form. It is made once
// and reused each time the form is shown.
std::shared_ptr<ui::View> ZQSuHomeVC::coverView() {
  if (!coverView_) {
    coverView_ = std::make_shared<ui::View>(ui::Screen::mainScreen()->bounds());
    coverView_->setBackgroundColor(ui::Color::colorWithWhite(0, 0.2));
  }
  return coverView_;
}

// Built for this tab's login, placed at the centre of the screen, and given this screen as its
// delegate through a weak reference. When realNameView returns nothing, the next call tries again.
std::shared_ptr<CXRRealNameView> ZQSuHomeVC::rzView() {
  if (!rzView_) {
    rzView_ = CXRRealNameView::realNameView(login_);
    if (rzView_) {
      const cg::Size screen = ui::Screen::mainScreen()->bounds().size;
      rzView_->setCenter(cg::Point{screen.width / 2, screen.height / 2});
      rzView_->setReponse(nullptr);
      rzView_->setDelegate(std::weak_ptr<objc::Object>(sharedFromThis<ZQSuHomeVC>()));
    }
  }
  return rzView_;
}

// Three rows of 40 points fill the fixed 120-point frame exactly, which is why scrolling is off.
// The nib is registered under the cell's reuse identifier so that dequeueing in
// tableViewCellForRowAtIndexPath yields a ZQSuHomeCell.
std::shared_ptr<ui::TableView> ZQSuHomeVC::tableView() {
  if (!tableView_) {
    tableView_ = std::make_shared<ui::TableView>(cg::Rect(0, 37, 300, 120), ui::TableViewStyle::Plain);
    tableView_->setRowHeight(40);
    tableView_->setScrollEnabled(false);
    tableView_->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
    auto self = sharedFromThis<ZQSuHomeVC>();
    tableView_->setDataSource(self);
    tableView_->setDelegate(self);
    tableView_->registerNib(
        ui::Nib::nibWithName("ZQSuHomeCell", ns::Bundle::bundleWithPath(SdkBundlePaths::getBundlePath())),
        ZQSuHomeCell::kReuseIdentifier);
  }
  return tableView_;
}

// The notification is observed before the data request starts. The block holds the screen weakly,
// so the observer does not keep the screen alive.
void ZQSuHomeVC::viewDidLoad() {
  ui::ViewController::viewDidLoad();
  std::weak_ptr<ZQSuHomeVC> weakSelf = sharedFromThis<ZQSuHomeVC>();
  observer_ = ns::NotificationCenter::defaultCenter().addObserverForName(
      CenterWebPages::kRealNameNotification, nullptr, nullptr, [weakSelf](const ns::Notification&) {
        if (auto me = weakSelf.lock()) me->RzUpdated();
      });
  // Runs before the table is added to bottomView. This is harmless because tableView() creates the
  // table on whichever call comes first.
  loadData();
  for (auto* outlet : {&checkBtn, &moreBtn}) {
    if (auto button = outlet->lock())
      UIButtonZQImageTitleSpacing::layoutButtonWithEdgeInsetsStyle(*button, ZQButtonEdgeInsetsStyleRight, 5);
  }
  if (auto holder = bottomView.lock()) holder->addSubview(tableView());
}

// Asks for this login's account page by its user name and the game id. A success hands the "c"
// part of the reply to initUIWithData and only then asks for the news.
void ZQSuHomeVC::loadData() {
  const auto account = login_.account();
  if (!account) return;  // its login has ended: nobody's page is asked for
  ns::Dictionary parameters{{"username", *account}, {"gid", ShareVale::sharedInstance()->gameID()}};
  std::weak_ptr<ZQSuHomeVC> weakSelf = sharedFromThis<ZQSuHomeVC>();
  manager()->POST(
      UserCenterEndpoints::url(UserCenterEndpoint::HomeIndex), parameters,
      [weakSelf](const ns::URLSessionDataTaskRef&, const ns::Value& reply) {
        auto me = weakSelf.lock();
        // A screen that has gone away, a login that has ended, or a reply that is not a success
        // leaves data_ and the screen as they were, and no news request follows.
        if (!me || !me->login_.lasts() || !UserCenterReply::isASuccess(reply)) return;
        me->data_ = reply["c"];
        me->initUIWithData(me->data_);
        me->loadMsgData();
      },
      [](const ns::URLSessionDataTaskRef&, const ns::ErrorRef& error) {
        // A failure is only logged; the labels keep whatever they last showed.
        ns::log(ns::format("error = %@", error ? error->description() : std::string("(null)")));
      });
}

// Asks for the three latest items for this game. The request does not depend on the login, but the
// answer is still dropped once that login has ended.
void ZQSuHomeVC::loadMsgData() {
  ns::Dictionary parameters{{"gid", ShareVale::sharedInstance()->gameID()}, {"num", "3"}};
  std::weak_ptr<ZQSuHomeVC> weakSelf = sharedFromThis<ZQSuHomeVC>();
  manager()->POST(
      UserCenterEndpoints::url(UserCenterEndpoint::NewsLists), parameters,
      [weakSelf](const ns::URLSessionDataTaskRef&, const ns::Value& reply) {
        auto me = weakSelf.lock();
        if (!me || !me->login_.lasts()) return;
        // The list is rebuilt from scratch on every successful answer. Entries that do not map to
        // a ZQSuHomeMsgModel are skipped.
        me->msgData_.clear();
        // Anything but an array of items gives an empty list.
        ns::Value items = kv_objectArrayWithKeyValuesArray<ZQSuHomeMsgModel>(UserCenterReply::firstEntries(reply["lists"]));
        if (auto list = items.array()) {
          for (const auto& item : list->values())
            if (auto model = item.as<ZQSuHomeMsgModel>()) me->msgData_.push_back(model);
        }
        // Reload after the list is rebuilt, so the row count and the cells read the new msgData_.
        me->tableView()->reloadData();
      },
      [](const ns::URLSessionDataTaskRef&, const ns::ErrorRef&) {});
}

// Reads the player block from "uinfo", the activity line from "post" and the rebate text from
// "ginfo". Missing keys are passed to replyText as they are.
void ZQSuHomeVC::initUIWithData(const ns::Value& d) {
  const ns::Value u = d["uinfo"];
  if (auto label = nameL.lock()) label->setText(ns::format("玩家:%@", replyText(u["nicename"])));
  const std::string avatar = replyText(u["avatar"]);
  // With an empty avatar address no download starts, and the button keeps its storyboard image.
  if (auto button = userBtn.lock(); button && !avatar.empty()) {
    auto placeholder = ui::imageNamed(SdkBundlePaths::getImagePath(kAvatarPlaceholder));
    std::weak_ptr<ui::Button> weakButton = button;
    UserCenterNeighbours::setButtonBackgroundImageWithURL()(
        button, ns::URL::URLWithString(avatar), ui::ControlStateNormal, placeholder, kShowsNetworkActivity, kAvatarSide,
        kAvatarSide,
        [weakButton](const std::shared_ptr<ui::Image>&, const ns::ErrorRef& error) {
          auto shown = weakButton.lock();
          if (error && shown)
            shown->setBackgroundImage(ui::imageNamed(SdkBundlePaths::getImagePath(kAvatarPlaceholder)),
                                      ui::ControlStateNormal);
        });
  }
  if (auto label = ptbL.lock()) label->setText(ns::format("平台币:%@个", replyText(u["money"])));
  if (auto label = djqL.lock()) label->setText(ns::format("代金券:%@元", replyText(u["djq"])));
  // The button can be tapped only while the shared state says the player is not yet real-named.
  if (auto button = rzBtn.lock()) button->setEnabled(!ShareVale::sharedInstance()->isRealNamed());
  if (auto label = activityL.lock()) label->setText(replyText(d["post"]["t_desc"]));
  const std::string fanli = replyText(d["ginfo"]["fanli"]);
  if (auto label = fanliL.lock()) label->setText(fanli);
  // The rebate text is measured at a width of 270 with a 13-point system font, and that height
  // decides between the two layouts.
  layoutRebate(UIViewLabelHeight::getLabelHeightByWidth(kFanliTextWidth, fanli, ui::Font::systemFontOfSize(kFanliFontSize)));
}

void ZQSuHomeVC::setContentHeight(double height) {
  if (auto scroll = scrollView.lock()) scroll->setContentSize(cg::Size{0, height});
}

// The result is kept in realHeight_ so checkFanli can expand to it later. For a 30-point text the
// shortfall is 47 - 30 = 17, which gives a text height of 30, a block of 160 - 17 = 143 and
// content of 597 - 17 = 580, with the expand button hidden.
void ZQSuHomeVC::layoutRebate(double realHeight) {
  realHeight_ = realHeight;
  auto check = checkBtn.lock();
  if (realHeight_ < kFanliCollapsed) {
    if (check) check->setHidden(true);
    if (auto c = fanH.lock()) c->setConstant(realHeight_);
    if (auto c = midViewH.lock()) c->setConstant(kMidViewHeight - (kFanliCollapsed - realHeight_));
    setContentHeight(kContentHeight - (kFanliCollapsed - realHeight_));
  } else {
    if (check) check->setHidden(false);
    if (auto c = fanH.lock()) c->setConstant(kFanliCollapsed);
    if (auto c = midViewH.lock()) c->setConstant(kMidViewHeight);
    setContentHeight(kContentHeight);
  }
}

// Alternates between collapsed and the full measured height. For an 80-point text, the first tap
// gives 33 extra points: 80 for the text, 193 for the block and 630 for the content. The next tap
// restores 47, 160 and 597.
void ZQSuHomeVC::checkFanli(const std::shared_ptr<ui::Button>& sender) {
  if (!sender) return;
  const double extra = sender->isSelected() ? 0 : realHeight_ - kFanliCollapsed;
  if (auto c = fanH.lock()) c->setConstant(kFanliCollapsed + extra);
  if (auto c = midViewH.lock()) c->setConstant(kMidViewHeight + extra);
  setContentHeight(kContentHeight + extra);
  // The selected state is flipped after the layout, so the next tap reads the state this tap left.
  sender->setSelected(!sender->isSelected());
}

// The row count comes from msgData_, which keeps the at() lookup in tableViewCellForRowAtIndexPath
// within range.
long ZQSuHomeVC::tableViewNumberOfRowsInSection(const ui::TableViewRef&, long) {
  return static_cast<long>(msgData_.size());
}

ui::TableViewCellRef ZQSuHomeVC::tableViewCellForRowAtIndexPath(const ui::TableViewRef& table,
                                                                const ui::IndexPath& indexPath) {
  auto cell = table->dequeueReusableCellWithIdentifier(ZQSuHomeCell::kReuseIdentifier, indexPath);
  if (auto home = std::dynamic_pointer_cast<ZQSuHomeCell>(cell))
    home->setModel(msgData_.at(static_cast<std::size_t>(indexPath.row)));
  return cell;
}

void ZQSuHomeVC::tableViewDidSelectRowAtIndexPath(const ui::TableViewRef&, const ui::IndexPath& indexPath) {
  // Rows outside the list are ignored.
  if (indexPath.row < 0 || indexPath.row >= static_cast<long>(msgData_.size())) return;
  loadWebVcWithUrl(replyText(msgData_[static_cast<std::size_t>(indexPath.row)]->url), kNewsTitle);
}

// Opens the page as a sub-page over this tab, under the given title.
void ZQSuHomeVC::loadWebVcWithUrl(const std::string& url, const std::string& name) {
  ZQSuWebVC::openOver(sharedFromThis<ZQSuHomeVC>(), url, name);
}

void ZQSuHomeVC::loadMsgVC() {
  auto storyboard = centerStoryboard();
  auto list = storyboard ? storyboard->instantiateViewControllerWithIdentifier("ZQSuHomeMsgVC") : nullptr;
  // A list that cannot take itself away again would cover the panel for good.
  if (!std::dynamic_pointer_cast<ZQSubPage>(list)) {
    ns::log("The message list is not part of this application");
    return;
  }
  ZQSubPage::openSubPage(sharedFromThis<ZQSuHomeVC>(), list);
}

// Each box link hands its page key from the endpoint table to CXRSubNameVC::openBoxPage.
void ZQSuHomeVC::goToBoxWithKey(const std::string& key) { CXRSubNameVC::openBoxPage(key); }

void ZQSuHomeVC::goToGoldStore() { goToBoxWithKey(UserCenterEndpoints::value(UserCenterEndpoint::GoldStorePageKey)); }
void ZQSuHomeVC::goToFanli() { goToBoxWithKey(UserCenterEndpoints::value(UserCenterEndpoint::FanliPageKey)); }
void ZQSuHomeVC::getGoldCoin() { goToBoxWithKey(UserCenterEndpoints::value(UserCenterEndpoint::ScoreMissionPageKey)); }

// Reads the address from the last successful account answer stored in data_.
void ZQSuHomeVC::goToActivityVC() { loadWebVcWithUrl(replyText(data_["post"]["url"]), kActivityTitle); }

void ZQSuHomeVC::doMore() { loadMsgVC(); }

// Does nothing until the container has set a block.
void ZQSuHomeVC::changeUser() {
  if (loginOutBlock_) loginOutBlock_();
}

// The account-centre address is followed by the query that WebPageQuery builds for this tab's
// login, and the page gets an empty title.
void ZQSuHomeVC::goToUserVC() {
  loadWebVcWithUrl(ns::format("%@%@", UserCenterEndpoints::value(UserCenterEndpoint::AccountCenterPage),
                              WebPageQuery::getWebViewURLArgument(login_)),
                   "");
}

// The form is placed on the dimming layer, and the layer is placed on the top window. If either
// the form or the window is missing, nothing is shown.
void ZQSuHomeVC::doRzBtnClick() {
  auto form = rzView();
  auto top = CXRWindowManager::topWindow();
  if (!form || !top) return;
  auto cover = coverView();
  cover->addSubview(form);
  top->addSubview(cover);
}

// Called through the real-name delegate selector registered below. It hides the button once the
// shared state says the player is real-named, then takes the form and its layer off screen.
void ZQSuHomeVC::realNameViewResponse() {
  if (auto button = rzBtn.lock())
    button->setHidden(ShareVale::sharedInstance()->isRealNamed());
  if (rzView_) rzView_->removeFromSuperview();
  if (coverView_) coverView_->removeFromSuperview();
}

// Reached from the real-name notification. It marks the shared state as real-named and disables
// the button, but does not hide it.
void ZQSuHomeVC::RzUpdated() {
  ShareVale::sharedInstance()->setIsRz(ns::Value("1"));
  if (auto button = rzBtn.lock()) button->setEnabled(false);
}

// The names must match the storyboard outlets, or the weak outlets stay empty and the code that
// reads them does nothing.
OBJC_REGISTER(ZQSuHomeVC, UIViewController) {
  cls.property("scrollView", &ZQSuHomeVC::scrollView);
  cls.property("bottomView", &ZQSuHomeVC::bottomView);
  cls.property("nameL", &ZQSuHomeVC::nameL);
  cls.property("ptbL", &ZQSuHomeVC::ptbL);
  cls.property("djqL", &ZQSuHomeVC::djqL);
  cls.property("activityL", &ZQSuHomeVC::activityL);
  cls.property("fanliL", &ZQSuHomeVC::fanliL);
  cls.property("userBtn", &ZQSuHomeVC::userBtn);
  cls.property("checkBtn", &ZQSuHomeVC::checkBtn);
  cls.property("moreBtn", &ZQSuHomeVC::moreBtn);
  cls.property("rzBtn", &ZQSuHomeVC::rzBtn);
  cls.property("fanH", &ZQSuHomeVC::fanH);
  cls.property("midViewH", &ZQSuHomeVC::midViewH);
}

UI_METHODS(ZQSuHomeVC) {
  methods.add("doRzBtnClick", &ZQSuHomeVC::doRzBtnClick);
  methods.add("goToGoldStore", &ZQSuHomeVC::goToGoldStore);
  methods.add("goToFanli", &ZQSuHomeVC::goToFanli);
  methods.add("getGoldCoin", &ZQSuHomeVC::getGoldCoin);
  methods.add("goToActivityVC", &ZQSuHomeVC::goToActivityVC);
  methods.add("doMore", &ZQSuHomeVC::doMore);
  methods.add("changeUser", &ZQSuHomeVC::changeUser);
  methods.add("goToUserVC", &ZQSuHomeVC::goToUserVC);
  // The trailing colon marks the one action that receives its sender, the expand button.
  methods.add("checkFanli:", &ZQSuHomeVC::checkFanli);
  // The real-name view calls this selector. Its arguments are ignored, and an empty value is
  // returned.
  methods.add(CXRRealNameDelegate::kResponseSelector,
              std::function<ns::Value(ZQSuHomeVC&, const std::vector<ns::Value>&)>(
                  [](ZQSuHomeVC& home, const std::vector<ns::Value>&) {
                    home.realNameViewResponse();
                    return ns::Value();
                  }));
}
