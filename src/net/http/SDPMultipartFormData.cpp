/*
 * Builds multipart/form-data request bodies that are streamed part by part instead of being
 * assembled in memory. The form builder turns each appended item into a body part that shares one
 * random boundary, and adds it to a body stream. Finalizing marks the first and last parts,
 * attaches the stream to the request, and sets Content-Type and the summed Content-Length. When
 * the stream is read, it walks its parts in order. Each part moves through four phases: its
 * opening boundary, its header lines, its body bytes, then the closing boundary if it is the last
 * part. Optional throttling caps each read and pauses between part reads.
 */
#include "net/http/SDPMultipartFormData.h"

#include <algorithm>
#include <cstring>

#include "net/http/SDPURLRequestSerialization.h"
#include "platform/core/Format.h"
#include "platform/core/Uuid.h"
#include "platform/foundation/FileManager.h"
#include "platform/net/URLError.h"
#include "platform/net/URLResponse.h"

namespace {
// Ends every header line and brackets each boundary line.
constexpr const char* kCRLF = "\r\n";
}

std::string SDPCreateMultipartFormBoundary() {
  // Each random32 gives eight hex digits, so a boundary is "Boundary+" plus 16 upper-case hex
  // characters, 25 characters in all.
  return ns::format("Boundary+%08X%08X", ns::random32(), ns::random32());
}

// --- parts -----------------------------------------------------------------------------------------------

SDPHTTPBodyPart::SDPHTTPBodyPart() { transitionToNextPhase(); }

// Closes whatever inputStream() set up, including a stream the caller handed in as the body.
SDPHTTPBodyPart::~SDPHTTPBodyPart() {
  if (inputStream_) inputStream_->close();
}

ns::InputStreamRef SDPHTTPBodyPart::inputStream() {
  if (!inputStream_) {
    // The body's kind picks the stream: bytes are read from memory, a URL is opened as a file
    // stream, and an input stream is used as it is.
    if (const ns::Bytes* data = body.bytes())
      inputStream_ = ns::InputStream::inputStreamWithData(*data);
    else if (auto url = body.as<ns::URL>())
      inputStream_ = ns::InputStream::inputStreamWithURL(url);
    else if (auto stream = body.as<ns::InputStream>())
      inputStream_ = stream;
    // A missing body, or one that yields no stream, becomes an empty stream, so later reads see
    // zero bytes instead of null.
    if (!inputStream_) inputStream_ = ns::InputStream::inputStreamWithData(ns::Bytes());
  }
  return inputStream_;
}

// Text that stringEncoding cannot encode becomes empty bytes, both when read and when counted by
// contentLength, so the two stay in step.
ns::Bytes SDPHTTPBodyPart::encoded(const std::string& text) const {
  auto bytes = ns::encodeText(text, stringEncoding);
  return bytes ? ns::Bytes(bytes->begin(), bytes->end()) : ns::Bytes();
}

std::string SDPHTTPBodyPart::stringForHeaders() const {
  std::string out;
  // Lines follow the dictionary's entry order; a single Content-Disposition header gives
  // "Content-Disposition: form-data; name=\"a\"\r\n\r\n".
  for (const auto& [name, value] : headers.entries()) out += ns::format("%@: %@%@", name, value, kCRLF);
  out += kCRLF;
  return out;
}

ns::Bytes SDPHTTPBodyPart::boundaryData() const {
  // Only the first part starts with "--B\r\n". Later parts start with "\r\n--B\r\n", whose leading
  // CRLF closes the previous part's body.
  return encoded(hasInitialBoundary ? ns::format("--%@%@", boundary, kCRLF)
                                    : ns::format("%@--%@%@", kCRLF, boundary, kCRLF));
}

ns::Bytes SDPHTTPBodyPart::finalBoundaryData() const {
  // Only the last part writes "\r\n--B--\r\n"; every other part adds zero bytes here.
  return hasFinalBoundary ? encoded(ns::format("%@--%@--%@", kCRLF, boundary, kCRLF)) : ns::Bytes();
}

std::uint64_t SDPHTTPBodyPart::contentLength() const {
  // Mirrors what read emits, but the body term is the declared bodyContentLength, not a measured
  // one. For example, a lone part with a 25-character boundary, 40 bytes of header text and a
  // 5-byte body gives 29 + 40 + 5 + 33 = 107.
  return boundaryData().size() + encoded(stringForHeaders()).size() + bodyContentLength + finalBoundaryData().size();
}

bool SDPHTTPBodyPart::hasBytesAvailable() {
  // The final boundary may not have fitted in the last read; it comes with the next one.
  if (phase_ == SDPFinalBoundaryPhase) return true;
  // Statuses ordered before AtEnd count as available, including not yet open. After the body phase
  // closes the stream, a part reports nothing more once its final boundary is read.
  return inputStream()->streamStatus() < ns::NSStreamStatusAtEnd;
}

