#include "sdk/SRequestCache.h"

#include "platform/foundation/UserDefaults.h"
#include "sdk/SValueReaders.h"

OBJC_REGISTER(SRequestCache, SRequest) {}

SRequestCacheRef SRequestCache::requestWithIdentifier(const std::string& identifier, const SRequest& request) {
  auto record = std::make_shared<SRequestCache>();
  record->setMethod(request.method());
  record->setUrl(request.url());
  record->setParams(request.params());
  record->setIdentifier(identifier);
  return record;
}

SRequestCacheRef SRequestCache::requestWithDictionary(const ns::Value& dictionary) {
  auto d = dictionary.dictionary();
  if (!d) return nullptr;
  const std::string* identifier = (*d)["reqId"].string();
  const std::string* url = (*d)["url"].string();
  auto params = (*d)["params"].dictionary();
  if (!identifier || identifier->empty() || !url || url->empty() || !params) return nullptr;
  auto record = std::make_shared<SRequestCache>();
  record->setIdentifier(*identifier);
  record->setUrl(*url);
  record->setParams(params->mutableCopy());
  record->setMethod(static_cast<unsigned long>(SIntegerValue((*d)["httpMode"])));
  record->setRetryTimes(static_cast<std::uint64_t>(SIntegerValue((*d)["retryCount"])));
  return record;
}

std::optional<ns::Dictionary> SRequestCache::dictionaryValue(std::vector<std::string>* leftOut) const {
  if (identifier_.empty() || url().empty() || !params()) return std::nullopt;
  // The user defaults take what their file can hold where it is kept; a parameter it could not
  // (no property list, a null say, nested too deep for its place, more text than a file holds)
  // would make the whole queue unwritable, so it is left out.
  ns::Dictionary params;
  for (const auto& [key, value] : this->params()->entries()) {
    if (!key.isString()) continue;
    ns::ErrorRef error;
    if (ns::UserDefaults::canHoldObject(value, kParameterPlace, &error)) {
      params.setObject(value, key);
    } else if (leftOut) {
      leftOut->push_back(*key.string() + " (" + error->userInfo()[ns::NSDebugDescriptionErrorKey].str() + ")");
    }
  }
  ns::Dictionary d;
  d.setObject(identifier_, "reqId");
  d.setObject(url(), "url");
  d.setObject(params, "params");
  d.setObject(ns::Value(static_cast<unsigned long>(method())), "httpMode");
  d.setObject(ns::Value(static_cast<unsigned long long>(retryTimes_)), "retryCount");
  return d;
}
