/*
 * Opens the login window over the game and passes the login form's outcome to the facade's
 * callbacks. loadAlterLoginVCResultSuccess builds the controller from the storyboard, wraps it in
 * a navigation controller inside a new full-screen window, and records it on the application as
 * the open window. viewDidLoad then sets up the form, loads the logo, asks about the accelerator
 * and starts by the stored login style. A success is handed on only while this controller is still
 * the recorded window and the session lasts. goBackToPreviousWindow then clears the record, fades
 * the backdrop and lets the window go. The load hook puts the opener and a logout relay into the
 * facade's neighbour slots.
 */
#include "usercenter/account/screens/ZQAlterLoginVC.h"

#include "platform/core/Log.h"
#include "platform/foundation/AnswerFields.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/PercentEncoding.h"
#include "platform/foundation/URL.h"
#include "platform/runtime/AssociatedObjects.h"
#include "platform/runtime/LoadHooks.h"
#include "platform/ui/Action.h"
#include "platform/ui/Application.h"
#include "platform/ui/MainThread.h"
#include "platform/ui/PerformSelector.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Storyboard.h"
#include "usercenter/account/ui/CXRMessage.h"
#include "usercenter/account/session/OrderNumbers.h"
#include "usercenter/account/session/RequestParameters.h"
#include "usercenter/account/session/SdkBundlePaths.h"
#include "usercenter/account/session/ValueText.h"
#include "usercenter/account/session/WebPageQuery.h"
#include "usercenter/account/net/NetWorkManager.h"
#include "usercenter/account/session/ShareVale.h"
#include "usercenter/account/session/ZQLoginSession.h"
#include "usercenter/account/net/UserCenterEndpoints.h"
#include "usercenter/account/ui/ZQBaseNav.h"
#include "usercenter/account/ui/ZQFloatingBallOwner.h"
#include "usercenter/account/net/ZQBaseResponse.h"
#include "usercenter/account/screens/ZQLoginView.h"
#include "usercenter/account/screens/ZQLoginViewDelegate.h"

namespace {

// The login window that is open belongs to the application that shows it (held weakly); it is
// cleared when the window starts closing, and a new application starts with none.
const char kOpenLoginWindowKey = 0;

// Gives nullptr when there is no application, nothing is recorded, or the record is not a
// ZQAlterLoginVC.
std::shared_ptr<ZQAlterLoginVC> openWindowController() {
  auto application = ui::Application::sharedApplication();
  if (!application) return nullptr;
  return std::dynamic_pointer_cast<ZQAlterLoginVC>(objc::getAssociatedObjectRef(*application, &kOpenLoginWindowKey));
}

// Passing nullptr stores an empty value, which clears the record; with the Assign policy the
// application does not keep the controller alive.
void setOpenWindowController(const std::shared_ptr<ZQAlterLoginVC>& controller) {
  auto application = ui::Application::sharedApplication();
  if (!application) return;
  objc::setAssociatedObject(*application, &kOpenLoginWindowKey,
                            controller ? ns::Value(std::static_pointer_cast<objc::Object>(controller)) : ns::Value(),
                            objc::AssociationPolicy::Assign);
}

// False for any non-string value, so a missing user name counts as neither third-party kind.
bool containsText(const ns::Value& value, const char* part) {
  return value.isString() && value.str().find(part) != std::string::npos;
}

}  // namespace

// Needs both the record and a held window; the record is cleared as soon as closing begins, so a
// window that is fading out is not returned.
std::shared_ptr<ZQAlterLoginVC> ZQAlterLoginVC::openLoginVC() {
  UI_ASSERT_MAIN();
  auto open = openWindowController();
  return open && open->keyWindow_ ? open : nullptr;
}