// The phase checks run in order inside one call, so a large enough buffer can take a whole part. A
// phase left partly copied keeps the later checks false until the next call.
long SDPHTTPBodyPart::read(std::uint8_t* buffer, std::size_t length) {
  std::size_t total = 0;
  if (phase_ == SDPEncapsulationBoundaryPhase)
    total += static_cast<std::size_t>(readData(boundaryData(), buffer + total, length - total));
  if (phase_ == SDPHeaderPhase)
    total += static_cast<std::size_t>(readData(encoded(stringForHeaders()), buffer + total, length - total));
  if (phase_ == SDPBodyPhase) {
    auto stream = inputStream();
    // The sizes are unsigned, so the test only means room is left; with a full buffer the body
    // stream is not touched.
    long n = length - total > 0 ? stream->read(buffer + total, length - total) : 0;
    // A body failure discards the count of bytes already placed in this call and reports -1.
    if (n == -1) return -1;
    total += static_cast<std::size_t>(n);
    // A short read that does not reach the end keeps the part in the body phase for the next call.
    if (stream->streamStatus() >= ns::NSStreamStatusAtEnd) transitionToNextPhase();
  }
  if (phase_ == SDPFinalBoundaryPhase)
    total += static_cast<std::size_t>(readData(finalBoundaryData(), buffer + total, length - total));
  return static_cast<long>(total);
}

long SDPHTTPBodyPart::readData(const ns::Bytes& data, std::uint8_t* buffer, std::size_t length) {
  // phaseReadOffset_ carries progress within a phase across calls. For example, a 29-byte boundary
  // read into 10-byte buffers copies 10, 10, then 9 bytes.
  std::uint64_t offset = std::min<std::uint64_t>(phaseReadOffset_, data.size());
  std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(data.size() - offset, length));
  if (n > 0) std::memcpy(buffer, data.data() + offset, n);
  phaseReadOffset_ += n;
  // Reaching the end moves the phase on, even when nothing was copied, as for an empty final
  // boundary.
  if (phaseReadOffset_ >= data.size()) transitionToNextPhase();
  return static_cast<long>(n);
}

bool SDPHTTPBodyPart::transitionToNextPhase() {
  // Runs on the reading thread: the part's stream is opened and closed there, and the reader
  // never waits for another thread to move a part on.
  switch (phase_) {
    case SDPEncapsulationBoundaryPhase:
      phase_ = SDPHeaderPhase;
      break;
    case SDPHeaderPhase:
      inputStream()->open();
      phase_ = SDPBodyPhase;
      break;
    case SDPBodyPhase:
      inputStream()->close();
      phase_ = SDPFinalBoundaryPhase;
      break;
    case SDPFinalBoundaryPhase:
    default:
      phase_ = SDPEncapsulationBoundaryPhase;
      break;
  }
  // Each phase reads its own bytes from the start.
  phaseReadOffset_ = 0;
  return true;
}

// The copy begins with a fresh phase, offset and stream, but not the boundary flags, so copyStream
// sets those again.
std::shared_ptr<SDPHTTPBodyPart> SDPHTTPBodyPart::copyWithZone() const {
  auto part = std::make_shared<SDPHTTPBodyPart>();
  part->stringEncoding = stringEncoding;
  part->headers = headers;
  part->bodyContentLength = bodyContentLength;
  part->body = body;
  part->boundary = boundary;
  return part;
}

// --- the body stream ----------------------------------------------------------------------------------------

SDPMultipartBodyStream::SDPMultipartBodyStream(ns::StringEncoding encoding) : stringEncoding_(encoding) {}

void SDPMultipartBodyStream::setInitialAndFinalBoundaries() {
  // Clearing every flag first keeps a part that is no longer first or last from keeping an old
  // mark.
  for (const auto& part : parts_) part->hasInitialBoundary = part->hasFinalBoundary = false;
  if (!parts_.empty()) {
    parts_.front()->hasInitialBoundary = true;
    parts_.back()->hasFinalBoundary = true;
  }
}

void SDPMultipartBodyStream::appendHTTPBodyPart(const SDPHTTPBodyPartRef& part) { parts_.push_back(part); }

bool SDPMultipartBodyStream::isEmpty() const { return parts_.empty(); }

std::uint64_t SDPMultipartBodyStream::contentLength() const {
  std::uint64_t length = 0;
  for (const auto& part : parts_) length += part->contentLength();
  return length;
}

