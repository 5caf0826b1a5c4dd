// The game's one screen: the game page in a full-screen web view, connected to the game-service
// SDK through the page bridge. The page object "SJsToClient" is exported only to pages of the
// configured game page's origin, and the SDK's events go only to such a page, on its own script
// thread (main never waits for the page). The web view shows web pages only: a page cannot take
// it to a local file, a data or a script address.
#pragma once

#include <memory>
#include <string>

#include "app/SJsBridge.h"
#include "platform/ui/ViewController.h"
#include "platform/web/WebView.h"

class ViewController : public ui::ViewController, public ui::WebViewDelegate {
 public:
  OBJC_CLASS(ViewController)

  explicit ViewController(std::string pageAddress);

  bool prefersStatusBarHidden() const override { return true; }
  // The plugins' answer, or yes when they give none.
  bool shouldAutorotate() const override;
  // Creates the web view, starts loading the page and registers the SDK callback.
  void viewDidLoad() override;

  // Main-frame navigations, redirects and frames alike: http and https only.
  bool webViewShouldStartLoadWithRequest(const ui::WebViewRef& webView, const ns::URLRequestRef& request,
                                         ui::WebViewNavigationType navigationType) override;
  void webViewDidFinishLoad(const ui::WebViewRef& webView) override;

  // A command from the page.
  void call(const std::string& text);
  // Hands an event text to the page.
  void SClientToJs(const std::string& text);

  const ui::WebViewRef& webView() const { return webView_; }
  const std::shared_ptr<SJsBridge>& bridge() const { return bridge_; }
  const std::string& pageAddress() const { return pageAddress_; }

 private:
  bool isGamePage(const std::shared_ptr<web::Page>& page) const;
  // Hands an event's script to the page shown when it is the game's and has the bridge.
  bool deliver(const std::string& script);
  void takeBackEvents();

  std::string pageAddress_;
  ui::WebViewRef webView_;
  std::shared_ptr<SJsBridge> bridge_;
  // The page shown that has the bridge; once replaced, the events it had not run go back.
  std::shared_ptr<web::Page> bridgedPage_;
};
