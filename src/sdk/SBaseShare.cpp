#include "sdk/SBaseShare.h"

#include "platform/core/Log.h"
#include "platform/foundation/URL.h"
#include "platform/graphics/DecodeMeter.h"
#include "platform/graphics/MeteredImage.h"
#include "platform/graphics/UIImage.h"
#include "platform/net/URLConnection.h"
#include "platform/net/URLError.h"
#include "platform/net/URLRequest.h"
#include "sdk/SDataCenter.h"
#include "sdk/SModuleManager.h"
#include "sdk/SValueReaders.h"

OBJC_REGISTER(SBaseShare, objc::Object) {}

namespace {

// What decoding a picture to compress may hold: its bitmap and what its decoder holds besides (16 M
// pixels at most, fewer in formats whose decoders hold more). A larger picture is not compressed,
// as an unreadable one is not.
constexpr std::uint64_t kCompressDecodeBytes = std::uint64_t{64} << 20;

bool hasLength(const std::optional<std::string>& text) { return text && !text->empty(); }
bool hasLength(const std::optional<ns::Bytes>& bytes) { return bytes && !bytes->empty(); }

std::optional<ns::Bytes> bytesOf(const ns::Value& value) {
  if (auto bytes = value.bytes()) return ns::Bytes(bytes->begin(), bytes->end());
  return std::nullopt;
}

// Through URL loading for a web address and a local file alike: the path comes from the game, and
// loading reads a local file only when it is a regular one within the limit (never a device such
// as /dev/zero, a pipe, or a file that grows past the limit while read).
std::optional<ns::Bytes> fetchImage(const ns::URLRef& url, std::int64_t limit) {
  if (!url) return std::nullopt;
  auto request = ns::MutableURLRequest::requestWithURL(url);
  request->setMaximumAnswerLength(limit);
  // A picture the game names: it waits behind the SDKs' own requests for a connection.
  request->setPictureLoad(true);
  ns::URLResponseRef response;
  ns::ErrorRef error;
  auto body = ns::URLConnection::sendSynchronousRequest(request, &response, &error);
  if (error) ns::log(ns::requestFailureLine("SBaseShare", url, error));
  return body;
}

// The bytes of the first source that has any: data, a local file, a web address.
std::optional<ns::Bytes> firstSource(const std::optional<ns::Bytes>& data, const std::optional<std::string>& path,
                                     const std::optional<std::string>& address, std::int64_t limit) {
  if (hasLength(data)) return data;
  if (hasLength(path)) return fetchImage(ns::URL::fileURLWithPath(*path), limit);
  if (hasLength(address)) return fetchImage(ns::URL::URLWithString(*address), limit);
  return std::nullopt;
}

}  // namespace

std::optional<ns::Bytes> SBaseShare::compressImageData(const ns::Bytes& data, std::int64_t maxSizeOfKb) {
  const std::size_t limit = maxSizeOfKb > 0 ? static_cast<std::size_t>(maxSizeOfKb) * 1024 : 0;
  if (data.size() <= limit) return data;
  io::DecodeMeter meter(kCompressDecodeBytes);
  auto image = ui::meteredImageWithData(data, 1, &meter);
  if (!image) return std::nullopt;
  float width = static_cast<float>(image->size().width);
  float height = static_cast<float>(image->size().height);
  std::optional<ns::Bytes> png;
  while (true) {
    width -= width * 0.1f;
    height -= height * 0.1f;
    // Below a point there is nothing left to draw; stop there rather than shrink forever.
    if (width < 1.0f || height < 1.0f) width = height = 0;
    if (width <= 0) break;
    ui::graphicsBeginImageContextWithOptions(cg::Size{width, height}, false, 1);
    image->drawInRect(cg::Rect{0, 0, width, height});
    auto scaled = ui::graphicsGetImageFromCurrentImageContext();
    ui::graphicsEndImageContext();
    auto encoded = scaled ? ui::imagePNGRepresentation(scaled) : nullptr;
    if (encoded) png = *encoded;
    if (png && png->size() <= limit) break;
  }
  return png;
}

std::optional<ns::Bytes> SBaseShare::getShareImageData() const {
  if (!hasImage) return std::nullopt;
  return firstSource(shareImageData, shareImageLocalPath, shareImageURL, maximumImageLength);
}

std::optional<ns::Bytes> SBaseShare::getShareImageData(std::int64_t maxSizeOfKb) const {
  auto data = getShareImageData();
  return data ? compressImageData(*data, maxSizeOfKb) : std::nullopt;
}

std::optional<ns::Bytes> SBaseShare::getShareThumbImageData() const {
  if (hasThumbImage)
    return firstSource(shareThumbImageData, shareThumbImageLocalPath, shareThumbImageURL, maximumImageLength);
  if (hasImage) return getShareImageData(32);
  return std::nullopt;
}

std::optional<ns::Bytes> SBaseShare::getShareThumbImageData(std::int64_t maxSizeOfKb) const {
  auto data = getShareThumbImageData();
  return data ? compressImageData(*data, maxSizeOfKb) : std::nullopt;
}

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
