// The other apps on the emulated phone: a browser that opens http and https addresses, and the
// apps a test installs for other schemes (a wallet, a game box). Opening a URL hands it to the
// app for its scheme, which records it; our own schemes (Info.plist "CFBundleURLTypes") come
// back to our application as an open-URL request. An app can be set to switch to the front,
// sending our application to the background until the test returns to it.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/Object.h"
#include "platform/foundation/URL.h"

namespace ui {

class EmulatedApp : public objc::Object {
 public:
  EmulatedApp(std::string name, std::vector<std::string> schemes);

  const std::string& name() const { return name_; }
  const std::vector<std::string>& schemes() const { return schemes_; }
  bool handlesScheme(const std::string& scheme) const;

  // Opening switches to this app: our application resigns and goes to the background.
  bool switchesToFront() const { return switchesToFront_; }
  void setSwitchesToFront(bool s) { switchesToFront_ = s; }
  // Called for each URL it is asked to open (after it is recorded).
  void setHandler(std::function<void(const ns::URLRef& url, const std::string& sourceApplication)> h) {
    handler_ = std::move(h);
  }

  // What it was asked to open, oldest first.
  std::vector<std::string> openedURLs() const;
  std::string lastOpenedURL() const;
  void clear();

  virtual void open(const ns::URLRef& url, const std::string& sourceApplication);
  std::string className() const override { return "EmulatedApp"; }

 private:
  std::string name_;
  std::vector<std::string> schemes_;
  bool switchesToFront_ = false;
  std::function<void(const ns::URLRef&, const std::string&)> handler_;
  mutable std::mutex mutex_;
  std::vector<std::string> opened_;
};
using EmulatedAppRef = std::shared_ptr<EmulatedApp>;

class EmulatedApps {
 public:
  static EmulatedApps& shared();

  // The browser (http, https), always installed.
  EmulatedAppRef browser() const { return browser_; }
  // Installs an app for the schemes (case-insensitive), replacing earlier ones for them.
  EmulatedAppRef install(const std::string& name, std::vector<std::string> schemes);
  void uninstall(const EmulatedAppRef& app);
  // Back to the state of a fresh phone: only the browser, with nothing opened.
  void reset();

  bool canOpenURL(const ns::URLRef& url) const;
  // Hands the URL to its app; false when no app takes its scheme.
  bool openURL(const ns::URLRef& url, const std::string& sourceApplication);
  // The app that takes a scheme, or nullptr.
  EmulatedAppRef appForScheme(const std::string& scheme) const;

  // The person switches back to our application, optionally through one of our URLs (a wallet
  // returning with its result): foreground, then the open-URL request.
  void returnToHost(const ns::URLRef& url = nullptr, const std::string& sourceApplication = "");

 private:
  EmulatedApps();
  bool isOwnScheme(const std::string& scheme) const;
  mutable std::mutex mutex_;
  EmulatedAppRef browser_;
  std::vector<EmulatedAppRef> apps_;
};

}  // namespace ui
