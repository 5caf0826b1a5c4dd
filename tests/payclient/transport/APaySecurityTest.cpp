// The gateway envelope: the request key, triple DES with its size queries, the RSA block, the
// sealed layout as the gateway peer reads it, answers opened under the request's key, the DER
// reader of the gateway's key with its error codes, the public-key store and the headers.
#include <gtest/gtest.h>
#include <mbedtls/rsa.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <cstring>
#include <set>

#include "payclient/APayGatewaySettings.h"
#include "payclient/NSStringAPEX.h"
#include "payclient/PayClientTestSupport.h"
#include "payclient/keychain/APKKeychainBindings.h"
#include "payclient/transport/APayEnvelope.h"
#include "payclient/transport/APayGzip.h"
#include "payclient/transport/APaySecurity.h"
#include "platform/foundation/JSONSerialization.h"
#include "support/paygateway/PayGatewayPeer.h"
#include "support/platform/AppHarness.h"

using paytest::bytes;
using paytest::text;

namespace {

APayRequestKey keyOf(const std::string& text) {
  APayRequestKey key;
  // At most 24 bytes of the text are copied, which are the key bytes the cipher uses; the longer
  // texts here are exactly 24 characters.
  std::memcpy(key.bytes, text.data(), std::min<std::size_t>(text.size(), 24));
  return key;
}

ns::Bytes base64Decode(const std::string& text) {
  ns::Bytes out(text.size());
  int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  std::size_t padding = 0;
  for (auto it = text.rbegin(); it != text.rend() && *it == '='; ++it) ++padding;
  // EVP_DecodeBlock counts three bytes for every four characters, padding included, so the
  // trailing "=" signs are subtracted; "QQ==" decodes to n 3, padding 2, one byte.
  out.resize(static_cast<std::size_t>(n) - padding);
  return out;
}

std::string base64Encode(const ns::Bytes& bytes) {
  // EVP_EncodeBlock writes four characters per three input bytes plus a terminating zero, hence
  // the extra byte. For 5 bytes the buffer is 9 and n is 8, which the resize keeps.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// DER pieces, for keys broken in one place at a time.
ns::Bytes tlv(unsigned char tag, const ns::Bytes& content) {
  // Contents below 0x80 bytes take a one-byte length; up to 0xFF take 0x81 and one byte; larger
  // take 0x82 and two big-endian bytes. A 129-byte modulus gets 0x81 0x81.
  ns::Bytes out{tag};
  std::size_t n = content.size();
  if (n < 0x80) {
    out.push_back(static_cast<unsigned char>(n));
  } else if (n < 0x100) {
    out.insert(out.end(), {0x81, static_cast<unsigned char>(n)});
  } else {
    out.insert(out.end(), {0x82, static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n)});
  }
  out.insert(out.end(), content.begin(), content.end());
  return out;
}
ns::Bytes cat(std::initializer_list<ns::Bytes> parts) {
  ns::Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

const ns::Bytes kRSAOID = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01};
const ns::Bytes kECOID = {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x02, 0x01};

struct KeyParts {
  ns::Bytes modulus;  // with a leading zero byte, as DER writes a positive INTEGER
  ns::Bytes exponent;
};

KeyParts partsOf(const std::string& publicKeyText) {
  ap_public_key key;
  ap_public_key_init(&key);
  EXPECT_EQ(ap_parse_public_key(&key, publicKeyText.data(), publicKeyText.size()), 0);
  KeyParts parts;
  // mbedtls_mpi_write_binary writes big-endian and left-pads a larger buffer with zeros, so the
  // extra byte becomes the leading zero. A 1024-bit modulus has its top bit set, so that zero is
  // needed.
  parts.modulus.resize(mbedtls_mpi_size(&key.N) + 1);
  mbedtls_mpi_write_binary(&key.N, parts.modulus.data(), parts.modulus.size());
  parts.exponent.resize(mbedtls_mpi_size(&key.E));
  mbedtls_mpi_write_binary(&key.E, parts.exponent.data(), parts.exponent.size());
  ap_public_key_free(&key);
  return parts;
}

struct SpkiOptions {
  ns::Bytes oid = kRSAOID;
  bool nullParameters = true;
  ns::Bytes afterNull{};
  unsigned char unusedBits = 0;
  ns::Bytes afterExponent{};
  ns::Bytes afterKeySequence{};  // inside the bit string, after the RSAPublicKey
};

// The key is built as an outer SEQUENCE of an algorithm SEQUENCE (OID, optional NULL) and a BIT
// STRING. The BIT STRING holds the unused-bits byte and then the SEQUENCE of modulus and exponent
// INTEGERs. Each option changes one spot; afterExponent is placed inside the outer SEQUENCE after
// the bit string.
std::string spki(const KeyParts& parts, const SpkiOptions& o = {}) {
  ns::Bytes algorithm = tlv(0x06, o.oid);
  if (o.nullParameters) algorithm = cat({algorithm, tlv(0x05, {}), o.afterNull});
  ns::Bytes rsaKey = cat({tlv(0x30, cat({tlv(0x02, parts.modulus), tlv(0x02, parts.exponent)})), o.afterKeySequence});
  ns::Bytes bitString = tlv(0x03, cat({ns::Bytes{o.unusedBits}, rsaKey}));
  return base64Encode(tlv(0x30, cat({tlv(0x30, algorithm), bitString, o.afterExponent})));
}

// Returns the reader's code and frees the key whether or not the read succeeded.
int parseCode(const std::string& text) {
  ap_public_key key;
  ap_public_key_init(&key);
  int rc = ap_parse_public_key(&key, text.data(), text.size());
  ap_public_key_free(&key);
  return rc;
}

// A peer that reads what the client seals, without a socket: the envelope reader alone.
class EnvelopeTest : public ::testing::Test {
 protected:
  // Only the public key is set, so sealing uses the peer's key and the peer's read() can open what
  // the client seals.
  static testing::AppHarness::Options appOptions(const std::string& publicKey) {
    testing::AppHarness::Options o;
    o.info.setObject(publicKey, APayGatewaySettings::kPublicKeyKey);
    return o;
  }
  void SetUp() override { APKKeychainBindings::sharedKeychainBindings()->removeObjectForKey("public_key"); }
  void TearDown() override { APKKeychainBindings::sharedKeychainBindings()->removeObjectForKey("public_key"); }