void ZQAlterLoginVC::loadAlterLoginVCResultSuccess(ZQLoginSuccessCallback success, ZQLoginFailedCallback failed) {
  UI_ASSERT_MAIN();
  // One login window at a time: a second one could bring a second success.
  if (auto open = openLoginVC()) {
    // Once a window: a game asking for login in a loop would write the line at every ask.
    if (!open->toldAlreadyOpen_) ns::log("A login window is open already; it stays and no other opens");
    // The flag lives on the open window, so each new window logs its first refused request again.
    open->toldAlreadyOpen_ = true;
    return;
  }
  // A missing storyboard, or a scene of another class, leaves controller null; nothing opens and
  // neither callback is ever called.
  auto storyboard =
      ui::Storyboard::storyboardWithName("ZQUserShow", ns::Bundle::bundleWithPath(SdkBundlePaths::getBundlePath()));
  auto controller = std::dynamic_pointer_cast<ZQAlterLoginVC>(
      storyboard ? storyboard->instantiateViewControllerWithIdentifier("ZQAlterLoginVC") : nullptr);
  if (!controller) {
    ns::log("The login window could not be made from the SDK bundle");
    return;
  }
  // The callbacks are stored before the window is built and shown, so an automatic login the form
  // starts on load already finds them.
  controller->setSuccessBlock(std::move(success));
  controller->setFailedBlock(std::move(failed));

  auto window = std::make_shared<ui::Window>();
  window->setRootViewController(ZQBaseNav::withRootViewController(controller));
  window->setFrame(ui::Screen::mainScreen()->bounds());
  // The window is handed over and recorded before it is shown, so openLoginVC reports it open from
  // the start.
  controller->setKeyWindow(window);
  setOpenWindowController(controller);
  ZQFloatingBallOwner::shared().opened(ZQFloatingBallOwner::Screen::LoginWindow);
  window->setHidden(false);

  // The backdrop starts clear and fades to black at kBackdropAlpha (0.5) over kBackdropDuration
  // (0.5 s).
  window->setBackgroundColor(ui::Color::colorWithWhite(0, 0));
  ui::View::animateWithDuration(kBackdropDuration, [window] {
    window->setBackgroundColor(ui::Color::colorWithWhite(0, kBackdropAlpha));
  });
}

ZQAlterLoginVC::~ZQAlterLoginVC() { ns::log("loginVC已销毁"); }

void ZQAlterLoginVC::viewDidLoad() {
  UI_ASSERT_MAIN();
  ZQBaseVC::viewDidLoad();
  ns::log("kavo SDK版本 2.2");
  // Clear, so the window's dimmed backdrop shows around the form.
  view()->setBackgroundColor(ui::Color::clearColor());
  auto form = loginView();
  // Without the form outlet nothing else starts: no logo, no accelerator request, no login style.
  if (!form) {
    ns::log("The login window's layout holds no login form");
    return;
  }
  // Held weakly, so the form does not keep the controller alive.
  form->setDelegate(std::weak_ptr<objc::Object>(shared_from_this()));
  // The form starts kFormDropOffset (600 points) above its place; viewDidAppear springs it back to
  // the identity transform.
  form->setTransform(cg::AffineTransform::makeTranslation(0, kFormDropOffset));
  form->layer()->setCornerRadius(8);
  form->layer()->setMasksToBounds(true);
  form->setUsingStyle(ZQLoginView::kStateLogin);
  loadLogo();
  askForAccelerator();
  startByLoginStyle();
}

void ZQAlterLoginVC::loadLogo() {
  auto form = loginView();
  auto store = ShareVale::sharedInstance();
  // The logo address is the endpoint origin with the escaped channel id as ag and the current
  // timestamp as time.
  const std::string address = UserCenterEndpoints::origin() +
                              ns::format("/appview/kefu/sdk_logo?ag=%@&time=%@",
                                         WebPageQuery::escapedQueryValue(ValueText::textOfValue(store->chanelid())),
                                         OrderNumbers::getNowTimeTimestamp());
  // No placeholder image; the logo is drawn into loginPic at kLogoWidth by kLogoHeight.
  UserCenterNeighbours::setImageWithURL()(form->loginPic.lock(), ns::URL::URLWithString(address), nullptr,
                                          ZQLoginView::kLogoWidth, ZQLoginView::kLogoHeight);
}

