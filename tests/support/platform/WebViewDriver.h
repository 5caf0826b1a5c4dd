// Drives a web view in tests: records what its delegate hears (should-start with the URL and
// navigation type, start, finish, failure) and answers should-start as the test decides, pumps
// the main run loop until a load ends or a condition in the page holds, and evaluates script.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Error.h"
#include "platform/web/WebView.h"
#include "support/platform/HangGuard.h"

namespace testing {

class WebViewDriver {
 public:
  explicit WebViewDriver(std::shared_ptr<ui::WebView> webView);
  ~WebViewDriver();

  // Becomes the web view's delegate (it records; should-start asks the decider, yes by default).
  void becomeDelegate();
  using Decider = std::function<bool(const std::string& url, ui::WebViewNavigationType type)>;
  void setDecider(Decider decider);

  // "shouldStart <url>", "didStart", "didFinish", "didFail <code>", in order.
  const std::vector<std::string>& events() const;
  void clearEvents();
  int finishCount() const;
  int failCount() const;
  ns::ErrorRef lastError() const;
  // Threads on which should-start was asked (all should be main).
  bool shouldStartAlwaysOnMain() const;

  // Pumps the main run loop until the next finish or failure (counted from now); false on time-out.
  bool loadAndWait(const std::function<void()>& startLoad, double realTimeout = kHangGuard);
  // Pumps until the number of events reaches `count`.
  bool waitForEvents(std::size_t count, double realTimeout = kHangGuard);
  // Pumps until the page answers "true" to the script; false on time-out.
  bool waitUntil(const std::string& script, double realTimeout = kHangGuard);
  std::string evaluate(const std::string& script);
  // The page's script context through the platform's key path.
  std::shared_ptr<js::Context> context() const;

  const std::shared_ptr<ui::WebView>& webView() const { return webView_; }

 private:
  struct Recorder;
  std::shared_ptr<ui::WebView> webView_;
  std::shared_ptr<Recorder> recorder_;
};

}  // namespace testing
