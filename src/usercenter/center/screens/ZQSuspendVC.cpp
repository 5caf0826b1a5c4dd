/*
 * Runs the floating-ball user center. On load it detects a safe-area device, sizes the panel for
 * the current orientation, asks the server for the red-dot counts and styles the tab buttons. It
 * then builds one child per tab and shows the first, with its button disabled. btnClick swaps the
 * content to the tapped tab's child and clears that tab's dot by storing the fetched counts in
 * ShareVale, whose stored values decide later whether the dots show. setLogin ties the centre to a
 * login whose end closes it and stops count answers from being applied. Each way out dismisses the
 * centre and then tells the ball owner it closed.
 */
#include "usercenter/center/screens/ZQSuspendVC.h"

#include "platform/core/Log.h"
#include "platform/core/TextValues.h"
#include "platform/foundation/Bundle.h"
#include "platform/system/Device.h"
#include "platform/ui/Action.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/Window.h"
#include "usercenter/account/session/SdkBundlePaths.h"
#include "usercenter/account/session/ShareVale.h"
#include "usercenter/account/ui/UIButtonZQImageTitleSpacing.h"
#include "usercenter/account/net/UserCenterEndpoints.h"
#include "usercenter/account/session/UserCenterNeighbours.h"
#include "usercenter/account/ui/ZQFloatingBallOwner.h"
#include "platform/foundation/AnswerFields.h"
#include "usercenter/account/net/UserCenterReply.h"
#include "usercenter/center/screens/ZQSuHomeVC.h"

namespace {

// Panel layout by device and orientation: top, width, left, bottom bar.
struct PanelLayout {
  double top, width, left, bottom;
};

PanelLayout panelLayout(bool notched, bool portrait) {
  // For a notched phone in landscape the panel starts 44 pt from the left edge and is 344 wide; in
  // portrait it drops 44 from the top instead. Other devices only lower it 22 in portrait.
  if (notched) return portrait ? PanelLayout{44, 300, 0, 83} : PanelLayout{0, 344, 44, 83};
  return portrait ? PanelLayout{22, 300, 0, 49} : PanelLayout{0, 300, 0, 49};
}

}  // namespace

std::shared_ptr<SDPHTTPSessionManager> ZQSuspendVC::manager() {
  // Created on first use and then kept, so repeated count requests share one session manager.
  if (!manager_) manager_ = SDPHTTPSessionManager::manager();
  return manager_;
}

void ZQSuspendVC::viewDidLoad() {
  ui::ViewController::viewDidLoad();
  auto key = ui::Application::sharedApplication()->keyWindow();
  // Notched means a key window with a bottom safe-area inset on system 11 or later; with no key
  // window at load the plain layout is used.
  isX_ = ns::doubleValue(sys::Device::currentDevice()->systemVersion()) >= 11.0 && key &&
         key->safeAreaInsets().bottom > 0;
  // Needs isX_ from the line above, since the layout table is chosen by it.
  recordScreenStatus();
  showRedCount();
  if (auto bar = bottomView.lock()) {
    // Tags 10 to 14, one per tab; a tag that is not a button is skipped.
    for (long tag = kFirstTabTag; tag < kFirstTabTag + kTabCount; ++tag) {
      if (auto button = std::dynamic_pointer_cast<ui::Button>(bar->viewWithTag(tag)))
        UIButtonZQImageTitleSpacing::layoutButtonWithEdgeInsetsStyle(*button, ZQButtonEdgeInsetsStyleTop, 10);
    }
  }
  addChildVcs();
  // Home starts selected and disabled, and btnClick also ignores the chosen button, so tapping it
  // again does nothing.
  chooseBtn_ = homeBtn.lock();
  if (chooseBtn_) chooseBtn_->setEnabled(false);
}

