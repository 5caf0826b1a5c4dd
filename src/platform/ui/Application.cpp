/*
 * Holds the one shared Application and drives its lifecycle: launch creates the delegate and walks
 * it through finishing launching and becoming active, and each state change calls the matching
 * delegate method before posting its notification with the application as sender. The emulated
 * keyboard is a window of its own that updateKeyboard creates and slides in or out as the key
 * window's first responder starts or stops wanting text. detail::firstResponderChanged triggers
 * that update, and KeyboardUpdateDeferral postpones it until the last deferral ends. Window order,
 * visible alerts and the status bar are computed from the live windows on each call.
 */
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"

#include <algorithm>

#include "platform/core/Log.h"
#include "platform/core/NoDestructor.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/runtime/LoadHooks.h"
#include "platform/system/Device.h"
#include "platform/system/DeviceProfile.h"
#include "platform/ui/Action.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/EmulatedApps.h"
#include "platform/ui/Event.h"
#include "platform/ui/MainThread.h"

namespace ui {

namespace {

// resetForTesting empties this slot, and the next sharedApplication call creates a fresh
// application.
ApplicationRef& sharedSlot() {
  static core::NoDestructor<ApplicationRef> app;
  return *app;
}

// Count of live KeyboardUpdateDeferral objects; while it is above zero, firstResponderChanged only
// marks an update pending.
int& keyboardDeferrals() {
  static int n = 0;
  return n;
}

bool& keyboardUpdatePending() {
  static bool pending = false;
  return pending;
}

// Keyboard height and slide duration in seconds: on a 390 by 844 screen the keyboard rests at (0,
// 628, 390, 216) and waits off screen at (0, 844, 390, 216).
constexpr double kKeyboardHeight = 216;
constexpr double kKeyboardAnimation = 0.25;

// The emulated keyboard's window, with the host views the platform's keyboard keeps.
class KeyboardWindow : public Window {
 public:
  using Window::Window;
  // Differs from a plain window only in the class name it reports; the two views below do the
  // same.
  std::string className() const override { return "UIRemoteKeyboardWindow"; }
};
class InputSetContainerView : public View {
 public:
  using View::View;
  std::string className() const override { return "UIInputSetContainerView"; }
};
class InputSetHostView : public View {
 public:
  using View::View;
  std::string className() const override { return "UIInputSetHostView"; }
};

}  // namespace

namespace detail {

KeyboardUpdateDeferral::KeyboardUpdateDeferral() { ++keyboardDeferrals(); }
// Only when the last live deferral ends, and only if a change arrived meanwhile, does one update
// run, however many changes were deferred; the flag is cleared first.
KeyboardUpdateDeferral::~KeyboardUpdateDeferral() {
  if (--keyboardDeferrals() == 0 && keyboardUpdatePending()) {
    keyboardUpdatePending() = false;
    firstResponderChanged();
  }
}

void firstResponderChanged() {
  if (keyboardDeferrals() > 0) {
    keyboardUpdatePending() = true;
    return;
  }
  // Reads the slot directly, so a change with no shared application creates none and is dropped.
  if (auto app = sharedSlot()) app->updateKeyboard();
}

}  // namespace detail

Application::Application() = default;

ApplicationRef Application::sharedApplication() {
  auto& app = sharedSlot();
  if (!app) app = std::make_shared<Application>();
  return app;
}

void Application::resetForTesting() {
  auto& app = sharedSlot();
  if (app) {
    // A keyboard left on screen, or still sliding away on a clock no one advances, would sit over
    // the next test's windows.
    for (auto& keyboard : {app->keyboardWindow_, app->leavingKeyboard_.lock()})
      if (keyboard) keyboard->setHidden(true);
    // leavingKeyboard_ is weak and the application itself is dropped below, so none of the old
    // keyboard state reaches the next test.
    app->keyboardWindow_.reset();
  }
  // Legacy alert views are tracked outside the application, so they are cleared separately.
  detail::resetVisibleAlertViews();
  app.reset();
}

Application::KeyWindowLookup& Application::keyWindowLookup() {
  // Heap-allocated and never freed. The default answers the platform key window, and replacing it
  // changes what every keyWindow call returns.
  static KeyWindowLookup* lookup =
      new KeyWindowLookup("-[UIApplication keyWindow]", [](Application& app) { return app.platformKeyWindow(); });
  return *lookup;
}

void Application::post(const char* name, ns::Dictionary userInfo) {
  ns::NotificationCenter::defaultCenter().postNotificationName(name, sharedFromThis<Application>(), std::move(userInfo));
}

// ---- launch and lifecycle ----

bool Application::launch(const std::string& delegateClassName, const ns::Dictionary& launchOptions) {
  // On success the order is: load hooks, delegate creation, state Inactive and launched, will-
  // then did-finish-launching (their return values are ignored), the launch notification, then
  // becomeActive. An empty class name skips creation and keeps any delegate set through
  // setDelegate.
  UI_ASSERT_MAIN();
  objc::runLoadHooks();
  auto self = sharedFromThis<Application>();
  if (!delegateClassName.empty()) {
    auto cls = objc::getClass(delegateClassName);
    if (!cls) {
      ns::Log("Unable to instantiate the UIApplication delegate instance. No class named %@ is loaded.", delegateClassName);
      return false;
    }
    auto object = cls->createInstance();
    auto delegate = std::dynamic_pointer_cast<ApplicationDelegate>(object);
    if (!delegate) {
      ns::Log("Class %@ is not an application delegate.", delegateClassName);
      return false;
    }
    delegate_ = delegate;
  }
  state_ = ApplicationState::Inactive;
  launched_ = true;
  if (delegate_) {
    delegate_->applicationWillFinishLaunchingWithOptions(self, launchOptions);
    delegate_->applicationDidFinishLaunchingWithOptions(self, launchOptions);
  }
  post(UIApplicationDidFinishLaunchingNotification, launchOptions);
  becomeActive();
  return true;
}

void Application::resignActive() {
  UI_ASSERT_MAIN();
  // Only an active application resigns, so calling this while inactive or in the background posts
  // nothing.
  if (state_ != ApplicationState::Active) return;
  state_ = ApplicationState::Inactive;
  auto self = sharedFromThis<Application>();
  if (delegate_) delegate_->applicationWillResignActive(self);
  post(UIApplicationWillResignActiveNotification);
}

void Application::becomeActive() {
  UI_ASSERT_MAIN();
  if (state_ == ApplicationState::Active) return;
  // Coming from the background passes through enterForeground first, so will-enter-foreground
  // precedes did-become-active; launch arrives here from Inactive.
  if (state_ == ApplicationState::Background) enterForeground();
  state_ = ApplicationState::Active;
  auto self = sharedFromThis<Application>();
  if (delegate_) delegate_->applicationDidBecomeActive(self);
  post(UIApplicationDidBecomeActiveNotification);
}

void Application::enterBackground() {
  UI_ASSERT_MAIN();
  if (state_ == ApplicationState::Background) return;
  // From Active this posts will-resign-active before did-enter-background; from Inactive,
  // resignActive does nothing.
  resignActive();
  state_ = ApplicationState::Background;
  auto self = sharedFromThis<Application>();
  if (delegate_) delegate_->applicationDidEnterBackground(self);
  post(UIApplicationDidEnterBackgroundNotification);
}

void Application::enterForeground() {
  UI_ASSERT_MAIN();
  if (state_ != ApplicationState::Background) return;
  state_ = ApplicationState::Inactive;
  auto self = sharedFromThis<Application>();
  if (delegate_) delegate_->applicationWillEnterForeground(self);
  post(UIApplicationWillEnterForegroundNotification);
}

void Application::terminate() {
  UI_ASSERT_MAIN();
  auto self = sharedFromThis<Application>();
  if (delegate_) delegate_->applicationWillTerminate(self);
  post(UIApplicationWillTerminateNotification);
  // The delegate and observers hear termination in every case, but the main run loop is stopped
  // only when this is called on the main thread, which ends the run in ApplicationMain.
  if (ns::RunLoop::isMainThread()) ns::RunLoop::main()->stop();
}

void Application::receiveMemoryWarning() {
  UI_ASSERT_MAIN();
  auto self = sharedFromThis<Application>();
  if (delegate_) delegate_->applicationDidReceiveMemoryWarning(self);
  // Every controller on screen hears it, presented ones and children included.
  std::function<void(const ViewControllerRef&)> tell = [&](const ViewControllerRef& c) {
    if (!c) return;
    c->didReceiveMemoryWarning();
    // The child list is copied before recursing, so a controller changing its children while
    // handling the warning does not disturb the iteration.
    for (auto& child : std::vector<ViewControllerRef>(c->childViewControllers())) tell(child);
    tell(c->presentedViewController());
  };
  for (auto& w : windows()) tell(w->rootViewController());
  post(UIApplicationDidReceiveMemoryWarningNotification);
}

bool Application::receiveOpenURL(const ns::URLRef& url, const std::optional<std::string>& sourceApplication,
                                 const ns::Value& annotation) {
  UI_ASSERT_MAIN();
  // A null URL is refused with no state change or delegate call.
  if (!url) return false;
  bool fromBackground = state_ == ApplicationState::Background;
  if (fromBackground) enterForeground();
  auto self = sharedFromThis<Application>();
  bool handled = false;
  if (delegate_) {
    ns::Dictionary options;
    // Only the options actually given go into the dictionary, so an absent source or a nil
    // annotation leaves its key out.
    if (sourceApplication) options.setObject(*sourceApplication, UIApplicationOpenURLOptionsSourceApplicationKey);
    if (!annotation.isNil()) options.setObject(annotation, UIApplicationOpenURLOptionsAnnotationKey);
    // The first form to answer with a value decides, even when that answer is false; older forms
    // are asked only when the newer one returns nullopt.
    if (auto r = delegate_->applicationOpenURLOptions(self, url, options)) handled = *r;
    else if (auto r2 = delegate_->applicationOpenURLSourceApplicationAnnotation(self, url, sourceApplication, annotation))
      handled = *r2;
    else if (auto r3 = delegate_->applicationHandleOpenURL(self, url))
      handled = *r3;
  }
  // Runs from Inactive too, not only after the foreground step above, so the application ends the
  // call active.
  if (state_ != ApplicationState::Active) becomeActive();
  return handled;
}

InterfaceOrientationMask Application::supportedInterfaceOrientationsForWindow(const WindowRef& window) {
  if (delegate_)
    if (auto m = delegate_->applicationSupportedInterfaceOrientationsForWindow(sharedFromThis<Application>(), window))
      return *m;
  InterfaceOrientationMask mask = 0;
  // Example: a list holding portrait and landscape-left gives Portrait | LandscapeLeft. Unknown
  // strings are ignored, and a missing or empty list falls back to portrait below.
  if (auto list = ns::Bundle::mainBundle()->infoDictionary().objectForKey("UISupportedInterfaceOrientations").array()) {
    for (auto& v : *list) {
      const std::string& s = v.str();
      if (s == "UIInterfaceOrientationPortrait") mask |= InterfaceOrientationMaskPortrait;
      else if (s == "UIInterfaceOrientationPortraitUpsideDown") mask |= InterfaceOrientationMaskPortraitUpsideDown;
      else if (s == "UIInterfaceOrientationLandscapeLeft") mask |= InterfaceOrientationMaskLandscapeLeft;
      else if (s == "UIInterfaceOrientationLandscapeRight") mask |= InterfaceOrientationMaskLandscapeRight;
    }
  }
  return mask ? mask : InterfaceOrientationMaskPortrait;
}

// ---- windows ----

std::vector<WindowRef> Application::windows() const {
  // Back to front: lower window levels first, then by order number within a level; the stable sort
  // keeps liveWindows' order for full ties.
  std::vector<WindowRef> list = detail::liveWindows();
  std::stable_sort(list.begin(), list.end(), [](const WindowRef& a, const WindowRef& b) {
    if (a->windowLevel() != b->windowLevel()) return a->windowLevel() < b->windowLevel();
    return a->orderNumber() < b->orderNumber();
  });
  return list;
}

WindowRef Application::keyWindow() {
  UI_ASSERT_MAIN();
  return keyWindowLookup()(*this);
}

void Application::setKeyWindowInternal(const WindowRef& window) { key_ = window; }

std::vector<std::shared_ptr<AlertPresentation>> Application::visibleAlerts() const {
  // Legacy alert views come first, then alert controllers found anywhere in the controller trees
  // of non-hidden windows, skipping those being dismissed. The stable sort by shownOrder merges
  // both kinds into one oldest-first list.
  std::vector<std::shared_ptr<AlertPresentation>> out = detail::visibleAlertViews();
  std::function<void(const ViewControllerRef&)> walk = [&](const ViewControllerRef& c) {
    if (!c) return;
    if (auto alert = std::dynamic_pointer_cast<AlertController>(c); alert && !alert->isBeingDismissed())
      out.push_back(alert);
    for (auto& child : c->childViewControllers()) walk(child);
    walk(c->presentedViewController());
  };
  for (auto& w : windows())
    if (!w->isHidden()) walk(w->rootViewController());
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a->shownOrder() < b->shownOrder(); });
  return out;
}