  // The request body a business request carries, as the peer receives it.
  testing::LoopbackRequest requestWith(const ns::Bytes& head, const std::optional<ns::Bytes>& sealed, bool gzip) {
    testing::LoopbackRequest request;
    request.method = "POST";
    request.path = "/mgw.htm";
    // The Msp-Gzip header goes only with a sealed part, matching the client's own headers where no
    // zip type omits it. The peer uses it to decide whether to gunzip.
    if (sealed) request.headers.emplace_back("Msp-Gzip", gzip ? "true" : "false");
    request.body = *ap_request_body(head, sealed);
    return request;
  }

  paytest::PayGatewayPeer peer;
  // peer is declared before app, so it exists when its public key is read for the app's options.
  testing::AppHarness app{appOptions(peer.publicKey())};
  std::shared_ptr<APaySecurity> security = APaySecurity::sharedSecurity();
};

}  // namespace

// The generator is seeded and its next three values recorded, then it is reseeded the same way. If
// no code below draws from or reseeds it, the next three values match.
TEST(RandomTexts, RequestKeysAndTextsComeFromTheSecureSourceWithoutTouchingTheCRandomGenerator) {
  ::srandom(4242);
  long expected[3] = {::random(), ::random(), ::random()};
  ::srandom(4242);

  std::set<std::string> seen;
  std::set<char> characters;
  for (int i = 0; i < 200; ++i) {
    APayRequestKey key;
    std::memset(key.bytes, 'X', sizeof key.bytes);
    ap_random_request_key(&key);
    for (std::size_t j = 0; j < 24; ++j) {
      char c = key.bytes[j];
      ASSERT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')) << c;
      characters.insert(c);
    }
    // Bytes past the 24 characters stay zero, which is why strlen and text() see exactly 24.
    for (std::size_t j = 24; j < sizeof key.bytes; ++j) ASSERT_EQ(key.bytes[j], 0);
    EXPECT_EQ(std::strlen(key.bytes), 24u);
    seen.insert(std::string(key.text()));
  }
  EXPECT_EQ(seen.size(), 200u);
  // 10 digits and 26 lowercase letters make 36 characters; 200 keys of 24 characters give 4800
  // draws.
  EXPECT_EQ(characters.size(), 36u);  // every character of the alphabet turns up in 4800 draws

  // Random texts of the client (client keys, device codes) come from the same source.
  EXPECT_EQ(NSStringAPEX::randomNumWithCount(0), "");
  for (std::size_t count : {10u, 15u, 30u}) {
    std::string text = NSStringAPEX::randomNumWithCount(count);
    EXPECT_EQ(text.size(), count);
    EXPECT_EQ(text.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz"), std::string::npos) << text;
    EXPECT_NE(text, NSStringAPEX::randomNumWithCount(count));
  }
  // Nothing reseeded or consumed the process's C generator.
  for (long e : expected) EXPECT_EQ(::random(), e);
}

TEST(TripleDES, SizeQueriesAndPaddedLengths) {
  APayRequestKey key = keyOf("0123456789abcdefghijklmn");
  struct Case {
    int length;
    std::size_t cipher;
  };
  // Padding always adds at least one byte, up to the next multiple of 8: 7 becomes 8, 8 becomes
  // 16, 100 becomes 104.
  for (Case c : {Case{1, 8}, Case{2, 8}, Case{7, 8}, Case{8, 16}, Case{9, 16}, Case{16, 24}, Case{100, 104}}) {
    ns::Bytes plain(static_cast<std::size_t>(c.length), 'p');
    std::size_t size = 0;
    // A null output asks for the size: the call returns kAPSizeQuery and writes the needed size.
    EXPECT_EQ(ap_des3_ecb(nullptr, &size, plain.data(), c.length, kAPEncrypt, key), kAPSizeQuery);
    EXPECT_EQ(size, c.cipher) << c.length;
    // A buffer one byte short is treated as a size query as well, and the size is corrected.
    size = c.cipher - 1;
    ns::Bytes out(c.cipher);
    EXPECT_EQ(ap_des3_ecb(out.data(), &size, plain.data(), c.length, kAPEncrypt, key), kAPSizeQuery);
    EXPECT_EQ(size, c.cipher);
    // A null output with an already large enough size is refused as invalid input, not treated as
    // a query.
    EXPECT_EQ(ap_des3_ecb(nullptr, &size, plain.data(), c.length, kAPEncrypt, key), kAPInvalidInput);
    // On success the return value is the number of cipher bytes written.
    EXPECT_EQ(ap_des3_ecb(out.data(), &size, plain.data(), c.length, kAPEncrypt, key), static_cast<int>(c.cipher));
    EXPECT_EQ(size, c.cipher);
    // The gateway's side decrypts it with the same 24 bytes as a triple-DES key.
    auto back = paytest::PayGatewayPeer::tripleDES(out, "0123456789abcdefghijklmn", false);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, plain);
  }
  // A length of 0 measures a zero-terminated text.
  const char* textInput = "measured";
  std::size_t size = 16;
  ns::Bytes out(16);
  // "measured" has 8 characters, so it pads to 16.
  EXPECT_EQ(ap_des3_ecb(out.data(), &size, reinterpret_cast<const unsigned char*>(textInput), 0, kAPEncrypt, key), 16);
  // Decryption reports bad padding instead of producing bytes.
  ns::Bytes garbage(16, 0x5A);
  size = 24;
  // 16 bytes of 0x5A decrypt to a last block whose padding does not check, so the call returns a
  // negative code.
  EXPECT_LT(ap_des3_ecb(out.data(), &size, garbage.data(), 16, kAPDecrypt, key), 0);
  EXPECT_EQ(ap_des3_ecb(out.data(), &size, nullptr, 16, kAPDecrypt, key), kAPInvalidInput);
}

