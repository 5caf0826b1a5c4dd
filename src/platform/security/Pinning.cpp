/*
 * Answers pinning questions by scanning the trust's current chain (the built path after
 * evaluate(), the given certificates before it) and comparing each certificate's DER,
 * SubjectPublicKeyInfo or its SHA-256 by exact byte equality; the first match returns true.
 */
#include "platform/security/Pinning.h"

#include <algorithm>

namespace sec {

namespace {
// A linear search with byte-for-byte equality, so an empty pin list never matches and duplicate
// pins cost only time.
bool anyOf(const std::vector<ns::Bytes>& pins, const ns::Bytes& value) {
  return std::find(pins.begin(), pins.end(), value) != pins.end();
}
}  // namespace

bool chainContainsCertificate(const Trust& trust, const std::vector<ns::Bytes>& pinned) {
  for (const auto& c : trust.certificates())
    if (anyOf(pinned, c->data())) return true;
  return false;
}

bool chainContainsPublicKey(const Trust& trust, const std::vector<ns::Bytes>& pinned) {
  for (const auto& c : trust.certificates())
    if (anyOf(pinned, c->subjectPublicKeyInfo())) return true;
  return false;
}

bool chainContainsPublicKeyHash(const Trust& trust, const std::vector<ns::Bytes>& pinned) {
  for (const auto& c : trust.certificates())
    if (anyOf(pinned, c->subjectPublicKeyInfoSHA256())) return true;
  return false;
}

}  // namespace sec
