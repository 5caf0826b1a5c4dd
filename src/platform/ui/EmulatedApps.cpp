/*
 * Keeps a registry of emulated apps matched by lower-cased URL scheme, plus a browser for http and
 * https that reset() recreates. openURL finds the app for the URL's scheme, checking the newest
 * install first and the browser last, records the URL on it, and may queue our application's move
 * to the background on the main run loop. Failing that, a scheme listed in our bundle's
 * CFBundleURLTypes is queued back to our application as an open-URL request. The registry and each
 * app's record of opened URLs have separate mutexes.
 */
#include "platform/ui/EmulatedApps.h"

#include <algorithm>
#include <cctype>

#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/Bundle.h"
#include "platform/ui/Application.h"

namespace ui {

namespace {
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}
}  // namespace

EmulatedApp::EmulatedApp(std::string name, std::vector<std::string> schemes) : name_(std::move(name)) {
  // Schemes are stored lower-cased, so handlesScheme only has to lower its argument.
  for (auto& s : schemes) schemes_.push_back(lower(s));
}

bool EmulatedApp::handlesScheme(const std::string& scheme) const {
  std::string s = lower(scheme);
  return std::find(schemes_.begin(), schemes_.end(), s) != schemes_.end();
}

std::vector<std::string> EmulatedApp::openedURLs() const {
  std::lock_guard lock(mutex_);
  return opened_;
}

std::string EmulatedApp::lastOpenedURL() const {
  std::lock_guard lock(mutex_);
  return opened_.empty() ? std::string() : opened_.back();
}

void EmulatedApp::clear() {
  std::lock_guard lock(mutex_);
  opened_.clear();
}

void EmulatedApp::open(const ns::URLRef& url, const std::string& sourceApplication) {
  {
    std::lock_guard lock(mutex_);
    // The handler runs after the lock is released, so it may call openedURLs or clear without
    // deadlocking.
    opened_.push_back(url->absoluteString());
  }
  if (handler_) handler_(url, sourceApplication);
}

EmulatedApps::EmulatedApps() : browser_(std::make_shared<EmulatedApp>("Safari", std::vector<std::string>{"http", "https"})) {}

EmulatedApps& EmulatedApps::shared() {
  // Allocated once and never deleted.
  static EmulatedApps* apps = new EmulatedApps;
  return *apps;
}

EmulatedAppRef EmulatedApps::install(const std::string& name, std::vector<std::string> schemes) {
  auto app = std::make_shared<EmulatedApp>(name, schemes);
  std::lock_guard lock(mutex_);
  // A scheme belongs to the app installed last.
  for (auto& other : apps_) {
    // Strips the new app's schemes from every earlier app, so installing two apps for "wallet"
    // leaves only the second handling it.
    auto& s = const_cast<std::vector<std::string>&>(other->schemes());
    s.erase(std::remove_if(s.begin(), s.end(), [&](const std::string& x) { return app->handlesScheme(x); }), s.end());
  }
  apps_.push_back(app);
  return app;
}

void EmulatedApps::uninstall(const EmulatedAppRef& app) {
  std::lock_guard lock(mutex_);
  apps_.erase(std::remove(apps_.begin(), apps_.end(), app), apps_.end());
}

void EmulatedApps::reset() {
  std::lock_guard lock(mutex_);
  apps_.clear();
  browser_ = std::make_shared<EmulatedApp>("Safari", std::vector<std::string>{"http", "https"});
}

EmulatedAppRef EmulatedApps::appForScheme(const std::string& scheme) const {
  std::lock_guard lock(mutex_);
  // Newest first, so a later install wins; the browser is checked only after every installed app.
  for (auto it = apps_.rbegin(); it != apps_.rend(); ++it)
    if ((*it)->handlesScheme(scheme)) return *it;
  if (browser_->handlesScheme(scheme)) return browser_;
  return nullptr;
}

bool EmulatedApps::isOwnScheme(const std::string& scheme) const {
  auto types = ns::Bundle::mainBundle()->infoDictionary().objectForKey("CFBundleURLTypes").array();
  if (!types) return false;
  std::string s = lower(scheme);
  for (auto& t : *types)
    if (auto schemes = t["CFBundleURLSchemes"].array())
      for (auto& v : *schemes)
        if (v.isString() && lower(v.str()) == s) return true;
  return false;
}

bool EmulatedApps::canOpenURL(const ns::URLRef& url) const {
  // A URL with no scheme, or an empty one, is refused before any lookup.
  if (!url || url->scheme().value_or("").empty()) return false;
  return appForScheme(url->scheme().value_or("")) != nullptr || isOwnScheme(url->scheme().value_or(""));
}

bool EmulatedApps::openURL(const ns::URLRef& url, const std::string& sourceApplication) {
  if (!url || url->scheme().value_or("").empty()) return false;
  if (auto app = appForScheme(url->scheme().value_or(""))) {
    app->open(url, sourceApplication);
    if (app->switchesToFront()) {
      // The other app comes to the front once this turn is over.
      ns::RunLoop::main()->perform([] { Application::sharedApplication()->enterBackground(); });
    }
    return true;
  }
  if (isOwnScheme(url->scheme().value_or(""))) {
    // The URL and source are captured by value, and delivery waits for a later main run-loop turn,
    // so openURL returns true before the application sees the request.
    ns::RunLoop::main()->perform([url, sourceApplication] {
      Application::sharedApplication()->receiveOpenURL(url, sourceApplication);
    });
    return true;
  }
  return false;
}

void EmulatedApps::returnToHost(const ns::URLRef& url, const std::string& sourceApplication) {
  auto app = Application::sharedApplication();
  if (url) {
    // An empty source application is passed as no value, not as an empty string.
    app->receiveOpenURL(url, sourceApplication.empty() ? std::nullopt : std::optional<std::string>(sourceApplication));
  } else {
    // Without a URL, returning only brings the application to the foreground and makes it active.
    app->enterForeground();
    app->becomeActive();
  }
}

}  // namespace ui
