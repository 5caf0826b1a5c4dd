// Streamed multipart/form-data bodies: a form builder collects parts (bytes, files, streams), each
// part knows its headers and where its body comes from, and the body stream produces boundaries,
// headers and bodies part after part while the URL-loading system reads it — nothing is assembled
// in memory. The stream's exact length is known up front, so requests announce it.
#pragma once

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Clock.h"
#include "platform/core/Error.h"
#include "platform/core/Object.h"
#include "platform/core/Value.h"
#include "platform/foundation/PercentEncoding.h"
#include "platform/foundation/Stream.h"
#include "platform/foundation/URL.h"
#include "platform/net/URLRequest.h"
#include "platform/runtime/Class.h"

// What the caller of a multipart request gets to add parts with.
class SDPMultipartFormData {
 public:
  virtual ~SDPMultipartFormData() = default;
  // A file part named after the file, typed by its extension.
  virtual bool appendPartWithFileURL(const ns::URLRef& fileURL, const std::string& name, ns::ErrorRef* error) = 0;
  // False (and no part) for a URL that is not a file URL, a file that cannot be reached, or one
  // whose size cannot be read.
  virtual bool appendPartWithFileURL(const ns::URLRef& fileURL, const std::string& name, const std::string& fileName,
                                     const std::string& mimeType, ns::ErrorRef* error) = 0;
  virtual void appendPartWithInputStream(const ns::InputStreamRef& inputStream, const std::string& name,
                                         const std::string& fileName, std::int64_t length,
                                         const std::string& mimeType) = 0;
  virtual void appendPartWithFileData(const ns::Bytes& data, const std::string& name, const std::string& fileName,
                                      const std::string& mimeType) = 0;
  virtual void appendPartWithFormData(const ns::Bytes& data, const std::string& name) = 0;
  virtual void appendPartWithHeaders(const ns::Dictionary& headers, const ns::Bytes& body) = 0;
  // No read gives more than numberOfBytes; every part read is followed by `delay` seconds.
  virtual void throttleBandwidthWithPacketSize(std::uint64_t numberOfBytes, double delay) = 0;
};

enum SDPHTTPBodyPartReadPhase : std::int32_t {
  SDPEncapsulationBoundaryPhase = 1,
  SDPHeaderPhase = 2,
  SDPBodyPhase = 3,
  SDPFinalBoundaryPhase = 4,
};

// One part of a form: headers and a body from bytes, a file URL or an input stream.
class SDPHTTPBodyPart : public objc::Object {
 public:
  OBJC_CLASS(SDPHTTPBodyPart)
  SDPHTTPBodyPart();
  ~SDPHTTPBodyPart() override;

  ns::StringEncoding stringEncoding = ns::NSUTF8StringEncoding;
  ns::Dictionary headers;
  std::string boundary;
  ns::Value body;  // data, an NSURL or an NSInputStream object
  std::uint64_t bodyContentLength = 0;
  bool hasInitialBoundary = false;
  bool hasFinalBoundary = false;

  // The body's stream, made on first use.
  ns::InputStreamRef inputStream();
  // One "Name: value\r\n" line per header, then "\r\n".
  std::string stringForHeaders() const;
  // Boundary, headers, body and (for the last part) the final boundary, in bytes.
  std::uint64_t contentLength() const;
  bool hasBytesAvailable();
  // Places up to `length` bytes, going through the phases; -1 when the body's stream fails.
  long read(std::uint8_t* buffer, std::size_t length);
  long readData(const ns::Bytes& data, std::uint8_t* buffer, std::size_t length);
  bool transitionToNextPhase();
  std::shared_ptr<SDPHTTPBodyPart> copyWithZone() const;

  SDPHTTPBodyPartReadPhase phase() const { return phase_; }

 private:
  ns::Bytes encoded(const std::string& text) const;
  ns::Bytes boundaryData() const;
  ns::Bytes finalBoundaryData() const;

