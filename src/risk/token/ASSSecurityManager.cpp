/*
 * Runs the risk-control token flow. Each initToken call reaches the shared manager, which puts an
 * ASSInputArgument on its serial operation queue. Each task first waits briefly on the outside
 * token provider. It then either keeps the cached storage model or reports device data through
 * ASSNetworkCoordinator and stores an accepted answer. Finally it calls back on the queue's
 * thread. The cached model, previous apdid, random ID and last login time are loaded at
 * construction or by resetCache and are afterwards read or replaced under lock_. A static
 * initializer registers the class-level ASSSecureSdk entry points with the runtime.
 */
#include "risk/token/ASSSecurityManager.h"

#include "platform/core/Clock.h"
#include "platform/core/Format.h"
#include "platform/core/Log.h"
#include "platform/core/TextValues.h"
#include "platform/dispatch/Queue.h"
#include "platform/runtime/BlockObject.h"
#include "platform/runtime/Class.h"
#include "platform/runtime/KeyValueCoding.h"
#include "platform/system/LocalTime.h"
#include "risk/collector/ASSStaticInfoCollector.h"
#include "risk/storage/ASSCommonUtils.h"
#include "risk/storage/ASSStorageAccesser.h"
#include "risk/token/ASSCommon.h"
#include "risk/token/ASSLogger.h"
#include "risk/token/ASSRPCUpdater.h"
#include "risk/token/ASSSettingModel.h"

