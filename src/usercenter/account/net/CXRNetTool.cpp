#include "usercenter/account/net/CXRNetTool.h"

#include "platform/core/Log.h"
#include "platform/net/URLConnection.h"
#include "usercenter/account/net/DecodeGzipBase64.h"
#include "usercenter/account/net/UserCenterReply.h"

namespace {

std::mutex& classLock() {
  static std::mutex lock;
  return lock;
}

std::shared_ptr<CXRNetTool>& sharedSlot() {
  static std::shared_ptr<CXRNetTool> instance;
  return instance;
}

// One request: its callbacks and the body gathered so far.
class CXRNetToolRequest : public ns::URLConnectionDelegate {
 public:
  CXRNetToolRequest(CXRNetTool::Success success, CXRNetTool::Failure failure)
      : success_(std::move(success)), failure_(std::move(failure)) {}

  void connectionDidReceiveResponse(ns::URLConnection&, const ns::URLResponseRef&) override {
    ns::log("*********************请求开始*********************");
    // A new answer (after a redirect) starts a new body.
    body_.clear();
  }

  void connectionDidReceiveData(ns::URLConnection&, const ns::Bytes& data) override {
    body_.insert(body_.end(), data.begin(), data.end());
  }

  void connectionDidFinishLoading(ns::URLConnection&) override {
    if (done_) return;
    done_ = true;
    ns::Value reply = DecodeGzipBase64::cxr_decodingJSON(body_);
    if (success_) success_(reply);
  }

  void connectionDidFailWithError(ns::URLConnection&, const ns::ErrorRef& error) override {
    if (done_) return;
    done_ = true;
    ns::log("***********************请求失败**************");
    ns::Log("失败信息: %@", UserCenterReply::redactedErrorDescription(error));
    if (failure_) failure_(error);
  }

 private:
  CXRNetTool::Success success_;
  CXRNetTool::Failure failure_;
  ns::Bytes body_;
  bool done_ = false;
};

}  // namespace

std::shared_ptr<CXRNetTool> CXRNetTool::sharedInstance() {
  std::lock_guard<std::mutex> lock(classLock());
  auto& slot = sharedSlot();
  if (!slot) slot = std::make_shared<CXRNetTool>();
  return slot;
}

void CXRNetTool::distroyInstance() {
  std::lock_guard<std::mutex> lock(classLock());
  sharedSlot().reset();
}

void CXRNetTool::POST(const std::string& url, const ns::Value& parameters, Success success, Failure failure,
                      double answerDeadline) {
  auto delegate = std::make_shared<CXRNetToolRequest>(std::move(success), std::move(failure));
  auto request = ns::MutableURLRequest::requestWithURL(ns::URL::URLWithString(url),
                                                       ns::NSURLRequestReloadIgnoringLocalCacheData, kTimeoutInterval);
  request->setValue(std::string("text/html"), "Content-Type");
  request->setHTTPBody(DecodeGzipBase64::codingJSON(parameters));
  request->setHTTPMethod("POST");
  request->setMaximumAnswerLength(maximumAnswerLength_);
  request->setRefusesInsecureRedirects(true);
  request->setAnswerDeadline(answerDeadline);
  ns::URLConnection::create(request, delegate, true);
}
