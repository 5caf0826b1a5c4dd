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
#include "platform/ui/ScrollView.h"
#include "platform/ui/ViewController.h"
#include "platform/web/WebView.h"

class APayH5WapViewToolbar;
class MQPWebProgress;
class MQPWebService;

namespace ui {
class BarButtonItem;
class ImageView;
class Label;
}  // namespace ui

class MQPWebVC : public ui::ViewController, public ui::WebViewDelegate, public ui::ScrollViewDelegate {
 public:
  // Bound to its service; it follows the status bar's turns from here on.
  static std::shared_ptr<MQPWebVC> make(const std::shared_ptr<MQPWebService>& service);
  ~MQPWebVC() override;

  bool openWithUrl(const std::string& url, const std::string& method, const std::string& title, int h5mode);
  void doClickNaviLeftAction();
  void doClickNaviRightAction() { refresh(); }
  // A back tap while the content still moves after a swipe waits for it to stop.
  void scrollViewWillBeginDecelerating(const ui::ScrollViewRef& scrollView) override;
  void scrollViewDidEndDecelerating(const ui::ScrollViewRef& scrollView) override;
  bool isScrolling() const { return isScrolling_; }
  bool isEnding() const { return isEnding_; }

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
  // Turns: 0.2 s after the status bar turned, the page, its web view and toolbar take the new
  // window size, keeping clear of the status bar and the home indicator.
  void statusBarFrameOrOrientationChanged();
  void rotateAccordingToStatusBarOrientationAndSupportedOrientations();
  // The key window's bottom safe-area inset (the home indicator), never below 0.
  static double safeAreaHeight();

  // The navigation bar: a title view, and bar buttons of a picture and a text from the bundle.
  void setupNaviBar4VC(const std::optional<std::string>& left, const std::optional<std::string>& title,
                       const std::optional<std::string>& right);
  std::shared_ptr<ui::BarButtonItem> leftItem(bool isLeft, std::string text, void (MQPWebVC::*action)());
  static std::shared_ptr<ui::Label> labelWithFrame(const cg::Rect& frame, bool isBold, double size,
                                                   const std::string& text);
  std::shared_ptr<ui::ImageView> imageViewWithImageName(const std::string& name) const;
  const std::shared_ptr<ui::View>& backButton() const { return backButton_; }
  const std::shared_ptr<ui::View>& refreshButton() const { return refreshButton_; }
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
  bool isScrolling_ = false;
  bool isEnding_ = false;

  bool navigationBarHidden() const;
};
