// Byte streams: a source read piece by piece (an upload body that is produced while it is sent,
// a file read without loading it whole) and a sink written piece by piece. Reads and writes are
// synchronous calls; a stream never needs a run loop to make progress, so scheduling one on a
// run loop is accepted and changes nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "platform/core/Error.h"
#include "platform/core/Object.h"
#include "platform/core/Value.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/URL.h"

namespace ns {

enum StreamStatus : unsigned long {
  NSStreamStatusNotOpen = 0,
  NSStreamStatusOpening = 1,
  NSStreamStatusOpen = 2,
  NSStreamStatusReading = 3,
  NSStreamStatusWriting = 4,
  NSStreamStatusAtEnd = 5,
  NSStreamStatusClosed = 6,
  NSStreamStatusError = 7,
};

// The bytes a memory output stream collected (propertyForKey).
inline constexpr const char* NSStreamDataWrittenToMemoryStreamKey = "NSStreamDataWrittenToMemoryStreamKey";

class Stream : public objc::Object {
 public:
  virtual void open() = 0;
  virtual void close() = 0;
  virtual StreamStatus streamStatus() const = 0;
  // The failure that put the stream in NSStreamStatusError, or null.
  virtual ErrorRef streamError() const = 0;
  virtual Value propertyForKey(const std::string& key) const { return Value(); }
  virtual bool setProperty(const Value& value, const std::string& key) { return false; }
  // Accepted for callers written against run-loop streams; reads and writes never wait for one.
  virtual void scheduleInRunLoop(const std::shared_ptr<RunLoop>& runLoop, const RunLoopMode& mode) {}
  virtual void removeFromRunLoop(const std::shared_ptr<RunLoop>& runLoop, const RunLoopMode& mode) {}

  std::string className() const override { return "NSStream"; }
};

class InputStream;
using InputStreamRef = std::shared_ptr<InputStream>;

class InputStream : public Stream {
 public:
  static InputStreamRef inputStreamWithData(Bytes data);
  // A stream over a file, opened when the stream is opened (a missing file fails then).
  static InputStreamRef inputStreamWithFileAtPath(const std::string& path);
  // File URLs only; nullptr for any other URL.
  static InputStreamRef inputStreamWithURL(const URLRef& url);

  // Places up to maxLength bytes; returns how many, 0 at the end, -1 on failure (streamError).
  virtual long read(std::uint8_t* buffer, std::size_t maxLength) = 0;
  // Direct access to an internal buffer; these streams have none to lend.
  virtual bool getBuffer(std::uint8_t** buffer, std::size_t* length) { return false; }
  virtual bool hasBytesAvailable() const = 0;
  // A new, unopened stream that yields the same bytes from the start, for sending a body again;
  // nullptr when this stream cannot be copied (plain data and file streams cannot).
  virtual InputStreamRef copyStream() const { return nullptr; }

  std::string className() const override { return "NSInputStream"; }
};

class OutputStream;
using OutputStreamRef = std::shared_ptr<OutputStream>;

class OutputStream : public Stream {
 public:
  // Writes into memory; the bytes are under NSStreamDataWrittenToMemoryStreamKey.
  static OutputStreamRef outputStreamToMemory();
  // Writes to a file, replacing it or appending to it; the file is opened when the stream is.
  static OutputStreamRef outputStreamToFileAtPath(const std::string& path, bool append);

  // Returns how many bytes were taken, -1 on failure (streamError).
  virtual long write(const std::uint8_t* buffer, std::size_t length) = 0;
  virtual bool hasSpaceAvailable() const = 0;

  std::string className() const override { return "NSOutputStream"; }
};

}  // namespace ns
