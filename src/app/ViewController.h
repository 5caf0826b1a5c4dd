// The game's one screen: the game page in a full-screen web view, connected to the game-service
// SDK through the page bridge. The page object "SJsToClient" is exported only to pages of the
// configured game page's origin.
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

  void webViewDidFinishLoad(const ui::WebViewRef& webView) override;

  // A command from the page.
  void call(const std::string& text);
  // Hands an event text to the page.
  void SClientToJs(const std::string& text);

  const ui::WebViewRef& webView() const { return webView_; }
  const std::shared_ptr<SJsBridge>& bridge() const { return bridge_; }
  const std::string& pageAddress() const { return pageAddress_; }

 private:
  std::string pageAddress_;
  ui::WebViewRef webView_;
  std::shared_ptr<SJsBridge> bridge_;
};