void SDPMultipartBodyStream::open() {
  // A second open while already open does nothing. Otherwise enumeration restarts at the first
  // part, with no current part.
  if (status_ == ns::NSStreamStatusOpen) return;
  status_ = ns::NSStreamStatusOpen;
  setInitialAndFinalBoundaries();
  next_ = 0;
  current_.reset();
}

void SDPMultipartBodyStream::close() {
  // Holding the sleep mutex means a pausing reader cannot miss the wake-up, so close ends any
  // throttling pause at once.
  std::lock_guard lock(sleep_.mutex());
  status_ = ns::NSStreamStatusClosed;
  sleep_.notifyAll();
}

ns::StreamStatus SDPMultipartBodyStream::streamStatus() const { return status_; }

ns::ErrorRef SDPMultipartBodyStream::streamError() const {
  std::lock_guard lock(errorMutex_);
  return error_;
}

// The end of the data shows up as read returning 0 once every part is used, not as a status
// change.
bool SDPMultipartBodyStream::hasBytesAvailable() const { return status_ == ns::NSStreamStatusOpen; }

void SDPMultipartBodyStream::pause(double seconds) {
  // Throttling sleeps on the platform clock, so a test advances time instead of waiting.
  std::unique_lock lock(sleep_.mutex());
  double until = core::Clock::current().now() + seconds;
  // The loop keeps waiting after early wake-ups until the deadline, within kTolerance, or until
  // close.
  while (status_ != ns::NSStreamStatusClosed && core::Clock::current().now() + core::Clock::kTolerance < until)
    sleep_.waitUntil(lock, until);
}

long SDPMultipartBodyStream::read(std::uint8_t* buffer, std::size_t length) {
  if (status_ == ns::NSStreamStatusClosed) return 0;
  // The default cap is the largest int64, so without throttling each call is bounded only by
  // length.
  std::size_t limit = static_cast<std::size_t>(std::min<std::uint64_t>(length, numberOfBytesInPacket));
  if (limit == 0) return 0;
  std::size_t total = 0;
  while (total < limit) {
    // A part with nothing left hands over to the next one; when all parts are used, the call
    // returns what it has, which is 0 at the end.
    if (!current_ || !current_->hasBytesAvailable()) {
      if (next_ >= parts_.size()) break;
      current_ = parts_[next_++];
      continue;
    }
    long n = current_->read(buffer + total, limit - total);
    if (n == -1) {
      std::lock_guard lock(errorMutex_);
      // If the part's stream gives no error, a generic read error takes its place. The mutex
      // guards against streamError being called on another thread.
      error_ = current_->inputStream()->streamError();
      if (!error_) error_ = ns::Error::make(ns::NSCocoaErrorDomain, ns::NSFileReadUnknownError, "The body part could not be read.");
      status_ = ns::NSStreamStatusError;
      break;
    }
    total += static_cast<std::size_t>(n);
    // The pause follows each part read, so one packet that spans two parts pauses twice.
    if (delay > 0) pause(delay);
  }
  return static_cast<long>(total);
}

ns::InputStreamRef SDPMultipartBodyStream::copyStream() const {
  auto copy = std::make_shared<SDPMultipartBodyStream>(stringEncoding_);
  // The copied parts restart from their first phase; throttling and status keep their defaults.
  for (const auto& part : parts_) copy->appendHTTPBodyPart(part->copyWithZone());
  copy->setInitialAndFinalBoundaries();
  return copy;
}

// --- the form builder ---------------------------------------------------------------------------------------

SDPStreamingMultipartFormData::SDPStreamingMultipartFormData(ns::MutableURLRequestRef request, ns::StringEncoding encoding)
    : request_(std::move(request)),
      stringEncoding_(encoding),
      boundary_(SDPCreateMultipartFormBoundary()),
      bodyStream_(std::make_shared<SDPMultipartBodyStream>(encoding)) {}

void SDPStreamingMultipartFormData::appendPart(ns::Dictionary headers, ns::Value body, std::uint64_t length) {
  auto part = std::make_shared<SDPHTTPBodyPart>();
  part->stringEncoding = stringEncoding_;
  part->headers = std::move(headers);
  // Every part shares the builder's single boundary and encoding.
  part->boundary = boundary_;
  part->body = std::move(body);
  part->bodyContentLength = length;
  bodyStream_->appendHTTPBodyPart(part);
}

bool SDPStreamingMultipartFormData::appendPartWithFileURL(const ns::URLRef& fileURL, const std::string& name,
                                                          ns::ErrorRef* error) {
  // A null URL yields an empty name and type, and the longer overload then rejects it.
  std::string fileName = fileURL ? fileURL->lastPathComponent() : std::string();
  std::string mimeType = ns::MIMETypeForPathExtension(fileURL ? fileURL->pathExtension() : std::string());
  return appendPartWithFileURL(fileURL, name, fileName, mimeType, error);
}

