// ZQShowHTMLVC is the user-agreement screen: the agreement page of the user-center server in a
// full-size web view under the navigation bar, with a red spinner until the page has loaded or
// failed (a failed page shows no message). Its layout is the "ZQShowHTMLVC" scene of the
// "ZQUserShow" storyboard.
#pragma once

#include <memory>
#include <string>

#include "platform/web/WebView.h"
#include "usercenter/account/ui/ZQBaseVC.h"

class ZQShowHTMLVC : public ZQBaseVC, public ui::WebViewDelegate {
 public:
  OBJC_CLASS(ZQShowHTMLVC)
  // The spinner's tag, by which the load callbacks find it again.
  static constexpr long kIndicatorTag = 101;
  static constexpr const char* kAgreementPath = "Agreement/xieyi";
  static constexpr const char* kTitle = "用户协议";

  // The agreement page at the endpoint table's base URL, titled with its icon, bar shown.
  void viewDidLoad() override;
  // Puts up the started spinner and loads the address into the web view.
  void loadurl(const std::string& address);

  bool webViewShouldStartLoadWithRequest(const ui::WebViewRef& webView, const ns::URLRequestRef& request,
                                         ui::WebViewNavigationType navigationType) override;
  void webViewDidStartLoad(const ui::WebViewRef& webView) override;
  void webViewDidFinishLoad(const ui::WebViewRef& webView) override;
  void webViewDidFailLoadWithError(const ui::WebViewRef& webView, const ns::ErrorRef& error) override;

  // The outlet; the screen is the delegate of the web view it is given.
  std::shared_ptr<ui::WebView> WebView() const { return webView_.lock(); }
  void setWebView(const std::shared_ptr<ui::WebView>& webView);

 private:
  void stopIndicator();
  std::weak_ptr<ui::WebView> webView_;
};