TEST_F(EnvelopeTest, ASealedRequestHasTheGatewayLayoutAndThePeerRecoversKeyAndParameters) {
  std::string head(90, ' ');
  std::string headJSON = "{\"data\":{\"namespace\":\"com.apay.mobilecashier\",\"api_name\":\"com.apay.mcpay\"}}";
  head.replace(0, headJSON.size(), headJSON);
  ns::Bytes parameters(100, 'q');
  APayRequestKey key;
  ap_random_request_key(&key);

  auto sealed = security->encryptData(parameters, key);
  ASSERT_TRUE(sealed);
  auto body = ap_request_body(bytes(head), sealed);
  ASSERT_TRUE(body);
  // Head length field, 90-byte head, key block length field, 128-byte RSA block, cipher length
  // field, and 100 parameter bytes padded to 104.
  ASSERT_EQ(body->size(), 337u);  // 5 + 90 + 5 + 128 + 5 + 104
  EXPECT_EQ(text(ns::Bytes(body->begin(), body->begin() + 5)), "00090");
  EXPECT_EQ(text(ns::Bytes(body->begin() + 95, body->begin() + 100)), "00128");
  // 228 is 5 + 90 + 5 + 128, where the cipher length field starts.
  EXPECT_EQ(text(ns::Bytes(body->begin() + 228, body->begin() + 233)), "00104");

  auto exchange = peer.read(requestWith(bytes(head), sealed, false));
  ASSERT_TRUE(exchange.opened) << exchange.failure;
  EXPECT_EQ(exchange.keyBlock.size(), 128u);
  EXPECT_EQ(exchange.requestKey, std::string(key.text()));
  EXPECT_EQ(exchange.parameters, parameters);

  // Compressed parameters travel the same way.
  ns::Bytes json = bytes("{\"action\":{\"type\":\"cashier\",\"method\":\"main\"},\"external_info\":\"x\"}");
  auto zipped = gzipCompressWithData(json);
  ASSERT_TRUE(zipped);
  auto zipExchange = peer.read(requestWith(bytes(headJSON), security->encryptData(*zipped, key), true));
  ASSERT_TRUE(zipExchange.opened) << zipExchange.failure;
  EXPECT_EQ(zipExchange.parameters, json);
  EXPECT_EQ(zipExchange.parametersJSON["action"]["method"].str(), "main");

  // Every seal makes a new RSA block (random padding) for the same key.
  auto again = security->encryptData(parameters, key);
  ASSERT_TRUE(again);
  // The sealed part is the key length field, then the RSA block at offsets 5 to 133. Only that
  // block differs between seals; the triple-DES part after it is the same for the same key and
  // input.
  EXPECT_NE(ns::Bytes(sealed->begin() + 5, sealed->begin() + 133), ns::Bytes(again->begin() + 5, again->begin() + 133));
  EXPECT_EQ(ns::Bytes(sealed->begin() + 133, sealed->end()), ns::Bytes(again->begin() + 133, again->end()));
}