// ---- status bar ----

void Application::setStatusBarOrientation(InterfaceOrientation orientation) {
  // Setting the current orientation posts nothing. Otherwise the device notification goes first,
  // the will-change notification carries the new orientation, and the did-change notification,
  // posted after the field changes, carries the old one.
  if (orientation == orientation_) return;
  ns::NotificationCenter::defaultCenter().postNotificationName(sys::UIDeviceOrientationDidChangeNotification,
                                                               sys::Device::currentDevice());
  ns::Dictionary info{{UIApplicationStatusBarOrientationUserInfoKey, static_cast<long>(orientation)}};
  post(UIApplicationWillChangeStatusBarOrientationNotification, info);
  InterfaceOrientation old = orientation_;
  orientation_ = orientation;
  post(UIApplicationDidChangeStatusBarOrientationNotification,
       ns::Dictionary{{UIApplicationStatusBarOrientationUserInfoKey, static_cast<long>(old)}});
}

bool Application::isStatusBarHidden() const {
  // An explicit application-wide hide wins over any controller's preference.
  if (statusBarHidden_) return true;
  // The frontmost full-screen controller decides, through the children it names.
  ViewControllerRef top;
  auto list = windows();
  // The frontmost non-hidden window with a root controller is chosen, then its chain of presented
  // controllers is followed to the topmost.
  for (auto it = list.rbegin(); it != list.rend() && !top; ++it)
    if (!(*it)->isHidden() && (*it)->rootViewController()) top = (*it)->rootViewController();
  while (top && top->presentedViewController()) top = top->presentedViewController();
  // At most 32 delegation steps, so a cycle among childViewControllerForStatusBarHidden answers
  // cannot loop forever.
  for (int guard = 0; top && guard < 32; ++guard) {
    auto child = top->childViewControllerForStatusBarHidden();
    if (!child) break;
    top = child;
  }
  // With no window or controller to ask, the status bar counts as shown.
  return top && top->prefersStatusBarHidden();
}

