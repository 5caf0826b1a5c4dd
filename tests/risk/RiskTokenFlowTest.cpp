// The token flow against a loopback risk gateway: when the device data is reported, what an
// accepted, refused or missing answer leaves behind, the fixed days, and the server's switches.
#include <gtest/gtest.h>

#include <mutex>

#include "RiskTestSupport.h"
#include "dvid/DVDevice.h"
#include "platform/core/Clock.h"
#include "platform/core/Format.h"
#include "platform/dispatch/Queue.h"
#include "platform/runtime/BlockObject.h"
#include "platform/runtime/Class.h"
#include "risk/storage/ASSStorageAccesser.h"
#include "risk/token/ASSCommon.h"
#include "risk/token/ASSSettingModel.h"
#include "risk/token/TSCENTERModels.h"
#include "support/platform/HostileAnswers.h"

namespace risktest {
namespace {

using risk::kReportOperationType;

// The fixture adds nothing of its own: each test starts with both peers running, a fresh app and
// cleared settings.
class RiskTokenFlow : public RiskTest {};

TEST_F(RiskTokenFlow, AnAcceptedReportIsKeptAndReusedForADay) {
  production.answerResult(kReportOperationType, ns::Value(accepted("APDID-1", "TOKEN-1")));
  auto manager = freshManager();
  // The client key is read before any task runs; it is the random identifier that every later
  // result keeps as clientKey.
  std::string randomId = manager->getTokenResult()->clientKey;

  auto first = runTask(manager);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->vkeyid, "APDID-1");
  EXPECT_EQ(first->vkeyidToken, "TOKEN-1");
  EXPECT_EQ(first->clientKey, randomId);
  ASSERT_EQ(reports(production), 1u);

  // What went out: one request object with the device data, the device identifier in ID4 and IC2.
  const auto call = production.callsFor(kReportOperationType)[0];
  // The report's request data is an array of parameters, and the SDK sends exactly one request
  // object in it.
  auto params = call.requestData.array();
  ASSERT_TRUE(params && params->count() == 1);
  auto request = (*params)[0].dictionary();
  ASSERT_TRUE(request);
  EXPECT_EQ((*request)["os"].str(), "ios");
  EXPECT_EQ((*request)["version"].str(), "3");
  // The first report carries an empty apdid because nothing has been stored yet.
  EXPECT_EQ((*request)["apdid"].str(), "");
  auto dataMap = (*request)["dataMap"].dictionary();
  ASSERT_TRUE(dataMap);
  std::string dvid = dvid::DVDevice::dvid();
  EXPECT_EQ((*dataMap)["ID4"].str(), dvid);
  EXPECT_EQ((*dataMap)["IC2"].str(), dvid);
  EXPECT_EQ((*dataMap)["IC1"].str(), "tid-1");
  EXPECT_EQ((*dataMap)["IC4"].str(), randomId);

  // Every later synchronous answer carries the server's identity.
  EXPECT_EQ(manager->getTokenResult()->vkeyid, "APDID-1");
  EXPECT_EQ(manager->getTokenResult()->vkeyidToken, "TOKEN-1");

  // Within the day, on an unchanged device, nothing is sent; a new launch keeps it too.
  app->advance(3600);
  EXPECT_EQ(runTask(manager)->vkeyid, "APDID-1");
  // A fresh manager stands for a new launch, so the stored identity is reused from storage and not
  // only from memory.
  EXPECT_EQ(runTask(freshManager())->vkeyidToken, "TOKEN-1");
  EXPECT_EQ(reports(production), 1u);

