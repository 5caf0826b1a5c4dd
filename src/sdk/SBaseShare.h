// The base of every share adapter (one class per social network, found by class name): the
// adapter's network and configuration, the contents of the share in progress read from the
// game's dictionary, and the result reported through the share module (tag 1).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/Object.h"
#include "platform/core/Value.h"
#include "platform/foundation/URL.h"
#include "platform/net/URLRequest.h"
#include "platform/runtime/Class.h"
#include "sdk/SError.h"
#include "sdk/SPlugin.h"

class SBaseShare;
using SBaseShareRef = std::shared_ptr<SBaseShare>;

class SBaseShare : public objc::Object {
 public:
  OBJC_CLASS(SBaseShare)

  // The return from the network's application; adapters that need it override these.
  virtual void applicationOpenURLSourceApplicationAnnotation(const SApplicationRef& application,
                                                             const ns::URLRef& url,
                                                             const std::optional<std::string>& sourceApplication,
                                                             const ns::Value& annotation) {}
  virtual void applicationOpenURLOptions(const SApplicationRef& application, const ns::URLRef& url,
                                         const ns::Dictionary& options) {}

  // Configures an adapter made with the plain constructor; false when the configuration is not
  // usable.
  virtual bool initWithSocial(std::uint64_t social, const std::optional<ns::Dictionary>& params);
  // Forgets the contents and the flags.
  void clean();
  // Reads the contents; adapters call this first, then share and report.
  virtual void doShareWithContents(const std::optional<ns::Dictionary>& contents, std::uint64_t toSocial);
  bool isValidContents() const { return hasText || hasImage || hasLinkURL; }
  void doShareSuccess(const std::optional<ns::Dictionary>& result);
  void doShareFailure(const SErrorRef& error);
  // Reports code 0 (success) or 1 (failure) with the networks, the extension and the debug mark.
  void callbackWithCode(std::int64_t code, const std::optional<ns::Dictionary>& params);

  // PNG data of at most `maxSizeOfKb` kilobytes: the data itself when it is small enough, else the
  // image scaled down a tenth at a time until its PNG fits. Absent when it cannot be decoded.
  static std::optional<ns::Bytes> compressImageData(const ns::Bytes& data, std::int64_t maxSizeOfKb);

  // The image's bytes: the data, else the local file, else the address's body (fetched at once).
  // Absent when the file or the answer is over maximumImageLength, or the fetch fails (logged).
  std::optional<ns::Bytes> getShareImageData() const;
  std::optional<ns::Bytes> getShareImageData(std::int64_t maxSizeOfKb) const;
  // The thumbnail's bytes the same way, else the image's bytes within 32 kilobytes.
  std::optional<ns::Bytes> getShareThumbImageData() const;
  std::optional<ns::Bytes> getShareThumbImageData(std::int64_t maxSizeOfKb) const;

  bool hasText = false;
  bool hasImage = false;
  bool hasThumbImage = false;
  bool hasLinkURL = false;
  std::uint64_t social = 0;
  std::uint64_t toSocial = 0;
  std::optional<ns::Dictionary> params;
  std::optional<std::string> shareTitle;
  std::optional<std::string> shareText;
  std::optional<std::string> shareDescription;
  std::optional<ns::Bytes> shareImageData;
  std::optional<std::string> shareImageURL;
  std::optional<std::string> shareImageLocalPath;
  std::optional<ns::Bytes> shareThumbImageData;
  std::optional<std::string> shareThumbImageURL;
  std::optional<std::string> shareThumbImageLocalPath;
  std::optional<std::string> shareLinkURL;
  std::optional<std::string> shareExtend;
  // The most bytes an image may have, read from a local file or an address (after decoding): a
  // larger file is not read, a longer answer fails its fetch (-1103) before or while it is read.
  // At first the loader's default; 0: that default.
  std::int64_t maximumImageLength = ns::URLRequest::kDefaultMaximumAnswerLength;
};
