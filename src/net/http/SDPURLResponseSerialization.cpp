/*
 * Turns an HTTP response and its body bytes into a result object: raw bytes, JSON, an XML parser,
 * a property list or an image. Every serializer first runs the base validateResponse, which checks
 * the status code and MIME type against optional sets; the subclasses then use shouldDecode to
 * decide whether to decode at all. A validation error is reported first, and a later decoding
 * error is wrapped around it through SDPChainUnderlyingError. The compound serializer tries its
 * members in order and keeps the first non-nil result. Each class supports keyed coding and
 * copyWithZone, and a subclass copies its own fields after copyStateTo.
 */
#include "net/http/SDPURLResponseSerialization.h"

#include <mutex>

#include "net/http/SDPURLRequestSerialization.h"
#include "platform/core/Format.h"
#include "platform/foundation/JSONSerialization.h"
#include "platform/graphics/Context.h"
#include "platform/graphics/ImageIO.h"
#include "platform/net/AnswerDecoding.h"
#include "platform/net/URLError.h"
#include "platform/xml/XMLParser.h"

// --- errors ---------------------------------------------------------------------------------------------

ns::ErrorRef SDPChainUnderlyingError(const ns::ErrorRef& error, const ns::ErrorRef& underlying) {
  // With no outer error, the underlying one is returned unchanged, which may itself be null.
  if (!error) return underlying;
  // An existing underlying error is never replaced, so only the first link of a chain is filled
  // in; otherwise a new error is built with the same domain and code and a copied userInfo.
  if (!underlying || !error->userInfo()[ns::NSUnderlyingErrorKey].isNil()) return error;
  ns::Dictionary info = error->userInfo().mutableCopy();
  info.setObject(ns::Value(std::const_pointer_cast<ns::Error>(underlying)), ns::NSUnderlyingErrorKey);
  return ns::Error::make(error->domain(), error->code(), info);
}

// Follows the underlying-error chain, so it finds a content-type failure even when a status error
// has wrapped it.
bool SDPErrorIsUnacceptableContentType(const ns::ErrorRef& error) {
  for (ns::ErrorRef e = error; e; e = e->underlyingError())
    if (e->domain() == SDPURLResponseSerializationErrorDomain && e->code() == ns::NSURLErrorCannotDecodeContentData)
      return true;
  return false;
}

// Only dictionary entries that are nil or null are removed. A null array element goes through the
// fallthrough return and stays, so [1,null] remains two elements. Containers are frozen unless the
// reading options ask for mutable containers.
ns::Value SDPStripNullValues(const ns::Value& object, unsigned readingOptions) {
  bool makeMutable = readingOptions & ns::NSJSONReadingMutableContainers;
  if (auto array = object.array()) {
    ns::Array out;
    for (const auto& element : array->values()) out.addObject(SDPStripNullValues(element, readingOptions));
    if (!makeMutable) ns::freeze(out);
    return out;
  }
  if (auto dictionary = object.dictionary()) {
    ns::Dictionary out;
    for (const auto& [key, value] : dictionary->entries()) {
      if (value.isNil() || value.isNull()) continue;
      out.setObject(value.array() || value.dictionary() ? SDPStripNullValues(value, readingOptions) : value, key);
    }
    if (!makeMutable) ns::freeze(out);
    return out;
  }
  return object;
}

// The range is half-open: (200, 100) gives the codes 200 through 299, and a length of zero or less
// gives an empty set.
SDPIndexSet SDPIndexSetWithIndexesInRange(long location, long length) {
  SDPIndexSet set;
  for (long i = location; i < location + length; ++i) set.insert(i);
  return set;
}

// --- the raw-bytes serializer ------------------------------------------------------------------------------

std::shared_ptr<SDPHTTPResponseSerializer> SDPHTTPResponseSerializer::serializer() {
  return std::make_shared<SDPHTTPResponseSerializer>();
}

// By default only 2xx status codes are acceptable.
SDPHTTPResponseSerializer::SDPHTTPResponseSerializer() : acceptableStatusCodes_(SDPIndexSetWithIndexesInRange(200, 100)) {}

