// ui::Application is the running app as the phone sees it: its delegate (made by class name at
// launch), its lifecycle state and the notifications of each change (driven from outside by the
// emulated device: background, foreground, termination, memory warnings, URLs from other apps),
// its windows in level order and the key window (through a replaceable lookup), its visible
// alerts, the status bar, the emulated keyboard, and opening URLs in other (emulated) apps.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Value.h"
#include "platform/foundation/URL.h"
#include "platform/runtime/SwappableFunction.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace ui {

class Application;
class AlertPresentation;
using ApplicationRef = std::shared_ptr<Application>;

inline constexpr const char* UIApplicationDidFinishLaunchingNotification = "UIApplicationDidFinishLaunchingNotification";
inline constexpr const char* UIApplicationWillResignActiveNotification = "UIApplicationWillResignActiveNotification";
inline constexpr const char* UIApplicationDidEnterBackgroundNotification = "UIApplicationDidEnterBackgroundNotification";
inline constexpr const char* UIApplicationWillEnterForegroundNotification = "UIApplicationWillEnterForegroundNotification";
inline constexpr const char* UIApplicationDidBecomeActiveNotification = "UIApplicationDidBecomeActiveNotification";
inline constexpr const char* UIApplicationWillTerminateNotification = "UIApplicationWillTerminateNotification";
inline constexpr const char* UIApplicationDidReceiveMemoryWarningNotification =
    "UIApplicationDidReceiveMemoryWarningNotification";
inline constexpr const char* UIApplicationWillChangeStatusBarOrientationNotification =
    "UIApplicationWillChangeStatusBarOrientationNotification";
inline constexpr const char* UIApplicationDidChangeStatusBarOrientationNotification =
    "UIApplicationDidChangeStatusBarOrientationNotification";
inline constexpr const char* UIApplicationStatusBarOrientationUserInfoKey = "UIApplicationStatusBarOrientationUserInfoKey";

inline constexpr const char* UIKeyboardWillShowNotification = "UIKeyboardWillShowNotification";
inline constexpr const char* UIKeyboardDidShowNotification = "UIKeyboardDidShowNotification";
inline constexpr const char* UIKeyboardWillHideNotification = "UIKeyboardWillHideNotification";
inline constexpr const char* UIKeyboardDidHideNotification = "UIKeyboardDidHideNotification";
inline constexpr const char* UIKeyboardWillChangeFrameNotification = "UIKeyboardWillChangeFrameNotification";
inline constexpr const char* UIKeyboardDidChangeFrameNotification = "UIKeyboardDidChangeFrameNotification";
inline constexpr const char* UIKeyboardFrameBeginUserInfoKey = "UIKeyboardFrameBeginUserInfoKey";
inline constexpr const char* UIKeyboardFrameEndUserInfoKey = "UIKeyboardFrameEndUserInfoKey";
inline constexpr const char* UIKeyboardAnimationDurationUserInfoKey = "UIKeyboardAnimationDurationUserInfoKey";
inline constexpr const char* UIKeyboardAnimationCurveUserInfoKey = "UIKeyboardAnimationCurveUserInfoKey";
inline constexpr const char* UIKeyboardIsLocalUserInfoKey = "UIKeyboardIsLocalUserInfoKey";

// Launch-option and open-URL-option keys.
inline constexpr const char* UIApplicationLaunchOptionsURLKey = "UIApplicationLaunchOptionsURLKey";
inline constexpr const char* UIApplicationLaunchOptionsSourceApplicationKey = "UIApplicationLaunchOptionsSourceApplicationKey";
inline constexpr const char* UIApplicationOpenURLOptionsSourceApplicationKey = "UIApplicationOpenURLOptionsSourceApplicationKey";
inline constexpr const char* UIApplicationOpenURLOptionsAnnotationKey = "UIApplicationOpenURLOptionsAnnotationKey";

enum class ApplicationState { Active = 0, Inactive = 1, Background = 2 };