TEST_F(EnvelopeTest, TheAnswerOpensUnderTheRequestKeyOnly) {
  // Fixed keys: under a random wrong key the last block's padding looks valid about once in
  // 256 tries, so the refusal below is checked on a pair known to give bad padding, and every
  // random wrong key is checked for never giving the answer back.
  APayRequestKey key = keyOf("0123456789abcdefghijklmn");
  auto answer = paytest::GatewayAnswer::enveloped(ns::Dictionary{{"data", ns::Dictionary()}},
                                                  ns::Dictionary{{"end_code", "0"}, {"tid", "T"}}, false);
  ns::Bytes body = paytest::PayGatewayPeer::answerBody(answer, std::string(key.text()));
  // The answer has no key block: head length field, head, cipher length field, cipher, all read
  // with the same five-digit fields.
  std::size_t headLength = std::stoul(text(ns::Bytes(body.begin(), body.begin() + 5)));
  std::size_t cipherLength = std::stoul(text(ns::Bytes(body.begin() + 5 + static_cast<long>(headLength),
                                                       body.begin() + 10 + static_cast<long>(headLength))));
  ns::Bytes cipher(body.begin() + 10 + static_cast<long>(headLength), body.end());
  ASSERT_EQ(cipher.size(), cipherLength);

  auto plain = security->decryptData(cipher, key);
  ASSERT_TRUE(plain);
  EXPECT_EQ(text(*plain), "{\"end_code\":\"0\",\"tid\":\"T\"}");

  APayRequestKey other = keyOf("zzzzzzzzzzzzzzzzzzzzzzzz");
  EXPECT_FALSE(security->decryptData(cipher, other));
  for (int i = 0; i < 64; ++i) {
    APayRequestKey random;
    ap_random_request_key(&random);
    auto opened = security->decryptData(cipher, random);
    EXPECT_TRUE(!opened || *opened != *plain);
  }
  EXPECT_FALSE(security->decryptData(ns::Bytes(), key));
  // Dropping 3 bytes leaves a length that is not a multiple of 8, so it is refused before the
  // padding is checked.
  EXPECT_FALSE(security->decryptData(ns::Bytes(cipher.begin(), cipher.end() - 3), key));  // not whole blocks

  std::size_t size = 0;
  EXPECT_EQ(ap_envelope_open(nullptr, &size, cipher.data(), static_cast<int>(cipher.size()), key), kAPSizeQuery);
  // The size query for opening asks for the cipher length plus 8.
  EXPECT_EQ(size, cipher.size() + 8);
  EXPECT_EQ(ap_envelope_open(nullptr, &size, cipher.data(), 0, key), kAPInvalidInput);
}