// Returns false on any failed check. *error is written only on failure, and then it may be null: a
// content-type failure without a body or without a URL fails but carries no error.
bool SDPHTTPResponseSerializer::validateResponse(const ns::URLResponseRef& response, const std::optional<ns::Bytes>& data,
                                                 ns::ErrorRef* error) {
  auto http = std::dynamic_pointer_cast<ns::HTTPURLResponse>(response);
  // Responses that are not HTTP, such as file responses, always pass.
  if (!http) return true;
  bool valid = true;
  ns::ErrorRef validationError;
  auto userInfo = [&](const std::string& description) {
    ns::Dictionary info{{ns::NSLocalizedDescriptionKey, description}};
    if (http->URL()) info.setObject(ns::Value(http->URL()), ns::NSURLErrorFailingURLErrorKey);
    info.setObject(ns::Value(response), SDPNetworkingOperationFailingURLResponseErrorKey);
    if (data) info.setObject(ns::Value::data(*data), SDPNetworkingOperationFailingURLResponseDataErrorKey);
    return info;
  };

  const auto& mime = http->MIMEType();
  // A missing acceptable-type set accepts any MIME type. A response without a MIME type fails
  // whenever a set exists.
  if (acceptableContentTypes_ && (!mime || !acceptableContentTypes_->count(*mime))) {
    // The error is built only when there is a non-empty body and a URL; the check still fails
    // without them.
    if (data && !data->empty() && http->URL()) {
      std::string text = ns::format(SDPNetworkingLocalizedString("Request failed: unacceptable content-type: %@"),
                                    mime ? ns::Value(*mime) : ns::Value());
      validationError = ns::Error::make(SDPURLResponseSerializationErrorDomain, ns::NSURLErrorCannotDecodeContentData,
                                        userInfo(text));
    }
    valid = false;
  }
  // The status check is skipped entirely when the response has no URL.
  if (acceptableStatusCodes_ && !acceptableStatusCodes_->count(http->statusCode()) && http->URL()) {
    std::string text = ns::format(SDPNetworkingLocalizedString("Request failed: %@ (%ld)"),
                                  ns::HTTPURLResponse::localizedStringForStatusCode(http->statusCode()),
                                  static_cast<long>(http->statusCode()));
    auto statusError =
        ns::Error::make(SDPURLResponseSerializationErrorDomain, ns::NSURLErrorBadServerResponse, userInfo(text));
    // When both checks fail, the status error becomes the outer error and the content-type error
    // becomes its underlying error.
    validationError = SDPChainUnderlyingError(statusError, validationError);
    valid = false;
  }
  if (!valid && error) *error = validationError;
  return valid;
}

ns::Value SDPHTTPResponseSerializer::responseObjectForResponse(const ns::URLResponseRef& response,
                                                               const std::optional<ns::Bytes>& data,
                                                               ns::ErrorRef* error) {
  // The validation result is not used here; the raw bytes come back whatever it was, and a failure
  // is visible only through *error.
  validateResponse(response, data, error);
  return data ? ns::Value::data(*data) : ns::Value();
}

// Decoding still goes ahead after a failed validation, but only when the caller passed an error
// pointer and no content-type error appears in the chain. That covers a bad status code alone, or
// a content-type failure that produced no error. Without an error pointer, any failure stops
// decoding.
bool SDPHTTPResponseSerializer::shouldDecode(const ns::URLResponseRef& response, const std::optional<ns::Bytes>& data,
                                             ns::ErrorRef* error) {
  if (validateResponse(response, data, error)) return true;
  return error && !SDPErrorIsUnacceptableContentType(*error);
}

// Subclass copyWithZone methods call this first and then copy their own fields.
void SDPHTTPResponseSerializer::copyStateTo(SDPHTTPResponseSerializer& other) const {
  other.stringEncoding_ = stringEncoding_;
  other.acceptableStatusCodes_ = acceptableStatusCodes_;
  other.acceptableContentTypes_ = acceptableContentTypes_;
}

std::shared_ptr<SDPHTTPResponseSerializer> SDPHTTPResponseSerializer::copyWithZone() const {
  auto copy = std::make_shared<SDPHTTPResponseSerializer>();
  copyStateTo(*copy);
  return copy;
}

