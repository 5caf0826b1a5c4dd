// ZQSuWebVC shows one web page of the user center (a news item, an activity, the user page, the
// feedback form) as a sub-page over the panel. It titles itself with its fixed name or else the
// page's own title, hands QQ links to the system, and turns the real-name page's success address
// on the user-center server into the notification the home tab listens for.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"
#include "platform/web/WebView.h"
#include "usercenter/center/screens/ZQSubPage.h"

class ZQWebProgressLayer;

class ZQSuWebVC : public ui::ViewController, public ui::WebViewDelegate, public ZQSubPage {
 public:
  OBJC_CLASS(ZQSuWebVC)
  ~ZQSuWebVC() override;

  // Opens a page of the "ZQSuspendVC" storyboard as a sub-page over the opener's container,
  // titled with `name` (empty: the page's own title). Null when it could not be shown.
  static std::shared_ptr<ZQSuWebVC> openOver(const ui::ViewControllerRef& opener, const std::string& url,
                                             const std::string& name);

  void setRemoveBlock(RemoveBlock block) override { removeBlock_ = std::move(block); }
  const RemoveBlock& removeBlock() const override { return removeBlock_; }
  void setUrl(std::string url) { url_ = std::move(url); }
  const std::string& url() const { return url_; }
  void setName(std::string name) { name_ = std::move(name); }
  const std::string& name() const { return name_; }

  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;
  void goBack();
  void removeClick();

  bool webViewShouldStartLoadWithRequest(const ui::WebViewRef& webView, const ns::URLRequestRef& request,
                                         ui::WebViewNavigationType navigationType) override;
  void webViewDidStartLoad(const ui::WebViewRef& webView) override;
  void webViewDidFinishLoad(const ui::WebViewRef& webView) override;
  void webViewDidFailLoadWithError(const ui::WebViewRef& webView, const ns::ErrorRef& error) override;

  // Outlets.
  std::weak_ptr<ui::WebView> webView;
  std::weak_ptr<ui::Label> titleL;
  std::shared_ptr<ZQWebProgressLayer> progressLayer() const { return progressLayer_.lock(); }

 private:
  RemoveBlock removeBlock_;
  std::string url_;
  std::string name_;
  std::weak_ptr<ZQWebProgressLayer> progressLayer_;
};
