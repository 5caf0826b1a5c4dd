/*
 * Registers the test model classes with the runtime so the codec can map their properties. It
 * installs one program-wide environment: a manual clock, a temporary sandbox and the trusted test
 * CA. It implements the fixture that starts the loopback gateway and gives each test a fresh
 * client with an emptied RPC cookie jar and URL cache. advance() and pumpUntil() are the two ways
 * tests let queued main-loop work happen: one moves the manual clock, the other waits in real time
 * for a condition.
 */
#include "RpcTestSupport.h"

#include <stdlib.h>

#include <filesystem>

#include "platform/dispatch/Queue.h"
#include "platform/foundation/Sandbox.h"
#include "platform/security/Certificate.h"
#include "platform/security/Trust.h"
#include "platform/system/NetworkState.h"
#include "rpc/APHTTPCookieStorage.h"
#include "rpc/DTURLCache.h"
#include "support/platform/TestCertificates.h"

namespace rpctest {

OBJC_REGISTER(RpcAddress, NSObject) {
  cls.property("city", &RpcAddress::city);
  cls.property("zip", &RpcAddress::zip);
}

OBJC_REGISTER(RpcItem, NSObject) {
  cls.property("name", &RpcItem::name);
  cls.property("count", &RpcItem::count);
}

// Covers every member kind of RpcProfile. when and mutableList are given explicit type encodings;
// anything, also an ns::Value, is registered without one.
OBJC_REGISTER(RpcProfile, NSObject) {
  cls.property("flag", &RpcProfile::flag);
  cls.property("c8", &RpcProfile::c8);
  cls.property("u8", &RpcProfile::u8);
  cls.property("s16", &RpcProfile::s16);
  cls.property("u16", &RpcProfile::u16);
  cls.property("i32", &RpcProfile::i32);
  cls.property("u32", &RpcProfile::u32);
  cls.property("i64", &RpcProfile::i64);
  cls.property("u64", &RpcProfile::u64);
  cls.property("f", &RpcProfile::f);
  cls.property("d", &RpcProfile::d);
  cls.property("name", &RpcProfile::name);
  cls.property("home", &RpcProfile::home);
  cls.property("items", &RpcProfile::items);
  cls.property("byCode", &RpcProfile::byCode);
  cls.property("plain", &RpcProfile::plain);
  cls.property("anything", &RpcProfile::anything);
  cls.property("when", &RpcProfile::when, "@\"NSDate\"");
  cls.property("mutableList", &RpcProfile::mutableList, "@\"NSMutableArray\"");
  cls.property("amount", &RpcProfile::amount);
  cls.property("boxed", &RpcProfile::boxed);
  cls.property("label", &RpcProfile::label);
  // These class methods, named after items and byCode, answer RpcItem as the element class; plain
  // has no such method.
  cls.classMethod("itemsElementClass", [](const auto&) { return ns::Value(RpcItem::class_()); });
  cls.classMethod("byCodeElementClass", [](const auto&) { return ns::Value(RpcItem::class_()); });
}

// Registered with RpcProfile as its parent, so it adds only company to the inherited properties.
OBJC_REGISTER(RpcEmployee, RpcProfile) { cls.property("company", &RpcEmployee::company); }

namespace {

// One manual clock, one temporary sandbox and the test CA for the whole program.
class RpcEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    clock_ = std::make_shared<core::ManualClock>();
    core::Clock::setCurrent(clock_);
    // mkdtemp fills in the X's in place, so the pattern must be a writable array, not a string
    // literal.
    char pattern[] = "/tmp/rpc-tests-XXXXXX";
    root_ = ::mkdtemp(pattern);
    ns::Sandbox::configure(root_ + "/container", root_ + "/device");
    // Trusts the test CA before any test starts.
    sec::Trust::setExtraAnchors(
        {sec::Certificate::createWithData(testing::TestCertificates::shared()->ca().certificateDER)});
  }
  void TearDown() override {
    // Removal errors are ignored, so teardown never fails the run.
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  static std::shared_ptr<core::ManualClock> clock_;

 private:
  std::string root_;
};

std::shared_ptr<core::ManualClock> RpcEnvironment::clock_;

// Registered during static initialisation; gtest takes ownership of the environment and runs its
// SetUp before the first test.
[[maybe_unused]] ::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new RpcEnvironment);

}  // namespace

std::shared_ptr<core::ManualClock> clock() { return RpcEnvironment::clock_; }

// Timers due by the new time settle first, then the main loop runs what they queued.
void advance(double seconds) {
  clock()->advance(seconds);
  dispatch::settleTimers();
  ns::RunLoop::main()->runUntilIdle();
}

bool pumpUntil(const std::function<bool()>& pred, double realTimeout) {
  return ns::RunLoop::main()->runUntil(pred, realTimeout);
}

void GatewayTest::SetUp() {
  // Resets state a previous test may have changed: the network state, the trusted anchors, the RPC
  // cookie jar and the shared URL cache.
  sys::NetworkState::shared().reset();
  sec::Trust::setExtraAnchors({sec::Certificate::createWithData(testing::TestCertificates::shared()->ca().certificateDER)});
  ASSERT_TRUE(peer.start());
  client = std::make_shared<DTRpcClient>();
  APHTTPCookieStorage::sharedHTTPCookieStorage()->deleteAllCookies();
  DTURLCache::sharedCache()->removeAllCachedResponses();
}

void GatewayTest::TearDown() {
  // Calls still waiting on the gateway fail as it goes; none outlives the test.
  peer.stop();
  // Waits after the stop so the failing calls finish, then drains the callbacks they queued on the
  // main loop.
  client->requestQueue()->waitUntilAllOperationsAreFinished();
  ns::RunLoop::main()->runUntilIdle();
}

std::shared_ptr<DTRpcMethod> GatewayTest::method(const std::string& operationType, const std::string& returnType,
                                                 objc::ClassRef elementClass) {
  auto m = std::make_shared<DTRpcMethod>();
  m->operationType = operationType;
  m->returnType = returnType;
  m->elementClass = std::move(elementClass);
  return m;
}

DTRpcConfigRef GatewayTest::configure(const std::string& operationType, bool gzip) {
  auto config = std::make_shared<DTRpcConfig>();
  config->gatewayURL = ns::URL::URLWithString(peer.gatewayURL());
  config->operationType = operationType;
  config->requestGZip = gzip;
  // Stored with global scope on the client.
  client->setConfig(config, DTRpcConfigScopeGlobal);
  return config;
}

}  // namespace rpctest
