/*
 * Emulates a wallet app: it registers under kScheme, reads the order number from the launch URL,
 * and after a configured delay sends the host back to the game's return scheme with a result
 * query. When the configured status is 9000 and a notify address is set, it first POSTs the order
 * number there and returns once that request finishes, whatever its outcome. NotifyDelegate owns
 * the one-request session and cancels the body as soon as the status arrives.
 */
#include "app/EmulatedWalletApp.h"

#include <memory>
#include <string_view>

#include "platform/core/Format.h"
#include "platform/core/Log.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/JSONSerialization.h"
#include "platform/foundation/PercentEncoding.h"
#include "platform/foundation/URL.h"
#include "platform/net/URLRequest.h"
#include "platform/net/URLResponse.h"
#include "platform/net/URLSession.h"
#include "platform/net/URLSessionConfiguration.h"
#include "usercenter/account/session/ShareVale.h"

namespace {

// This is the timeout in seconds for the notify request.
constexpr double kNotifyTimeout = 30;

std::string escaped(const std::string& text) {
  // Delimiters are escaped even where the query set allows them: "a=b;c" becomes "a%3Db%3Bc", and
  // an encoding failure gives the empty string.
  auto allowed = ns::CharacterSet::URLQueryAllowedCharacterSet().removingCharactersInString(";{}=&+");
  return ns::stringByAddingPercentEncodingWithAllowedCharacters(text, allowed).value_or("");
}

// The notification needs only the server's status: the answer's body is never read, so no
// answer, however long, is kept.
class NotifyDelegate : public ns::URLSessionDelegate {
 public:
  explicit NotifyDelegate(std::function<void(long status)> done) : done_(std::move(done)) {}
  void URLSessionDataTaskDidReceiveResponse(ns::URLSession&, ns::URLSessionDataTask&, const ns::URLResponseRef& response,
                                            ResponseCompletion completion) override {
    if (auto http = std::dynamic_pointer_cast<ns::HTTPURLResponse>(response)) status_ = http->statusCode();
    // Cancelling after the head means the body is never downloaded; the task then completes with a
    // cancellation error, which the handler below ignores.
    completion(ns::NSURLSessionResponseCancel);
  }
  void URLSessionTaskDidCompleteWithError(ns::URLSession&, ns::URLSessionTask&, const ns::ErrorRef&) override {
    // done_ is moved out so a repeated completion cannot call back twice. status stays 0 when no
    // HTTP response came, as on a timeout or an unreachable host.
    auto done = std::move(done_);
    long status = status_;
    if (done) dispatch::async(dispatch::main(), [done, status] { done(status); });
    // The session lived for this one request.
    if (auto session = std::move(session_)) session->finishTasksAndInvalidate();
  }
  // notify sets this after creation; the session holds its delegate and the delegate holds the
  // session until completion clears it.
  ns::URLSessionRef session_;

 private:
  std::function<void(long)> done_;
  long status_ = 0;
};

void notify(const std::string& address, const std::string& order, std::function<void(long status)> done) {
  auto url = ns::URL::URLWithString(address);
  // A malformed address reports status 0 synchronously, before notify returns.
  if (!url) return done(0);
  auto request = ns::MutableURLRequest::requestWithURL(url, ns::NSURLRequestReloadIgnoringLocalCacheData,
                                                       kNotifyTimeout);
  request->setHTTPMethod("POST");
  request->setValue("application/x-www-form-urlencoded", "Content-Type");
  // The body is a single form field, e.g. order "A&1" gives "o=A%261".
  const std::string body = "o=" + escaped(order);
  request->setHTTPBody(ns::Bytes(body.begin(), body.end()));
  auto delegate = std::make_shared<NotifyDelegate>(std::move(done));
  // The configuration is ephemeral and the nullptr queue makes the session use its own queue,
  // which is why done is posted to the main queue.
  auto session = ns::URLSession::sessionWithConfiguration(ns::URLSessionConfiguration::ephemeralSessionConfiguration(),
                                                          delegate, nullptr);
  delegate->session_ = session;
  session->dataTaskWithRequest(request)->resume();
}

}  // namespace

std::string EmulatedWalletApp::returnURL(const std::string& returnScheme, const std::string& status) {
  // Statuses 9000 and 6001 each have their own memo; every other status gets the third.
  const std::string memo = status == "9000" ? "支付成功" : status == "6001" ? "用户中途取消" : "支付未完成";
  const std::string result = status == "9000" ? "success=true" : "";
  std::string query = "resultStatus=%7B" + escaped(status) + "%7D;memo=%7B" + escaped(memo) + "%7D";
  if (!result.empty()) query += ";result=%7B" + escaped(result) + "%7D";
  return returnScheme + "://safepay/?" + query;
}

std::string EmulatedWalletApp::orderNumberOf(const std::string& launchURL) {
  auto url = ns::URL::URLWithString(launchURL);
  // The whole query, percent-decoded, must be a JSON object; anything else yields no order.
  const std::string query = url && url->query() ? ns::stringByRemovingPercentEncoding(*url->query()).value_or("") : "";
  ns::Value payload = ns::JSONSerialization::JSONObjectWithData(std::string_view(query));
  const std::string* order = payload.isDictionary() ? payload["dataString"].string() : nullptr;
  if (!order) return "";
  constexpr std::string_view kKey = "out_trade_no=";  // no destructor: any thread, up to the end
  std::size_t at = order->find(kKey);
  // The key must start a pair, not end another name.
  while (at != std::string::npos && at > 0 && (*order)[at - 1] != '&') at = order->find(kKey, at + 1);
  if (at == std::string::npos) return "";
  at += kKey.size();
  // The value runs to the next '&', or to the end when there is none, since substr clips the
  // oversized count.
  std::string value = order->substr(at, order->find('&', at) - at);
  // One pair of surrounding double quotes is stripped, so a quoted 123 gives 123.
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
  return value;
}

ui::EmulatedAppRef EmulatedWalletApp::install(const GameHostWalletApp& setting) {
  auto wallet = ui::EmulatedApps::shared().install("wallet", {kScheme});
  wallet->setSwitchesToFront(true);
  // The handler holds its own copy of the setting, so later changes to the caller's setting do not
  // reach an installed wallet.
  wallet->setHandler([setting](const ns::URLRef& url, const std::string&) {
    const std::string order = orderNumberOf(url ? url->absoluteString() : "");
    ns::log(ns::format("wallet app: asked to pay %@, answers %@ in %@ s", order.empty() ? std::string("(no order)") : order,
                       setting.status, std::to_string(setting.delay)));
    // The return scheme is built from the game ID on each payment, not at install.
    const std::string scheme = ns::format("ZenqorAPayScheme%@", ShareVale::sharedInstance()->gameID());
    auto back = ns::URL::URLWithString(returnURL(scheme, setting.status));
    const double delay = setting.delay;
    auto comeBack = [back, delay] {
      // The delay starts when the wallet decides to come back, after the notify completes if there
      // is one, so the notify's time adds to it.
      dispatch::after(delay, dispatch::main(), [back] { ui::EmulatedApps::shared().returnToHost(back); });
    };
    if (setting.status != "9000" || !setting.notify) return comeBack();
    // comeBack runs for any HTTP status, including 0 when no response came.
    notify(*setting.notify, order, [comeBack, order](long status) {
      ns::log(ns::format("wallet app: told the merchant's server of %@ (HTTP %@)", order, std::to_string(status)));
      comeBack();
    });
  });
  return wallet;
}