  // After a day it reports again, sending what it holds.
  app->advance(86401);
  // 3600 plus 86401 seconds puts the clock past a full day since the stored report, so this task
  // reports again.
  runTask(manager);
  ASSERT_EQ(reports(production), 2u);
  auto again = production.callsFor(kReportOperationType)[1].requestData.array();
  EXPECT_EQ((*(*again)[0].dictionary())["apdid"].str(), "APDID-1");
  EXPECT_EQ((*(*again)[0].dictionary())["token"].str(), "TOKEN-1");
}

TEST_F(RiskTokenFlow, ARefusedFailedOrMissingAnswerFallsBackAndReportsAgainNextTime) {
  struct Case {
    const char* name;
    gatewaytest::GatewayAnswer answer;
    double advanceEach;  // app time moved while the task waits
  };
  auto noToken = accepted("APDID-2", "");
  auto refused = accepted("APDID-2", "TOKEN-2");
  refused.setObject(false, "success");
  // The late answer's identity is "LATE", and this case expects only the fallback, which shows the
  // delayed answer is never taken.
  gatewaytest::GatewayAnswer silent = gatewaytest::GatewayAnswer::result(ns::Value(accepted("LATE", "LATE")));
  silent.delay = 3;
  std::vector<Case> cases = {
      {"success false", gatewaytest::GatewayAnswer::result(ns::Value(refused)), 0},
      {"blank token", gatewaytest::GatewayAnswer::result(ns::Value(noToken)), 0},
      {"gateway error", gatewaytest::GatewayAnswer::failure(3001, ns::Value("busy"), ns::Value("busy")), 0},
      {"not a result object", gatewaytest::GatewayAnswer::result(ns::Value("text")), 0},
      {"no answer within 30 s", silent, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The production peer lives for the whole test, so its report count keeps growing across
    // cases; before holds the count at the start of each case.
    makeApp();
    production.answer(kReportOperationType, c.answer);
    std::size_t before = reports(production);
    auto manager = freshManager();
    std::string randomId = manager->getTokenResult()->clientKey;
    auto result = runTask(manager, 0, "tid-1", c.advanceEach);
    ASSERT_TRUE(result);
    // The fallback result uses the random identifier as vkeyid, with an empty token.
    EXPECT_EQ(result->vkeyid, randomId);
    EXPECT_EQ(result->vkeyidToken, "");
    EXPECT_FALSE(risk::ASSStorageAccesser::loadStorageModelFromKeychain());
    EXPECT_FALSE(risk::ASSStorageAccesser::loadLastLoginTime());
    // Nothing was kept, so the next task reports again.
    production.answerResult(kReportOperationType, ns::Value(accepted("APDID-3", "TOKEN-3")));
    EXPECT_EQ(runTask(manager)->vkeyid, "APDID-3");
    // Two new reports: the failed one, plus the retry that happens because nothing was stored.
    EXPECT_EQ(reports(production), before + 2);
  }
}

TEST_F(RiskTokenFlow, AHostileAnswerFallsBackWithBoundedMemory) {
  for (auto kind : testing::kHostileAnswers) {
    SCOPED_TRACE(testing::hostileAnswerName(kind));
    makeApp();
    // The "*" handler answers every method and path with the hostile body, not just the report
    // operation.
    production.server().on("*", "*", testing::hostileAnswer(kind));
    auto manager = freshManager();
    std::string randomId = manager->getTokenResult()->clientKey;
    testing::PeakMemoryGrowth memory;
    // The skip happens before any request is made, so the memory measurement starts right before
    // the task.
    if (!memory.available()) GTEST_SKIP() << "the kernel cannot reset the peak resident size (/proc/self/clear_refs)";
    std::size_t before = production.server().requestCount();
    auto result = runTask(manager, 0, "tid-1");
    ASSERT_TRUE(result);
    // A higher request count shows that the task really reached the hostile server before falling
    // back.
    EXPECT_GT(production.server().requestCount(), before);
    EXPECT_EQ(result->vkeyid, randomId);
    EXPECT_EQ(result->vkeyidToken, "");
    EXPECT_LT(memory.bytes(), testing::kHostileAnswerMemoryBudget);
  }
}

TEST_F(RiskTokenFlow, AFreshDeviceAnswersAtOnceWithItsRandomIdentifier) {
  production.answer(kReportOperationType, [](const gatewaytest::GatewayCall&) {
    auto answer = gatewaytest::GatewayAnswer::result(ns::Value(accepted("APDID-4", "TOKEN-4")));
    answer.delay = 0.3;
    return answer;
  });
  auto manager = freshManager();
  // init is given a null callback; the test reads the synchronous result straight away and then
  // waits on the manager's queue itself.
  manager->init(0, ns::Value(ns::Dictionary{{"tid", "t"}, {"userid", ""}}), nullptr);
  auto now = manager->getTokenResult();
  // Before the server has answered, vkeyid equals the 36-character random client key.
  EXPECT_EQ(now->vkeyid, now->clientKey);
  EXPECT_EQ(now->vkeyid.size(), 36u);
  EXPECT_EQ(now->vkeyidToken, "");
  manager->asyncTaskQueue()->waitUntilAllOperationsAreFinished();
  // Once the task queue has drained, the delayed answer's identity has replaced the random one.
  EXPECT_EQ(manager->getTokenResult()->vkeyid, "APDID-4");
}

TEST_F(RiskTokenFlow, OnTheFixedDaysAStoredDeviceNeverReports) {
  production.answerResult(kReportOperationType, ns::Value(accepted("APDID-5", "TOKEN-5")));
  auto manager = freshManager();
  runTask(manager);
  ASSERT_EQ(reports(production), 1u);
  // Local dates ("MM-dd") in the device's time zone (UTC+8 on the pinned device).
  struct Case {
    const char* day;
    double wall;
    bool reports;
  };
  // Consecutive wall times are at least 86400 s apart, so the plain day rule would report each
  // time; only the last case is expected to report.
  std::vector<Case> cases = {{"11-10", 1762704000, false}, {"11-11", 1762790400, false}, {"12-11", 1765382400, false},
                             {"12-12", 1765468800, false}, {"12-13", 1765555200, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.day);
    std::size_t before = reports(production);
    app->clock()->setWallTime(c.wall);
    runTask(manager);
    EXPECT_EQ(reports(production), before + (c.reports ? 1 : 0));
  }
}

TEST_F(RiskTokenFlow, AStoredReportTimeInTheFutureForcesAReport) {
  production.answerResult(kReportOperationType, ns::Value(accepted("APDID-6", "TOKEN-6")));
  auto manager = freshManager();
  runTask(manager);
  ASSERT_EQ(reports(production), 1u);
  // The stored login time is text from "%f", set 10 s after the current wall time, so it lies in
  // the future.
  risk::ASSStorageAccesser::saveCurrentLoginTime(ns::format("%f", core::Clock::current().wallTime() + 10));
  runTask(freshManager());
  EXPECT_EQ(reports(production), 2u);
}

TEST_F(RiskTokenFlow, TheEnvironmentModeChoosesTheGateway) {
  stable.answerResult(kReportOperationType, ns::Value(accepted("APDID-S", "TOKEN-S")));
  production.answerResult(kReportOperationType, ns::Value(accepted("APDID-P", "TOKEN-P")));
  // Mode 3 sends the report to the stable peer, over HTTP, at path /mgw.htm.
  EXPECT_EQ(runTask(freshManager(), 3)->vkeyid, "APDID-S");
  ASSERT_EQ(reports(stable), 1u);
  EXPECT_EQ(stable.callsFor(kReportOperationType)[0].request.path, "/mgw.htm");
  EXPECT_EQ(risk::ASSCommon::getRPCURL().rfind("http://", 0), 0u);

  // A new app is made before mode 7, which goes to the HTTPS production peer.
  makeApp();
  EXPECT_EQ(runTask(freshManager(), 7)->vkeyid, "APDID-P");
  EXPECT_EQ(reports(production), 1u);
  EXPECT_EQ(risk::ASSCommon::getRPCURL().rfind("https://", 0), 0u);
}

TEST_F(RiskTokenFlow, ABlankTidIsReplacedAndTheCallbackAlwaysRuns) {
  production.answerResult(kReportOperationType, ns::Value(accepted("APDID-7", "TOKEN-7")));
  auto result = runTask(freshManager(), 0, "   ");
  ASSERT_TRUE(result);
  auto request = production.callsFor(kReportOperationType)[0].requestData.array();
  // No "MQPUtilInfo" here: the blank tid becomes "".
  EXPECT_EQ((*(*(*request)[0].dictionary())["dataMap"].dictionary())["IC1"].str(), "");
}

TEST_F(RiskTokenFlow, TheServersSwitchesAreAppliedStoredAndReadBack) {
  struct Case {
    const char* vkeyon;
    const char* logon;
    bool token, data, gid, log;
  };
  // Read position by position: "101" turns the token switch on, the data switch off and the gid
  // switch on, while "0110" gives off, on and on. The logging switch follows a single digit.
  std::vector<Case> cases = {
      {"101", "0", true, false, true, false},
      {"11", "10", true, false, false, true},  // too short, too long: nothing changes
      {"0110", "1", false, true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.vkeyon) + "/" + c.logon);
    makeApp();
    risk::ASSSettingModel::clearSetting();
    production.answerResult(kReportOperationType, ns::Value(accepted("APDID-8", "TOKEN-8", c.vkeyon, c.logon)));
    runTask(freshManager());
    // As a new launch reads them.
    app->relaunch();
    risk::ASSSettingModel::clearSetting();
    risk::ASSSettingModel::initializeSettings();
    EXPECT_EQ(risk::ASSSettingModel::getVkeySwitchInTokenMode(), c.token);
    EXPECT_EQ(risk::ASSSettingModel::getVkeySwitchInDataMode(), c.data);
    EXPECT_EQ(risk::ASSSettingModel::getGidSwitch(), c.gid);
    EXPECT_EQ(risk::ASSSettingModel::getLogUploadSwitch(), c.log);
  }
}

}  // namespace
}  // namespace risktest

