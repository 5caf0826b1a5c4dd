/*
 * Defines what the two test plugins do: each override appends a line to the plugin's own calls
 * list, after first running the base class's version where there is one. Open-URL calls from both
 * plugins go into one static log instead, so their order across plugins can be checked.
 */
#include "SdkTestSupport.h"

#include "platform/core/Format.h"

namespace sdktest {

OBJC_REGISTER(TestPlatformPlugin, SPluginPlatform) {}
OBJC_REGISTER(TestSharePlugin, SPluginShare) {}

TestPlatformPlugin::TestPlatformPlugin() {
  // The exported operation logs its argument's description and answers with an empty value.
  exportOperation("testOnlyOperation:", [this](const ns::Value& v) {
    calls.push_back("testOnlyOperation:" + v.description());
    return ns::Value();
  });
}

std::vector<std::string>& TestPlatformPlugin::openURLLog() {
  // One function-local list, so both plugins write to the same log; SdkTest::SetUp clears it
  // before each test.
  static std::vector<std::string> log;
  return log;
}

void TestPlatformPlugin::initialize() { calls.push_back("initialize"); }

void TestPlatformPlugin::doLogin() {
  SPluginPlatform::doLogin();
  calls.push_back("doLogin");
}

void TestPlatformPlugin::doPay(const std::optional<ns::Dictionary>& params) {
  SPluginPlatform::doPay(params);
  // A missing params is formatted as an empty value, so the record is still written.
  calls.push_back(ns::format("doPay:%@", params ? ns::Value(*params) : ns::Value()));
}

void TestPlatformPlugin::onRoleLevelUpgrade(std::uint64_t level) {
  SPluginPlatform::onRoleLevelUpgrade(level);
  calls.push_back(ns::format("onRoleLevelUpgrade:%llu", static_cast<unsigned long long>(level)));
}

void TestPlatformPlugin::applicationOpenURLOptions(const SApplicationRef&, const ns::URLRef& url, const ns::Dictionary&) {
  openURLLog().push_back("platform " + url->absoluteString());
}

void TestSharePlugin::applicationOpenURLOptions(const SApplicationRef&, const ns::URLRef& url, const ns::Dictionary&) {
  TestPlatformPlugin::openURLLog().push_back("share " + url->absoluteString());
}

}  // namespace sdktest
