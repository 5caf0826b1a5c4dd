// Costs that sit on hot paths: a trust evaluation per TLS handshake, a keychain read per SDK
// launch step, digests over cache keys and bodies, and the gateway's cipher.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "TestPKI.h"
#include "platform/core/Clock.h"
#include "platform/security/Cryptor.h"
#include "platform/security/Digest.h"
#include "platform/security/Keychain.h"
#include "platform/security/SecItem.h"
#include "platform/security/Trust.h"

namespace {

void BM_TrustEvaluateLoopbackLeaf(benchmark::State& state) {
  const double now = core::Clock::current().wallTime();
  // ca and leaf are static, so they are issued once with the time of the first run and reused by
  // later runs; the CA is made an extra anchor before timing so the leaf can chain to it.
  static auto ca = testpki::issue(testpki::caSpec("Bench Root", now), nullptr);
  static auto leaf = testpki::issue(testpki::leafSpec(now), &ca);
  sec::Trust::setExtraAnchors({ca.certificate});
  for (auto _ : state) {
    auto trust = sec::Trust::create({leaf.certificate}, {sec::Policy::createSSL(true, std::string("127.0.0.1"))});
    benchmark::DoNotOptimize(trust->evaluate());
  }
}
BENCHMARK(BM_TrustEvaluateLoopbackLeaf);

void BM_KeychainCopyMatching(benchmark::State& state) {
  // mkdtemp fills in the XXXXXX, giving each run its own empty keychain directory, so the 10-item
  // and 100-item runs do not share items.
  char templ[] = "/tmp/gamehost-keychain-bench-XXXXXX";
  const std::string dir = mkdtemp(templ);
  sec::Keychain::setDirectory(dir);
  sec::Keychain::setAccessGroups({"BENCH.group"});
  const auto items = state.range(0);
  for (int64_t i = 0; i < items; ++i)
    sec::SecItemAdd(ns::Dictionary{{sec::kSecClass, sec::kSecClassGenericPassword},
                                   {sec::kSecAttrService, "svc"},
                                   {sec::kSecAttrAccount, "account" + std::to_string(i)},
                                   {sec::kSecValueData, ns::Value::data(ns::Bytes(64, 1))}});
  // The query always asks for account0, so the runs differ only in how many other items are
  // stored.
  const ns::Dictionary query{{sec::kSecClass, sec::kSecClassGenericPassword},
                             {sec::kSecAttrService, "svc"},
                             {sec::kSecAttrAccount, "account0"},
                             {sec::kSecReturnData, true}};
  for (auto _ : state) {
    ns::Value result;
    benchmark::DoNotOptimize(sec::SecItemCopyMatching(query, &result));
  }
  // The keychain is closed before its directory is removed.
  sec::Keychain::close();
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_KeychainCopyMatching)->Arg(10)->Arg(100);

void BM_SHA256(benchmark::State& state) {
  const ns::Bytes data(static_cast<std::size_t>(state.range(0)), 0x5a);
  for (auto _ : state) benchmark::DoNotOptimize(cc::sha256(data));
  // Throughput is counted in input bytes, for 64 bytes and for 1 MiB.
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SHA256)->Arg(64)->Arg(1 << 20);

void BM_MD5(benchmark::State& state) {
  const ns::Bytes data(static_cast<std::size_t>(state.range(0)), 0x5a);
  for (auto _ : state) benchmark::DoNotOptimize(cc::md5(data));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MD5)->Arg(64)->Arg(1 << 20);

void BM_TripleDESECBEncrypt(benchmark::State& state) {
  const ns::Bytes key(24, 0x11), data(static_cast<std::size_t>(state.range(0)), 0x22);
  ns::Bytes out;
  // ECB with PKCS7 padding, so out grows past the input by 1 to 8 bytes; out is reused across
  // iterations.
  for (auto _ : state)
    benchmark::DoNotOptimize(cc::Crypt(cc::kCCEncrypt, cc::kCCAlgorithm3DES, cc::kCCOptionECBMode | cc::kCCOptionPKCS7Padding,
                                       key, nullptr, data, &out));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TripleDESECBEncrypt)->Arg(1024)->Arg(64 * 1024);

}  // namespace

BENCHMARK_MAIN();