// The application delegate. Every callback is optional: the defaults behave as if the delegate
// did not implement it (the optional answers give nullopt).
class ApplicationDelegate {
 public:
  virtual ~ApplicationDelegate() = default;
  virtual bool applicationWillFinishLaunchingWithOptions(const ApplicationRef& app, const ns::Dictionary& options) {
    return true;
  }
  virtual bool applicationDidFinishLaunchingWithOptions(const ApplicationRef& app, const ns::Dictionary& options) {
    return true;
  }
  virtual void applicationWillResignActive(const ApplicationRef& app) {}
  virtual void applicationDidEnterBackground(const ApplicationRef& app) {}
  virtual void applicationWillEnterForeground(const ApplicationRef& app) {}
  virtual void applicationDidBecomeActive(const ApplicationRef& app) {}
  virtual void applicationWillTerminate(const ApplicationRef& app) {}
  virtual void applicationDidReceiveMemoryWarning(const ApplicationRef& app) {}
  // The three forms of being asked to open a URL, newest first; the application uses the newest
  // one the delegate implements.
  virtual std::optional<bool> applicationOpenURLOptions(const ApplicationRef& app, const ns::URLRef& url,
                                                        const ns::Dictionary& options) {
    return std::nullopt;
  }
  virtual std::optional<bool> applicationOpenURLSourceApplicationAnnotation(const ApplicationRef& app,
                                                                            const ns::URLRef& url,
                                                                            const std::optional<std::string>& sourceApplication,
                                                                            const ns::Value& annotation) {
    return std::nullopt;
  }
  virtual std::optional<bool> applicationHandleOpenURL(const ApplicationRef& app, const ns::URLRef& url) {
    return std::nullopt;
  }
  virtual std::optional<InterfaceOrientationMask> applicationSupportedInterfaceOrientationsForWindow(
      const ApplicationRef& app, const WindowRef& window) {
    return std::nullopt;
  }
  // The delegate's window property, when it has one.
  virtual WindowRef window() const { return nullptr; }
};

class Application : public Responder {
 public:
  OBJC_CLASS(Application)
  static ApplicationRef sharedApplication();

  // ---- launch and lifecycle ----
  // Runs the load hooks, makes the delegate from its registered class name (an object of a
  // class deriving from ApplicationDelegate), and delivers the launch. False (logged) when the
  // class is unknown or is no application delegate.
  bool launch(const std::string& delegateClassName, const ns::Dictionary& launchOptions = {});
  std::shared_ptr<ApplicationDelegate> delegate() const { return delegate_; }
  void setDelegate(std::shared_ptr<ApplicationDelegate> delegate) { delegate_ = std::move(delegate); }
  ApplicationState applicationState() const { return state_; }
  bool isLaunched() const { return launched_; }

  // The emulated device's events, each with its delegate callback and notification.
  void resignActive();
  void becomeActive();
  void enterBackground();
  void enterForeground();
  void terminate();
  void receiveMemoryWarning();
  // Another app opens one of our URLs: foreground first when in the background, then the
  // delegate's newest open-URL form. Returns the delegate's answer (false when it has none).
  bool receiveOpenURL(const ns::URLRef& url, const std::optional<std::string>& sourceApplication = std::nullopt,
                      const ns::Value& annotation = {});
  // The delegate's answer for the window, or the Info.plist orientations, or portrait.
  InterfaceOrientationMask supportedInterfaceOrientationsForWindow(const WindowRef& window);

  // ---- windows ----
  // Visible or hidden windows that were ever shown and still exist, back to front.
  std::vector<WindowRef> windows() const;
  // The key window, as the current (replaceable) lookup answers it.
  WindowRef keyWindow();
  // The platform's own key window: the last one made key that still exists.
  WindowRef platformKeyWindow() const { return key_.lock(); }
  // Internal: used by Window.
  void setKeyWindowInternal(const WindowRef& window);

  // The replaceable key-window lookup every keyWindow() call goes through.
  using KeyWindowLookup = objc::SwappableFunction<WindowRef(Application&)>;
  static KeyWindowLookup& keyWindowLookup();

