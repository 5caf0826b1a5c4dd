// The per-request cost of the gateway envelope: every seal reads and parses the public key and
// makes a fresh RSA block, then triple-DES encrypts the (compressed) parameters; every answer is
// decrypted and inflated.
#include <benchmark/benchmark.h>

#include <cstring>

#include "payclient/transport/APayEnvelope.h"
#include "payclient/APayGatewaySettings.h"
#include "payclient/transport/APayGzip.h"

namespace {

// A function-local static copies the built-in key text once; every benchmark then passes the same
// string, so only the work done with it is timed.
const std::string& key() {
  static const std::string text = APayGatewaySettings::kBuiltInPublicKey;
  return text;
}

// Builds JSON text of exactly size bytes. Segments are appended until the text reaches size - 2,
// the text is cut to size - 2, and the closing quote and brace bring it back to size: for 256, the
// cut leaves 254 and the end adds 2. The segments hold no quote or backslash, so a cut inside one
// still leaves a valid string value.
ns::Bytes parameters(std::size_t size) {
  std::string json = "{\"action\":{\"type\":\"cashier\",\"method\":\"main\"},\"external_info\":\"";
  while (json.size() < size - 2) json += "partner=2088&seller=shop&out_trade_no=" + std::to_string(json.size()) + "&";
  json.resize(size - 2);
  json += "\"}";
  return ns::Bytes(json.begin(), json.end());
}

void BM_ParsePublicKey(benchmark::State& state) {
  for (auto _ : state) {
    ap_public_key k;
    ap_public_key_init(&k);
    benchmark::DoNotOptimize(ap_parse_public_key(&k, key().data(), key().size()));
    ap_public_key_free(&k);
  }
}
BENCHMARK(BM_ParsePublicKey);

void BM_Seal(benchmark::State& state) {
  ns::Bytes plain = parameters(static_cast<std::size_t>(state.range(0)));
  APayRequestKey requestKey;
  ap_random_request_key(&requestKey);
  std::size_t capacity = 0;
  // Called with a null buffer only to learn the output size in capacity, which then sizes out.
  ap_envelope_seal(nullptr, &capacity, plain.data(), static_cast<int>(plain.size()), requestKey, key());
  ns::Bytes out(capacity);
  for (auto _ : state) {
    // size is passed by pointer, so it is set back to the full capacity before each call.
    std::size_t size = capacity;
    benchmark::DoNotOptimize(
        ap_envelope_seal(out.data(), &size, plain.data(), static_cast<int>(plain.size()), requestKey, key()));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * plain.size()));
}
BENCHMARK(BM_Seal)->Arg(256)->Arg(4096)->Arg(60000);

void BM_OpenAndInflate(benchmark::State& state) {
  ns::Bytes plain = parameters(static_cast<std::size_t>(state.range(0)));
  ns::Bytes zipped = *gzipCompressWithData(plain);
  APayRequestKey requestKey;
  ap_random_request_key(&requestKey);
  // The answer is built once, gzip first and then triple-DES with the same request key, so each
  // iteration opens and inflates the same cipher text.
  std::size_t size = ap_des3_padded_length(zipped.size());
  ns::Bytes cipher(size);
  ap_des3_ecb(cipher.data(), &size, zipped.data(), static_cast<int>(zipped.size()), kAPEncrypt, requestKey);
  ns::Bytes out(cipher.size() + 8);
  for (auto _ : state) {
    std::size_t n = out.size();
    int produced = ap_envelope_open(out.data(), &n, cipher.data(), static_cast<int>(cipher.size()), requestKey);
    // Only the first produced bytes of out are copied before inflating.
    ns::Bytes opened(out.begin(), out.begin() + produced);
    benchmark::DoNotOptimize(gzipDecompressWithData(opened));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * plain.size()));
}
BENCHMARK(BM_OpenAndInflate)->Arg(256)->Arg(4096)->Arg(60000);

}  // namespace

BENCHMARK_MAIN();