cg::Rect Application::statusBarFrame() const {
  if (isStatusBarHidden()) return cg::Rect();
  auto screen = Screen::mainScreen();
  // Example: a 390-wide notched screen gives (0, 0, 390, 44); any other screen gives height 20.
  return cg::Rect(0, 0, screen->bounds().size.width, screen->isNotched() ? 44 : 20);
}

// ---- other apps ----

bool Application::canOpenURL(const ns::URLRef& url) const { return url && EmulatedApps::shared().canOpenURL(url); }

bool Application::openURL(const ns::URLRef& url) {
  UI_ASSERT_MAIN();
  if (!url) return false;
  return EmulatedApps::shared().openURL(url, ns::Bundle::mainBundle()->bundleIdentifier());
}

void Application::openURL(const ns::URLRef& url, const ns::Dictionary&, std::function<void(bool)> completion) {
  bool ok = openURL(url);
  // The completion is handed to the current run loop's perform rather than called here, with the
  // result captured by value.
  if (completion) ns::RunLoop::current()->perform([completion, ok] { completion(ok); });
}

// ---- events and actions ----

void Application::sendEvent(const EventRef& event) {
  UI_ASSERT_MAIN();
  // Events are dropped while the counter kept by begin/endIgnoringInteractionEvents is above zero.
  if (!event || isIgnoringInteractionEvents()) return;
  std::vector<WindowRef> targets;
  // Each window receives the event once, in the order of its first touch, however many touches it
  // holds.
  for (auto& t : event->allTouches())
    if (auto w = t->window(); w && std::find(targets.begin(), targets.end(), w) == targets.end()) targets.push_back(w);
  for (auto& w : targets) w->sendEvent(event);
}