namespace risk {

// ---- the outside device-token provider ----

std::optional<std::string> ASSUmidTokenCollector::initAsyncUmidToken(int envMode) {
  // With no provider class, this returns nullopt at once and does not wait.
  objc::ClassRef provider = objc::getClass("DP");
  if (!provider) return std::nullopt;
  const char* selector = "initWithAppkey:environment:urlService:resultHandler:";
  if (provider->respondsToSelector(selector)) {
    // Maps the SDK mode to the provider's environment: 1 stays 1, 2 or 3 become 2, and any other
    // value (0, 5, -1) becomes 0.
    int environment = envMode == 1 ? 1 : envMode == 2 || envMode == 3 ? 2 : 0;
    // Held by shared pointer so the handler can still signal it after this function has returned
    // on timeout.
    auto answered = std::make_shared<dispatch::Semaphore>();
    // The provider may answer long after its call returns: the wait ends when it calls the
    // handler, or after the time limit.
    auto handler = objc::BlockObject::make([answered](const std::vector<ns::Value>&) {
      answered->signal();
      return ns::Value();
    });
    // The provider call runs on a global-queue worker, so the wait below keeps its time limit even
    // if performSelector itself blocks.
    dispatch::async(dispatch::global(), [provider, selector, environment, handler] {
      provider->performSelector(selector, {ns::Value(""), ns::Value(environment), ns::Value(), ns::Value(handler)});
    });
    (void)answered->wait(kProviderWaitSeconds);  // unanswered in time: whatever token it has by now
  }
  // Also reached when the provider lacks the init selector; the token is then read without any
  // wait.
  return getSecurityTokenResult();
}

// Reads the provider's current token; a missing class, a missing selector or a non-string answer
// all give nullopt.
std::optional<std::string> ASSUmidTokenCollector::getSecurityTokenResult() {
  objc::ClassRef provider = objc::getClass("DP");
  if (!provider || !provider->respondsToSelector("getSecurityToken")) return std::nullopt;
  ns::Value token = provider->performSelector("getSecurityToken");
  if (!token.string()) return std::nullopt;
  return *token.string();
}

// Only logs the message through the shared logger.
void ASSDemoHelper::presentErrorOnDemo(const std::string& message) {
  ASSLogger::sharedInstance()->addLogWithMessage(message);
}

// ---- the manager ----

std::shared_ptr<ASSSecurityManager> ASSSecurityManager::sharedInstance() {
  // Never destroyed: its own queue's workers use it until the process's last moment.
  static const auto* manager = new std::shared_ptr<ASSSecurityManager>([] {
    // The stored switches and app-list values are loaded once, before the first caller gets the
    // manager.
    auto created = std::make_shared<ASSSecurityManager>();
    ASSSettingModel::initializeSettings();
    ASSApplistModel::initializeSettings();
    return created;
  }());
  return *manager;
}

// One concurrent operation makes the queue serial: tasks run one at a time in the order added, so
// two reports never run together.
ASSSecurityManager::ASSSecurityManager() : asyncTaskQueue_(std::make_shared<ns::OperationQueue>()) {
  asyncTaskQueue_->setMaxConcurrentOperationCount(1);
  // Read without the lock because no other thread can see the object yet.
  modelCache_ = ASSStorageAccesser::loadStorageModelFromKeychain();
  prevApdid_ = ASSStorageAccesser::loadPreviousApdid();
  randomIC4_ = ASSStorageAccesser::getRandomizedID();
  lastLoginTime_ = ASSStorageAccesser::loadLastLoginTime();
}

ASSStorageModelRef ASSSecurityManager::modelCache() const {
  std::lock_guard<std::mutex> guard(lock_);
  return modelCache_;
}

std::string ASSSecurityManager::fallbackId() const {
  std::lock_guard<std::mutex> guard(lock_);
  // The previous apdid when one is stored, else the random ID.
  return prevApdid_ ? *prevApdid_ : randomIC4_;
}

void ASSSecurityManager::enqueue(ASSInputArgument argument) {
  // A blank tid is filled from the outside info class before queueing; if that yields nothing, it
  // becomes an empty string.
  if (ASSCommonUtils::isBlankString(argument.tid)) argument.tid = getTid().value_or("");
  // Weak capture: a task queued while the manager is going away does nothing.
  std::weak_ptr<ASSSecurityManager> weak = weak_from_this();
  asyncTaskQueue_->addOperationWithBlock([weak, argument] {
    if (auto self = weak.lock()) self->initializeSecuritySDKTask(argument);
  });
}

// userid and tid come from the dictionary, defaulting to empty strings; dvid stays unset.
void ASSSecurityManager::init(int envMode, const ns::Value& parameters, ASSTokenCallback callback) {
  ASSInputArgument argument;
  argument.envMode = envMode;
  argument.userid = ASSCommonUtils::getValueFromDictionary(parameters, "userid", "");
  argument.tid = ASSCommonUtils::getValueFromDictionary(parameters, "tid", "");
  argument.callback = std::move(callback);
  enqueue(std::move(argument));
}

void ASSSecurityManager::init(int envMode, const std::optional<std::string>& dvid,
                              const std::optional<std::string>& tid, ASSTokenCallback callback) {
  ASSInputArgument argument;
  argument.envMode = envMode;
  argument.dvid = dvid;
  argument.tid = tid;
  argument.callback = std::move(callback);
  enqueue(std::move(argument));
}

// Reads the shared info object's "tid" by key-value access; any missing class, selector, object,
// property or string gives nullopt.
std::optional<std::string> ASSSecurityManager::getTid() {
  objc::ClassRef info = objc::getClass("MQPUtilInfo");
  if (!info || !info->respondsToSelector("share")) return std::nullopt;
  objc::ObjectRef shared = info->performSelector("share").object();
  if (!shared || !info->propertyNamed("tid")) return std::nullopt;
  ns::Value tid = objc::valueForKey(*shared, "tid");
  if (!tid.string()) return std::nullopt;
  return *tid.string();
}

// Empty string when the device class or selector is missing or the answer is not a string.
std::string ASSSecurityManager::getDvid() {
  objc::ClassRef device = objc::getClass("DVDevice");
  if (!device || !device->respondsToSelector("dvid")) return "";
  ns::Value dvid = device->performSelector("dvid");
  return dvid.string() ? *dvid.string() : "";
}

void ASSSecurityManager::saveTrustData(const std::optional<std::string>& data) { ASSStorageAccesser::saveTrustData(data); }
std::optional<std::string> ASSSecurityManager::loadTrustData() { return ASSStorageAccesser::loadTrustData(); }

// Formats local month and day zero-padded (month 3, day 7 gives "03-07") and is true only on the
// four listed days.
bool ASSSecurityManager::checkDate() {
  sys::LocalTime today = sys::localTimeAt(core::Clock::current().wallTime());
  std::string day = ns::format("%02d-%02d", today.month, today.day);
  return day == "11-10" || day == "11-11" || day == "12-11" || day == "12-12";
}

// A missing or non-number success passes; only a numeric 0 fails. token and apdid must both be
// non-blank, so {"success":1,"token":"t","apdid":""} fails.
bool ASSSecurityManager::verifyNetworkResult(const ns::Dictionary& answer) {
  ns::Value success = answer.objectForKey("success");
  bool zero = success.number() && success.number()->doubleValue() == 0;
  return !zero && !ASSCommonUtils::isBlankString(answer.objectForKey("token")) &&
         !ASSCommonUtils::isBlankString(answer.objectForKey("apdid"));
}

// The stored time is wall-clock seconds saved as %f text. With none stored, a clock that went
// backwards, or more than 86400 s elapsed (stored 1000.0, now 90000, elapsed 89000), this is true.
bool ASSSecurityManager::checkIfTodayFirst() const {
  std::optional<std::string> last;
  {
    std::lock_guard<std::mutex> guard(lock_);
    last = lastLoginTime_;
  }
  if (ASSCommonUtils::isBlankString(last)) return true;
  double elapsed = core::Clock::current().wallTime() - ns::doubleValue(*last);
  return elapsed < 0 || elapsed > 86400;
}

// Cached apdid and token when a model exists, else the fallback ID with an empty token; clientKey
// is always the random ID.
void ASSSecurityManager::updateApdidAndToken(ASSTokenResult& result) const {
  if (auto cache = modelCache()) {
    result.vkeyid = cache->apdid.value_or("");
    result.vkeyidToken = cache->localToken.value_or("");
  } else {
    result.vkeyid = fallbackId();
    result.vkeyidToken = "";
  }
  std::lock_guard<std::mutex> guard(lock_);
  result.clientKey = randomIC4_;
}

std::shared_ptr<ASSTokenResult> ASSSecurityManager::getTokenResult() const {
  auto result = std::make_shared<ASSTokenResult>();
  // Reads the provider's token synchronously, with no wait.
  result->umidToken = ASSUmidTokenCollector::getSyncUmid();
  updateApdidAndToken(*result);
  return result;
}

// Answers the cached apdid at once. Otherwise it queues a token task without a callback and
// returns the fallback ID meanwhile.
std::string ASSSecurityManager::getApdidResult(const ns::Value& parameters) {
  if (auto cache = modelCache()) return cache->apdid.value_or("");
  std::string tid = ASSCommonUtils::getValueFromDictionary(parameters, "tid", "");
  if (ASSCommonUtils::isBlankString(std::optional<std::string>(tid))) tid = getTid().value_or("");
  init(0, ns::Value(ns::Dictionary{{"tid", tid}}), nullptr);
  return fallbackId();
}

// The static-info hash is taken after updateIC4 and before updateDynamicInfo and updateUserID, and
// it is what is compared with the cached model's hash.
ASSStorageModelRef ASSSecurityManager::getApdidToken(const ns::Value& arguments) {
  ASSLogger::sharedInstance()->initializeWithArgs(arguments);
  std::string randomId;
  {
    std::lock_guard<std::mutex> guard(lock_);
    randomId = randomIC4_;
  }
  ASSStaticInfoCollector collector;
  collector.generateStaticInfo(arguments);
  collector.updateIC4(randomId);
  std::string hash = collector.getCurrentStaticInfoHash();
  collector.updateDynamicInfo();
  collector.updateUserID(ASSCommonUtils::getValueFromDictionary(arguments, "userid", ""));

  ASSStorageModelRef cache = modelCache();
  ASSStorageModelRef result;
  // The cache is reused only when its hash matches and the last accepted report is less than a day
  // old; otherwise the device data is reported.
  if (cache && cache->staticInfoHash == hash && !checkIfTodayFirst()) {
    result = cache;
  } else {
    // The report carries the cached apdid and token; on first run it carries the previous apdid
    // and an empty token.
    ASSStorageModel sent;
    if (cache) {
      sent = *cache;
    } else {
      std::lock_guard<std::mutex> guard(lock_);
      sent.apdid = prevApdid_.value_or("");
      sent.localToken = "";
    }
    ns::Dictionary answer = ASSNetworkCoordinator::updateStaticInfo(collector, arguments, sent);
    // The accepted model and login time are persisted before the in-memory copies are swapped
    // under the lock, and the server's switches are applied last.
    if (verifyNetworkResult(answer)) {
      result = ASSStorageModel::storageModelWithResponse(answer, hash);
      ASSStorageAccesser::saveStorageModel(*result);
      std::string now = ns::format("%f", core::Clock::current().wallTime());
      ASSStorageAccesser::saveCurrentLoginTime(now);
      {
        std::lock_guard<std::mutex> guard(lock_);
        modelCache_ = result;
        lastLoginTime_ = now;
      }
      ASSSettingAccesser::updateSettingModel(answer);
    } else if (cache) {
      result = cache;
    } else {
      result = std::make_shared<ASSStorageModel>();
      result->apdid = fallbackId();
      result->localToken = "";
    }
  }
  // Runs whichever path was taken, gated only by the server's log-upload switch.
  if (ASSSettingModel::getLogUploadSwitch()) ASSLogger::sharedInstance()->uploadLog();
  return result;
}

void ASSSecurityManager::initializeSecuritySDKTask(const ASSInputArgument& argument) {
  auto result = std::make_shared<ASSTokenResult>();
  try {
    // Waits up to kProviderWaitSeconds first, so the provider's token can go into the report.
    std::optional<std::string> umid = ASSUmidTokenCollector::initAsyncUmidToken(argument.envMode);
    ASSStorageModelRef model = modelCache();
    // Reports when nothing is cached. It also reports on any day checkDate rejects; on the four
    // listed days an existing cache is used without going to the network.
    if (!model || !checkDate()) {
      // The environment mode is set before any network call.
      ASSCommon::setupEnvironmentMode(argument.envMode);
      ns::Dictionary arguments{{"dvid", getDvid()},
                               {"tid", argument.tid.value_or("")},
                               {"umidtoken", umid.value_or("")},
                               {"userid", argument.userid.value_or("")}};
      model = getApdidToken(ns::Value(arguments));
    }
    result->vkeyid = model && model->apdid ? *model->apdid : "";
    result->vkeyidToken = model && model->localToken ? *model->localToken : "";
  } catch (const std::exception& e) {
    // Nothing raised inside a task leaves the queue's thread: the caller gets the cached answer.
    ns::log(ns::format("ASSSecurityManager: token task failed: %@", std::string(e.what())));
    // Falls back to the cache, or the fallback ID, without reporting again.
    updateApdidAndToken(*result);
  }
  // umidToken and clientKey are filled after either path, so every callback receives them.
  result->umidToken = ASSUmidTokenCollector::getSyncUmid();
  {
    std::lock_guard<std::mutex> guard(lock_);
    result->clientKey = randomIC4_;
  }
  // Runs on the queue's thread; a null callback, as getApdidResult queues, is skipped.
  if (argument.callback) argument.callback(result);
}

// Storage is read outside the lock, then all four fields are swapped in one locked step so readers
// never see a mix. Switches go back to their start values, not the stored ones.
void ASSSecurityManager::resetCache() {
  auto model = ASSStorageAccesser::loadStorageModelFromKeychain();
  auto prev = ASSStorageAccesser::loadPreviousApdid();
  auto random = ASSStorageAccesser::getRandomizedID();
  auto last = ASSStorageAccesser::loadLastLoginTime();
  {
    std::lock_guard<std::mutex> guard(lock_);
    modelCache_ = model;
    prevApdid_ = prev;
    randomIC4_ = random;
    lastLoginTime_ = last;
  }
  ASSSettingModel::clearSetting();
  ASSApplistModel::clearSetting();
}

// ---- the facade ----

void ASSSecureSdk::initToken(int envMode, const std::optional<std::string>& dvid, const std::optional<std::string>& tid,
                             ASSTokenCallback callback) {
  // Every facade call goes through the shared manager, creating it and loading settings on first
  // use.
  ASSSecurityManager::sharedInstance()->init(envMode, dvid, tid, std::move(callback));
}

void ASSSecureSdk::initToken(int envMode, const ns::Value& parameters, ASSTokenCallback callback) {
  ASSSecurityManager::sharedInstance()->init(envMode, parameters, std::move(callback));
}

std::shared_ptr<ASSTokenResult> ASSSecureSdk::getTokenResult() {
  return ASSSecurityManager::sharedInstance()->getTokenResult();
}

std::string ASSSecureSdk::getDvid() { return ASSSecurityManager::getDvid(); }

void ASSSecureSdk::saveTrustData(const std::optional<std::string>& data) {
  ASSSecurityManager::sharedInstance()->saveTrustData(data);
}

std::optional<std::string> ASSSecureSdk::loadTrustData() { return ASSSecurityManager::sharedInstance()->loadTrustData(); }

}  // namespace risk