void SDPHTTPResponseSerializer::encodeWithCoder(ns::KeyedArchiver& coder) const {
  // The index set goes as an array of its codes, the type set as an array of its texts.
  if (acceptableStatusCodes_) {
    ns::Array codes;
    for (long c : *acceptableStatusCodes_) codes.addObject(c);
    coder.encodeObject(codes, "acceptableStatusCodes");
  }
  if (acceptableContentTypes_) {
    ns::Array types;
    for (const auto& t : *acceptableContentTypes_) types.addObject(t);
    coder.encodeObject(types, "acceptableContentTypes");
  }
}

// A missing or non-array entry resets the set to "accept anything", not to the 2xx default.
// Entries that are not numbers or strings are skipped.
bool SDPHTTPResponseSerializer::initWithCoder(ns::KeyedUnarchiver& coder) {
  ns::Value codes = coder.decodeObjectOfClasses({"NSArray", "NSNumber"}, "acceptableStatusCodes");
  if (auto a = codes.array()) {
    SDPIndexSet set;
    for (const auto& c : a->values())
      if (const ns::Number* n = c.number()) set.insert(static_cast<long>(n->longLongValue()));
    acceptableStatusCodes_ = set;
  } else {
    acceptableStatusCodes_.reset();
  }
  ns::Value types = coder.decodeObjectOfClasses({"NSArray", "NSString"}, "acceptableContentTypes");
  if (auto a = types.array()) {
    std::set<std::string> set;
    for (const auto& t : a->values())
      if (const std::string* s = t.string()) set.insert(*s);
    acceptableContentTypes_ = set;
  } else {
    acceptableContentTypes_.reset();
  }
  // Reports the coder's error state, so a failure from any earlier decode fails the whole init.
  return !coder.error();
}

// --- JSON ---------------------------------------------------------------------------------------------------

std::shared_ptr<SDPJSONResponseSerializer> SDPJSONResponseSerializer::serializer() { return serializerWithReadingOptions(0); }

// Also used by serializer() with options 0. removesKeysWithNullValues_ keeps its default.
std::shared_ptr<SDPJSONResponseSerializer> SDPJSONResponseSerializer::serializerWithReadingOptions(unsigned options) {
  auto s = std::make_shared<SDPJSONResponseSerializer>();
  s->readingOptions_ = options;
  return s;
}

SDPJSONResponseSerializer::SDPJSONResponseSerializer() {
  setAcceptableContentTypes(std::set<std::string>{"application/json", "text/json", "text/javascript"});
}

ns::Value SDPJSONResponseSerializer::responseObjectForResponse(const ns::URLResponseRef& response,
                                                               const std::optional<ns::Bytes>& data,
                                                               ns::ErrorRef* error) {
  // A validation error already in *error becomes the underlying error of any parse error below.
  if (!shouldDecode(response, data, error)) return ns::Value();
  // An empty body, or the single space some servers send for "nothing", means no object.
  if (!data || data->empty() || (data->size() == 1 && (*data)[0] == ' ')) return ns::Value();
  // Within the answer budget of a list: the clients' JSON answers are replies and lists.
  ns::AnswerForm form;
  form.kind = ns::AnswerKind::List;
  form.options = readingOptions_;
  ns::DecodedAnswer decoded = ns::decodeAnswerBody(*data, form);
  ns::Value object = decoded.json;
  ns::ErrorRef parseError = decoded.error;
  // Null stripping happens after decoding and only when an object was produced.
  if (!object.isNil() && removesKeysWithNullValues_) object = SDPStripNullValues(object, readingOptions_);
  // A parse error wraps the validation error. Without a parse error, *error keeps its current
  // value, since the chain returns the underlying error.
  if (error) *error = SDPChainUnderlyingError(parseError, *error);
  return object;
}

void SDPJSONResponseSerializer::encodeWithCoder(ns::KeyedArchiver& coder) const {
  SDPHTTPResponseSerializer::encodeWithCoder(coder);
  coder.encodeObject(ns::Value(static_cast<unsigned long>(readingOptions_)), "readingOptions");
  coder.encodeObject(ns::Value(removesKeysWithNullValues_), "removesKeysWithNullValues");
}

