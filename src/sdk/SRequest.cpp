#include "sdk/SRequest.h"

#include <optional>

#include "platform/core/Format.h"
#include "platform/core/Log.h"
#include "platform/core/Utf16.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/JSONSerialization.h"
#include "platform/foundation/URL.h"
#include "platform/net/AnswerDecoding.h"
#include "platform/net/URLError.h"
#include "sdk/SDKLog.h"

OBJC_REGISTER(SRequest, NSObject) {}

SRequest::SRequest(unsigned long method, std::string url, std::optional<ns::Dictionary> params, Success success,
                   Failure failure)
    : method_(method), url_(std::move(url)), params_(std::move(params)), success_(std::move(success)),
      failure_(std::move(failure)) {}

SRequest::~SRequest() {
  // A running connection keeps its delegate alive, so one that is still here never reports.
  if (connection_) connection_->cancel();
}

std::string SRequest::urlEncoded(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (unsigned char c : text) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                 c == '_' || c == '~';
    if (plain) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

std::string SRequest::dic2HttpStr(const std::optional<ns::Dictionary>& params) {
  if (!params || params->empty()) return "";
  std::string out;
  for (const auto& [key, value] : params->entries()) {
    std::string text;
    // A number as it was written, when its reader kept that (an id from an answer sent on).
    if (const std::string* s = value.string()) text = *s;
    else text = value.description();
    if (!out.empty()) out.push_back('&');
    out += key.isString() ? key.str() : key.description();
    out.push_back('=');
    out += urlEncoded(text);
  }
  return out;
}

void SRequest::asyncExecute() {
  cancel();
  std::string form = dic2HttpStr(params_);
  ns::URLRef url;
  if (method_ == SHttpMethodPost) url = ns::URL::URLWithString(url_);
  else if (method_ == SHttpMethodGet) url = ns::URL::URLWithString(url_ + "?" + form);
  auto self = sharedFromThis<SRequest>();
  if (method_ != SHttpMethodPost && method_ != SHttpMethodGet) {
    // Nothing is sent; the caller still hears why, later, on this run loop, as for a bad URL.
    auto error = ns::makeURLError(
        ns::NSURLErrorUnsupportedURL, nullptr,
        ns::Dictionary{{ns::NSURLErrorFailingURLStringErrorKey, url_},
                       {ns::NSLocalizedDescriptionKey, ns::format("unsupported request method %@", std::to_string(method_))}});
    std::uint64_t generation = generation_;
    ns::RunLoop::current()->perform([self, error, generation] {
      if (self->generation_ == generation) self->fail(nullptr, error);
    });
    return;
  }

  if (SDKDebugEnabled())
    SDKLog(ns::format("%@:%@?%@", method_ != SHttpMethodGet ? "Post" : "Get", url_, SDKRedactFormText(form)));

  if (!url) {
    // Text that is no URL fails the way the URL-loading system fails it: later, on this run loop.
    auto error = ns::makeURLError(ns::NSURLErrorUnsupportedURL, nullptr,
                                  ns::Dictionary{{ns::NSURLErrorFailingURLStringErrorKey, url_}});
    std::uint64_t generation = generation_;
    ns::RunLoop::current()->perform([self, error, generation] {
      if (self->generation_ == generation) self->fail(nullptr, error);
    });
    return;
  }
  auto request = ns::MutableURLRequest::requestWithURL(url, ns::NSURLRequestUseProtocolCachePolicy, timeoutInterval_);
  request->setMaximumAnswerLength(maximumAnswerLength_);
  // The service is reached over https; an answer may not send the request on in the clear.
  request->setRefusesInsecureRedirects(true);
  request->setAnswerDeadline(answerDeadline_);
  if (method_ == SHttpMethodPost) {
    request->setHTTPMethod("POST");
    request->setHTTPBody(ns::Bytes(form.begin(), form.end()));
  }
  receiveData_.clear();
  connection_ = ns::URLConnection::create(request, self, true);
}

void SRequest::cancel() {
  ++generation_;
  if (connection_) {
    auto connection = std::move(connection_);
    connection_.reset();
    connection->cancel();
  }
  receiveData_.clear();
}

void SRequest::cancelAndCleanCallback() {
  cancel();
  success_ = nullptr;
  failure_ = nullptr;
  completionHook_ = nullptr;
}

void SRequest::connectionDidReceiveResponse(ns::URLConnection& connection, const ns::URLResponseRef&) {
  if (isCurrent(connection)) receiveData_.clear();
}

void SRequest::connectionDidReceiveData(ns::URLConnection& connection, const ns::Bytes& data) {
  if (isCurrent(connection)) receiveData_.insert(receiveData_.end(), data.begin(), data.end());
}

void SRequest::connectionDidFinishLoading(ns::URLConnection& connection) {
  if (!isCurrent(connection)) return;
  // Parsed off this thread (an answer of more JSON values than a reply needs is refused unparsed),
  // the result handed back to this run loop; a request cancelled or restarted meanwhile hears
  // nothing of it. The debug line is made from the same decode.
  struct Parsed {
    ns::Value answer;
    ns::ErrorRef error;
    std::optional<ns::Value> logged;
  };
  const bool debug = SDKDebugEnabled();
  auto data = std::make_shared<ns::Bytes>(std::move(receiveData_));
  receiveData_.clear();
  auto self = sharedFromThis<SRequest>();
  ns::URLRef url = connection.originalRequest()->URL();
  std::uint64_t generation = generation_;
  ns::decodeAnswer(
      [data, debug] {
        ns::AnswerForm form;
        form.options = ns::NSJSONReadingMutableContainers | ns::NSJSONReadingMutableLeaves;
        ns::DecodedAnswer decoded = ns::decodeAnswerBody(*data, form);
        std::optional<ns::Value> logged;
        if (debug) logged = SDKRedactedAnswer(decoded);
        return Parsed{decoded.json, decoded.error, std::move(logged)};
      },
      [self, url, generation](const Parsed& parsed) {
        if (parsed.logged) SDKLog(ns::format("response=%@", *parsed.logged));
        if (self->generation_ != generation) return;
        if (!parsed.answer.isNil() && !parsed.error) return self->finish(parsed.answer, nullptr);
        ns::ErrorRef error = parsed.error;
        if (!error) error = ns::Error::make(ns::NSCocoaErrorDomain, ns::NSJSONErrorCode, "The data couldn’t be read.");
        self->fail(url, error);
      },
      ns::RunLoop::current());
}

void SRequest::connectionDidFailWithError(ns::URLConnection& connection, const ns::ErrorRef& error) {
  if (!isCurrent(connection)) return;
  fail(connection.originalRequest()->URL(), error);
}

void SRequest::fail(const ns::URLRef& url, const ns::ErrorRef& error) {
  ns::log(ns::requestFailureLine("SRequest", url, error));
  finish(ns::Value(), SError::errorWithError(error));
}

void SRequest::finish(const ns::Value& answer, const SErrorRef& error) {
  auto self = sharedFromThis<SRequest>();
  connection_.reset();
  receiveData_.clear();
  Success success = success_;
  Failure failure = failure_;
  auto hook = completionHook_;
  if (error) {
    if (failure) failure(self, error);
  } else if (success) {
    success(self, answer);
  }
  if (hook) hook(!error);
}
