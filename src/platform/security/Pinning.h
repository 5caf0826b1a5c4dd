// Certificate and public-key pinning: whether an evaluated trust's chain contains a certificate
// or a key the application carries. Compare after evaluate(), when the chain includes the anchor.
#pragma once

#include <vector>

#include "platform/core/Value.h"
#include "platform/security/Trust.h"

namespace sec {

// True when a certificate of the chain has exactly one of these DER encodings.
bool chainContainsCertificate(const Trust& trust, const std::vector<ns::Bytes>& pinnedCertificates);
// True when a certificate of the chain has one of these DER SubjectPublicKeyInfo encodings.
bool chainContainsPublicKey(const Trust& trust, const std::vector<ns::Bytes>& pinnedSubjectPublicKeyInfos);
// True when a certificate of the chain has a SubjectPublicKeyInfo with one of these SHA-256 values.
bool chainContainsPublicKeyHash(const Trust& trust, const std::vector<ns::Bytes>& pinnedSHA256);

}  // namespace sec