TEST_F(EnvelopeTest, SealingRefusesEmptyOversizedAndUnusableInput) {
  APayRequestKey key;
  ap_random_request_key(&key);
  // No parameters: nothing is sealed, and the body is the head alone.
  EXPECT_FALSE(security->encryptData(ns::Bytes(), key));
  std::size_t capacity = 0;
  unsigned char one = 'x';
  // A zero length is refused here, unlike ap_des3_ecb, where zero means a zero-terminated text.
  EXPECT_EQ(ap_envelope_seal(nullptr, &capacity, &one, 0, key, peer.publicKey()), kAPInvalidInput);
  auto headOnly = ap_request_body(bytes("{}"), std::nullopt);
  ASSERT_TRUE(headOnly);
  EXPECT_EQ(text(*headOnly), "00002{}");
  // An empty head is refused, and so is a head of 100000 bytes, which five digits (at most 99999)
  // cannot describe.
  EXPECT_FALSE(ap_request_body(ns::Bytes(), std::nullopt));
  EXPECT_FALSE(ap_request_body(ns::Bytes(100000, '{'), std::nullopt));

  // The largest body five digits can describe, and one byte more.
  ns::Bytes largest(99991, 'a');  // padded to 99992
  EXPECT_EQ(ap_envelope_seal(nullptr, &capacity, largest.data(), static_cast<int>(largest.size()), key, peer.publicKey()),
            kAPSizeQuery);
  EXPECT_EQ(capacity, 10u + 128u + 99992u);
  // 99992 is a multiple of 8, so padding adds a whole block and reaches 100000, which no longer
  // fits five digits.
  ns::Bytes tooLarge(99992, 'a');  // padded to 100000
  EXPECT_EQ(ap_envelope_seal(nullptr, &capacity, tooLarge.data(), static_cast<int>(tooLarge.size()), key,
                             peer.publicKey()),
            kAPInvalidInput);
  EXPECT_FALSE(security->encryptData(tooLarge, key));

  // Capacity queries and too small a buffer.
  ns::Bytes parameters = bytes("ab");
  EXPECT_EQ(ap_envelope_seal(nullptr, &capacity, parameters.data(), 2, key, peer.publicKey()), kAPSizeQuery);
  EXPECT_EQ(capacity, 10u + 128u + 8u);
  ns::Bytes out(capacity);
  std::size_t small = capacity - 1;
  // Like ap_des3_ecb, a buffer one byte short is answered with a size query and the full capacity.
  EXPECT_EQ(ap_envelope_seal(out.data(), &small, parameters.data(), 2, key, peer.publicKey()), kAPSizeQuery);
  EXPECT_EQ(small, capacity);
  // 146 is 10 + 128 + 8, the whole capacity.
  EXPECT_EQ(ap_envelope_seal(out.data(), &capacity, parameters.data(), 2, key, peer.publicKey()), 146);

  // A key that cannot seal: unreadable, or not 1024 bits.
  std::size_t blockSize = 7;
  unsigned char block[256];
  // An unreadable key returns 0 and leaves blockSize as it was.
  EXPECT_EQ(ap_rsa_seal_key(block, &blockSize, key, "not a key"), 0);
  EXPECT_EQ(blockSize, 7u);
  std::string key2048 = paytest::GatewayKey::generate(2048).publicKeyBase64;
  // The 2048-bit key reads fine, but sealing with it returns 0, so only a 1024-bit key seals.
  EXPECT_EQ(parseCode(key2048), 0);
  blockSize = sizeof block;
  EXPECT_EQ(ap_rsa_seal_key(block, &blockSize, key, key2048), 0);
  EXPECT_EQ(ap_envelope_seal(out.data(), &capacity, parameters.data(), 2, key, key2048), 0);
  blockSize = 0;
  EXPECT_EQ(ap_rsa_seal_key(nullptr, &blockSize, key, peer.publicKey()), kAPSizeQuery);
  // The RSA block is 128 bytes, the modulus size of a 1024-bit key.
  EXPECT_EQ(blockSize, 128u);
  EXPECT_EQ(ap_rsa_seal_key(block, &blockSize, key, peer.publicKey()), 128);
}