// Keys missing from the archive leave the constructor defaults in place.
bool SDPJSONResponseSerializer::initWithCoder(ns::KeyedUnarchiver& coder) {
  if (!SDPHTTPResponseSerializer::initWithCoder(coder)) return false;
  ns::Value readingOptionsValue = coder.decodeObjectOfClass("NSNumber", "readingOptions");
  if (const ns::Number* n = readingOptionsValue.number())
    readingOptions_ = static_cast<unsigned>(n->unsignedLongLongValue());
  ns::Value removesKeysWithNullValuesValue = coder.decodeObjectOfClass("NSNumber", "removesKeysWithNullValues");
  if (const ns::Number* n = removesKeysWithNullValuesValue.number())
    removesKeysWithNullValues_ = n->boolValue();
  return !coder.error();
}

// Copies the reading options and the null-stripping flag as well as the base state.
std::shared_ptr<SDPHTTPResponseSerializer> SDPJSONResponseSerializer::copyWithZone() const {
  auto copy = std::make_shared<SDPJSONResponseSerializer>();
  copyStateTo(*copy);
  copy->readingOptions_ = readingOptions_;
  copy->removesKeysWithNullValues_ = removesKeysWithNullValues_;
  return copy;
}

// --- XML ----------------------------------------------------------------------------------------------------

std::shared_ptr<SDPXMLParserResponseSerializer> SDPXMLParserResponseSerializer::serializer() {
  return std::make_shared<SDPXMLParserResponseSerializer>();
}

SDPXMLParserResponseSerializer::SDPXMLParserResponseSerializer() {
  setAcceptableContentTypes(std::set<std::string>{"application/xml", "text/xml"});
}

ns::Value SDPXMLParserResponseSerializer::responseObjectForResponse(const ns::URLResponseRef& response,
                                                                    const std::optional<ns::Bytes>& data,
                                                                    ns::ErrorRef* error) {
  if (!shouldDecode(response, data, error)) return ns::Value();
  // The body is not parsed here. The result is a parser over the bytes (empty bytes when there is
  // no body), and the caller runs it.
  return ns::Value(std::make_shared<ns::XMLParser>(data.value_or(ns::Bytes())));
}

std::shared_ptr<SDPHTTPResponseSerializer> SDPXMLParserResponseSerializer::copyWithZone() const {
  auto copy = std::make_shared<SDPXMLParserResponseSerializer>();
  copyStateTo(*copy);
  return copy;
}

// --- property lists -----------------------------------------------------------------------------------------

std::shared_ptr<SDPPropertyListResponseSerializer> SDPPropertyListResponseSerializer::serializer() {
  return serializerWithFormat(ns::NSPropertyListXMLFormat_v1_0, 0);
}

std::shared_ptr<SDPPropertyListResponseSerializer> SDPPropertyListResponseSerializer::serializerWithFormat(
    ns::NSPropertyListFormat format, unsigned readOptions) {
  auto s = std::make_shared<SDPPropertyListResponseSerializer>();
  s->format_ = format;
  s->readOptions_ = readOptions;
  return s;
}

// Reading uses readOptions_ only. Passing nullptr means the format detected in the data is not
// reported back.
SDPPropertyListResponseSerializer::SDPPropertyListResponseSerializer() {
  setAcceptableContentTypes(std::set<std::string>{"application/x-plist"});
}

ns::Value SDPPropertyListResponseSerializer::responseObjectForResponse(const ns::URLResponseRef& response,
                                                                       const std::optional<ns::Bytes>& data,
                                                                       ns::ErrorRef* error) {
  if (!shouldDecode(response, data, error)) return ns::Value();
  // A successful validation with no body gives nil without any read error.
  if (!data) return ns::Value();
  ns::ErrorRef readError;
  ns::Value object = ns::PropertyListSerialization::propertyListWithData(*data, readOptions_, nullptr, &readError);
  // As with JSON, a read error wraps any validation error already in *error.
  if (error) *error = SDPChainUnderlyingError(readError, *error);
  return object;
}

void SDPPropertyListResponseSerializer::encodeWithCoder(ns::KeyedArchiver& coder) const {
  SDPHTTPResponseSerializer::encodeWithCoder(coder);
  coder.encodeObject(ns::Value(static_cast<unsigned long>(format_)), "format");
  coder.encodeObject(ns::Value(static_cast<unsigned long>(readOptions_)), "readOptions");
}

