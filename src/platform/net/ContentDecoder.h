// Undoes an answer's content codings (gzip, deflate) as the loading thread reads the body, as
// much output at a time as the caller asks for. A few KB of gzip can stand for megabytes, so the
// engine decodes each transfer only up to its share of a pass and leaves the rest here, as the
// compressed bytes they came from, for the next pass; one transfer's body then never keeps the
// thread from the others for long, and nothing is held decoded in advance.
//
// It is the one inflate routine of the process: the SDKs' answer-decoding step uses it too, so a
// body reads the same wherever it is read. The rules:
// - A gzip body goes on into its next member (a body of several members decodes to all of them).
// - The end of the outermost coding ends the body: bytes after it that begin no further gzip
//   member are ignored and nothing more is read (wantsInput() turns false).
// - A body that ends before every coding reached its end is cut short: complete() says so, and the
//   caller fails it as it fails a damaged one.
// - What it may spend is counted in work, not output (allowWork): every byte any coding takes in
//   counts, as its cost follows its input (empty deflate blocks cost most per byte and decode to
//   nothing), and every byte handed out. Between stacked codings at most kMaxInnerBytes may pass
//   in all; more fails the body as damaged.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace ns {

class ContentDecoder {
 public:
  // The most bytes stacked codings may pass from one to the next over a whole body: twice the
  // largest answer a page or a client reads (16 MB). An inner stream is the coded form of the
  // body, so a real one is smaller than the body it decodes to.
  static constexpr std::size_t kMaxInnerBytes = 32u << 20;

  // The decoder for a Content-Encoding field's value, or null when it names only identity (or
  // nothing). A coding it does not know sets *unknown (and gives null).
  static std::unique_ptr<ContentDecoder> forEncoding(const std::string& contentEncoding, bool* unknown);
  // A gzip or a zlib stream, told apart by its first byte (the SDKs' compressed answers, which
  // name no coding).
  static std::unique_ptr<ContentDecoder> forGzipOrZlib();
  ~ContentDecoder();
  ContentDecoder(const ContentDecoder&) = delete;
  ContentDecoder& operator=(const ContentDecoder&) = delete;

  // Bytes as they came from the wire. Bytes after the end of the coded data are ignored.
  void feed(const char* data, std::size_t length);
  // Writes up to `capacity` decoded bytes to `out` and returns how many; 0 when nothing more can
  // come out until more is fed or more work is allowed (or the data ended, or it is damaged: see
  // failed()).
  std::size_t decode(char* out, std::size_t capacity);
  // The coded data is damaged (or not what its coding says, or passes too much between codings).
  bool failed() const { return failed_; }
  // Fed bytes whose decoded form has not all been taken yet (and can be, without more input).
  bool hasBacklog() const;
  // False once the outermost coding has ended: whatever follows is not part of the body.
  bool wantsInput() const;
  // Whether the bytes fed so far make a whole body: nothing fed, or every coding reached its end
  // and everything is taken. A body whose bytes stop while this is false is cut short.
  bool complete() const;
  // How much work the next decode() calls may do (see the top of this file); unlimited until set.
  // When it runs out, decode() stops for now, with a backlog.
  void allowWork(std::size_t units) { workLeft_ = units; }
  std::size_t workLeft() const { return workLeft_; }

 private:
  enum class Coding { Gzip, Deflate, GzipOrZlib };
  struct Layer;
  explicit ContentDecoder(const std::vector<Coding>& codings);
  // Up to `capacity` bytes of layer `index`'s output; it takes its input from the layer below
  // it, and the lowest from the fed bytes.
  std::size_t produce(std::size_t index, char* out, std::size_t capacity);
  // Moves the next input into layer `index`; false when none can come now.
  bool pull(std::size_t index);
  // An inner coding ended before the ones below it: they are read on to their own ends (their
  // output is no longer used), so a body cut short there still shows.
  void drainBelowEnded();
  void spend(std::size_t units) { workLeft_ -= std::min(units, workLeft_); }

  std::vector<std::unique_ptr<Layer>> layers_;  // [0] undoes the coding applied last
  std::vector<char> fed_;
  bool fedAny_ = false;
  bool failed_ = false;
  std::size_t workLeft_ = static_cast<std::size_t>(-1);
  std::size_t innerBytes_ = 0;
};

}  // namespace ns
