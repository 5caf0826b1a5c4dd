// One web page shown above the game in the SDK's overlay window: a web view with a close button
// in its top right corner over a dimmed background. The page can talk back to its opener: the
// controller exports "JsToClient" (one operation, `call`, taking a JSON command text) to pages
// of the origin it opened, and hands each command's action and "param" to its delegate.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/graphics/Geometry.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/Button.h"
#include "platform/ui/ViewController.h"
#include "platform/web/WebView.h"

// What the opener hears; every operation is optional.
class SWebViewControllerDelegate {
 public:
  virtual ~SWebViewControllerDelegate() = default;
  // At the end of viewDidLoad, after the page load has started.
  virtual void onWebViewControllerDidLoad() {}
  virtual void onWebViewControllerDidDisappear() {}
  // A command from the page: its "action" (any value the page sent) and its "param" (may be nil).
  virtual void onWebViewControllerReceivedJavaScript(const ns::Value& action, const ns::Value& param) {}
};

class SWebViewController;
using SWebViewControllerRef = std::shared_ptr<SWebViewController>;

class SWebViewController : public ui::ViewController, public ui::WebViewDelegate {
 public:
  OBJC_CLASS(SWebViewController)

  void viewDidLoad() override;
  void viewDidDisappear(bool animated) override;
  // Stops a running load and removes the overlay window (the game window is key again).
  void onCloseButtonTapped();
  // Exports "JsToClient" to a page of the opened address's origin (every finished load).
  void webViewDidFinishLoad(const ui::WebViewRef& webView) override;
  // Only web pages (http, https) are shown in here; other addresses are logged and refused.
  bool webViewShouldStartLoadWithRequest(const ui::WebViewRef& webView, const ns::URLRequestRef& request,
                                         ui::WebViewNavigationType navigationType) override;
  // The page's command: a JSON object text with "action" and "param". Empty text, text that is
  // no JSON object, and objects without "action" are dropped. The delegate hears it on the main
  // thread.
  void call(const std::optional<std::string>& text);

  const std::string& url() const { return url_; }
  void setUrl(std::string url) { url_ = std::move(url); }
  // The null or an empty rectangle: a frame fitted to the view and the game's screen direction.
  const cg::Rect& webViewFrame() const { return webViewFrame_; }
  void setWebViewFrame(const cg::Rect& frame) { webViewFrame_ = frame; }
  const ui::ImageRef& closeButtonNormalImage() const { return closeButtonNormalImage_; }
  void setCloseButtonNormalImage(ui::ImageRef image) { closeButtonNormalImage_ = std::move(image); }
  std::shared_ptr<SWebViewControllerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<SWebViewControllerDelegate>& delegate) { delegate_ = delegate; }
  const ui::WebViewRef& webView() const { return webView_; }
  void setWebView(ui::WebViewRef webView) { webView_ = std::move(webView); }
  const ui::ButtonRef& closeButton() const { return closeButton_; }
  void setCloseButton(ui::ButtonRef button) { closeButton_ = std::move(button); }
  bool bCloseWebView() const { return bCloseWebView_; }
  void setBCloseWebView(bool value) { bCloseWebView_ = value; }

  // The web view's frame for a view of `viewSize`: the configured one unless null or empty,
  // else the view's size with the sides swapped to suit the direction (1 portrait).
  static cg::Rect fittedWebViewFrame(const cg::Rect& configured, const cg::Size& viewSize, std::uint64_t direction);
  // Scheme, host and port (default ports filled in) of two addresses agree.
  static bool isSameOrigin(const ns::URLRef& a, const ns::URLRef& b);

 private:
  std::string url_;
  cg::Rect webViewFrame_ = cg::Rect::null();
  ui::ImageRef closeButtonNormalImage_;
  std::weak_ptr<SWebViewControllerDelegate> delegate_;
  ui::WebViewRef webView_;
  ui::ButtonRef closeButton_;
  bool bCloseWebView_ = false;
};