TEST_F(EnvelopeTest, ThePublicKeyIsTheGatewaysLastOneElseTheConfiguredOne) {
  // With the stored entry cleared in SetUp, the configured key is the one in use.
  EXPECT_EQ(security->publicKey(), peer.publicKey());

  // The gateway hands out a new key: it is kept and seals every later request.
  std::string newKey = peer.rotateKey();
  EXPECT_TRUE(security->savePublicKey(newKey));
  // A saved key is stored in the keychain under "public_key", which publicKey() reads ahead of the
  // configured one.
  EXPECT_EQ(APKKeychainBindings::sharedKeychainBindings()->objectForKey("public_key").value_or(""), newKey);
  EXPECT_EQ(security->publicKey(), newKey);
  APayRequestKey key;
  ap_random_request_key(&key);
  auto exchange = peer.read(requestWith(bytes("{}"), security->encryptData(bytes("{\"a\":1}"), key), false));
  ASSERT_TRUE(exchange.opened) << exchange.failure;
  EXPECT_EQ(exchange.parametersJSON["a"].number()->intValue(), 1);

  // Nothing, or a text that is no usable key, is not kept.
  EXPECT_FALSE(security->savePublicKey(std::nullopt));
  EXPECT_FALSE(security->savePublicKey(std::string("garbage")));
  // A well-formed 2048-bit key is refused like garbage, so the stored key stays newKey.
  EXPECT_FALSE(security->savePublicKey(paytest::GatewayKey::generate(2048).publicKeyBase64));
  EXPECT_EQ(security->publicKey(), newKey);
}

TEST(GatewaySettings, TheShippedKeyIsTheDefaultAndReadsAsA1024BitKey) {
  testing::AppHarness app;
  APKKeychainBindings::sharedKeychainBindings()->removeObjectForKey("public_key");
  EXPECT_EQ(std::strlen(APayGatewaySettings::kBuiltInPublicKey), 216u);
  EXPECT_EQ(APaySecurity::sharedSecurity()->publicKey(), APayGatewaySettings::kBuiltInPublicKey);
  ap_public_key key;
  ap_public_key_init(&key);
  ASSERT_EQ(ap_parse_public_key(&key, APayGatewaySettings::kBuiltInPublicKey,
                                std::strlen(APayGatewaySettings::kBuiltInPublicKey)),
            0);
  EXPECT_EQ(key.len, 128u);
  EXPECT_EQ(mbedtls_mpi_bitlen(&key.N), 1024u);
  // Bit 16 set on the exponent is checked, not its whole value.
  EXPECT_EQ(mbedtls_mpi_get_bit(&key.E, 16), 1);  // 65537
  ap_public_key_free(&key);
  // Both URLs are https on the default hosts, with the gateway at /mgw.htm and the log at
  // /sdklog.do.
  EXPECT_EQ(APayGatewaySettings::gatewayURL(), std::string("https://") + APayGatewaySettings::kDefaultGatewayHost + "/mgw.htm");
  EXPECT_EQ(APayGatewaySettings::logURL(), std::string("https://") + APayGatewaySettings::kDefaultLogHost + "/sdklog.do");
}