bool SDPStreamingMultipartFormData::appendPartWithFileURL(const ns::URLRef& fileURL, const std::string& name,
                                                          const std::string& fileName, const std::string& mimeType,
                                                          ns::ErrorRef* error) {
  auto fail = [&](const std::string& reason) {
    if (error)
      *error = ns::Error::make(SDPURLRequestSerializationErrorDomain, ns::NSURLErrorBadURL,
                               ns::Dictionary{{ns::NSLocalizedFailureReasonErrorKey, SDPNetworkingLocalizedString(reason)}});
    return false;
  };
  if (!fileURL || !fileURL->isFileURL()) return fail("Expected URL to be a file URL");
  std::string path = fileURL->path();
  bool isDirectory = false;
  // A directory counts as unreachable.
  if (!ns::FileManager::defaultManager()->fileExistsAtPath(path, &isDirectory) || isDirectory)
    return fail("File URL not reachable.");
  ns::ErrorRef attributesError;
  auto attributes = ns::FileManager::defaultManager()->attributesOfItemAtPath(path, &attributesError);
  if (!attributes) {
    if (error) *error = attributesError;
    return false;
  }
  ns::Value sizeValue = attributes->objectForKey(ns::NSFileSize);
  const ns::Number* size = sizeValue.number();
  ns::Dictionary headers{{"Content-Disposition", ns::format("form-data; name=\"%@\"; filename=\"%@\"", name, fileName)}};
  if (!mimeType.empty()) headers.setObject(mimeType, "Content-Type");
  // If the size attribute is missing, the part is counted as 0 body bytes in Content-Length.
  appendPart(headers, ns::Value(fileURL), size ? size->unsignedLongLongValue() : 0);
  return true;
}

void SDPStreamingMultipartFormData::appendPartWithInputStream(const ns::InputStreamRef& inputStream,
                                                              const std::string& name, const std::string& fileName,
                                                              std::int64_t length, const std::string& mimeType) {
  ns::Dictionary headers{{"Content-Disposition", ns::format("form-data; name=\"%@\"; filename=\"%@\"", name, fileName)}};
  if (!mimeType.empty()) headers.setObject(mimeType, "Content-Type");
  // A null stream becomes an empty body, and a length of zero or less is counted as 0.
  appendPart(headers, inputStream ? ns::Value(inputStream) : ns::Value(),
             length > 0 ? static_cast<std::uint64_t>(length) : 0);
}

void SDPStreamingMultipartFormData::appendPartWithFileData(const ns::Bytes& data, const std::string& name,
                                                           const std::string& fileName, const std::string& mimeType) {
  ns::Dictionary headers{{"Content-Disposition", ns::format("form-data; name=\"%@\"; filename=\"%@\"", name, fileName)}};
  if (!mimeType.empty()) headers.setObject(mimeType, "Content-Type");
  appendPartWithHeaders(headers, data);
}

void SDPStreamingMultipartFormData::appendPartWithFormData(const ns::Bytes& data, const std::string& name) {
  // Plain fields carry no filename and no Content-Type.
  appendPartWithHeaders(ns::Dictionary{{"Content-Disposition", ns::format("form-data; name=\"%@\"", name)}}, data);
}

void SDPStreamingMultipartFormData::appendPartWithHeaders(const ns::Dictionary& headers, const ns::Bytes& body) {
  // The length is the byte count, so these parts are always counted exactly.
  appendPart(headers, ns::Value::data(body), body.size());
}

void SDPStreamingMultipartFormData::throttleBandwidthWithPacketSize(std::uint64_t numberOfBytes, double delay) {
  // The values are only stored here; the body stream's read applies them.
  bodyStream_->numberOfBytesInPacket = numberOfBytes;
  bodyStream_->delay = delay;
}

ns::MutableURLRequestRef SDPStreamingMultipartFormData::requestByFinalizingMultipartFormData() {
  // With no parts, the request gets no body stream and no multipart headers.
  if (bodyStream_->isEmpty()) return request_;
  bodyStream_->setInitialAndFinalBoundaries();
  request_->setHTTPBodyStream(bodyStream_);
  request_->setValue(ns::format("multipart/form-data; boundary=%@", boundary_), "Content-Type");
  // The length is the sum of each part's contentLength, so it is known before any byte is read.
  request_->setValue(ns::format("%llu", static_cast<unsigned long long>(bodyStream_->contentLength())), "Content-Length");
  return request_;
}

OBJC_REGISTER(SDPHTTPBodyPart, NSObject) {}
OBJC_REGISTER_NAMED(SDPMultipartBodyStream, "SDPMultipartBodyStream", "NSInputStream") {}
OBJC_REGISTER(SDPStreamingMultipartFormData, NSObject) {}
