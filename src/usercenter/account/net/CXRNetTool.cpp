/*
 * Sends user-centre POST requests and hands the caller either the decoded reply or an error. POST
 * builds a request with a JSON body from DecodeGzipBase64::codingJSON, an answer-length cap, a
 * deadline and refusal of insecure redirects. It gives each request its own delegate, which
 * gathers the body. On finish the delegate passes the body to ns::decodeAnswer and reports the
 * outcome on the connection's run loop. A done flag lets only the first of finish or failure
 * report. The shared instance lives in a lock-guarded slot that distroyInstance empties.
 */
#include "usercenter/account/net/CXRNetTool.h"

#include "platform/core/Log.h"
#include "platform/core/NoDestructor.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/net/AnswerDecoding.h"
#include "platform/net/URLConnection.h"
#include "usercenter/account/net/DecodeGzipBase64.h"
#include "usercenter/account/net/UserCenterEndpoints.h"
#include "usercenter/account/net/UserCenterReply.h"

namespace {

// A function-local static, so the lock exists before its first use from any thread.
std::mutex& classLock() {
  static std::mutex lock;
  return lock;
}

// NoDestructor keeps the slot from being destroyed at exit, so late calls still find it.
std::shared_ptr<CXRNetTool>& sharedSlot() {
  static core::NoDestructor<std::shared_ptr<CXRNetTool>> instance;
  return *instance;
}

// One request: its callbacks and the body gathered so far.
class CXRNetToolRequest : public ns::URLConnectionDelegate, public std::enable_shared_from_this<CXRNetToolRequest> {
 public:
  CXRNetToolRequest(std::string url, CXRNetTool::Success success, CXRNetTool::Failure failure)
      : url_(std::move(url)), success_(std::move(success)), failure_(std::move(failure)) {}

  void connectionDidReceiveResponse(ns::URLConnection&, const ns::URLResponseRef&) override {
    ns::log("*********************请求开始*********************");
    // A new answer (after a redirect) starts a new body.
    body_.clear();
  }

  // Chunks are appended in the order they arrive.
  void connectionDidReceiveData(ns::URLConnection&, const ns::Bytes& data) override {
    body_.insert(body_.end(), data.begin(), data.end());
  }

  void connectionDidFinishLoading(ns::URLConnection&) override {
    // Once done_ is set, any later finish or failure is ignored.
    if (done_) return;
    done_ = true;
    // Decoded off this thread, the result handed back to its run loop; an answer that inflates
    // past its cap fails like one longer than the answer limit.
    struct Decoded {
      ns::Value reply;
      ns::ErrorRef error;
    };
    // The body moves into shared storage for the decode task, and body_ is reset so the request
    // keeps no bytes after the move.
    auto body = std::make_shared<ns::Bytes>(std::move(body_));
    body_ = ns::Bytes();
    // This reference keeps the request alive until the result callback has run.
    auto self = shared_from_this();
    // The decode task gets its own copy of the URL rather than reading the request's member.
    std::string url = url_;
    ns::decodeAnswer(
        [body, url] {
          Decoded decoded;
          // UserCenterEndpoints::answerKind picks, from the URL, how the body is decoded.
          decoded.reply = DecodeGzipBase64::cxr_decodingJSON(*body, UserCenterEndpoints::answerKind(url), &decoded.error);
          return decoded;
        },
        [self](const Decoded& decoded) {
          // Only an oversize error reaches the failure callback, as a fresh error that names the
          // URL.
          if (ns::isAnswerTooLargeError(decoded.error))
            return self->failed(ns::inflatedAnswerTooLargeError(ns::URL::URLWithString(self->url_)));
          if (self->success_) self->success_(decoded.reply);
        },
        ns::RunLoop::current());
  }

  void connectionDidFailWithError(ns::URLConnection&, const ns::ErrorRef& error) override {
    if (done_) return;
    done_ = true;
    failed(error);
  }

 private:
  // Logs a redacted description of the error before calling the failure callback.
  void failed(const ns::ErrorRef& error) {
    ns::log("***********************请求失败**************");
    ns::Log("失败信息: %@", UserCenterReply::redactedErrorDescription(error));
    if (failure_) failure_(error);
  }

  std::string url_;
  CXRNetTool::Success success_;
  CXRNetTool::Failure failure_;
  ns::Bytes body_;
  bool done_ = false;
};

}  // namespace

// The instance is created on the first call, under the lock, and later calls share it until
// distroyInstance runs.
std::shared_ptr<CXRNetTool> CXRNetTool::sharedInstance() {
  std::lock_guard<std::mutex> lock(classLock());
  auto& slot = sharedSlot();
  if (!slot) slot = std::make_shared<CXRNetTool>();
  return slot;
}

// Callers still holding the old pointer keep it; the next sharedInstance call makes a new
// instance.
void CXRNetTool::distroyInstance() {
  std::lock_guard<std::mutex> lock(classLock());
  sharedSlot().reset();
}

void CXRNetTool::POST(const std::string& url, const ns::Value& parameters, Success success, Failure failure,
                      double answerDeadline) {
  auto delegate = std::make_shared<CXRNetToolRequest>(url, std::move(success), std::move(failure));
  // Local cached data is ignored. kTimeoutInterval is set separately from the answer deadline set
  // below.
  auto request = ns::MutableURLRequest::requestWithURL(ns::URL::URLWithString(url),
                                                       ns::NSURLRequestReloadIgnoringLocalCacheData, kTimeoutInterval);
  request->setValue(std::string("text/html"), "Content-Type");
  request->setHTTPBody(DecodeGzipBase64::codingJSON(parameters));
  request->setHTTPMethod("POST");
  // Taken from this instance's maximumAnswerLength_, so every request from the same instance has
  // the same cap.
  request->setMaximumAnswerLength(maximumAnswerLength_);
  request->setRefusesInsecureRedirects(true);
  request->setAnswerDeadline(answerDeadline);
  ns::URLConnection::create(request, delegate, true);
}
