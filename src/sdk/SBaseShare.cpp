#include "sdk/SBaseShare.h"

#include "sdk/SDataCenter.h"
#include "sdk/SModuleManager.h"
#include "sdk/SValueReaders.h"

OBJC_REGISTER(SBaseShare, objc::Object) {}

namespace {

bool hasLength(const std::optional<std::string>& text) { return text && !text->empty(); }
bool hasLength(const std::optional<ns::Bytes>& bytes) { return bytes && !bytes->empty(); }

std::optional<ns::Bytes> bytesOf(const ns::Value& value) {
  if (auto bytes = value.bytes()) return ns::Bytes(bytes->begin(), bytes->end());
  return std::nullopt;
}

}  // namespace

bool SBaseShare::initWithSocial(std::uint64_t socialId, const std::optional<ns::Dictionary>& configuration) {
  social = socialId;
  params = configuration;
  return true;
}

void SBaseShare::clean() {
  shareTitle.reset();
  shareText.reset();
  shareDescription.reset();
  shareImageData.reset();
  shareImageURL.reset();
  shareImageLocalPath.reset();
  shareThumbImageData.reset();
  shareThumbImageURL.reset();
  shareThumbImageLocalPath.reset();
  shareLinkURL.reset();
  shareExtend.reset();
  hasText = hasImage = hasThumbImage = hasLinkURL = false;
}

void SBaseShare::doShareWithContents(const std::optional<ns::Dictionary>& contents, std::uint64_t target) {
  ns::Value c = contents ? ns::Value(*contents) : ns::Value();
  shareTitle = STextValue(c["title"]);
  shareText = STextValue(c["text"]);
  shareDescription = STextValue(c["description"]);
  shareImageData = bytesOf(c["image_data"]);
  shareImageURL = STextValue(c["image_url"]);
  shareImageLocalPath = STextValue(c["image_local_path"]);
  shareThumbImageData = bytesOf(c["thumb_image_data"]);
  shareThumbImageURL = STextValue(c["thumb_image_url"]);
  shareThumbImageLocalPath = STextValue(c["thumb_image_local_path"]);
  shareLinkURL = STextValue(c["link_url"]);
  shareExtend = STextValue(c["extend"]);
  hasText = hasLength(shareText);
  hasImage = hasLength(shareImageData) || hasLength(shareImageLocalPath) || hasLength(shareImageURL);
  hasThumbImage = hasLength(shareThumbImageData) || hasLength(shareThumbImageLocalPath) || hasLength(shareThumbImageURL);
  hasLinkURL = hasLength(shareLinkURL);
  toSocial = target;
}

void SBaseShare::doShareSuccess(const std::optional<ns::Dictionary>& result) {
  callbackWithCode(0, result);
  clean();
}

void SBaseShare::doShareFailure(const SErrorRef& error) {
  callbackWithCode(1, error ? error->getPropertys() : std::nullopt);
  clean();
}

void SBaseShare::callbackWithCode(std::int64_t code, const std::optional<ns::Dictionary>& given) {
  ns::Dictionary result = given ? given->mutableCopy() : ns::Dictionary();
  result.setObject(ns::Value(social), "social_id");
  result.setObject(ns::Value(social), "socialId");
  result.setObject(ns::Value(toSocial), "toSocialId");
  if (shareExtend) result.setObject(*shareExtend, "extend");
  if (SDataCenter::getInstance()->debugEnabled()) result.setObject("1", "debug");
  if (auto module = SModuleManager::getInstance()->getModule(1)) module->callbackWithAction(code, result);
}
