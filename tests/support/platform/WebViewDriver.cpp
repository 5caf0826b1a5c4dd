/*
 * Wraps a web view with a Recorder delegate that logs each callback as a string and counts
 * finishes and failures. The driver then pumps the main run loop until those counts, or the page's
 * answer to a script, reach a target. The Recorder sits behind a shared pointer, so the web view
 * and the driver read and write the same log. Nothing is recorded until becomeDelegate() installs
 * it, while setDecider() works before or after that call.
 */
#include "support/platform/WebViewDriver.h"

#include "platform/dispatch/RunLoop.h"
#include "platform/runtime/KeyValueCoding.h"

namespace testing {

struct WebViewDriver::Recorder : ui::WebViewDelegate {
  std::vector<std::string> events;
  int finished = 0, failed = 0;
  ns::ErrorRef error;
  // Starts true and becomes false for good once any should-start arrives off the main thread.
  bool allOnMain = true;
  Decider decider;

  bool webViewShouldStartLoadWithRequest(const ui::WebViewRef&, const ns::URLRequestRef& request,
                                         ui::WebViewNavigationType type) override {
    allOnMain = allOnMain && ns::RunLoop::isMainThread();
    std::string url = request && request->URL() ? request->URL()->absoluteString() : std::string();
    events.push_back("shouldStart " + url);
    // With no decider set, every navigation is allowed.
    return decider ? decider(url, type) : true;
  }
  void webViewDidStartLoad(const ui::WebViewRef&) override { events.push_back("didStart"); }
  void webViewDidFinishLoad(const ui::WebViewRef&) override {
    events.push_back("didFinish");
    ++finished;
  }
  void webViewDidFailLoadWithError(const ui::WebViewRef&, const ns::ErrorRef& e) override {
    // A null error is logged as code 0.
    events.push_back("didFail " + std::to_string(e ? e->code() : 0));
    error = e;
    ++failed;
  }
};

WebViewDriver::WebViewDriver(std::shared_ptr<ui::WebView> webView)
    : webView_(std::move(webView)), recorder_(std::make_shared<Recorder>()) {}

WebViewDriver::~WebViewDriver() = default;

void WebViewDriver::becomeDelegate() { webView_->setDelegate(recorder_); }
void WebViewDriver::setDecider(Decider decider) { recorder_->decider = std::move(decider); }
const std::vector<std::string>& WebViewDriver::events() const { return recorder_->events; }
void WebViewDriver::clearEvents() { recorder_->events.clear(); }
int WebViewDriver::finishCount() const { return recorder_->finished; }
int WebViewDriver::failCount() const { return recorder_->failed; }
ns::ErrorRef WebViewDriver::lastError() const { return recorder_->error; }
bool WebViewDriver::shouldStartAlwaysOnMain() const { return recorder_->allOnMain; }

bool WebViewDriver::loadAndWait(const std::function<void()>& startLoad, double realTimeout) {
  // The baseline is taken before startLoad, so a load that ends inside startLoad itself still
  // counts. Either a finish or a failure ends the wait.
  int before = recorder_->finished + recorder_->failed;
  if (startLoad) startLoad();
  return ns::RunLoop::main()->runUntil([&] { return recorder_->finished + recorder_->failed > before; }, realTimeout);
}

bool WebViewDriver::waitForEvents(std::size_t count, double realTimeout) {
  // Counts every recorded event, including those from before this call unless clearEvents() ran.
  return ns::RunLoop::main()->runUntil([&] { return recorder_->events.size() >= count; }, realTimeout);
}

bool WebViewDriver::waitUntil(const std::string& script, double realTimeout) {
  // The script runs again on each check, and the page must return exactly the string "true".
  return ns::RunLoop::main()->runUntil([&] { return webView_->stringByEvaluatingJavaScriptFromString(script) == "true"; },
                                       realTimeout);
}

std::string WebViewDriver::evaluate(const std::string& script) {
  return webView_->stringByEvaluatingJavaScriptFromString(script);
}

std::shared_ptr<js::Context> WebViewDriver::context() const {
  // When the key path does not lead to a js::Context, the cast gives a null pointer.
  return std::dynamic_pointer_cast<js::Context>(
      objc::valueForKeyPath(*webView_, "documentView.webView.mainFrame.javaScriptContext").object());
}

}  // namespace testing