bool SDPPropertyListResponseSerializer::initWithCoder(ns::KeyedUnarchiver& coder) {
  if (!SDPHTTPResponseSerializer::initWithCoder(coder)) return false;
  ns::Value formatValue = coder.decodeObjectOfClass("NSNumber", "format");
  if (const ns::Number* n = formatValue.number())
    format_ = static_cast<ns::NSPropertyListFormat>(n->unsignedLongLongValue());
  ns::Value readOptionsValue = coder.decodeObjectOfClass("NSNumber", "readOptions");
  if (const ns::Number* n = readOptionsValue.number())
    readOptions_ = static_cast<unsigned>(n->unsignedLongLongValue());
  return !coder.error();
}

std::shared_ptr<SDPHTTPResponseSerializer> SDPPropertyListResponseSerializer::copyWithZone() const {
  auto copy = std::make_shared<SDPPropertyListResponseSerializer>();
  copyStateTo(*copy);
  copy->format_ = format_;
  copy->readOptions_ = readOptions_;
  return copy;
}

// --- images -------------------------------------------------------------------------------------------------

ui::ImageRef UIImageSDPNetworkingSafeImageLoading::SDP_safeImageWithData(const ns::Bytes& data) {
  // One process-wide lock, allocated once and never freed, makes every image decode through this
  // path run one at a time.
  static std::mutex* lock = new std::mutex();
  std::lock_guard guard(*lock);
  return ui::Image::imageWithData(data);
}

ui::ImageRef SDPScaledImageFromData(const ns::Bytes& data, double scale) {
  ui::ImageRef image = UIImageSDPNetworkingSafeImageLoading::SDP_safeImageWithData(data);
  // Nil and animated images (those with frames) are returned as decoded. A still image is
  // rewrapped with the requested scale, keeping its orientation.
  if (!image || !image->images().empty()) return image;
  return ui::Image::imageWithCGImage(image->CGImage(), scale, image->imageOrientation());
}

namespace {

// Whether JPEG bytes hold four components (CMYK or YCCK), read from the first frame header.
bool isFourComponentJPEG(const ns::Bytes& data) {
  // Scanning starts after the two-byte start-of-image marker FF D8, which the next line requires.
  std::size_t i = 2;
  if (data.size() < 4 || data[0] != 0xFF || data[1] != 0xD8) return false;
  while (i + 4 <= data.size()) {
    if (data[i] != 0xFF) return false;
    std::uint8_t marker = data[i + 1];
    // Extra FF fill bytes before a marker are skipped one at a time.
    if (marker == 0xFF) {
      ++i;
      continue;
    }
    // The big-endian segment length counts its own two bytes. For example, FF E0 00 10 at i = 2
    // gives length 16, so the next marker is at 2 + 2 + 16 = 20.
    std::size_t length = (static_cast<std::size_t>(data[i + 2]) << 8) | data[i + 3];
    // Start-of-frame markers are C0 through CF, except C4, C8 and CC, which mark other segments.
    bool frameHeader = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    // In a frame header, byte i+4 is the precision, i+5 to i+8 are the height and width, and i+9
    // is the component count.
    if (frameHeader) return i + 9 < data.size() && data[i + 9] == 4;
    // A start-of-scan marker means entropy-coded data follows before any frame header. A length
    // under 2 would stop the scan from moving forward, so both end the scan.
    if (marker == 0xDA || length < 2) return false;
    i += 2 + length;
  }
  return false;
}

// Returns nullptr unless the image source detects exactly the expected type and has at least one
// frame, so mislabelled bodies fall back to the general decoder.
cg::ImageRef decodeDirectly(const ns::Bytes& data, const char* expectedType) {
  auto source = io::ImageSource::createWithData(cg::makeData(data));
  if (!source || source->type() != expectedType || source->count() == 0) return nullptr;
  return source->createImageAtIndex(0);
}

ui::ImageRef inflatedImageFromResponse(const ns::URLResponseRef& response, const std::optional<ns::Bytes>& data,
                                       double scale) {
  // With no body the result is nil even before any decoding.
  if (!data || data->empty()) return nullptr;
  cg::ImageRef bitmap;
  std::string mime = response && response->MIMEType() ? *response->MIMEType() : std::string();
  if (mime == "image/png") {
    bitmap = decodeDirectly(*data, io::kUTTypePNG);
  } else if (mime == "image/jpeg") {
    // Four-component JPEGs go through the general decoder below.
    if (!isFourComponentJPEG(*data)) bitmap = decodeDirectly(*data, io::kUTTypeJPEG);
  }
  // The general decode always runs. It supplies the orientation and acts as the fallback when
  // direct decoding produced no bitmap.
  ui::ImageRef image = SDPScaledImageFromData(*data, scale);
  if (!bitmap) {
    // Without a direct bitmap, a nil or animated image is returned uninflated.
    if (!image || !image->images().empty()) return image;
    bitmap = image->CGImage();
    if (!bitmap) return nullptr;
  }
  std::size_t width = bitmap->width(), height = bitmap->height();
  // Large images (over 1024×1024 pixels, e.g. 1025×1024) and deeper-than-8-bit images skip
  // inflation and come back as the general decode.
  if (width * height > 1024 * 1024 || bitmap->bitsPerComponent() > 8) return image;

  cg::BitmapInfo info = bitmap->bitmapInfo();
  std::uint32_t alpha = info & cg::kCGBitmapAlphaInfoMask;
  // An 8-bit device-RGB bitmap context accepts only a few alpha layouts. No alpha becomes
  // skip-first, skip layouts are kept, and every other layout is drawn premultiplied-first.
  std::uint32_t adjusted = alpha == cg::kCGImageAlphaNone ? cg::kCGImageAlphaNoneSkipFirst
                           : (alpha == cg::kCGImageAlphaNoneSkipLast || alpha == cg::kCGImageAlphaNoneSkipFirst)
                               ? alpha
                               : cg::kCGImageAlphaPremultipliedFirst;
  info = (info & ~cg::kCGBitmapAlphaInfoMask) | adjusted;
  // Bits per component is fixed at 8. A bytes-per-row of 0 lets the context pick the row stride.
  auto context = cg::Context::createBitmap(nullptr, width, height, 8, 0, cg::ColorSpace::createDeviceRGB(), info);
  if (!context) return image;
  // Drawing into the context forces full decompression now, so the returned image holds decoded
  // pixels.
  context->drawImage(cg::Rect(0, 0, static_cast<double>(width), static_cast<double>(height)), bitmap);
  cg::ImageRef inflated = context->makeImage();
  if (!inflated) return image;
  // When the general decode failed but a direct bitmap exists, the orientation falls back to Up.
  return ui::Image::imageWithCGImage(inflated, scale, image ? image->imageOrientation() : ui::ImageOrientation::Up);
}

}  // namespace