void ZQSuspendVC::addChildVcs() {
  auto storyboard = ui::Storyboard::storyboardWithName(
      "ZQSuspendVC", ns::Bundle::bundleWithPath(SdkBundlePaths::getBundlePath()));
  if (!storyboard) return;
  std::weak_ptr<ZQSuspendVC> weakSelf = sharedFromThis<ZQSuspendVC>();
  for (int i = 0; i < kTabCount; ++i) {
    auto child = storyboard->instantiateViewControllerWithIdentifier(kChildIdentifiers[i]);
    // children[i] must stay matched with tag 10 + i, because btnClick indexes childViewControllers
    // by tag.
    if (!child) child = std::make_shared<ui::ViewController>();  // keeps the tags and children in step
    ZQCentreLogin::hand(child, login_);
    // Only the home child gets the logout relay and is put into the content view now; the others
    // are added when their tab is tapped.
    if (i == 0) {
      if (auto home = std::dynamic_pointer_cast<ZQSuHomeVC>(child)) {
        home->setLoginOutBlock([weakSelf] {
          auto me = weakSelf.lock();
          if (!me || !me->loginOutBlock_) return;
          me->loginOutBlock_();
          // (the end of its login may have closed it already)
          if (!me->isBeingDismissed()) me->dismissViewControllerAnimated(true);
          ZQFloatingBallOwner::shared().closed(ZQFloatingBallOwner::Screen::UserCentre);
        });
      }
      if (auto content = tempView.lock()) {
        child->view()->setFrame(content->bounds());
        content->addSubview(child->view());
      }
    }
    addChildViewController(child);
  }
}

void ZQSuspendVC::recordScreenStatus() {
  const cg::Size screen = ui::Screen::mainScreen()->bounds().size;
  // A screen taller than it is wide counts as portrait (1); a square one counts as landscape.
  setScreenFlag(screen.height > screen.width ? 1 : 0);
}

void ZQSuspendVC::viewWillTransitionToSize(cg::Size size) { setScreenFlag(size.width > size.height ? 0 : 1); }

void ZQSuspendVC::setScreenFlag(int flag) {
  screenFlag_ = flag;
  const bool portrait = flag == 1;
  ns::log(isX_ ? (portrait ? "X 竖屏 " : "X 横屏 ") : (portrait ? "其他 竖屏 " : "其他 横屏 "));
  const PanelLayout layout = panelLayout(isX_, portrait);
  if (auto c = top.lock()) c->setConstant(layout.top);
  if (auto c = width.lock()) c->setConstant(layout.width);
  if (auto c = left.lock()) c->setConstant(layout.left);
  if (auto c = bottomH.lock()) c->setConstant(layout.bottom);
}

void ZQSuspendVC::btnClick(const std::shared_ptr<ui::Button>& sender) {
  if (!sender || sender == chooseBtn_) return;
  // Tab tags start at 10, so tag 12 gives index 2, the welfare child; an index outside the
  // children returns before any state changes.
  const long index = sender->tag() - kFirstTabTag;
  const auto& children = childViewControllers();
  if (index < 0 || index >= static_cast<long>(children.size())) return;
  // The new button is disabled and the previous one enabled again, so only the chosen tab refuses
  // taps.
  sender->setEnabled(false);
  auto child = children[static_cast<std::size_t>(index)];
  auto content = tempView.lock();
  if (content) child->view()->setFrame(content->bounds());
  if (chooseBtn_) chooseBtn_->setEnabled(true);
  chooseBtn_ = sender;

  auto store = ShareVale::sharedInstance();
  // Storing the fetched counts marks them seen: showRedCount hides a dot while the stored count is
  // at least the server's.
  if (sender->tag() == kWelfareTag) {
    if (auto dot = welfareRed.lock(); dot && !dot->isHidden()) {
      store->setSuGiftCount(suGiftCount_);
      store->setSuCouponCount(suCouponCount_);
      dot->setHidden(true);
    }
  } else if (sender->tag() == kFirstTabTag) {
    if (auto dot = homeRed.lock(); dot && !dot->isHidden()) {
      store->setSuHomeCount(suHomeCount_);
      dot->setHidden(true);
    }
  }
  // Only one child view sits in the content at a time; the previous one is taken out before the
  // new one is added.
  if (child->view() != addView_) {
    if (addView_) addView_->removeFromSuperview();
    addView_ = child->view();
    if (content) content->addSubview(addView_);
  }
}

