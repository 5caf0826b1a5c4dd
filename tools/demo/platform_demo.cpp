// A tour of the platform layer until the game host exists: an emulated device, a loopback HTTPS
// server with its own test CA, a game page fetched through URL loading, run in a page with its
// own script thread, calling a native bridge object and being called back.
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "platform/core/Clock.h"
#include "platform/core/Log.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/JSONSerialization.h"
#include "platform/net/URLConnection.h"
#include "platform/runtime/LoadHooks.h"
#include "platform/testing/AppHarness.h"
#include "platform/testing/LoopbackServer.h"
#include "platform/web/Page.h"

namespace {

// The script polls every 10 ms until the host exports window.SJsToClient, then sends one login
// message through its call method. The host's reply comes back through SClientToJs as a JSON
// string, and its action is written into the status div.
const char* kGamePage = R"(<!doctype html>
<html><head><title>Demo game</title></head>
<body><div id="status">starting</div>
<script>
  function SClientToJs(text) {
    var event = JSON.parse(text);
    document.getElementById('status').textContent = 'event ' + event.action;
    console.log('page received', text);
  }
  // The host exports its bridge once the page has loaded; until then, look again shortly.
  function start() {
    if (!window.SJsToClient) { setTimeout(start, 10); return; }
    SJsToClient.call(JSON.stringify({ action: 'login', data: { from: document.title } }));
  }
  window.onload = start;
</script></body></html>)";

// main waits on the run loop for finished, which only pageDidFinishLoading sets. Once it is set,
// the bridge is exported.
struct DemoDelegate : web::PageDelegate {
  bool finished = false;
  // Navigation requests from the page are only logged, so the page never leaves the game URL.
  void pageRequestsNavigation(const std::string& url, web::NavigationType, bool) override {
    ns::Log("demo: the page asked to open %@", url);
  }
  void pageDidFinishLoading() override { finished = true; }
};

// Used for the first page load and as the page's own fetch hook. It blocks on a synchronous
// request. The status is set only when the response is HTTP, and the body is copied only when one
// came back.
web::FetchResult fetch(const web::FetchRequest& request) {
  auto req = ns::MutableURLRequest::requestWithURL(ns::URL::URLWithString(request.url));
  req->setHTTPMethod(request.method);
  ns::URLResponseRef response;
  ns::ErrorRef error;
  auto body = ns::URLConnection::sendSynchronousRequest(req, &response, &error);
  web::FetchResult result;
  result.error = error;
  if (auto http = std::dynamic_pointer_cast<const ns::HTTPURLResponse>(response)) result.status = static_cast<int>(http->statusCode());
  if (body) result.body = *body;
  return result;
}

}  // namespace

int main() {
  testing::AppHarness::Options options;
  options.manualClock = false;
  testing::AppHarness app(options);

  testing::LoopbackServer server(testing::LoopbackServer::Scheme::HTTPS);
  server.on("GET", "/game/index.html", [](const testing::LoopbackRequest&, testing::LoopbackResponse& r) {
    r.contentType = "text/html; charset=utf-8";
    r.setText(kGamePage);
  });
  if (!server.start()) {
    std::cerr << "demo: the loopback server did not start\n";
    return 1;
  }
  std::string url = server.url("/game/index.html");
  ns::Log("demo: game page at %@ (TLS verified against the device's test CA)", url);

  // The page is fetched before any Page exists, so a load error ends the demo with status 1.
  web::FetchResult page = fetch({"GET", url, {}, {}});
  if (page.error) {
    ns::Log("demo: loading failed: %@", page.error->localizedDescription());
    return 1;
  }

  auto delegate = std::make_shared<DemoDelegate>();
  // The fetched bytes become the page source, and fetch is handed over for the page's own loads.
  auto gamePage = std::make_shared<web::Page>(ns::URL::URLWithString(url), std::string(page.body.begin(), page.body.end()),
                                              web::PageOptions{"GameHostDemo/1.0", fetch, {}}, delegate);
  // The bridge handler captures only this weak pointer, so once the page is released the lock
  // fails and no reply is evaluated.
  std::weak_ptr<web::Page> weakPage = gamePage;
  bool answered = false;
  gamePage->start();
  // The bridge is exported only after loading finishes, which is why the page script has to poll
  // for it.
  ns::RunLoop::main()->runUntil([&] { return delegate->finished; });
  auto bridge = std::make_shared<js::BlockExport>();
  // The handler logs which thread it runs on and posts the reply to the main queue. answered is
  // captured by reference and read by the wait below.
  bridge->method("call", [&](const std::vector<ns::Value>& args) {
    ns::Log("demo: native bridge called on the %s thread with %@", ns::RunLoop::isMainThread() ? "main" : "script",
            args.empty() ? ns::Value() : args[0]);
    dispatch::async(dispatch::main(), [&, weakPage] {
      if (auto p = weakPage.lock()) {
        // Sends onLoginSuccess, so the status div should read "event onLoginSuccess".
        p->evaluate("javascript:SClientToJs('{\"action\":\"onLoginSuccess\"}')");
        answered = true;
      }
    });
    return ns::Value();
  });
  gamePage->context()->setObject("SJsToClient", bridge);
  ns::RunLoop::main()->runUntil([&] { return answered; });
  ns::Log("demo: page title \"%@\", status \"%@\"", gamePage->title(),
          gamePage->evaluate("document.getElementById('status').textContent"));
  gamePage->close();
  // Exits with 0 only when the reply reached the page.
  return answered ? 0 : 1;
}