namespace risk {
namespace {

// The payment client finds the risk-control SDK by its class name and these two operations.
[[maybe_unused]] const bool kSecureSdkRegistered = [] {
  // Runs once at static initialization, registering a class named ASSSecureSdk that derives from
  // NSObject.
  objc::ClassDescription description;
  description.name = "ASSSecureSdk";
  description.superclassName = "NSObject";
  description.classMethods.emplace_back("initToken:parameters:callback:", [](const std::vector<ns::Value>& arguments) {
    // A numeric first argument gives the mode, else 0. The second argument is the parameter
    // dictionary. No callback is passed, so callers read the answer later through getTokenResult.
    int mode = !arguments.empty() && arguments[0].number() ? static_cast<int>(arguments[0].number()->longLongValue()) : 0;
    ASSSecureSdk::initToken(mode, arguments.size() > 1 ? arguments[1] : ns::Value(), nullptr);
    return ns::Value();
  });
  description.classMethods.emplace_back("getTokenResult", [](const std::vector<ns::Value>&) {
    auto result = ASSSecureSdk::getTokenResult();
    // Always carries the three ID fields; umidToken is added only when the provider gave one.
    ns::Dictionary answer{{"vkeyid", result->vkeyid}, {"vkeyidToken", result->vkeyidToken},
                          {"clientKey", result->clientKey}};
    if (result->umidToken) answer.setObject(*result->umidToken, "umidToken");
    return ns::Value(answer);
  });
  objc::registerClass(std::move(description));
  return true;
}();

}  // namespace
}  // namespace risk