namespace risktest {
namespace {

TEST_F(RiskTokenFlow, ThePaymentClientFindsTheSdkByItsClassName) {
  // The class is looked up by its runtime name, as the payment client does, rather than through
  // the C++ type.
  objc::ClassRef sdk = objc::getClass("ASSSecureSdk");
  ASSERT_TRUE(sdk);
  ASSERT_TRUE(sdk->respondsToSelector("initToken:parameters:callback:"));
  ns::Value answer = sdk->performSelector("getTokenResult");
  ASSERT_TRUE(answer.dictionary());
  // The dictionary from performSelector must agree with the C++ getTokenResult.
  EXPECT_EQ(answer["vkeyid"].str(), risk::ASSSecureSdk::getTokenResult()->vkeyid);
  EXPECT_EQ(answer["clientKey"].str().size(), 36u);
}

}  // namespace
}  // namespace risktest

namespace risktest {
namespace {

TEST_F(RiskTokenFlow, AChangedDeviceReportsAgainWithinTheDay) {
  production.answerResult(kReportOperationType, ns::Value(accepted("APDID-9", "TOKEN-9")));
  auto manager = freshManager();
  runTask(manager);
  ASSERT_EQ(reports(production), 1u);
  app->advance(3600);
  runTask(manager);
  EXPECT_EQ(reports(production), 1u);
  // The system was updated an hour later: the device data differ, so they are reported at once.
  sys::DeviceProfile updated = sys::DeviceProfile::pinned();
  updated.systemVersion = "13.1";
  // The pinned profile is restored right after the task and before any ASSERT, so a failed check
  // cannot leave the updated profile in place.
  sys::DeviceProfile::setCurrent(updated);
  runTask(manager);
  sys::DeviceProfile::setCurrent(sys::DeviceProfile::pinned());
  ASSERT_EQ(reports(production), 2u);
  auto request = production.callsFor(kReportOperationType)[1].requestData.array();
  // The new system version is reported under IE5, together with the stored apdid.
  EXPECT_EQ((*(*(*request)[0].dictionary())["dataMap"].dictionary())["IE5"].str(), "13.1");
  EXPECT_EQ((*(*request)[0].dictionary())["apdid"].str(), "APDID-9");
}

// The outside device-token provider "DP" as an app would carry it: it is asked on a worker and
// answers later, from another thread, through the handler it was given.
struct DeviceTokenProvider {
  // Guards every field, because the answer runs on a global queue while getSecurityToken may be
  // called from another thread.
  std::mutex mutex;
  bool configured = false;             // outside the test below the provider answers at once, with no token
  double answerAfter = 0;              // platform seconds; negative: never answers
  std::optional<std::string> issued;   // the token it has once it answered
  // Empty until the delayed answer fires and copies issued into it.
  std::optional<std::string> token;
  int calls = 0;
  // Set to -1 when the environment argument is missing or is not a number.
  int environment = -1;
  bool askedBeforeAnswering = false;