TEST(PublicKeyReader, ErrorCodesForBrokenKeys) {
  std::string good = paytest::GatewayKey::generate().publicKeyBase64;
  KeyParts parts = partsOf(good);
  ns::Bytes der = base64Decode(good);

  std::string wrapped;
  // The key is cut into 64-character lines, and the separators alternate: "\n" after the line
  // starting at 0, "\r\n" after 64, "\n" after 128. Both line endings are therefore read.
  for (std::size_t i = 0; i < good.size(); i += 64) wrapped += good.substr(i, 64) + (i % 128 ? "\r\n" : "\n");
  ns::Bytes evenModulus = parts.modulus;
  // Clearing the lowest bit makes the modulus even. It still parses as DER, so only the key check
  // after parsing fails.
  evenModulus.back() &= 0xFE;
  ns::Bytes badLengthForm = der;
  // The outer length byte becomes 0x83, a long form the reader refuses with kAPInvalidLength.
  badLengthForm[1] = 0x83;

  struct Case {
    const char* name;
    std::string text;
    int code;
  };
  std::vector<Case> cases = {
      {"as written by the library", good, 0},
      {"rebuilt from its parts", spki(parts), 0},
      {"with line breaks", wrapped, 0},
      {"no NULL parameters", spki(parts, {.nullParameters = false}), 0},
      {"a character outside base64", good.substr(0, 20) + "*" + good.substr(21), kAPInvalidInput},
      {"empty", "", kAPOutOfData},
      {"cut short", base64Encode(ns::Bytes(der.begin(), der.end() - 10)), kAPOutOfData},
      {"a SET instead of a SEQUENCE", base64Encode(cat({ns::Bytes{0x31}, ns::Bytes(der.begin() + 1, der.end())})),
       kAPUnexpectedTag},
      {"a four-byte length form", base64Encode(badLengthForm), kAPInvalidLength},
      {"a byte after the NULL", spki(parts, {.afterNull = {0x00}}), kAPLengthMismatch},
      {"an elliptic-curve algorithm", spki(parts, {.oid = kECOID}), kAPUnknownAlgorithm},
      {"unused bits in the bit string", spki(parts, {.unusedBits = 1}), kAPInvalidBitString},
      {"a byte after the key inside the bit string", spki(parts, {.afterKeySequence = {0x00}}), kAPLengthMismatch},
      {"a byte after the exponent", spki(parts, {.afterExponent = {0x05, 0x00}}), kAPLengthMismatch},
      {"an empty bit string", base64Encode(tlv(0x30, cat({tlv(0x30, cat({tlv(0x06, kRSAOID), tlv(0x05, {})})),
                                                          tlv(0x03, {})}))),
       kAPOutOfData},
      {"an even modulus", spki({evenModulus, parts.exponent}), MBEDTLS_ERR_RSA_KEY_CHECK_FAILED},
  };
  for (const auto& c : cases) EXPECT_EQ(parseCode(c.text), c.code) << c.name;

  // Line breaks change nothing about the key read.
  ap_public_key plainKey, wrappedKey;
  ap_public_key_init(&plainKey);
  ap_public_key_init(&wrappedKey);
  ASSERT_EQ(ap_parse_public_key(&plainKey, good.data(), good.size()), 0);
  ASSERT_EQ(ap_parse_public_key(&wrappedKey, wrapped.data(), wrapped.size()), 0);
  EXPECT_EQ(mbedtls_mpi_cmp_mpi(&plainKey.N, &wrappedKey.N), 0);
  EXPECT_EQ(mbedtls_mpi_cmp_mpi(&plainKey.E, &wrappedKey.E), 0);
  // len is the modulus size in bytes, 128 for a 1024-bit key.
  EXPECT_EQ(plainKey.len, 128u);
  ap_public_key_free(&plainKey);
  ap_public_key_free(&wrappedKey);
}

TEST(PublicKeyReader, TagReaderLengthForms) {
  struct Case {
    ns::Bytes der;
    int code;
    std::size_t length;
    std::size_t consumed;
  };
  ns::Bytes big(300, 0);
  // consumed counts the tag and length bytes. 0x82 0x01 0x2C reads as 300 after 4 bytes, and 0x81
  // 0x80 as 128 after 3.
  std::vector<Case> cases = {
      {{0x30, 0x02, 0x01, 0x02}, 0, 2, 2},
      {cat({ns::Bytes{0x30, 0x81, 0x80}, ns::Bytes(128, 0)}), 0, 128, 3},
      {cat({ns::Bytes{0x30, 0x82, 0x01, 0x2C}, big}), 0, 300, 4},
      {{}, kAPOutOfData, 0, 0},
      {{0x30}, kAPOutOfData, 0, 0},
      {{0x31, 0x00}, kAPUnexpectedTag, 0, 0},
      {{0x30, 0x84, 0, 0, 0, 1, 0}, kAPInvalidLength, 0, 0},
      {{0x30, 0x81}, kAPOutOfData, 0, 0},
      {{0x30, 0x82, 0x01}, kAPOutOfData, 0, 0},
      {{0x30, 0x03, 0x01}, kAPOutOfData, 0, 0},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    const unsigned char* p = c.der.data();
    std::size_t length = 0;
    EXPECT_EQ(ap_asn1_get_tag(&p, c.der.data() + c.der.size(), &length, 0x30), c.code) << i;
    if (c.code == 0) {
      EXPECT_EQ(length, c.length) << i;
      EXPECT_EQ(static_cast<std::size_t>(p - c.der.data()), c.consumed) << i;
    } else {
      EXPECT_EQ(p, c.der.data()) << i;  // a failed read leaves the cursor where it was
    }
  }
}

