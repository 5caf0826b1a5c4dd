// Undoes an answer's content codings (gzip, deflate) as the loading thread reads the body, as
// much output at a time as the caller asks for. A few KB of gzip can stand for megabytes, so the
// engine decodes each transfer only up to its share of a pass and leaves the rest here, as the
// compressed bytes they came from, for the next pass; one transfer's body then never keeps the
// thread from the others for long, and nothing is held decoded in advance.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace ns {

class ContentDecoder {
 public:
  // The decoder for a Content-Encoding field's value, or null when it names only identity (or
  // nothing). A coding it does not know sets *unknown (and gives null).
  static std::unique_ptr<ContentDecoder> forEncoding(const std::string& contentEncoding, bool* unknown);
  ~ContentDecoder();
  ContentDecoder(const ContentDecoder&) = delete;
  ContentDecoder& operator=(const ContentDecoder&) = delete;

  // Bytes as they came from the wire. Bytes after the end of the coded data are ignored.
  void feed(const char* data, std::size_t length);
  // Writes up to `capacity` decoded bytes to `out` and returns how many; 0 when nothing more can
  // come out until more is fed (or the data ended, or it is damaged: see failed()).
  std::size_t decode(char* out, std::size_t capacity);
  // The coded data is damaged (or not what its coding says).
  bool failed() const { return failed_; }
  // Fed bytes whose decoded form has not all been taken yet.
  bool hasBacklog() const;
  // How many bytes stacked codings may still pass from one to the next before decode() stops
  // for now (with a backlog): between two codings a few KB can become gigabytes that decode to
  // nothing, which an output share alone never bounds. Unlimited until set.
  void allowInnerBytes(std::size_t bytes) { innerAllowance_ = bytes; }

 private:
  enum class Coding { Gzip, Deflate };
  struct Layer;
  explicit ContentDecoder(const std::vector<Coding>& codings);
  // Up to `capacity` bytes of layer `index`'s output; it takes its input from the layer below
  // it, and the lowest from the fed bytes.
  std::size_t produce(std::size_t index, char* out, std::size_t capacity);

  std::vector<std::unique_ptr<Layer>> layers_;  // [0] undoes the coding applied last
  std::vector<char> fed_;
  bool failed_ = false;
  std::size_t innerAllowance_ = static_cast<std::size_t>(-1);
};

}  // namespace ns
