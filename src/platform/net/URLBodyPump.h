// Reads a request's body stream on a thread of its own into a bounded buffer that curl's read
// callback drains, so a stream that takes its time never holds the loading thread.
#pragma once

#include <pthread.h>
#include <curl/curl.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/core/Clock.h"
#include "platform/core/Error.h"
#include "platform/core/Value.h"
#include "platform/foundation/Stream.h"

namespace ns {

// Reads a body stream on its own thread into a bounded buffer that curl's read callback drains.
struct BodyPump {
  static constexpr std::size_t kCapacity = 64 * 1024;
  static constexpr std::size_t kChunk = 16 * 1024;

  explicit BodyPump(InputStreamRef s) : stream(std::move(s)) {}

  InputStreamRef stream;
  core::Condition condition;  // guards everything below
  Bytes buffer;
  std::size_t offset = 0;
  bool eof = false;
  ErrorRef error;
  bool failed = false;
  bool stopped = false;
  bool started = false;
  bool curlWaiting = false;  // the read callback paused the upload for want of bytes
  std::int64_t handed = 0;   // bytes given to curl
  std::int64_t declared = -1;  // the length announced for the body, -1 when sent in chunks

  std::size_t buffered() const { return buffer.size() - offset; }

  // Starts the reader (once). `wake` runs, off every lock, when bytes arrive for a paused upload.
  // The reader ends on its own, or when stopped; the exit stops and joins it.
  void start(std::function<void()> wake);

  void stop() {
    std::lock_guard lock(condition.mutex());
    stopped = true;
    condition.notifyAll();
  }

  // curl's read callback: bytes, 0 at the end, or a pause / abort signal.
  size_t take(char* out, size_t room) {
    std::lock_guard lock(condition.mutex());
    if (buffered() > 0) {
      std::size_t n = std::min(room, buffered());
      std::memcpy(out, buffer.data() + offset, n);
      offset += n;
      handed += static_cast<std::int64_t>(n);
      if (offset == buffer.size()) {
        buffer.clear();
        offset = 0;
      }
      condition.notifyAll();
      return n;
    }
    if (failed) return CURL_READFUNC_ABORT;
    if (eof) {
      // A stream that ends before its announced length would leave the server waiting for
      // the rest: the upload breaks off instead.
      if (declared >= 0 && handed < declared) {
        failed = true;
        return CURL_READFUNC_ABORT;
      }
      return 0;
    }
    curlWaiting = true;
    return CURL_READFUNC_PAUSE;
  }

  std::shared_ptr<BodyPump> shared();
  std::weak_ptr<BodyPump> weakSelf;

 private:
  void run(const std::function<void()>& wake) {
    stream->open();
    Bytes chunk(kChunk);
    for (;;) {
      {
        std::unique_lock lock(condition.mutex());
        while (!stopped && buffered() >= kCapacity) condition.wait(lock);
        if (stopped) break;
      }
      long n = stream->streamStatus() == NSStreamStatusError ? -1 : stream->read(chunk.data(), chunk.size());
      bool notify = false, done = false;
      {
        std::lock_guard lock(condition.mutex());
        if (stopped) break;
        if (n > 0) {
          buffer.insert(buffer.end(), chunk.begin(), chunk.begin() + n);
        } else if (n == 0 && stream->streamStatus() != NSStreamStatusError) {
          eof = true;
          done = true;
        } else {
          failed = true;
          error = stream->streamError();
          done = true;
        }
        notify = curlWaiting;
        curlWaiting = false;
      }
      if (notify) wake();
      if (done) break;
    }
    stream->close();
  }
};

std::shared_ptr<BodyPump> makeBodyPump(InputStreamRef stream);

}  // namespace ns
