/*
 * Checks success codes in decoded server answers and builds redacted copies of request parameters,
 * answers and errors for logging. Redaction reduces a path to its part after the API base and
 * picks the top-level keys that are secret for that request or answer. It then walks dictionaries
 * and arrays, replacing each secret value with kRedacted, while a fixed set of keys is hidden at
 * any depth. firstEntries cuts long lists down to their leading entries.
 */
#include "usercenter/account/net/UserCenterReply.h"

#include <set>
#include <string_view>

#include "platform/core/Format.h"
#include "platform/core/Log.h"
#include "platform/foundation/AnswerFields.h"

namespace {

// A success code is read wholly: "1abc", "1.5", JSON 1.9 or true are refusals.
bool equalsOne(const ns::Value& value) { return ns::isAnswerCode(value, 1); }

// The request path relative to the API base ("login/dologin"), from either form.
std::string relativePath(const std::string& path) {
  constexpr std::string_view kBase = "/sdkapicoupon/";  // no destructor: any thread, up to the end
  std::size_t at = path.find(kBase);
  // Accepts a full address or a relative path: "…/sdkapicoupon/login/dologin?t=1" and
  // "login/dologin" both yield "login/dologin". A path without the base is kept whole apart from
  // its query.
  std::string relative = at == std::string::npos ? path : path.substr(at + kBase.size());
  std::size_t query = relative.find('?');
  return query == std::string::npos ? relative : relative.substr(0, query);
}

// Keys that carry a secret wherever they appear.
const std::set<std::string>& alwaysSecret() {
  // Never destroyed: answers are logged from any thread until the process's last moment.
  static const std::set<std::string>& keys =
      *new std::set<std::string>{"sid", "sign", "pwd", "password", "passWord", "idcard", "realname"};
  return keys;
}

std::set<std::string> requestSecrets(const std::string& path) {
  // These keys are hidden only at the top level of the parameters. An unknown path gets none, so
  // only the always-secret keys are hidden.
  if (path == "login/dologin" || path == "login/register") return {"b"};
  if (path == "login/phoneRegister") return {"b", "i"};
  if (path == "login/idcheck") return {"r", "id"};
  return {};
}

std::set<std::string> replySecrets(const std::string& path) {
  // Matched only at the top level of the answer, such as "c" and "d" of a login answer.
  if (path == "login/dologin") return {"c", "d"};
  if (path == "login/register" || path == "login/phoneRegister") return {"c"};
  return {};
}

ns::Value redact(const ns::Value& value, const std::set<std::string>& topLevel, bool top) {
  if (auto dictionary = value.dictionary()) {
    ns::Dictionary out;
    for (const auto& [key, item] : dictionary->entries()) {
      const std::string* name = key.string();
      // Only string keys are checked. A top-level-only key deeper down, such as "b" inside a
      // nested dictionary, is logged as is; an always-secret key is hidden at every depth.
      bool secret = name && (alwaysSecret().count(*name) || (top && topLevel.count(*name)));
      // The key is kept and only its value is replaced, so the log still shows which fields were
      // present.
      out.setObject(secret ? ns::Value(UserCenterReply::kRedacted) : redact(item, topLevel, false), key);
    }
    return out;
  }
  if (auto array = value.array()) {
    ns::Array out;
    // Array items recurse with top false, so even an array at the top level hides only the
    // always-secret keys inside its items.
    for (const ns::Value& item : array->values()) out.addObject(redact(item, topLevel, false));
    return out;
  }
  // Scalars and nil pass through unchanged.
  return value;
}

}  // namespace

bool UserCenterReply::isZSuccess(const ns::Value& reply) { return equalsOne(reply["z"]); }
bool UserCenterReply::isCodeSuccess(const ns::Value& reply) { return equalsOne(reply["code"]); }
bool UserCenterReply::isASuccess(const ns::Value& reply) { return equalsOne(reply["a"]); }

bool UserCenterReply::isCodeIntegerSuccess(const ns::Value& reply) { return equalsOne(reply["code"]); }

ns::Value UserCenterReply::redactedParameters(const std::string& path, const ns::Value& parameters) {
  return redact(parameters, requestSecrets(relativePath(path)), true);
}

ns::Value UserCenterReply::redactedReply(const std::string& path, const ns::Value& reply) {
  return redact(reply, replySecrets(relativePath(path)), true);
}

std::string UserCenterReply::redactedErrorDescription(const ns::ErrorRef& error) {
  if (!error) return "(null)";
  std::string text = ns::format("Error Domain=%@ Code=%ld \"%@\"", error->domain(), error->code(),
                                error->localizedDescription());
  // The string form of the failing address is preferred; the URL-object key is read only when that
  // string is absent.
  ns::Value url = error->userInfo()[ns::NSURLErrorFailingURLStringErrorKey];
  if (url.isNil()) url = error->userInfo()[ns::NSURLErrorFailingURLErrorKey];
  if (!url.isNil()) {
    // Never the query: requests sent by GET carry their parameters, tokens included, there.
    std::string address = ns::format("%@", url);
    text += " URL=" + address.substr(0, address.find_first_of("?#"));
  }
  return text;
}

ns::Value UserCenterReply::firstEntries(const ns::Value& list, std::size_t count) {
  auto entries = list.array();
  // A non-array, or an array of at most count entries, is returned as given. With the default of
  // 200, a list of 250 keeps its first 200 and logs both numbers.
  if (!entries || entries->count() <= count) return list;
  ns::Log("UserCenterReply: a list of %@ entries keeps its first %@", ns::Value(entries->count()), ns::Value(count));
  const auto& values = entries->values();
  return ns::Value(ns::Array(std::vector<ns::Value>(values.begin(), values.begin() + static_cast<long>(count))));
}