bool Application::sendAction(const std::string& selector, const objc::ObjectRef& target, const objc::ObjectRef& sender,
                             const EventRef& event) {
  std::vector<ns::Value> args;
  // The arguments follow the selector's arity: none, the sender, or the sender and the event (nil
  // when absent). With an explicit target, the result is whether performSelector produced a value.
  std::size_t n = selectorArgumentCount(selector);
  if (n >= 1) args.push_back(ns::Value(sender));
  if (n >= 2) args.push_back(event ? ns::Value(std::static_pointer_cast<objc::Object>(event)) : ns::Value());
  if (target) return performSelector(*target, selector, args).has_value();
  // No target: up the responder chain from the first responder, else from the sender.
  ResponderRef start;
  // Without a target, the search starts at the key window's first responder, falling back to the
  // sender when it is a responder. False when neither exists or no responder accepts the selector.
  if (auto w = platformKeyWindow()) start = w->firstResponder();
  if (!start) start = std::dynamic_pointer_cast<Responder>(sender);
  if (!start) return false;
  ResponderRef handler = start->targetForAction(selector, sender);
  if (!handler) return false;
  return performSelector(*handler, selector, args).has_value();
}

// The chain ends at the delegate when it is also a responder; otherwise there is no next
// responder.
ResponderRef Application::nextResponder() const { return std::dynamic_pointer_cast<Responder>(delegate_); }

