// The response side of the HTTP client: a response serializer checks a finished reply (status
// code, MIME type) and turns its bytes into what the caller gets: the bytes themselves, a JSON
// object, an XML parser, a property list or an image; a compound serializer tries several in
// order. Rejections become errors with fixed codes and user-information keys; a body that is still
// read carries its parse error chained to the validation error.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/core/Error.h"
#include "platform/core/Object.h"
#include "platform/core/Value.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/PercentEncoding.h"
#include "platform/foundation/PropertyList.h"
#include "platform/graphics/UIImage.h"
#include "platform/net/URLResponse.h"
#include "platform/runtime/Class.h"

inline constexpr const char* SDPURLResponseSerializationErrorDomain = "com.velmora.error.serialization.response";
// User-information keys of validation errors: the response and (when present) the bytes.
inline constexpr const char* SDPNetworkingOperationFailingURLResponseErrorKey =
    "com.velmora.serialization.response.error.response";
inline constexpr const char* SDPNetworkingOperationFailingURLResponseDataErrorKey =
    "com.velmora.serialization.response.error.data";

// What every response serializer does. `data` is nullopt when the reply brought no body at all.
class SDPURLResponseSerialization {
 public:
  virtual ~SDPURLResponseSerialization() = default;
  virtual ns::Value responseObjectForResponse(const ns::URLResponseRef& response, const std::optional<ns::Bytes>& data,
                                              ns::ErrorRef* error) = 0;
};

// The error with `underlying` as its underlying error (unless it has one already); either alone
// when the other is absent.
ns::ErrorRef SDPChainUnderlyingError(const ns::ErrorRef& error, const ns::ErrorRef& underlying);
// The unacceptable-content-type error (-1016 of the response domain), here or down the chain.
bool SDPErrorIsUnacceptableContentType(const ns::ErrorRef& error);
// Dictionaries without their nil and null values, at every depth (array elements stay).
ns::Value SDPStripNullValues(const ns::Value& object, unsigned readingOptions);

// Status codes a serializer accepts.
using SDPIndexSet = std::set<long>;
SDPIndexSet SDPIndexSetWithIndexesInRange(long location, long length);

// The raw-bytes serializer and the base of the others.
class SDPHTTPResponseSerializer : public objc::Object, public SDPURLResponseSerialization, public ns::SecureCoding {
 public:
  OBJC_CLASS(SDPHTTPResponseSerializer)
  static std::shared_ptr<SDPHTTPResponseSerializer> serializer();
  // UTF-8, status codes 200 to 299, any content type.
  SDPHTTPResponseSerializer();

  ns::StringEncoding stringEncoding() const { return stringEncoding_; }
  void setStringEncoding(ns::StringEncoding encoding) { stringEncoding_ = encoding; }
  // nullopt: no check.
  const std::optional<SDPIndexSet>& acceptableStatusCodes() const { return acceptableStatusCodes_; }
  void setAcceptableStatusCodes(std::optional<SDPIndexSet> codes) { acceptableStatusCodes_ = std::move(codes); }
  const std::optional<std::set<std::string>>& acceptableContentTypes() const { return acceptableContentTypes_; }
  void setAcceptableContentTypes(std::optional<std::set<std::string>> types) { acceptableContentTypes_ = std::move(types); }

  // Whether the reply is acceptable; a rejection usually fills *error (see the table in the
  // implementation). Only HTTP replies are checked.
  bool validateResponse(const ns::URLResponseRef& response, const std::optional<ns::Bytes>& data, ns::ErrorRef* error);
  // The bytes as received, whatever the verdict (the error carries it).
  ns::Value responseObjectForResponse(const ns::URLResponseRef& response, const std::optional<ns::Bytes>& data,
                                      ns::ErrorRef* error) override;

  void encodeWithCoder(ns::KeyedArchiver& coder) const override;
  bool initWithCoder(ns::KeyedUnarchiver& coder) override;
  virtual std::shared_ptr<SDPHTTPResponseSerializer> copyWithZone() const;
  static bool supportsSecureCoding() { return true; }

 protected:
  // Whether a subclass reads the body: the reply passed, or it failed and an error slot was given
  // and the failure is not about the content type.
  bool shouldDecode(const ns::URLResponseRef& response, const std::optional<ns::Bytes>& data, ns::ErrorRef* error);
  void copyStateTo(SDPHTTPResponseSerializer& other) const;

 private:
  ns::StringEncoding stringEncoding_ = ns::NSUTF8StringEncoding;
  std::optional<SDPIndexSet> acceptableStatusCodes_;
  std::optional<std::set<std::string>> acceptableContentTypes_;
};

// Parses only a body that can make at most ns::kListAnswerJSONValues JSON values; a longer one is
// refused unparsed with the JSON reading error (3840), as malformed JSON is.
class SDPJSONResponseSerializer : public SDPHTTPResponseSerializer {
 public:
  OBJC_CLASS(SDPJSONResponseSerializer)
  static std::shared_ptr<SDPJSONResponseSerializer> serializer();
  static std::shared_ptr<SDPJSONResponseSerializer> serializerWithReadingOptions(unsigned readingOptions);
  // "application/json", "text/json", "text/javascript".
  SDPJSONResponseSerializer();

