// Configuration records and their choice for a call, the client's exception and its error
// builders.
#include <gtest/gtest.h>

#include <thread>

#include "rpc/DTRpcClient.h"
#include "rpc/DTRpcConfig.h"
#include "rpc/DTRpcErrors.h"
#include "rpc/DTRpcException.h"

namespace {

// An empty operation type leaves the configuration untyped. An empty url leaves gatewayURL unset.
DTRpcConfigRef config(const std::string& operationType = "", const std::string& url = "") {
  auto c = std::make_shared<DTRpcConfig>();
  c->operationType = operationType;
  if (!url.empty()) c->gatewayURL = ns::URL::URLWithString(url);
  return c;
}

}  // namespace

TEST(DTRpcConfig, DefaultsAndIndependentCopies) {
  DTRpcConfig c;
  EXPECT_TRUE(c.networkActivityIndicatorVisible);
  EXPECT_FALSE(c.requestGZip);
  EXPECT_FALSE(c.gatewayURL);
  EXPECT_TRUE(c.operationType.empty());
  EXPECT_DOUBLE_EQ(c.timeout, 10.0);
  EXPECT_EQ(c.userInfo.count(), 0u);

  c.gatewayURL = ns::URL::URLWithString("https://gw.example/mgw.htm");
  c.requestGZip = true;
  c.networkActivityIndicatorVisible = false;
  c.operationType = "op";
  c.timeout = 3;
  c.userInfo.setObject(1, "k");
  auto copy = c.copy();
  // The copy holds its own URL object, equal in value to the original's.
  EXPECT_NE(copy->gatewayURL, c.gatewayURL);
  EXPECT_TRUE(copy->gatewayURL->isEqual(*c.gatewayURL));
  EXPECT_TRUE(copy->requestGZip);
  EXPECT_FALSE(copy->networkActivityIndicatorVisible);
  EXPECT_EQ(copy->operationType, "op");
  EXPECT_DOUBLE_EQ(copy->timeout, 3);
  copy->userInfo.setObject(2, "k");
  // Changing the copy's user information leaves the original's entry unchanged.
  EXPECT_TRUE(c.userInfo["k"].isEqual(1)) << "the dictionary is copied";
}

TEST(DTRpcConfigManager, StoresByTypeThenScope) {
  DTRpcConfigManager m;
  // A new manager has a global configuration but nothing in the thread slot. An unknown scope such
  // as 7 also gives nothing.
  auto global = m.configForScope(DTRpcConfigScopeGlobal);
  ASSERT_TRUE(global);
  EXPECT_FALSE(m.configForScope(DTRpcConfigScopeThread));
  EXPECT_FALSE(m.configForScope(7));

  auto typed = config("op.a");
  // A configuration with an operation type is stored under that type whatever the scope. A second
  // one with the same type replaces it and leaves the global one alone.
  m.setConfig(typed, DTRpcConfigScopeThread);
  EXPECT_FALSE(m.configForScope(DTRpcConfigScopeThread)) << "a typed configuration ignores the scope";
  EXPECT_EQ(m.operationTypeConfigs().at("op.a"), typed);
  auto replacement = config("op.a");
  m.setConfig(replacement, DTRpcConfigScopeGlobal);
  EXPECT_EQ(m.operationTypeConfigs().at("op.a"), replacement);
  EXPECT_EQ(m.configForScope(DTRpcConfigScopeGlobal), global);

  auto newGlobal = config();
  m.setConfig(newGlobal, DTRpcConfigScopeGlobal);
  EXPECT_EQ(m.configForScope(DTRpcConfigScopeGlobal), newGlobal);
  // Scopes other than global and thread store nothing, so the global configuration stays in place.
  m.setConfig(config(), 5);  // other scopes store nothing
  EXPECT_EQ(m.configForScope(DTRpcConfigScopeGlobal), newGlobal);

  auto local = config();
  // The thread scope stores the configuration in the calling thread's own slot, the same slot
  // localRpcConfig reads.
  m.setConfig(local, DTRpcConfigScopeThread);
  EXPECT_EQ(m.configForScope(DTRpcConfigScopeThread), local);
  EXPECT_EQ(m.configForScope(DTRpcConfigScopeThread), local) << "reading the scope leaves the slot in place";
  EXPECT_EQ(DTRpcConfigManager::localRpcConfig(), local);
  // Clears the slot so that later tests on this thread do not inherit it.
  DTRpcConfigManager::setLocalRpcConfig(nullptr);
}

TEST(DTRpcConfigManager, ChoosesPerTypeThenThreadSlotOnceThenGlobal) {
  DTRpcConfigManager m;
  auto global = m.globalConfig();
  auto typed = config("op.typed");
  m.setConfig(typed, DTRpcConfigScopeGlobal);
  auto local = config();
  DTRpcConfigManager::setLocalRpcConfig(local);

  // A per-type match wins and leaves the thread slot untouched. Without one, the slot is used and
  // emptied by that read. After that, the global configuration is used.
  EXPECT_EQ(m.preferredConfig("op.typed"), typed) << "per type first, the slot stays";
  EXPECT_EQ(DTRpcConfigManager::localRpcConfig(), local);
  EXPECT_EQ(m.preferredConfig("op.other"), local) << "then the thread's slot";
  EXPECT_FALSE(DTRpcConfigManager::localRpcConfig()) << "which serves exactly one call";
  EXPECT_EQ(m.preferredConfig("op.other"), global);
  EXPECT_EQ(m.preferredConfig(), global);

  // Slots belong to their threads.
  DTRpcConfigManager::setLocalRpcConfig(local);
  DTRpcConfigRef seenElsewhere;
  std::thread([&] { seenElsewhere = m.preferredConfig("op.other"); }).join();
  EXPECT_EQ(seenElsewhere, global);
  EXPECT_EQ(m.preferredConfig(), local);
}

