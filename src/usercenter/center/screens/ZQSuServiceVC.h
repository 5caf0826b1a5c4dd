// ZQSuServiceVC is the user center's service tab: the customer-service chat page, whose pages may
// copy a text to the clipboard through "zqrcopy://" links and open QQ through its links, and a
// button that opens the user center's feedback form as a sub-page.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/ViewController.h"
#include "platform/web/WebView.h"
#include "usercenter/account/session/ZQLoginSession.h"
#include "usercenter/center/screens/ZQCentreLogin.h"

class ZQWebProgressLayer;

class ZQSuServiceVC : public ui::ViewController, public ui::WebViewDelegate, public ZQCentreLogin {
 public:
  OBJC_CLASS(ZQSuServiceVC)
  // The login of the user centre it is a tab of (before its view loads).
  void setLogin(ZQLoginTie login) override { login_ = std::move(login); }
  ZQLoginTie login() const override { return login_; }
  static constexpr const char* kFeedbackTitle = "问题反馈";
  static constexpr const char* kCopied = "复制成功";
  ~ZQSuServiceVC() override;

  // The chat service's page: on the user-center server unless the application sets another.
  static std::string chatPageAddress();
  static void setChatPageAddress(std::string address);

  void viewDidLoad() override;
  void loadUrlWithStr(const std::string& address);
  void goToFeedBackVC();
  void loadWebVcWithUrl(const std::string& url, const std::string& name);
  // Back one page in the chat when it can, then hides the control.
  void goBack();

  bool webViewShouldStartLoadWithRequest(const ui::WebViewRef& webView, const ns::URLRequestRef& request,
                                         ui::WebViewNavigationType navigationType) override;
  void webViewDidStartLoad(const ui::WebViewRef& webView) override;
  void webViewDidFinishLoad(const ui::WebViewRef& webView) override;
  void webViewDidFailLoadWithError(const ui::WebViewRef& webView, const ns::ErrorRef& error) override;

  // The text a copy link copies: after its last "?", as written (the whole link without one).
  static std::string copiedText(const std::string& link);

  std::weak_ptr<ui::WebView> webView;
  std::weak_ptr<ui::Button> backBtn;
  std::shared_ptr<ZQWebProgressLayer> progressLayer() const { return progressLayer_.lock(); }

 private:
  std::weak_ptr<ZQWebProgressLayer> progressLayer_;
  // The login the tab was opened under; its pages name that login's account only.
  ZQLoginTie login_;
};