  // The registered class methods are capture-less lambdas, so they reach the provider's state only
  // through this single static instance.
  static DeviceTokenProvider& shared() {
    static DeviceTokenProvider provider;
    return provider;
  }
  void install() {
    // The static initializer runs once per process, so calling install again in later tests never
    // registers "DP" a second time.
    static const bool registered = [] {
      objc::ClassDescription description;
      description.name = "DP";
      description.superclassName = "NSObject";
      description.classMethods.emplace_back(
          "initWithAppkey:environment:urlService:resultHandler:", [](const std::vector<ns::Value>& arguments) {
            auto& self = shared();
            // The resultHandler is the fourth argument; without it the provider can never answer.
            auto handler = arguments.size() > 3 ? objc::BlockObject::from(arguments[3]) : nullptr;
            double after;
            {
              std::lock_guard lock(self.mutex);
              ++self.calls;
              self.environment = arguments.size() > 1 && arguments[1].number()
                                     ? static_cast<int>(arguments[1].number()->longLongValue())
                                     : -1;
              // An unconfigured provider answers straight away.
              after = self.configured ? self.answerAfter : 0;
            }
            // A missing handler or a negative delay means no answer is ever scheduled.
            if (!handler || after < 0) return ns::Value();
            dispatch::after(after, dispatch::global(), [handler] {
              {
                auto& provider = shared();
                // The lock is released before the handler runs, so a handler that calls
                // getSecurityToken can take the same non-recursive mutex.
                std::lock_guard lock(provider.mutex);
                provider.token = provider.issued;
              }
              handler->invoke();
            });
            return ns::Value();
          });
      description.classMethods.emplace_back("getSecurityToken", [](const std::vector<ns::Value>&) {
        auto& self = shared();
        std::lock_guard lock(self.mutex);
        // This is recorded only while configured, when the SDK asks before the answer has arrived.
        if (self.configured && !self.token) self.askedBeforeAnswering = true;
        return self.token ? ns::Value(*self.token) : ns::Value();
      });
      objc::registerClass(std::move(description));
      return true;
    }();
    (void)registered;
  }
  // Clears what the last case left behind and sets the delay and token for the next one.
  void configure(double after, std::optional<std::string> willIssue) {
    std::lock_guard lock(mutex);
    configured = true;
    answerAfter = after;
    issued = std::move(willIssue);
    token.reset();
    calls = 0;
    environment = -1;
    askedBeforeAnswering = false;
  }
  // Puts the provider back to answering at once with no token for other tests; calls and
  // environment are kept as they are.
  void reset() {
    std::lock_guard lock(mutex);
    configured = false;
    issued.reset();
    token.reset();
  }
};

TEST_F(RiskTokenFlow, TheTaskWaitsForTheDeviceTokenProvidersAnswerUpToThreeSeconds) {
  auto& provider = DeviceTokenProvider::shared();
  provider.install();
  struct Case {
    const char* name;
    double answerAfter;
    const char* umid;  // what the report and the result carry
  };
  const Case cases[] = {
      {"answers after a second", 1, "UMID-1"},
      {"never answers", -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    makeApp();
    stable.answerResult(kReportOperationType, ns::Value(accepted("APDID-D", "TOKEN-D")));
    std::size_t before = reports(stable);
    // An empty umid means the provider issues no token, so the report and the result both carry
    // "".
    provider.configure(c.answerAfter, std::string(c.umid).empty() ? std::nullopt : std::optional<std::string>(c.umid));
    const double started = core::Clock::current().now();
    // Mode 3 reports to the stable peer, and each pump moves the clock 0.25 s so the provider's
    // delay and the task's wait can run out.
    auto result = runTask(freshManager(), 3, "tid-1", 0.25);
    ASSERT_TRUE(result);
    ASSERT_EQ(reports(stable), before + 1);
    auto request = stable.callsFor(kReportOperationType).back().requestData.array();
    EXPECT_EQ((*(*request)[0].dictionary())["umidToken"].str(), c.umid);
    EXPECT_EQ(result->umidToken.value_or(""), c.umid);
    // The lock is taken before reading fields that a late handler could still be writing.
    std::lock_guard lock(provider.mutex);
    EXPECT_EQ(provider.calls, 1);
    EXPECT_EQ(provider.environment, 2);  // envMode 3 is the provider's environment 2
    if (c.answerAfter >= 0) {
      EXPECT_FALSE(provider.askedBeforeAnswering);
    } else {
      // With no answer, the task is expected to wait at least 3.0 seconds of clock time before
      // reporting without a token.
      EXPECT_GE(core::Clock::current().now() - started, 3.0);
    }
  }
  provider.reset();
}

}  // namespace
}  // namespace risktest
