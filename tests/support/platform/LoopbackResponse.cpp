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

void LoopbackResponse::setHeader(const std::string& name, const std::string& value) {
  headers.erase(std::remove_if(headers.begin(), headers.end(), [&](const auto& h) { return sameHeaderName(h.first, name); }),
                headers.end());
  headers.emplace_back(name, value);
}

void LoopbackResponse::addHeader(const std::string& name, const std::string& value) { headers.emplace_back(name, value); }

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
  chunks.clear();
  for (const auto& text : texts) chunks.push_back(bytesOf(text));
  chunkPause = pause;
}

void LoopbackResponse::redirect(const std::string& location, int redirectStatus) {
  status = redirectStatus;
  setHeader("Location", location);
}

}  // namespace testing