void ZQAlterLoginVC::askForAccelerator() {
  ns::Dictionary parameters;
  // The request carries only the game id, under "g".
  NSMutableDictionaryHTTP::setObjectForField(parameters, ShareVale::sharedInstance()->gameID(), "g");
  NetWorkManager::sharedInstance()->PostCouponURL(
      "pay/getjiasu", parameters,
      [](const ns::Value& reply) {
        // Only a dictionary reply whose "b" reads as a true flag turns the accelerator on. Any
        // other reply, a missing or unreadable flag, or a failed request leaves it off, and no
        // error is shown.
        const ns::Value on = reply.isDictionary() ? reply["b"] : ns::Value();
        if (ns::answerFlag(on).value_or(false)) UserCenterNeighbours::accShowTouch()();
      },
      [](const ns::ErrorRef&) {});
}

void ZQAlterLoginVC::startByLoginStyle() {
  auto form = loginView();
  auto store = ShareVale::sharedInstance();
  // Style 0 and unknown values leave the form empty in its login state, 2 fills in the stored
  // name, and 1 fills in name and password and logs in at once.
  switch (store->loginStyle()) {
    case 0:
      form->setUsingStyle(ZQLoginView::kStateLogin);
      break;
    case 2: {
      form->setUsingStyle(ZQLoginView::kStateLogin);
      const ns::Value name = store->userName();
      // A stored name containing "weixin" or "qq" is not shown, so the field stays empty for such
      // accounts.
      const bool thirdParty = containsText(name, "weixin") || containsText(name, "qq");
      if (auto field = form->loginName.lock())
        field->setText(thirdParty ? std::string() : ValueText::textOfValue(name));
      break;
    }
    case 1: {
      const std::string name = ValueText::textOfValue(store->userName());
      const std::string password = ValueText::textOfValue(store->passWord());
      if (auto field = form->loginName.lock()) field->setText(name);
      if (auto field = form->loginPwd.lock()) field->setText(password);
      form->setCurrentUserName(name);
      form->setCurrenPwd(password);
      // The request starts from viewDidLoad, before the window has appeared.
      form->postLogin();
      break;
    }
    default:
      break;
  }
}

void ZQAlterLoginVC::viewWillAppear(bool animated) {
  ZQBaseVC::viewWillAppear(animated);
  // The login form has no navigation bar; the recovery screen shows it again.
  hiddenNavBar(true);
}

void ZQAlterLoginVC::viewDidAppear(bool animated) {
  ZQBaseVC::viewDidAppear(animated);
  // Captured weakly, so the pending animation does not keep the form alive.
  std::weak_ptr<ZQLoginView> form = loginView_;
  ui::View::animateWithDuration(
      0.5, 0, 0.6, 0.8, 0,
      [form] {
        if (auto view = form.lock()) view->setTransform(cg::AffineTransform::identity());
      },
      [](bool) {});
}

void ZQAlterLoginVC::zqLoginViewLoginSuccessLogintime(const ns::Value& loginTime, const ns::Value& userName,
                                                      const ns::Value& sign,
                                                      const std::shared_ptr<LoginResult>& loginData) {
  UI_ASSERT_MAIN();
  // One success per window: handing it on closes the window, and a closing window takes none.
  if (openWindowController().get() != this) return;
  // Nor does a login whose session has ended meanwhile.
  if (!ZQLoginSession::loggedInNow().lasts()) {
    ns::log("A login whose session has ended is not handed on");
    return;
  }
  CXRMessage::showMessage(std::string("登录成功"));
  // With no loginData, an empty rzStatus is stored and passed on as is.
  const ns::Value rzStatus = loginData ? loginData->rzStatus : ns::Value();
  ShareVale::sharedInstance()->setIsRz(rzStatus);
  // The callback runs before the helper ball is set up and before the window starts closing.
  if (successBlock_) successBlock_(loginTime, userName, sign, rzStatus);

  // The ball comes (made at the first login) once this window has gone, unless the cover came:
  // its owner reads the session when the window closes.
  UserCenterNeighbours::setHelperBtnFailedBlock()(failedBlock_);
  UserCenterNeighbours::setHelperBtnLoginData()(loginData);
  UserCenterNeighbours::startHelperBtnTimer()();
  goBackToPreviousWindow();
}

