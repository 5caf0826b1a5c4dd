/*
 * Fills a loopback answer through its setters and cuts finished answer bytes into the pieces a
 * field-by-field server would write. The body setters set the body and the content type together,
 * and the header setters keep the list in sending order.
 */
#include "support/platform/LoopbackResponse.h"

#include <strings.h>

#include <algorithm>

#include "platform/foundation/JSONSerialization.h"

namespace testing {

namespace {

bool sameHeaderName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

ns::Bytes bytesOf(const std::string& text) { return ns::Bytes(text.begin(), text.end()); }

}  // namespace

std::vector<std::string> cutFieldByField(const std::string& answer) {
  std::vector<std::string> pieces;
  const std::size_t headEnd = answer.find("\r\n\r\n");
  // Without a blank line there is no head to cut, so the answer goes out as one piece.
  if (headEnd == std::string::npos) return {answer};
  std::size_t at = answer.find("\r\n") + 2;
  pieces.push_back(answer.substr(0, at));
  // The last field's line end sits at headEnd, so the loop stops there. For "HTTP/1.1 200 OK\r\nA:
  // b\r\n\r\nx" the pieces are the status line, "A", ": ", "b", "\r\n", the blank "\r\n" and "x".
  while (at < headEnd + 2) {
    const std::size_t lineEnd = answer.find("\r\n", at);
    const std::string line = answer.substr(at, lineEnd - at);
    const std::size_t colon = line.find(':');
    // A line without a colon goes out whole as the name piece; the empty check drops its empty
    // separator and value.
    std::size_t valueAt = colon == std::string::npos ? line.size() : colon + 1;
    while (valueAt < line.size() && line[valueAt] == ' ') ++valueAt;
    for (const std::string& piece : {line.substr(0, colon == std::string::npos ? line.size() : colon),
                                     line.substr(std::min(colon, line.size()), valueAt - std::min(colon, line.size())),
                                     line.substr(valueAt), std::string("\r\n")})
      if (!piece.empty()) pieces.push_back(piece);
    at = lineEnd + 2;
  }
  pieces.emplace_back("\r\n");
  if (headEnd + 4 < answer.size()) pieces.push_back(answer.substr(headEnd + 4));
  return pieces;
}

void LoopbackResponse::setHeader(const std::string& name, const std::string& value) {
  // Every header of that name is removed first, so the new one is the only one and sits at the end
  // of the list.
  headers.erase(std::remove_if(headers.begin(), headers.end(), [&](const auto& h) { return sameHeaderName(h.first, name); }),
                headers.end());
  headers.emplace_back(name, value);
}

void LoopbackResponse::addHeader(const std::string& name, const std::string& value) { headers.emplace_back(name, value); }

// Returns the first of several same-named headers, which addHeader can leave behind.
std::string LoopbackResponse::header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (sameHeaderName(key, name)) return value;
  }
  return {};
}

void LoopbackResponse::setBody(ns::Bytes bytes, const std::string& type) {
  body = std::move(bytes);
  contentType = type;
}

void LoopbackResponse::setText(const std::string& text, const std::string& type) { setBody(bytesOf(text), type); }

void LoopbackResponse::setJSONText(const std::string& jsonText) { setBody(bytesOf(jsonText), "application/json"); }

void LoopbackResponse::setJSON(const ns::Value& value) {
  setBody(ns::JSONSerialization::dataWithJSONObject(value, ns::NSJSONWritingFragmentsAllowed), "application/json");
}

void LoopbackResponse::setChunks(const std::vector<std::string>& texts, double pause) {
  // Replaces any chunks set before instead of appending to them.
  chunks.clear();
  for (const auto& text : texts) chunks.push_back(bytesOf(text));
  chunkPause = pause;
}

void LoopbackResponse::redirect(const std::string& location, int redirectStatus) {
  status = redirectStatus;
  setHeader("Location", location);
}

}  // namespace testing
