// One page of the H5 cashier: a web view under a navigation bar with title, back and refresh.
// For every address the page is about to load it decides, in a fixed order, whether the cashier
// ends with a result, whether the address is a bridge command of the cashier page, whether it
// goes to the wallet app, or whether it loads; after each load it injects the bridge script.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/core/Value.h"
#include "platform/foundation/URL.h"
#include "platform/ui/ViewController.h"
#include "platform/web/WebView.h"

class APayH5WapViewToolbar;
class MQPWebProgress;
class MQPWebService;

class MQPWebVC : public ui::ViewController, public ui::WebViewDelegate {
 public:
  static std::shared_ptr<MQPWebVC> make(const std::shared_ptr<MQPWebService>& service);
  ~MQPWebVC() override;

  bool openWithUrl(const std::string& url, const std::string& method, const std::string& title, int h5mode);
  void doClickNaviLeftAction();
  void doClickNaviRightAction() { refresh(); }

  bool webViewShouldStartLoadWithRequest(const ui::WebViewRef& webView, const ns::URLRequestRef& request,
                                         ui::WebViewNavigationType navigationType) override;
  void webViewDidStartLoad(const ui::WebViewRef& webView) override;
  void webViewDidFinishLoad(const ui::WebViewRef& webView) override;
  void webViewDidFailLoadWithError(const ui::WebViewRef& webView, const ns::ErrorRef& error) override;

  bool onH5PayHandler(const ns::URLRef& url);
  void onH5PayWithError(const ns::ErrorRef& error);
  static ns::Dictionary resultDicWithQuery(const std::string& query);
  bool onJSBridgeHandler(const ns::URLRef& url);
  void loadJSBridge();
  void onCallNativeFunc(const std::string& query);
  static std::optional<ns::Dictionary> dictionaryFromString(const std::optional<std::string>& text);
  static std::optional<std::string> subStrInStr(const std::string& text, const std::string& start,
                                                const std::optional<std::string>& end);
  // The three-key result of an exit's base64 "result" text, or nothing.
  static std::optional<ns::Dictionary> exitResult(const std::string& result);
  void onWebErr(const std::string& error, const std::string& log);
  void back();
  void refresh();
  void setPageTitle(const std::string& title);
  void onExitWithResult(const std::optional<ns::Dictionary>& result);
  void showBackButton(bool show);
  void showRefreshButton(bool show);
  void pushWnd(const ns::Dictionary& data);
  void showToolbar();
  void hideToolbar();
  const std::shared_ptr<MQPWebProgress>& progress() const { return progress_; }
  const std::shared_ptr<APayH5WapViewToolbar>& toolbar() const { return toolbar_; }

  const ui::WebViewRef& webView() const { return webView_; }
  std::shared_ptr<MQPWebService> service() const { return service_.lock(); }
  std::string pageTitle() const;

  std::string className() const override { return "MQPWebVC"; }

 private:
  std::weak_ptr<MQPWebService> service_;
  ui::WebViewRef webView_;
  ns::MutableURLRequestRef urlRequest_;
  std::shared_ptr<ui::View> backButton_, refreshButton_;
  std::shared_ptr<ui::View> titleLabel_;
  std::shared_ptr<MQPWebProgress> progress_;
  std::shared_ptr<APayH5WapViewToolbar> toolbar_;

  bool navigationBarHidden() const;
};