std::shared_ptr<SDPImageResponseSerializer> SDPImageResponseSerializer::serializer() {
  return std::make_shared<SDPImageResponseSerializer>();
}

// The scale defaults to the main screen's scale, so the decoded images get the screen's point
// size.
SDPImageResponseSerializer::SDPImageResponseSerializer() : imageScale_(ui::mainScreenScale()) {
  setAcceptableContentTypes(std::set<std::string>{"image/tiff", "image/jpeg", "image/gif", "image/png", "image/ico",
                                                  "image/x-icon", "image/bmp", "image/x-bmp", "image/x-xbitmap",
                                                  "image/x-win-bitmap"});
}

ns::Value SDPImageResponseSerializer::responseObjectForResponse(const ns::URLResponseRef& response,
                                                                const std::optional<ns::Bytes>& data,
                                                                ns::ErrorRef* error) {
  if (!shouldDecode(response, data, error)) return ns::Value();
  // Without inflation, a missing body gives nil and no error.
  ui::ImageRef image = inflates_ ? inflatedImageFromResponse(response, data, imageScale_)
                                 : (data ? SDPScaledImageFromData(*data, imageScale_) : nullptr);
  return image ? ns::Value(image) : ns::Value();
}

void SDPImageResponseSerializer::encodeWithCoder(ns::KeyedArchiver& coder) const {
  SDPHTTPResponseSerializer::encodeWithCoder(coder);
  coder.encodeObject(ns::Value(imageScale_), "imageScale");
  coder.encodeBool(inflates_, "automaticallyInflatesResponseImage");
}

