/*
 * Runs the service tab around a web view showing the chat page. Each link the page starts is
 * handled before it loads: copy links put their text on the clipboard, and every other link is
 * handed to the QQ opener. A progress line tracks each load. The feedback form opens as a sub-page
 * carrying this tab's login, and the chat address can be replaced for the whole process.
 */
#include "usercenter/center/screens/ZQSuServiceVC.h"

#include "platform/core/Format.h"
#include "platform/net/URLCache.h"
#include "platform/pasteboard/Pasteboard.h"
#include "platform/ui/Action.h"
#include "platform/ui/ScrollView.h"
#include "usercenter/account/ui/CXRMessage.h"
#include "usercenter/account/session/WebPageQuery.h"
#include "usercenter/account/net/UserCenterEndpoints.h"
#include "usercenter/account/ui/ZQWebProgressLayer.h"
#include "usercenter/center/screens/CenterWebPages.h"
#include "usercenter/center/screens/ZQSuWebVC.h"

namespace {
// Allocated once and never freed, so the address stays usable even while static objects are being
// destroyed.
std::string& configuredChatPage() {
  static std::string& address = *new std::string();
  return address;
}
}  // namespace

// An empty configured address falls back to the default path on the user-centre origin. Setting an
// empty string therefore restores the default.
std::string ZQSuServiceVC::chatPageAddress() {
  if (!configuredChatPage().empty()) return configuredChatPage();
  return UserCenterEndpoints::origin() + "/robot/h5chat.html?sysNum=kefu&receiveId=&sourceId=sdk";
}

void ZQSuServiceVC::setChatPageAddress(std::string address) { configuredChatPage() = std::move(address); }

// Clearing the delegate first stops the web view from calling into a screen that is being
// destroyed. The cache is then cleared for the whole process.
ZQSuServiceVC::~ZQSuServiceVC() {
  if (auto web = webView.lock()) web->setDelegate(nullptr);
  // The page's answers are not kept for later screens.
  if (auto cache = ns::URLCache::sharedURLCache()) cache->removeAllCachedResponses();
}

void ZQSuServiceVC::viewDidLoad() {
  ui::ViewController::viewDidLoad();
  // Hidden on load, and goBack hides it again; nothing in this file shows it.
  if (auto back = backBtn.lock()) back->setHidden(true);
  if (auto web = webView.lock()) {
    web->setDelegate(sharedFromThis<ZQSuServiceVC>());
    web->scrollView()->setBounces(false);
  }
  loadUrlWithStr(chatPageAddress());
}

void ZQSuServiceVC::loadUrlWithStr(const std::string& address) {
  auto web = webView.lock();
  auto url = ns::URL::URLWithString(address);
  // When there is no web view, or the address does not parse as a URL, no page loads.
  if (web && url) web->loadRequest(ns::URLRequest::requestWithURL(url));
}

// Builds the feedback address from the API base, the feedback path and the query for this tab's
// login.
void ZQSuServiceVC::goToFeedBackVC() {
  loadWebVcWithUrl(ns::format("%@%@%@", UserCenterEndpoints::value(UserCenterEndpoint::ApiBase),
                              UserCenterEndpoints::value(UserCenterEndpoint::Feedback),
                              WebPageQuery::getWebViewURLArgument(login_)),
                   kFeedbackTitle);
}

void ZQSuServiceVC::loadWebVcWithUrl(const std::string& url, const std::string& name) {
  ZQSuWebVC::openOver(sharedFromThis<ZQSuServiceVC>(), url, name);
}

void ZQSuServiceVC::goBack() {
  auto web = webView.lock();
  // Goes back only when there is history, but the button is hidden in either case.
  if (web && web->canGoBack()) web->goBack();
  if (auto back = backBtn.lock()) back->setHidden(true);
}

std::string ZQSuServiceVC::copiedText(const std::string& link) {
  const auto mark = link.rfind('?');
  return mark == std::string::npos ? link : link.substr(mark + 1);
}

bool ZQSuServiceVC::webViewShouldStartLoadWithRequest(const ui::WebViewRef&, const ns::URLRequestRef& request,
                                                      ui::WebViewNavigationType) {
  const std::string s = request && request->URL() ? request->URL()->absoluteString() : std::string();
  // Any address that contains the copy scheme anywhere is treated as a copy link. The confirmation
  // is shown before the clipboard is written.
  if (s.find("zqrcopy://") != std::string::npos) {
    CXRMessage::showMessage(std::string(kCopied), view());
    ui::Pasteboard::generalPasteboard()->setString(copiedText(s));
  } else {
    CenterWebPages::openQQLink(s);
  }
  // Returns true in both branches, so every request, copy links included, still loads.
  return true;
}

// The progress line is held weakly, so a line that has already been taken away is simply not
// finished.
void ZQSuServiceVC::webViewDidStartLoad(const ui::WebViewRef&) { progressLayer_ = CenterWebPages::startProgress(view()); }

// Cache settings are written only after a successful load. A failed load just ends the progress
// line.
void ZQSuServiceVC::webViewDidFinishLoad(const ui::WebViewRef&) {
  if (auto line = progressLayer_.lock()) line->finishedLoad();
  CenterWebPages::writeCacheSettings();
}

void ZQSuServiceVC::webViewDidFailLoadWithError(const ui::WebViewRef&, const ns::ErrorRef&) {
  if (auto line = progressLayer_.lock()) line->finishedLoad();
}

// The names must match the storyboard outlets and actions, or the weak outlets stay empty and the
// buttons reach no method.
OBJC_REGISTER(ZQSuServiceVC, UIViewController) {
  cls.property("webView", &ZQSuServiceVC::webView);
  cls.property("backBtn", &ZQSuServiceVC::backBtn);
}

UI_METHODS(ZQSuServiceVC) {
  methods.add("goToFeedBackVC", &ZQSuServiceVC::goToFeedBackVC);
  methods.add("goBack", &ZQSuServiceVC::goBack);
}
