// URL texts: parsed alone, then resolved against a base and against each other; every part read.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/foundation/URL.h"

namespace {
// Reads every part the URL type offers from a parsed URL, so each accessor meets whatever parsing
// produced.
void readParts(const ns::URLRef& u) {
  // A text that does not parse yields an empty reference, which is skipped here.
  if (!u) return;
  (void)u->absoluteString();
  (void)u->scheme();
  (void)u->host();
  (void)u->port();
  (void)u->path();
  (void)u->pathExtension();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  // With no newline, split is npos, so first takes the whole input and second stays empty.
  std::size_t split = text.find('\n');
  std::string first = text.substr(0, split);
  std::string second = split == std::string::npos ? std::string() : text.substr(split + 1);
  auto base = ns::URL::URLWithString("https://game.example/a/b/c?q=1#f");
  readParts(ns::URL::URLWithString(first));
  readParts(ns::URL::URLWithString(first, base));
  // Second serves as a base only when it parses on its own; first is then resolved against it.
  if (auto b = ns::URL::URLWithString(second)) readParts(ns::URL::URLWithString(first, b));
  return 0;
}