TEST(DTRpcClient, DefaultClientAsksForCompressionGlobally) {
  auto client = DTRpcClient::defaultClient();
  // defaultClient hands back the same shared instance on each call.
  EXPECT_EQ(client, DTRpcClient::defaultClient());
  auto global = client->preferredConfig("nothing.stored.for.this");
  EXPECT_FALSE(global->gatewayURL);
  EXPECT_TRUE(global->networkActivityIndicatorVisible);
  // The shared client's global configuration asks for compression and its queue runs 10 operations
  // at once. A newly built client keeps requestGZip off.
  EXPECT_TRUE(global->requestGZip);
  EXPECT_DOUBLE_EQ(global->timeout, 10.0);
  EXPECT_EQ(client->requestQueue()->maxConcurrentOperationCount(), 10);
  EXPECT_FALSE(DTRpcClient().preferredConfig()->requestGZip) << "a client of one's own keeps the plain defaults";
}

TEST(DTRpcClient, KeepsInterceptorsInOrderAndIgnoresNone) {
  DTRpcClient client;
  auto a = std::make_shared<DTRpcInterceptor>();
  auto b = std::make_shared<DTRpcInterceptor>();
  client.addInterceptor(a);
  // A null interceptor is dropped, and the others keep the order in which they were added.
  client.addInterceptor(nullptr);
  client.addInterceptor(b);
  auto list = client.interceptors();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0], a);
  EXPECT_EQ(list[1], b);
}

TEST(DTRpcException, NameReasonCodeAndUserInfo) {
  auto e = DTRpcException::exceptionWithName("Custom", std::nullopt, ns::Dictionary{{"k", 1}}, 7);
  EXPECT_EQ(e.name(), "Custom");
  // With no reason given, a fixed fallback text is used. exceptionWithName keeps the name it is
  // given.
  EXPECT_EQ(e.reason(), "发生未知错误");
  EXPECT_EQ(e.code(), 7);
  EXPECT_TRUE(e.userInfo()["k"].isEqual(1));

  struct Case {
    std::function<void()> raise;
    std::int32_t code;
    const char* reason;
    std::size_t infoCount;
  } cases[] = {
      {[] { DTRpcException::raise(2000, std::string("memo")); }, 2000, "memo", 0},
      {[] { DTRpcException::raise(-1, std::nullopt); }, -1, "发生未知错误", 0},
      {[] { DTRpcException::raise(4, std::string("r"), ns::Dictionary{{"a", 1}, {"b", 2}}); }, 4, "r", 2},
  };
  for (const auto& c : cases) {
    try {
      c.raise();
      ADD_FAILURE() << "nothing raised";
    } catch (const DTRpcException& raised) {
      EXPECT_EQ(raised.name(), "DTRpcException");
      EXPECT_EQ(raised.code(), c.code);
      EXPECT_EQ(raised.reason(), c.reason);
      EXPECT_EQ(raised.userInfo().count(), c.infoCount);
    }
  }
}

TEST(DTRpcErrors, BuildersFillTheUserInformation) {
  // The arguments are the failure reason, then the description.
  auto full = DTRpcUtils::errorWithCode(3, std::string("why"), std::string("what"));
  EXPECT_EQ(full->domain(), "DTRpcErrorDomain");
  EXPECT_EQ(full->code(), 3);
  EXPECT_EQ(full->userInfo()[ns::NSLocalizedFailureReasonErrorKey].str(), "why");
  EXPECT_EQ(full->localizedDescription(), "what");
  // When the failure reason is missing, neither entry is added, even though a description was
  // given.
  EXPECT_EQ(DTRpcUtils::errorWithCode(3, std::nullopt, std::string("what"))->userInfo().count(), 0u)
      << "building stops at the first missing entry";
  EXPECT_EQ(DTRpcUtils::errorWithCode(3, std::string("why"), std::nullopt)->userInfo().count(), 1u);

  auto blank = DTRpcMakeError(1, std::nullopt, std::nullopt);
  // With no texts, DTRpcMakeError still adds both keys, as empty strings, and no cause. The
  // "<nil>" default would show if a key were missing.
  EXPECT_EQ(blank->userInfo()[ns::NSLocalizedFailureReasonErrorKey].str("<nil>"), "");
  EXPECT_EQ(blank->userInfo()[ns::NSLocalizedDescriptionKey].str("<nil>"), "");
  EXPECT_TRUE(blank->userInfo()[kDTRpcErrorCauseError].isNil());

  auto cause = ns::Error::make(ns::NSURLErrorDomain, -1001, "timed out");
  auto caused = DTRpcMakeCausedError(0, std::string("网络无法连接"), std::string("网络无法连接"), cause);
  // The cause is stored as the very error object passed in, as the pointer comparison shows.
  EXPECT_EQ(caused->userInfo()[kDTRpcErrorCauseError].as<const ns::Error>(), cause);
}