void ZQSuspendVC::setLogin(ZQLoginTie login) {
  login_ = std::move(login);
  // Weak, so the login's watch does not keep the centre alive.
  std::weak_ptr<ZQSuspendVC> weakSelf = sharedFromThis<ZQSuspendVC>();
  // A centre left open over an ended login would act for nobody, or be taken for the next one's.
  loginWatch_ = login_.whenEnded([weakSelf] {
    auto me = weakSelf.lock();
    // Only a centre still presented and not already leaving is closed, so an end during dismissal
    // does not dismiss it twice.
    if (me && me->presentingViewController() && !me->isBeingDismissed()) me->hiddenHelperVC();
  });
}

void ZQSuspendVC::goBackGameVC() { hiddenHelperVC(); }

void ZQSuspendVC::hiddenHelperVC() {
  // Leaving first: the ball's owner may bring it back only when the user center is on its way out.
  dismissViewControllerAnimated(true);
  ZQFloatingBallOwner::shared().closed(ZQFloatingBallOwner::Screen::UserCentre);
}

void ZQSuspendVC::showRedCount() {
  const auto account = login_.account();
  if (!account) return;  // its login has ended: nobody's counts are asked for
  ns::Dictionary parameters{{"username", *account}, {"gid", ShareVale::sharedInstance()->gameID()}};
  std::weak_ptr<ZQSuspendVC> weakSelf = sharedFromThis<ZQSuspendVC>();
  manager()->POST(
      UserCenterEndpoints::url(UserCenterEndpoint::HomeNumber), parameters,
      [weakSelf](const ns::URLSessionDataTaskRef&, const ns::Value& reply) {
        auto me = weakSelf.lock();
        // An answer that arrives after the centre is gone, after its login ended, or that is not a
        // success changes nothing.
        if (!me || !me->login_.lasts() || !UserCenterReply::isASuccess(reply)) return;
        const ns::Value counts = reply["c"];
        // A count that is not wholly one reads none: no dot for it.
        auto count = [](const ns::Value& value) { return static_cast<long>(ns::answerCount(value).value_or(0)); };
        // Example: with a stored home count of 3, a fetched 5 shows the home dot and a fetched 3
        // hides it.
        me->suHomeCount_ = count(counts["posts"]["log"]);
        me->suGiftCount_ = count(counts["card"]["total"]);
        me->suCouponCount_ = count(counts["card"]["log"]);
        auto store = ShareVale::sharedInstance();
        if (auto dot = me->homeRed.lock()) dot->setHidden(store->suHomeCount() >= me->suHomeCount_);
        if (auto dot = me->welfareRed.lock()) {
          dot->setHidden(store->suGiftCount() >= me->suGiftCount_);
          // Either count grown shows the dot.
          if (dot->isHidden()) dot->setHidden(store->suCouponCount() >= me->suCouponCount_);
        }
      },
      [](const ns::URLSessionDataTaskRef&, const ns::ErrorRef&) {});
}

OBJC_REGISTER(ZQSuspendVC, UIViewController) {
  cls.property("top", &ZQSuspendVC::top);
  cls.property("left", &ZQSuspendVC::left);
  cls.property("width", &ZQSuspendVC::width);
  cls.property("bottomH", &ZQSuspendVC::bottomH);
  cls.property("tempView", &ZQSuspendVC::tempView);
  cls.property("bottomView", &ZQSuspendVC::bottomView);
  cls.property("homeBtn", &ZQSuspendVC::homeBtn);
  cls.property("homeRed", &ZQSuspendVC::homeRed);
  cls.property("welfareRed", &ZQSuspendVC::welfareRed);
}

UI_METHODS(ZQSuspendVC) {
  methods.add("btnClick:", &ZQSuspendVC::btnClick);
  methods.add("goBackGameVC", &ZQSuspendVC::goBackGameVC);
}
