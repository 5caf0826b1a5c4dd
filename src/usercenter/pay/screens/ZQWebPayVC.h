// ZQWebPayVC shows a pay page (an H5 order's page, or the official WeChat page with its GET,
// 60-second time-out and Referer) in a web view, and hands control back to the pay center when
// the player leaves it by the back item or when the application becomes active again (the way
// back from the WeChat or wallet app). Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/ActivityIndicatorView.h"
#include "platform/web/WebView.h"
#include "usercenter/account/ui/ZQBaseVC.h"

class ZQWebPayVC : public ZQBaseVC, public ui::WebViewDelegate {
 public:
  OBJC_CLASS(ZQWebPayVC)
  static constexpr double kOfficialPageTimeout = 60;

  ~ZQWebPayVC() override;

  void viewDidLoad() override;
  void loadUrl();
  // Calls webViewCallBack with this page.
  void cancelBtnClick();
  void popAction() override { cancelBtnClick(); }
  bool shouldAutorotate() const override { return false; }
  ui::InterfaceOrientation preferredInterfaceOrientationForPresentation() const override {
    return ui::InterfaceOrientation::Portrait;
  }

  bool webViewShouldStartLoadWithRequest(const ui::WebViewRef& webView, const ns::URLRequestRef& request,
                                         ui::WebViewNavigationType navigationType) override;
  void webViewDidStartLoad(const ui::WebViewRef& webView) override;
  void webViewDidFinishLoad(const ui::WebViewRef& webView) override;
  void webViewDidFailLoadWithError(const ui::WebViewRef& webView, const ns::ErrorRef& error) override;

  std::shared_ptr<ui::WebView> webView();
  std::shared_ptr<ui::ActivityIndicatorView> avi();

  std::string url;
  std::function<void(const std::shared_ptr<ZQWebPayVC>&)> webViewCallBack;
  bool isGFWXH5 = false;

 private:
  std::shared_ptr<ui::WebView> webView_;
  std::shared_ptr<ui::ActivityIndicatorView> avi_;
  std::shared_ptr<objc::Object> activeObserver_;
};