TEST(EnvelopeHeaders, BusinessAndLogHeadersAndTheAppId) {
  struct Case {
    std::string bundleId;
    std::string appId;
  };
  // The AppId is the last dot-separated part of the bundle identifier in upper case. When that
  // part is empty, or the identifier is, it is APAYSDK.
  for (const auto& c : std::vector<Case>{{"com.gamehost.shop", "SHOP"},
                                         {"single", "SINGLE"},
                                         {"com.gamehost.", "APAYSDK"},
                                         {"", "APAYSDK"}}) {
    testing::AppHarness::Options o;
    o.bundleIdentifier = c.bundleId;
    testing::AppHarness app(o);
    EXPECT_EQ(APaySecurity::appId(), c.appId) << c.bundleId;
  }
  testing::AppHarness app;
  // The default harness gives AppId TEST. The business headers carry an empty Msp-Param, and
  // Msp-Gzip follows the zip type.
  ns::Dictionary gzip = APaySecurity::requestHeaders(APayZipTypeGzip);
  EXPECT_EQ(ns::jsonString(gzip),
            "{\"Msp-Param\":\"\",\"Operation-Type\":\"apay.msp.cashier.dispatch.bytes\",\"Msp-Gzip\":\"true\","
            "\"AppId\":\"TEST\",\"Version\":\"2.0\"}");
  EXPECT_EQ(APaySecurity::requestHeaders(APayZipTypePlain)["Msp-Gzip"].str(), "false");
  EXPECT_FALSE(APaySecurity::requestHeaders(APayZipTypeNone).contains("Msp-Gzip"));
  EXPECT_EQ(ns::jsonString(APaySecurity::logRequestHeaders(APayZipTypeGzip)), "{\"Msp-Gzip\":\"true\"}");
  // Log headers carry Msp-Gzip and nothing else, so with no zip type they are empty.
  EXPECT_TRUE(APaySecurity::logRequestHeaders(APayZipTypeNone).empty());
}

TEST(Gzip, RoundTripsAndRefusesDamagedStreams) {
  ns::Bytes json = cat({bytes("{\"action\":{\"type\":\"cashier\",\"method\":\"main\"},\"external_info\":\""),
                        ns::Bytes(40000, 'z'), bytes("\"}")});
  auto zipped = gzipCompressWithData(json);
  ASSERT_TRUE(zipped);
  // The bytes 0x1f 0x8b open every gzip stream.
  EXPECT_EQ((*zipped)[0], 0x1f);  // a gzip header, what the gateway expects
  EXPECT_EQ((*zipped)[1], 0x8b);
  EXPECT_EQ(paytest::PayGatewayPeer::gunzip(*zipped), json);
  EXPECT_EQ(gzipDecompressWithData(*zipped), json);
  EXPECT_EQ(gzipDecompressWithData(paytest::PayGatewayPeer::gzip(bytes("x"))), bytes("x"));

  // Incompressible input larger than the first output buffer.
  ns::Bytes noise(70000);
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<unsigned char>((i * 2654435761u) >> 13);
  auto zippedNoise = gzipCompressWithData(noise);
  ASSERT_TRUE(zippedNoise);
  EXPECT_EQ(gzipDecompressWithData(*zippedNoise), noise);

  EXPECT_FALSE(gzipCompressWithData(ns::Bytes()));
  EXPECT_FALSE(gzipDecompressWithData(ns::Bytes()));
  EXPECT_FALSE(gzipDecompressWithData(bytes("x")));
  // The gzip trailer is 8 bytes, so cutting 9 also removes deflate data.
  EXPECT_FALSE(gzipDecompressWithData(ns::Bytes(zipped->begin(), zipped->end() - 9)));  // cut short
  ns::Bytes damaged = *zipped;
  // Flipping one byte in the middle either breaks the deflate stream or the checksum.
  damaged[damaged.size() / 2] ^= 0xFF;
  EXPECT_FALSE(gzipDecompressWithData(damaged));
}

// The gateway's answers inflate within the cap every client's answers share, far below what a
// small body could expand to.
TEST(Gzip, AnAnswerInflatesToAtMostEightMegabytes) {
  // 9 MiB of repeated bytes compress to under 64 KiB, yet must be refused, while exactly 8 MiB
  // inflates in full.
  ns::Bytes zeros(9u << 20, '0');
  ns::Bytes bomb = paytest::PayGatewayPeer::gzip(zeros);
  EXPECT_LT(bomb.size(), 64u << 10);
  EXPECT_FALSE(gzipDecompressWithData(bomb));
  zeros.resize(8u << 20);
  EXPECT_EQ(gzipDecompressWithData(paytest::PayGatewayPeer::gzip(zeros)), zeros);
}

TEST(Gzip, InflatingStopsAtTheBound) {
  ns::Bytes zeros(kGzipMaxInflatedLength + 1, 0);
  ns::Bytes bomb = paytest::PayGatewayPeer::gzip(zeros);
  // The buffer is freed before inflating, so the test itself holds no copy of the full-size input.
  zeros.clear();
  zeros.shrink_to_fit();
  EXPECT_LT(bomb.size(), 200000u);
  EXPECT_FALSE(gzipDecompressWithData(bomb));
}