  unsigned readingOptions() const { return readingOptions_; }
  void setReadingOptions(unsigned options) { readingOptions_ = options; }
  bool removesKeysWithNullValues() const { return removesKeysWithNullValues_; }
  void setRemovesKeysWithNullValues(bool value) { removesKeysWithNullValues_ = value; }

  ns::Value responseObjectForResponse(const ns::URLResponseRef& response, const std::optional<ns::Bytes>& data,
                                      ns::ErrorRef* error) override;
  void encodeWithCoder(ns::KeyedArchiver& coder) const override;
  bool initWithCoder(ns::KeyedUnarchiver& coder) override;
  std::shared_ptr<SDPHTTPResponseSerializer> copyWithZone() const override;

 private:
  unsigned readingOptions_ = 0;
  bool removesKeysWithNullValues_ = false;
};

// Answers an ns::XMLParser over the bytes, not yet run.
class SDPXMLParserResponseSerializer : public SDPHTTPResponseSerializer {
 public:
  OBJC_CLASS(SDPXMLParserResponseSerializer)
  static std::shared_ptr<SDPXMLParserResponseSerializer> serializer();
  // "application/xml", "text/xml".
  SDPXMLParserResponseSerializer();

  ns::Value responseObjectForResponse(const ns::URLResponseRef& response, const std::optional<ns::Bytes>& data,
                                      ns::ErrorRef* error) override;
  std::shared_ptr<SDPHTTPResponseSerializer> copyWithZone() const override;
};

class SDPPropertyListResponseSerializer : public SDPHTTPResponseSerializer {
 public:
  OBJC_CLASS(SDPPropertyListResponseSerializer)
  static std::shared_ptr<SDPPropertyListResponseSerializer> serializer();
  static std::shared_ptr<SDPPropertyListResponseSerializer> serializerWithFormat(ns::NSPropertyListFormat format,
                                                                                 unsigned readOptions);
  // "application/x-plist".
  SDPPropertyListResponseSerializer();

  ns::NSPropertyListFormat format() const { return format_; }
  void setFormat(ns::NSPropertyListFormat format) { format_ = format; }
  unsigned readOptions() const { return readOptions_; }
  void setReadOptions(unsigned options) { readOptions_ = options; }

  ns::Value responseObjectForResponse(const ns::URLResponseRef& response, const std::optional<ns::Bytes>& data,
                                      ns::ErrorRef* error) override;
  void encodeWithCoder(ns::KeyedArchiver& coder) const override;
  bool initWithCoder(ns::KeyedUnarchiver& coder) override;
  std::shared_ptr<SDPHTTPResponseSerializer> copyWithZone() const override;

 private:
  ns::NSPropertyListFormat format_ = ns::NSPropertyListXMLFormat_v1_0;
  unsigned readOptions_ = 0;
};

// Answers a ui::Image at imageScale; small PNG and JPEG bitmaps are decoded ahead ("inflated") so
// the first drawing does not pay for it.
class SDPImageResponseSerializer : public SDPHTTPResponseSerializer {
 public:
  OBJC_CLASS(SDPImageResponseSerializer)
  static std::shared_ptr<SDPImageResponseSerializer> serializer();
  // The image types, the main screen's scale, inflation on.
  SDPImageResponseSerializer();

  double imageScale() const { return imageScale_; }
  void setImageScale(double scale) { imageScale_ = scale; }
  bool automaticallyInflatesResponseImage() const { return inflates_; }
  void setAutomaticallyInflatesResponseImage(bool value) { inflates_ = value; }

  ns::Value responseObjectForResponse(const ns::URLResponseRef& response, const std::optional<ns::Bytes>& data,
                                      ns::ErrorRef* error) override;
  void encodeWithCoder(ns::KeyedArchiver& coder) const override;
  bool initWithCoder(ns::KeyedUnarchiver& coder) override;
  std::shared_ptr<SDPHTTPResponseSerializer> copyWithZone() const override;

 private:
  double imageScale_;
  bool inflates_ = true;
};

// Tries its serializers in order; the first that answers an object wins. Otherwise the bytes.
class SDPCompoundResponseSerializer : public SDPHTTPResponseSerializer {
 public:
  OBJC_CLASS(SDPCompoundResponseSerializer)
  using Serializers = std::vector<std::shared_ptr<SDPURLResponseSerialization>>;
  static std::shared_ptr<SDPCompoundResponseSerializer> compoundSerializerWithResponseSerializers(Serializers serializers);

  const Serializers& responseSerializers() const { return serializers_; }

  ns::Value responseObjectForResponse(const ns::URLResponseRef& response, const std::optional<ns::Bytes>& data,
                                      ns::ErrorRef* error) override;
  void encodeWithCoder(ns::KeyedArchiver& coder) const override;
  bool initWithCoder(ns::KeyedUnarchiver& coder) override;
  std::shared_ptr<SDPHTTPResponseSerializer> copyWithZone() const override;

 private:
  Serializers serializers_;
};

// The category on the platform's image class: an image from bytes, decoded under one
// process-wide lock.
class UIImageSDPNetworkingSafeImageLoading {
 public:
  static ui::ImageRef SDP_safeImageWithData(const ns::Bytes& data);
};

// An image from the bytes at `scale` (an animated image as it is); nullptr for none.
ui::ImageRef SDPScaledImageFromData(const ns::Bytes& data, double scale);