void ZQAlterLoginVC::zqLoginViewLoginFaildeMessage(const ns::Value& message, const ns::Value& code) {
  UI_ASSERT_MAIN();
  // The window stays open; every failure is reported as ZQLoginEnd::Refused, whatever its message
  // and code.
  if (failedBlock_) failedBlock_(message, code, ZQLoginEnd::Refused);
}

void ZQAlterLoginVC::goBackToPreviousWindow() {
  UI_ASSERT_MAIN();
  // The form's work goes with the window: a pause still counting down would otherwise go on to
  // the announcement and the picker behind a window that has gone.
  if (auto form = loginView()) form->windowClosed();
  // Only the recorded controller clears the record and tells the ball owner; a second call, or a
  // controller that is not recorded, does neither again.
  if (openWindowController().get() == this) {
    setOpenWindowController(nullptr);
    ZQFloatingBallOwner::shared().closed(ZQFloatingBallOwner::Screen::LoginWindow);
  }
  auto window = keyWindow_;
  // Once a fade has finished keyWindow_ is null, and any further call ends here.
  if (!window) return;
  // The completion holds the controller and the window strongly until the fade ends; it then hides
  // the window and releases it.
  auto self = std::static_pointer_cast<ZQAlterLoginVC>(shared_from_this());
  ui::View::animateWithDuration(
      kBackdropDuration, [window] { window->setBackgroundColor(ui::Color::clearColor()); },
      [self, window](bool) {
        window->setHidden(true);
        self->keyWindow_ = nullptr;
      });
}

void ZQAlterLoginVC::touchesBegan(const ui::TouchSet& touches, const ui::EventRef& event) {
  // The form's table says what a tap beside it does (the keyboard goes, nothing under way
  // stops); a screen without its form ends editing as every screen does.
  if (auto form = loginView()) {
    form->handle(ZQLoginPhase::Event::Backdrop);
    return;
  }
  ZQBaseVC::touchesBegan(touches, event);
}

OBJC_REGISTER_NAMED(ZQAlterLoginVC, "ZQAlterLoginVC", "ZQBaseVC") {
  // loginView is exposed for the storyboard outlet; keyWindow is read-only and typed as UIWindow.
  cls.property("loginView", &ZQAlterLoginVC::loginView_);
  cls.property("keyWindow", "@\"UIWindow\"", [](const ZQAlterLoginVC& c) { return ns::Value(c.keyWindow()); });
}

UI_METHODS(ZQAlterLoginVC) {
  // The form reports through these selectors, and goBackToPreviousWindow can also be sent by
  // selector.
  methods.add(ZQLoginViewDelegate::kLoginSuccessSelector, &ZQAlterLoginVC::zqLoginViewLoginSuccessLogintime);
  methods.add(ZQLoginViewDelegate::kLoginFailedSelector, &ZQAlterLoginVC::zqLoginViewLoginFaildeMessage);
  methods.add("goBackToPreviousWindow", &ZQAlterLoginVC::goBackToPreviousWindow);
}

// The facade reaches the login window through its neighbour slot.
OBJC_LOAD_HOOK(objc::LoadOrderModelMapping + 60, "ZQAlterLoginVC loadAlterLoginVCResultSuccess") {
  // exchange puts this opener into the facade's slot.
  UserCenterNeighbours::loadAlterLoginVC().exchange(
      [](ZQLoginSuccessCallback success, ZQLoginFailedCallback failed) {
        ZQAlterLoginVC::loadAlterLoginVCResultSuccess(std::move(success), std::move(failed));
      });
  // With no open window or no form this does nothing; otherwise the form's Logout step abandons
  // any run under way and returns to the form.
  UserCenterNeighbours::loginWindowHearsLogout().exchange([] {
    auto open = ZQAlterLoginVC::openLoginVC();
    if (auto form = open ? open->loginView() : nullptr) form->handle(ZQLoginPhase::Event::Logout);
  });
}