bool SDPImageResponseSerializer::initWithCoder(ns::KeyedUnarchiver& coder) {
  if (!SDPHTTPResponseSerializer::initWithCoder(coder)) return false;
  ns::Value imageScaleValue = coder.decodeObjectOfClass("NSNumber", "imageScale");
  if (const ns::Number* n = imageScaleValue.number()) imageScale_ = n->doubleValue();
  // The inflation flag is read as a bool. The scale, like the other number fields, keeps its
  // default when missing.
  inflates_ = coder.decodeBoolForKey("automaticallyInflatesResponseImage");
  return !coder.error();
}

std::shared_ptr<SDPHTTPResponseSerializer> SDPImageResponseSerializer::copyWithZone() const {
  auto copy = std::make_shared<SDPImageResponseSerializer>();
  copyStateTo(*copy);
  copy->imageScale_ = imageScale_;
  copy->inflates_ = inflates_;
  return copy;
}

// --- compound -----------------------------------------------------------------------------------------------

std::shared_ptr<SDPCompoundResponseSerializer> SDPCompoundResponseSerializer::compoundSerializerWithResponseSerializers(
    Serializers serializers) {
  auto s = std::make_shared<SDPCompoundResponseSerializer>();
  s->serializers_ = std::move(serializers);
  return s;
}

// The compound's own validation runs only in the final fallback. Each member validates with its
// own status and type sets.
ns::Value SDPCompoundResponseSerializer::responseObjectForResponse(const ns::URLResponseRef& response,
                                                                   const std::optional<ns::Bytes>& data,
                                                                   ns::ErrorRef* error) {
  for (const auto& serializer : serializers_) {
    // Members that are not HTTP response serializers are skipped.
    if (!dynamic_cast<SDPHTTPResponseSerializer*>(serializer.get())) continue;
    ns::ErrorRef serializerError;
    ns::Value object = serializer->responseObjectForResponse(response, data, &serializerError);
    if (!object.isNil()) {
      // A member's error wraps the caller's existing error. Errors from members that returned nil
      // are dropped.
      if (error) *error = SDPChainUnderlyingError(serializerError, *error);
      return object;
    }
  }
  // When no member produced an object, the result is the validated raw body bytes, as the base
  // serializer gives them.
  return SDPHTTPResponseSerializer::responseObjectForResponse(response, data, error);
}

void SDPCompoundResponseSerializer::encodeWithCoder(ns::KeyedArchiver& coder) const {
  SDPHTTPResponseSerializer::encodeWithCoder(coder);
  ns::Array list;
  for (const auto& s : serializers_)
    if (auto object = std::dynamic_pointer_cast<objc::Object>(s)) list.addObject(ns::Value(object));
  coder.encodeObject(list, "responseSerializers");
}

bool SDPCompoundResponseSerializer::initWithCoder(ns::KeyedUnarchiver& coder) {
  if (!SDPHTTPResponseSerializer::initWithCoder(coder)) return false;
  ns::Value list = coder.decodeObjectOfClasses({"NSArray", "NSNumber", "NSString", "SDPHTTPResponseSerializer"},
                                               "responseSerializers");
  serializers_.clear();
  // Only decoded values that are HTTP response serializers are kept; anything else in the list is
  // ignored.
  if (auto a = list.array())
    for (const auto& v : a->values())
      if (auto s = v.as<SDPHTTPResponseSerializer>()) serializers_.push_back(s);
  return !coder.error();
}

std::shared_ptr<SDPHTTPResponseSerializer> SDPCompoundResponseSerializer::copyWithZone() const {
  auto copy = std::make_shared<SDPCompoundResponseSerializer>();
  copyStateTo(*copy);
  // The copy shares the same member serializer objects; the members themselves are not copied.
  copy->serializers_ = serializers_;
  return copy;
}

// Registers each serializer class with the runtime under its superclass. The archive's
// allowed-class list names SDPHTTPResponseSerializer when decoding members.
OBJC_REGISTER(SDPHTTPResponseSerializer, NSObject) {}
OBJC_REGISTER(SDPJSONResponseSerializer, SDPHTTPResponseSerializer) {}
OBJC_REGISTER(SDPXMLParserResponseSerializer, SDPHTTPResponseSerializer) {}
OBJC_REGISTER(SDPPropertyListResponseSerializer, SDPHTTPResponseSerializer) {}
OBJC_REGISTER(SDPImageResponseSerializer, SDPHTTPResponseSerializer) {}
OBJC_REGISTER(SDPCompoundResponseSerializer, SDPHTTPResponseSerializer) {}
