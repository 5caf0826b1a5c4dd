/*
 * Provides the shared fixture for the risk-control SDK tests and an AES-128-CBC built directly on
 * OpenSSL, used to seal and open stored items without going through the SDK's own cipher. SetUp
 * starts the two loopback gateway peers before building the app, because makeApp writes their host
 * and port into the app's Info.plist. runTask hands a callback to the manager's init and pumps the
 * app until it fires, then drains the task and logger queues so stored state is settled. TearDown
 * stops the peers and drains the RPC queue before the app is destroyed.
 */
#include "RiskTestSupport.h"

#include <openssl/evp.h>

#include "platform/foundation/URL.h"
#include "platform/system/NetworkState.h"
#include "risk/ASSSecurityBase64Codec.h"
#include "risk/token/ASSCommon.h"
#include "risk/token/ASSLogger.h"
#include "risk/token/ASSSettingModel.h"
#include "risk/token/TSCENTERModels.h"
#include "rpc/DTRpcClient.h"

namespace risktest {

// Encrypts or decrypts in one pass with a zero IV and OpenSSL's default PKCS#7 padding, returning
// nullopt if any EVP step fails.
std::optional<ns::Bytes> independentAES(bool encrypt, const std::string& key16, const ns::Bytes& input) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  unsigned char iv[16] = {};
  // PKCS#7 adds at most one 16-byte block, so input plus 32 is always enough; for example, 5 bytes
  // of "hello" seal to 16 bytes.
  ns::Bytes out(input.size() + 32);
  int written = 0, last = 0;
  // The && chain stops at the first EVP call that fails; on decryption, a wrong key or a bad last
  // block usually fails the padding check in EVP_CipherFinal_ex.
  bool ok = EVP_CipherInit_ex(ctx, EVP_aes_128_cbc(), nullptr, reinterpret_cast<const unsigned char*>(key16.data()),
                              iv, encrypt ? 1 : 0) == 1 &&
            EVP_CipherUpdate(ctx, out.data(), &written, input.data(), static_cast<int>(input.size())) == 1 &&
            EVP_CipherFinal_ex(ctx, out.data() + written, &last) == 1;
  // The context is freed on both paths, before the result is checked.
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) return std::nullopt;
  // The buffer is trimmed to the bytes actually produced: the update output plus the final block.
  out.resize(static_cast<std::size_t>(written + last));
  return out;
}

// The first 16 of the 32 characters the SDK keeps of its key text.
static const std::string kKey = "Kp7]wQ2(rt&Zb8>v";

// Seals the text's bytes under kKey and returns the codec's base64 of the cipher text as a string.
std::string sealLikeTheSDK(const std::string& text) {
  auto sealed = independentAES(true, kKey, ns::Bytes(text.begin(), text.end()));
  auto encoded = risk::ASSSecurityBase64Codec::encodeData(*sealed);
  return std::string(encoded->begin(), encoded->end());
}

// This is the inverse of sealLikeTheSDK: text that is not base64 or does not decrypt under kKey
// gives nullopt rather than garbage.
std::optional<std::string> openLikeTheSDK(const std::string& stored) {
  auto decoded = risk::ASSSecurityBase64Codec::decodeString(stored);
  if (!decoded) return std::nullopt;
  auto opened = independentAES(false, kKey, *decoded);
  if (!opened) return std::nullopt;
  return std::string(opened->begin(), opened->end());
}

// The network state is reset before the peers start, and settings are cleared after the app
// exists, so each test starts from the same switches in environment mode 0.
void RiskTest::SetUp() {
  sys::NetworkState::shared().reset();
  ASSERT_TRUE(production.start());
  ASSERT_TRUE(stable.start());
  makeApp();
  risk::ASSCommon::setupEnvironmentMode(0);
  risk::ASSSettingModel::clearSetting();
  risk::ASSApplistModel::clearSetting();
}

void RiskTest::TearDown() {
  production.stop();
  stable.stop();
  // Drains outstanding RPC work after the peers have stopped, so no request from this test is
  // still running when the app goes away.
  DTRpcClient::defaultClient()->requestQueue()->waitUntilAllOperationsAreFinished();
  app.reset();
}

void RiskTest::makeApp(const sys::DeviceProfile& profile) {
  auto host = [](gatewaytest::GatewayRpcPeer& peer) {
    auto url = ns::URL::URLWithString(peer.gatewayURL());
    return url->host().value_or("") + ":" + std::to_string(*url->port());
  };
  testing::AppHarness::Options options;
  options.profile = profile;
  // Production points at the HTTPS peer, while both the test and the stable keys point at the HTTP
  // peer.
  options.info = ns::Dictionary{{"CFBundleVersion", "7"},
                                {risk::ASSCommon::kProductionHostKey, host(production)},
                                {risk::ASSCommon::kTestHostKey, host(stable)},
                                {risk::ASSCommon::kStableHostKey, host(stable)}};
  // The old harness is destroyed before the new one is built, so two harnesses never exist at
  // once.
  app.reset();
  app = std::make_unique<testing::AppHarness>(options);
}

std::shared_ptr<risk::ASSSecurityManager> RiskTest::freshManager() {
  auto manager = std::make_shared<risk::ASSSecurityManager>();
  // Settings are initialized after the manager is constructed, so the manager picks up what is
  // stored, as it would on a launch.
  risk::ASSSettingModel::initializeSettings();
  return manager;
}

std::shared_ptr<risk::ASSTokenResult> RiskTest::runTask(const std::shared_ptr<risk::ASSSecurityManager>& manager,
                                                        int envMode, const std::string& tid, double advanceEach) {
  // The result slot and flag are shared pointers held by the callback, so a callback that fires
  // after a timed-out wait still writes to live memory.
  auto got = std::make_shared<std::shared_ptr<risk::ASSTokenResult>>();
  auto done = std::make_shared<std::atomic<bool>>(false);
  manager->init(envMode, ns::Value(ns::Dictionary{{"tid", tid}, {"userid", "u-9"}}),
                [got, done](const std::shared_ptr<risk::ASSTokenResult>& result) {
                  *got = result;
                  *done = true;
                });
  // Each pump may move the manual clock by advanceEach, which lets timed waits inside the task run
  // out; the wait gives up after 60.
  bool finished = app->pumpUntil([&] {
    if (advanceEach > 0) app->advance(advanceEach);
    return done->load();
  }, 60);
  EXPECT_TRUE(finished) << "the token task never answered";
  // Both queues are drained so the caller's checks of storage and logs see the task's side
  // effects; a task that never answered returns an empty pointer.
  manager->asyncTaskQueue()->waitUntilAllOperationsAreFinished();
  risk::ASSLogger::sharedInstance()->queue()->waitUntilAllOperationsAreFinished();
  return *got;
}

ns::Dictionary RiskTest::accepted(const std::string& apdid, const std::string& token, const std::string& vkeyon,
                                  const std::string& logon) {
  ns::Dictionary result{{"success", true}, {"resultCode", "OK"}, {"apdid", apdid}, {"token", token},
                        {"currentTime", "1767225600000"}, {"version", "3"}};
  // The switch fields are added only when given, so an empty argument leaves the answer without
  // that key.
  if (!vkeyon.empty()) result.setObject(vkeyon, "vkeySwitch");
  if (!logon.empty()) result.setObject(logon, "bugTrackSwitch");
  return result;
}

std::size_t RiskTest::reports(gatewaytest::GatewayRpcPeer& peer) const {
  return peer.callsFor(risk::kReportOperationType).size();
}

}  // namespace risktest