// ---- the emulated keyboard ----

cg::Rect Application::keyboardFrame() const {
  if (!keyboardWindow_) return cg::Rect();
  return keyboardWindow_->frame();
}

void Application::updateKeyboard() {
  // The keyboard serves the key window's first responder when it takes text.
  WindowRef key = platformKeyWindow();
  // Decides from the platform key window, not the replaceable keyWindow lookup. A hidden key
  // window, or a first responder that does not show a keyboard, both mean no keyboard.
  ResponderRef fr = key && !key->isHidden() ? key->firstResponder() : nullptr;
  bool wants = fr && fr->showsKeyboard();
  cg::Rect screen = Screen::mainScreen()->bounds();
  cg::Rect shown(0, screen.size.height - kKeyboardHeight, screen.size.width, kKeyboardHeight);
  cg::Rect offscreen(0, screen.size.height, screen.size.width, kKeyboardHeight);
  auto info = [&](const cg::Rect& begin, const cg::Rect& end) {
    return ns::Dictionary{{UIKeyboardFrameBeginUserInfoKey, cg::stringFromRect(begin)},
                          {UIKeyboardFrameEndUserInfoKey, cg::stringFromRect(end)},
                          {UIKeyboardAnimationDurationUserInfoKey, kKeyboardAnimation},
                          {UIKeyboardAnimationCurveUserInfoKey, 7},
                          {UIKeyboardIsLocalUserInfoKey, true}};
  };
  auto& center = ns::NotificationCenter::defaultCenter();
  // Showing: the new window starts off screen, will-change and will-show go out with begin off
  // screen and end shown, then the window is unhidden and animated up. did-show and did-change
  // follow in the animation's completion with the same user info.
  if (wants && !keyboardWindow_) {
    auto window = std::make_shared<KeyboardWindow>(offscreen);
    auto container = std::make_shared<InputSetContainerView>(cg::Rect(0, 0, screen.size.width, kKeyboardHeight));
    auto host = std::make_shared<InputSetHostView>(cg::Rect(0, 0, screen.size.width, kKeyboardHeight));
    container->addSubview(host);
    window->addSubview(container);
    // This level makes windows() sort the keyboard after any window of lower level.
    window->setWindowLevel(10000000);
    keyboardWindow_ = window;
    ns::Dictionary userInfo = info(offscreen, shown);
    center.postNotificationName(UIKeyboardWillChangeFrameNotification, nullptr, userInfo);
    center.postNotificationName(UIKeyboardWillShowNotification, nullptr, userInfo);
    window->setHidden(false);
    View::animateWithDuration(kKeyboardAnimation, 0, 7u << 16, [window, shown] { window->setFrame(shown); },
                              [userInfo](bool) {
                                auto& c = ns::NotificationCenter::defaultCenter();
                                c.postNotificationName(UIKeyboardDidShowNotification, nullptr, userInfo);
                                c.postNotificationName(UIKeyboardDidChangeFrameNotification, nullptr, userInfo);
                              });
  } else if (!wants && keyboardWindow_) {
    // Hiding: keyboardWindow_ is cleared at once, so isKeyboardVisible and keyboardFrame report no
    // keyboard during the slide. The closures keep the window alive until the slide ends, and
    // leavingKeyboard_ lets resetForTesting reach it meanwhile.
    WindowRef window = keyboardWindow_;
    keyboardWindow_.reset();
    leavingKeyboard_ = window;
    // The begin frame is read from the window rather than assumed to be the shown frame.
    ns::Dictionary userInfo = info(window->frame(), offscreen);
    center.postNotificationName(UIKeyboardWillChangeFrameNotification, nullptr, userInfo);
    center.postNotificationName(UIKeyboardWillHideNotification, nullptr, userInfo);
    View::animateWithDuration(kKeyboardAnimation, 0, 7u << 16, [window, offscreen] { window->setFrame(offscreen); },
                              [window, userInfo](bool) {
                                // The window is hidden only here, after its slide off screen.
                                window->setHidden(true);
                                auto& c = ns::NotificationCenter::defaultCenter();
                                c.postNotificationName(UIKeyboardDidHideNotification, nullptr, userInfo);
                                c.postNotificationName(UIKeyboardDidChangeFrameNotification, nullptr, userInfo);
                              });
  }
}

int ApplicationMain(const std::string& delegateClassName) {
  ns::RunLoop::setMainThread();
  auto app = Application::sharedApplication();
  // A failed launch returns 1 without running the loop; otherwise run returns once the loop stops,
  // and the status is 0.
  if (!app->launch(delegateClassName)) return 1;
  ns::RunLoop::main()->run();
  return 0;
}

OBJC_REGISTER_NAMED(Application, "UIApplication", "UIResponder") {
  // keyWindow is not const, so the const reference is cast to reach it through the replaceable
  // lookup.
  cls.property("keyWindow", "@\"UIWindow\"", [](const Application& a) {
    return ns::Value(std::static_pointer_cast<objc::Object>(const_cast<Application&>(a).keyWindow()));
  });
  // The state is exposed as its enum number: Active 0, Inactive 1, Background 2.
  cls.property("applicationState", "q", [](const Application& a) { return ns::Value(static_cast<long>(a.applicationState())); });
}

}  // namespace ui