  // Alerts on screen (legacy alert views and presented alert controllers), oldest first.
  std::vector<std::shared_ptr<AlertPresentation>> visibleAlerts() const;

  // ---- status bar ----
  InterfaceOrientation statusBarOrientation() const { return orientation_; }
  // The emulated device turning: the device posts its orientation change, then the interface
  // follows with the status-bar orientation notifications.
  void setStatusBarOrientation(InterfaceOrientation orientation);
  bool isStatusBarHidden() const;
  void setStatusBarHidden(bool hidden) { statusBarHidden_ = hidden; }
  StatusBarStyle statusBarStyle() const { return statusBarStyle_; }
  void setStatusBarStyle(StatusBarStyle s) { statusBarStyle_ = s; }
  // (0, 0, screen width, 20; 44 on notched screens), zero when hidden.
  cg::Rect statusBarFrame() const;

  // ---- other apps ----
  bool canOpenURL(const ns::URLRef& url) const;
  bool openURL(const ns::URLRef& url);
  void openURL(const ns::URLRef& url, const ns::Dictionary& options, std::function<void(bool success)> completion);

  // ---- events and actions ----
  void sendEvent(const EventRef& event);
  // Sends the action to the target, or when the target is null up the responder chain from the
  // first responder (or the sender). True when someone handled it.
  bool sendAction(const std::string& selector, const objc::ObjectRef& target, const objc::ObjectRef& sender,
                  const EventRef& event);
  void beginIgnoringInteractionEvents() { ++ignoring_; }
  void endIgnoringInteractionEvents() {
    if (ignoring_ > 0) --ignoring_;
  }
  bool isIgnoringInteractionEvents() const { return ignoring_ > 0; }

  // ---- settings kept for callers ----
  bool isNetworkActivityIndicatorVisible() const { return networkActivity_; }
  void setNetworkActivityIndicatorVisible(bool v) { networkActivity_ = v; }
  long applicationIconBadgeNumber() const { return badge_; }
  void setApplicationIconBadgeNumber(long n) { badge_ = n; }
  bool isIdleTimerDisabled() const { return idleTimerDisabled_; }
  void setIdleTimerDisabled(bool d) { idleTimerDisabled_ = d; }

  // ---- the emulated keyboard ----
  bool isKeyboardVisible() const { return keyboardWindow_ != nullptr; }
  // The keyboard's frame on screen, zero when hidden.
  cg::Rect keyboardFrame() const;

  ResponderRef nextResponder() const override;

  // Drops the delegate, windows' key state, keyboard (one on its way out too) and alerts: a fresh
  // application for the next test.
  static void resetForTesting();

  Application();

  // Internal: shows or hides the keyboard for the key window's first responder.
  void updateKeyboard();

 private:
  void post(const char* name, ns::Dictionary userInfo = {});

  std::shared_ptr<ApplicationDelegate> delegate_;
  ApplicationState state_ = ApplicationState::Inactive;
  bool launched_ = false;
  std::weak_ptr<Window> key_;
  InterfaceOrientation orientation_ = InterfaceOrientation::Portrait;
  bool statusBarHidden_ = false;
  StatusBarStyle statusBarStyle_ = StatusBarStyle::Default;
  int ignoring_ = 0;
  bool networkActivity_ = false;
  long badge_ = 0;
  bool idleTimerDisabled_ = false;
  WindowRef keyboardWindow_;
  std::weak_ptr<Window> leavingKeyboard_;  // sliding away: hidden when its animation ends
};

// UIApplicationMain: makes the calling thread the main thread, launches with the delegate class
// and runs the main run loop until the application terminates. Returns the exit status.
int ApplicationMain(const std::string& delegateClassName);

namespace detail {
// The first responder changed somewhere: the keyboard follows (at once, unless deferred).
void firstResponderChanged();
// While one of these lives, keyboard updates wait (a first responder handing over to another).
struct KeyboardUpdateDeferral {
  KeyboardUpdateDeferral();
  ~KeyboardUpdateDeferral();
};
}  // namespace detail

}  // namespace ui
