// The provider's H5 cashier: a stack of cashier pages (MQPWebVC) in a navigation controller that
// slides up over the key window. It holds what the pages consult (allowed hosts, the merchant's
// return-address prefix, the resource bundle), marks the process's web user agent while it is
// open, and hands the closing result to its delegate.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Object.h"
#include "platform/core/Value.h"

namespace ui {
class NavigationController;
class View;
}  // namespace ui

class MQPWebService;
class MQPWebVC;

class MQPWebServiceDelegate {
 public:
  virtual ~MQPWebServiceDelegate() = default;
  // The cashier closed; the result the page produced, or nothing.
  virtual void webServiceCloseWithParams(const std::shared_ptr<MQPWebService>& service,
                                         const std::optional<ns::Dictionary>& params) {}
  virtual void webServiceOnJSAction(const std::shared_ptr<MQPWebService>& service, const ns::Value& action) {}
};

class MQPWebService : public objc::Object {
 public:
  MQPWebService(std::string bundleName, std::string sdkVersion);
  ~MQPWebService() override;

  bool openWithUrl(const std::string& url, int h5mode) { return openWithUrl(url, "", "", h5mode); }
  // Opens the cashier, or pushes a further page while it is open; false for an empty address.
  bool openWithUrl(const std::string& url, const std::string& method, const std::string& title, int h5mode);
  void back();
  void refresh();
  void setTitle(const std::string& title);
  // The current page's bottom toolbar, back button and refresh button; nothing without a page.
  void setToolbarHidden(bool hidden);
  void setBackButtonHidden(bool hidden);
  void setRefreshButtonHidden(bool hidden);
  void closeWithResult(const std::optional<ns::Dictionary>& result);
  std::string stringByEvaluatingJavaScriptFromString(const std::string& script);
  void onServiceBack();
  void onServiceClosed(const std::optional<ns::Dictionary>& result);
  std::shared_ptr<MQPWebVC> currentWebVC() const;
  void cleanAndRecovery();
  void changeSDKUA();
  void resumeSDKUA();

  std::shared_ptr<MQPWebServiceDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<MQPWebServiceDelegate>& d) { delegate_ = d; }
  const std::vector<std::string>& whiteHostList() const { return whiteHostList_; }
  void setWhiteHostList(std::vector<std::string> hosts) { whiteHostList_ = std::move(hosts); }
  const std::optional<std::string>& paramsStr() const { return paramsStr_; }
  void setParamsStr(std::optional<std::string> prefix) { paramsStr_ = std::move(prefix); }
  bool shouldLoadJSBridge() const { return shouldLoadJSBridge_; }
  const std::string& bundleName() const { return bundleName_; }
  const std::string& sdkVersion() const { return sdkVersion_; }
  const std::string& userAgent() const { return userAgent_; }
  void setUserAgent(std::string ua) { userAgent_ = std::move(ua); }
  std::shared_ptr<ui::NavigationController> naviVC() const { return naviVC_; }
  // Set while the slide-down runs, so a second close does nothing.
  bool isClosing() const { return closing_; }

  std::string className() const override { return "MQPWebService"; }

 private:
  std::weak_ptr<MQPWebServiceDelegate> delegate_;
  std::vector<std::string> whiteHostList_;
  std::optional<std::string> paramsStr_;
  bool shouldLoadJSBridge_ = true;
  std::shared_ptr<ui::NavigationController> naviVC_;
  std::shared_ptr<ui::View> maskView_;
  std::string userAgent_;
  bool statusBarHidden_ = false;
  long statusBarStyle_ = 0;
  bool closing_ = false;
  std::string bundleName_, sdkVersion_;
};
