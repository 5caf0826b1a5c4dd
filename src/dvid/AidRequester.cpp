/*
 * Builds the aid request, sends it either synchronously or through a URLConnection, and scans the
 * answer text for the aid. Both postRest and postRestAsync go through postUrl and makeRequest, and
 * each answer goes through aidFromJson. Only an answer that scans is written to AidStorage. The
 * asynchronous form keeps the delegate, old aid and app name in members. It reports Started or
 * NotStarted at once, then Available for each readable chunk, or Failed, and drops the delegate
 * after a failure.
 */
#include "dvid/AidRequester.h"

#include "dvid/AidStorage.h"
#include "dvid/DVIDSettings.h"
#include "platform/core/Log.h"
#include "platform/foundation/PercentEncoding.h"
#include "platform/foundation/URL.h"
#include "platform/net/URLError.h"

namespace dvid {

namespace {

// Only the unreserved characters stand as they are; everything else in a value is escaped, so
// no value can add a path segment, a query field or a fragment.
const ns::CharacterSet& unreserved() {
  static const ns::CharacterSet& set = *new ns::CharacterSet(ns::CharacterSet::characterSetWithCharactersInString(
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~"));  // any thread: never destroyed
  return set;
}

std::optional<std::string> escape(const std::string& value) {
  return ns::stringByAddingPercentEncodingWithAllowedCharacters(value, unreserved());
}

ns::ErrorRef scanError(const std::string& what) {
  // Every scan failure uses code 1 in kErrorDomain; only the reason text tells them apart.
  return ns::Error::make(AidRequester::kErrorDomain, 1, "The aid answer could not be read: " + what);
}

std::string text(const ns::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The address without its query, so neither the token nor the identifier reaches the log.
std::string failureLine(const ns::URLRef& url, const ns::ErrorRef& error) {
  return ns::requestFailureLine("AidRequester", url, error);
}

}  // namespace

std::optional<std::string> AidRequester::postUrl(const std::string& appName, const std::string& token,
                                                 const std::string& dvid, const std::string& oldAid) {
  auto base = DVIDSettings::aidServerURL();
  auto app = escape(appName), tok = escape(token), id = escape(dvid), old = escape(oldAid);
  // A value that cannot be escaped, or no configured server, gives no address, and so no request
  // is made.
  if (!base || !app || !tok || !id || !old) return std::nullopt;
  // "auth[token]": the brackets are escaped too, as a URL's query may not hold them bare.
  return *base + *app + "/get_aid/?auth%5Btoken%5D=" + *tok + "&type=" + "dvid" + "&id=" + *id + "&aid=" + *old;
}

bool AidRequester::isContainStr(const std::optional<std::string>& text, const std::optional<std::string>& part) {
  return text && part && text->find(*part) != std::string::npos;
}

std::optional<std::string> AidRequester::aidFromJson(const std::string& answer, const std::string& oldAid,
                                                     ns::ErrorRef* error) {
  auto fail = [&](const std::string& what) -> std::optional<std::string> {
    if (error) *error = scanError(what);
    return std::nullopt;
  };
  // Starts as the old aid, so an answer that says nothing decisive keeps it.
  std::string result = oldAid;
  std::string text;
  // Quotes are dropped so keys match without them: {"isError":false,...} becomes
  // {isError:false,...}.
  for (char c : answer)
    if (c != '"') text.push_back(c);
  const std::string dataMark = "data:{";
  std::size_t dataAt = text.find(dataMark);
  // Only the text before the data object is searched for isError and status, so the same keys
  // inside data are not picked up.
  std::string head = dataAt == std::string::npos ? text : text.substr(0, dataAt);

  // The value after "key:" up to the next ",".
  auto field = [&](const std::string& key, std::optional<std::string>* out) {
    std::size_t at = head.find(key);
    // A missing key leaves the field nullopt and is not an error; a key with no comma after it is
    // an error.
    if (at == std::string::npos) return true;
    std::size_t from = at + key.size();
    std::size_t comma = head.find(',', from);
    if (comma == std::string::npos) return false;
    *out = head.substr(from, comma - from);
    return true;
  };
  std::optional<std::string> isError, status;
  if (!field("isError:", &isError)) return fail("no \",\" after isError");
  if (!field("status:", &status)) return fail("no \",\" after status");

  if (isError == "true") {
    // An error answer with status 404 or 401 clears the aid; any other error status keeps the old
    // one.
    if (status == "404" || status == "401") result = "";
  } else if (isError == "false" && dataAt != std::string::npos) {
    // Takes everything after data:{. For example,
    // {isError:false,status:200,data:{aid:abc,action:new}} gives aid:abc,action:new}}.
    std::string data = text.substr(dataAt + dataMark.size());
    std::size_t actionAt = data.find("action");
    if (actionAt == std::string::npos) return fail("no action in the data");
    std::string action = data.substr(actionAt);
    if (isContainStr(action, std::string("new")) || isContainStr(action, std::string("changed"))) {
      // The aid must end at the first comma of the data. In aid:abc,action:new the aid is abc; if
      // the first comma comes before aid:, the scan fails.
      std::size_t aidAt = data.find("aid:");
      std::size_t comma = data.find(',');
      if (aidAt == std::string::npos || comma == std::string::npos || aidAt + 4 > comma)
        return fail("the aid is not the first member of the data");
      std::string aid = data.substr(aidAt + 4, comma - aidAt - 4);
      // An empty aid keeps the old one.
      if (!aid.empty()) result = aid;
    }
  }
  return result;
}

ns::MutableURLRequestRef AidRequester::makeRequest(const std::string& url, double timeout) const {
  auto u = ns::URL::URLWithString(url);
  if (!u) return nullptr;
  auto request = ns::MutableURLRequest::requestWithURL(u, ns::NSURLRequestUseProtocolCachePolicy, timeout);
  // The time-out bounds the whole answer too: a server dripping bytes holds the caller no longer.
  request->setAnswerDeadline(timeout);
  request->setHTTPMethod("POST");
  std::string body = kBody;
  request->setHTTPBody(ns::Bytes(body.begin(), body.end()));
  // The cap is read from the member when the request is built, so a change made with
  // setMaximumAnswerLength must come before that.
  request->setMaximumAnswerLength(mMaximumAnswerLength);
  // The aid server is only ever an https address; its answer may not send the token on in the clear.
  request->setRefusesInsecureRedirects(true);
  return request;
}

std::optional<std::string> AidRequester::postRest(const std::string& appName, const std::string& token,
                                                  const std::string& dvid, const std::string& oldAid,
                                                  ns::ErrorRef* error) {
  auto url = postUrl(appName, token, dvid, oldAid);
  auto request = url ? makeRequest(*url, kSynchronousTimeout) : nullptr;
  if (!request) return oldAid;
  ns::ErrorRef loadError;
  auto body = ns::URLConnection::sendSynchronousRequest(request, nullptr, &loadError);
  // A load failure still goes on to the scan. An empty body scans to the old aid, which setAid
  // then stores with the current time.
  if (loadError) ns::log(failureLine(request->URL(), loadError));
  auto aid = aidFromJson(body ? text(*body) : std::string(), oldAid, error);
  if (!aid) return std::nullopt;
  AidStorage::setAid(*aid, appName);
  return aid;
}

void AidRequester::postRestAsync(const std::string& appName, const std::string& token, const std::string& dvid,
                                 const std::string& oldAid, std::shared_ptr<AidProtocolDelegate> delegate) {
  // These members hold this request's state for the connection callbacks, so one requester serves
  // one request at a time.
  mAidDelegate = std::move(delegate);
  mOldAid = oldAid;
  mAppName = appName;
  auto url = postUrl(appName, token, dvid, oldAid);
  auto request = url ? makeRequest(*url, kAsynchronousTimeout) : nullptr;
  std::shared_ptr<ns::URLConnection> connection;
  // The connection gets this object as its delegate through sharedFromThis, so the requester must
  // be owned by a shared_ptr, as AidManager's make_shared provides.
  if (request) connection = ns::URLConnection::create(request, sharedFromThis<AidRequester>());
  notify(connection ? AidEventStarted : AidEventNotStarted, mOldAid);
  // Without a connection no callback will come, so the delegate is dropped right after the
  // NotStarted event.
  if (!connection) mAidDelegate.reset();
}

void AidRequester::notify(long event, const std::string& aid) {
  if (mAidDelegate) mAidDelegate->onAidEventChanged(event, aid);
}

void AidRequester::connectionDidReceiveData(ns::URLConnection& connection, const ns::Bytes& data) {
  // Each chunk is taken as the whole answer.
  ns::ErrorRef error;
  // Every readable chunk stores its aid and reports Available, so several chunks can report
  // several times.
  auto aid = aidFromJson(text(data), mOldAid, &error);
  if (!aid) {
    // An answer that cannot be read fails its request; nothing is stored.
    connection.cancel();
    ns::Log("didFailWithError: %@", error ? error->description() : std::string("(null)"));
    notify(AidEventFailed, mOldAid);
    mAidDelegate.reset();
    return;
  }
  AidStorage::setAid(*aid, mAppName);
  notify(AidEventAvailable, *aid);
}

void AidRequester::connectionDidFailWithError(ns::URLConnection& connection, const ns::ErrorRef& error) {
  // A failed load reports the old aid and stores nothing.
  ns::log("didFailWithError: " + failureLine(connection.originalRequest()->URL(), error));
  notify(AidEventFailed, mOldAid);
  mAidDelegate.reset();
}

}  // namespace dvid