  SDPHTTPBodyPartReadPhase phase_ = static_cast<SDPHTTPBodyPartReadPhase>(0);  // init moves it to 1
  std::uint64_t phaseReadOffset_ = 0;
  ns::InputStreamRef inputStream_;
};
using SDPHTTPBodyPartRef = std::shared_ptr<SDPHTTPBodyPart>;

// The body of a multipart request, read by the loading system on its own thread.
class SDPMultipartBodyStream : public ns::InputStream {
 public:
  OBJC_CLASS(SDPMultipartBodyStream)
  explicit SDPMultipartBodyStream(ns::StringEncoding encoding = ns::NSUTF8StringEncoding);

  std::uint64_t numberOfBytesInPacket = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  double delay = 0;

  // The first part gets the initial boundary, the last the final one.
  void setInitialAndFinalBoundaries();
  void appendHTTPBodyPart(const SDPHTTPBodyPartRef& part);
  bool isEmpty() const;
  std::uint64_t contentLength() const;
  const std::vector<SDPHTTPBodyPartRef>& HTTPBodyParts() const { return parts_; }

  void open() override;
  void close() override;
  ns::StreamStatus streamStatus() const override;
  ns::ErrorRef streamError() const override;
  long read(std::uint8_t* buffer, std::size_t length) override;
  bool hasBytesAvailable() const override;
  // The parts again from the start (throttling is not carried over).
  ns::InputStreamRef copyStream() const override;

 private:
  void pause(double seconds);

  ns::StringEncoding stringEncoding_;
  std::vector<SDPHTTPBodyPartRef> parts_;
  std::size_t next_ = 0;  // the enumerator over parts_
  SDPHTTPBodyPartRef current_;
  std::atomic<ns::StreamStatus> status_{ns::NSStreamStatusNotOpen};
  mutable std::mutex errorMutex_;
  ns::ErrorRef error_;
  core::Condition sleep_;  // throttling pauses, cut short by close()
};

// The form builder behind multipart requests.
class SDPStreamingMultipartFormData : public objc::Object, public SDPMultipartFormData {
 public:
  OBJC_CLASS(SDPStreamingMultipartFormData)
  SDPStreamingMultipartFormData(ns::MutableURLRequestRef request, ns::StringEncoding encoding);

  bool appendPartWithFileURL(const ns::URLRef& fileURL, const std::string& name, ns::ErrorRef* error) override;
  bool appendPartWithFileURL(const ns::URLRef& fileURL, const std::string& name, const std::string& fileName,
                             const std::string& mimeType, ns::ErrorRef* error) override;
  void appendPartWithInputStream(const ns::InputStreamRef& inputStream, const std::string& name,
                                 const std::string& fileName, std::int64_t length, const std::string& mimeType) override;
  void appendPartWithFileData(const ns::Bytes& data, const std::string& name, const std::string& fileName,
                              const std::string& mimeType) override;
  void appendPartWithFormData(const ns::Bytes& data, const std::string& name) override;
  void appendPartWithHeaders(const ns::Dictionary& headers, const ns::Bytes& body) override;
  void throttleBandwidthWithPacketSize(std::uint64_t numberOfBytes, double delay) override;

  // The request with the body stream, "multipart/form-data; boundary=..." and the exact
  // "Content-Length"; unchanged when no part was added.
  ns::MutableURLRequestRef requestByFinalizingMultipartFormData();

  const std::string& boundary() const { return boundary_; }
  const std::shared_ptr<SDPMultipartBodyStream>& bodyStream() const { return bodyStream_; }

 private:
  void appendPart(ns::Dictionary headers, ns::Value body, std::uint64_t length);

  ns::MutableURLRequestRef request_;
  ns::StringEncoding stringEncoding_;
  std::string boundary_;
  std::shared_ptr<SDPMultipartBodyStream> bodyStream_;
};

// "Boundary+" and two random 32-bit numbers in upper-case hexadecimal.
std::string SDPCreateMultipartFormBoundary();
