/*
 * Reads a head line by line into status, httpVersion and fields, counting each line's bytes, line
 * end included, against kMaxBytes before anything else. A status line starts the head over but
 * keeps the count, and skipping_ ties folded lines to the line they follow.
 */
#include "platform/net/AnswerHead.h"

#include "platform/net/HTTPToken.h"

namespace ns {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

// "HTTP/1.1 200 OK": the version and the three-digit code; 0 when there is none.
long statusCode(std::string_view line, std::string& version) {
  // For "HTTP/1.1 200 OK" version is "HTTP/1.1" and the code 200; "HTTP/1.1 2000" or "HTTP/1.1
  // 20x" give 0.
  std::size_t space = line.find(' ');
  version = std::string(line.substr(0, space));
  if (space == std::string_view::npos) return 0;
  std::string_view rest = trimmed(line.substr(space + 1));
  if (rest.size() < 3) return 0;
  long code = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    if (rest[i] < '0' || rest[i] > '9') return 0;
    code = code * 10 + (rest[i] - '0');
  }
  if (rest.size() > 3 && rest[3] != ' ') return 0;
  return code;
}

}  // namespace

AnswerHead::Line AnswerHead::take(std::string_view line) {
  bytes += line.size();
  if (bytes > kMaxBytes) return Line::Refused;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.substr(0, 5) == "HTTP/") {
    std::size_t kept = bytes;
    // clear() zeroes bytes; putting it back makes an interim answer's head and the final one share
    // one limit.
    clear();
    bytes = kept;
    status = statusCode(line, httpVersion);
    return Line::Status;
  }
  if (line.empty()) {
    skipping_ = false;
    return Line::End;
  }
  if (line.find('\0') != std::string_view::npos) return skip();
  if (isBlank(line.front())) {
    // A folded line continues the line before it; one of only blanks adds nothing.
    std::string_view more = trimmed(line);
    if (more.empty()) return Line::Skipped;
    // A fold after a skipped line, or before any field, is skipped too, and skipping stays on.
    if (skipping_ || fields.empty()) return skip();
    std::string& value = fields.back().second;
    if (value.size() + 1 + more.size() > kMaxValueLength) return skip();
    if (!value.empty()) value += ' ';
    value.append(more);
    return Line::Field;
  }
  std::size_t colon = line.find(':');
  if (colon == std::string_view::npos || fields.size() >= kMaxFields) return skip();
  std::string name(trimmed(line.substr(0, colon)));
  if (!isHTTPToken(name)) return skip();
  // A kept field ends skipping, so the folds after it join this field.
  skipping_ = false;
  fields.emplace_back(std::move(name), std::string(trimmed(line.substr(colon + 1))));
  return Line::Field;
}

}  // namespace ns
