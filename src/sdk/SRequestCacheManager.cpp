/*
 * Keeps two retry queues and sends them again when the network returns: failed requests held in
 * memory, and retry records persisted under the user default. A reachability report that turns the
 * network reachable starts a pass. startPass sends the temporary queue first and then the
 * persisted one, one request at a time, and each answer's callback sends the next. Passes never
 * overlap: parts asked for during a pass are merged into pendingParts_ and started by endPass.
 * getInstance creates the process-wide manager and registers its observer.
 */
#include "sdk/SRequestCacheManager.h"

#include <algorithm>
#include <mutex>

#include "platform/core/Exception.h"
#include "platform/foundation/UserDefaults.h"
#include "sdk/SDKLog.h"
#include "sdk/SDataCenter.h"
#include "sdk/SHttpEntityBase.h"
#include "sdk/SHttpUtils.h"
#include "sdk/SDKMainThread.h"

namespace {
std::mutex gRequestCacheInstanceMutex;
// Allocated and never freed, so the stored reference is still valid during static destruction at
// exit.
SRequestCacheManagerRef& gRequestCacheInstance = *new SRequestCacheManagerRef();
}  // namespace

SRequestCacheManagerRef SRequestCacheManager::getInstance() {
  SRequestCacheManagerRef made;
  {
    std::lock_guard lock(gRequestCacheInstanceMutex);
    if (gRequestCacheInstance) return gRequestCacheInstance;
    gRequestCacheInstance = made = std::make_shared<SRequestCacheManager>();
  }
  // observe runs outside the lock, and only in the call that created the instance; later callers
  // return the stored one at once.
  made->observe();
  return made;
}

void SRequestCacheManager::resetForTesting() {
  SRequestCacheManagerRef old;
  {
    std::lock_guard lock(gRequestCacheInstanceMutex);
    // The manager is taken out under the lock and torn down outside it, so getInstance can already
    // build a fresh one.
    old = std::move(gRequestCacheInstance);
    gRequestCacheInstance.reset();
  }
  if (old) {
    ns::NotificationCenter::defaultCenter().removeObserver(old.get());
    old->stopMonitors();
    // Cleaning each queued request's callbacks keeps a later answer from reaching the game after
    // the reset.
    for (const auto& request : old->tempRequestCaches_) request->cancelAndCleanCallback();
    old->tempRequestCaches_.clear();
    if (old->replay_) old->replay_->cancelAndCleanCallback();
    old->replay_.reset();
  }
}

SRequestCacheManager::SRequestCacheManager() = default;

SRequestCacheManager::~SRequestCacheManager() {
  // Unregisters by raw pointer; the handler registered in observe holds only a weak reference, so
  // it is a no-op once the manager is gone.
  ns::NotificationCenter::defaultCenter().removeObserver(this);
  stopMonitors();
}

void SRequestCacheManager::observe() {
  // getInstance and setup both call this, and the flag keeps the observer from being registered
  // twice.
  if (observing_) return;
  observing_ = true;
  std::weak_ptr<SRequestCacheManager> weak = sharedFromThis<SRequestCacheManager>();
  ns::NotificationCenter::defaultCenter().addObserver(
      sharedFromThis<SRequestCacheManager>(), kSNetworkReachabilityChangedNotification, nullptr,
      [weak](const ns::Notification& notification) {
        if (auto self = weak.lock()) self->reachabilityChanged(notification);
      });
}

void SRequestCacheManager::stopMonitors() {
  if (hostReachability_) hostReachability_->stopNotifier();
  if (internetReachability_) internetReachability_->stopNotifier();
}

void SRequestCacheManager::setup() {
  SDK_ASSERT_MAIN();
  observe();
  // Reloads before the monitors start, so requestCaches() reflects the stored queue before any
  // pass.
  reloadRequestCaches();
  // Monitors are built only when missing, so a second setup starts no second notifier. A factory
  // that returns null leaves the slot empty for the next setup to try again.
  if (!hostReachability_) {
    hostReachability_ = SReachability::reachabilityWithHostName(SDataCenter::getInstance()->getProbeHost());
    if (hostReachability_) hostReachability_->startNotifier();
  }
  if (!internetReachability_) {
    internetReachability_ = SReachability::reachabilityForInternetConnection();
    if (internetReachability_) internetReachability_->startNotifier();
  }
}

// ---- queues ----------------------------------------------------------------------------------

void SRequestCacheManager::addTempRequest(const SRequestRef& request) {
  SDK_ASSERT_MAIN();
  if (!request) return;
  auto it = std::find(tempRequestCaches_.begin(), tempRequestCaches_.end(), request);
  // Not wanted for replay: a copy already queued is removed with its callbacks, and nothing is
  // added.
  if (!request->replayWanted()) {
    // Its login has already ended: nothing of it is to go out again.
    if (it != tempRequestCaches_.end()) removeTempRequest(request);
    return;
  }
  // The same object queued again has its callbacks cancelled and moves to the back.
  if (it != tempRequestCaches_.end()) {
    request->cancelAndCleanCallback();
    tempRequestCaches_.erase(it);
  }
  // An empty queue ends an overflow episode, so the next overflow is logged once more.
  if (tempRequestCaches_.empty()) tempOverflowLogged_ = false;
  tempRequestCaches_.push_back(request);
  // With kMaxTempRequests at 64, pushing a 65th request cancels and drops the one at the front.
  if (tempRequestCaches_.size() > kMaxTempRequests) {
    // Statistics that fail while the network is away must not pile up for ever.
    tempRequestCaches_.front()->cancelAndCleanCallback();
    tempRequestCaches_.erase(tempRequestCaches_.begin());
    if (!tempOverflowLogged_)
      SDKLog("-[SRequestCacheManager addTempRequest:] " + std::to_string(kMaxTempRequests) +
             " failed requests are waiting for the network; the oldest are dropped");
    tempOverflowLogged_ = true;
  }
}

void SRequestCacheManager::removeTempRequest(const SRequestRef& request) {
  SDK_ASSERT_MAIN();
  auto it = std::find(tempRequestCaches_.begin(), tempRequestCaches_.end(), request);
  if (it == tempRequestCaches_.end()) return;
  request->cancelAndCleanCallback();
  tempRequestCaches_.erase(it);
}

void SRequestCacheManager::addRequestCache(const SRequestCacheRef& record) {
  SDK_ASSERT_MAIN();
  if (!record) return;
  std::vector<std::string> leftOut;
  // dictionaryValue also serves as the check: it is absent without identifier, address or
  // parameters, and it names the parameters it would drop.
  if (!record->dictionaryValue(&leftOut)) {
    // Without identifier, address or parameters a record can be neither sent nor written.
    SDKLog("-[SRequestCacheManager addRequestCache:] a record needs an identifier, an address and parameters");
    return;
  }
  if (!leftOut.empty()) {
    std::string names;
    for (const auto& name : leftOut) names += (names.empty() ? "" : ", ") + name;
    SDKLog(std::string("-[SRequestCacheManager addRequestCache:] ") + kSRequestCacheDefaultsKey + " keeps " +
           record->identifier() + " without parameters it cannot hold: " + names);
  }
  // Marked as sent so that a running pass, which sends only records not yet marked, skips it;
  // records rebuilt by reloadRequestCaches start unmarked and go out in a later pass.
  record->setRequested(true);
  auto it = std::find_if(requestCaches_.begin(), requestCaches_.end(),
                         [&](const SRequestCacheRef& r) { return r->identifier() == record->identifier(); });
  // Keeps identifiers unique: an older record with the same identifier is replaced, and the new
  // one goes last.
  if (it != requestCaches_.end()) requestCaches_.erase(it);
  requestCaches_.push_back(record);
  updateRequestCaches();
}

void SRequestCacheManager::removeRequestCache(const SRequestCacheRef& record) {
  SDK_ASSERT_MAIN();
  if (record) removeRequestCacheByIdentifier(record->identifier());
}

void SRequestCacheManager::removeRequestCacheByIdentifier(const std::optional<std::string>& identifier) {
  SDK_ASSERT_MAIN();
  if (!identifier) return;
  auto it = std::find_if(requestCaches_.begin(), requestCaches_.end(),
                         [&](const SRequestCacheRef& r) { return r->identifier() == *identifier; });
  if (it != requestCaches_.end()) requestCaches_.erase(it);
  // Rewrites the stored queue even when no record matched.
  updateRequestCaches();
}

void SRequestCacheManager::reloadRequestCaches() {
  SDK_ASSERT_MAIN();
  // Rebuilds the queue from the user default. Stored elements that requestWithDictionary rejects
  // are skipped without a log.
  requestCaches_.clear();
  auto stored = ns::UserDefaults::standardUserDefaults()->arrayForKey(kSRequestCacheDefaultsKey);
  if (!stored) return;
  for (const auto& element : stored->values())
    if (auto record = SRequestCache::requestWithDictionary(element)) requestCaches_.push_back(record);
}

void SRequestCacheManager::updateRequestCaches() {
  SDK_ASSERT_MAIN();
  // An empty queue is written by removing the key, not by storing an empty array.
  if (requestCaches_.empty()) {
    clear();
    return;
  }
  ns::Array records;
  for (const auto& record : requestCaches_)
    if (auto d = record->dictionaryValue()) records.addObject(*d);
  auto defaults = ns::UserDefaults::standardUserDefaults();
  // Records the game handed over: a queue the file could not hold is refused and logged, never
  // raised, and the one stored before stays.
  defaults->setObjectIfStorable(records, kSRequestCacheDefaultsKey);
  defaults->synchronize();
}

void SRequestCacheManager::clear() {
  SDK_ASSERT_MAIN();
  auto defaults = ns::UserDefaults::standardUserDefaults();
  defaults->removeObjectForKey(kSRequestCacheDefaultsKey);
  defaults->synchronize();
}

// ---- replay passes ---------------------------------------------------------------------------

void SRequestCacheManager::resendAllRequest() {
  SDK_ASSERT_MAIN();
  // When offline, nothing is remembered for later, because the next unreachable-to-reachable
  // report starts a full pass anyway.
  if (networkIsConnected_) startPass(kAll);
}

void SRequestCacheManager::resendAllTempRequest() {
  SDK_ASSERT_MAIN();
  if (networkIsConnected_) startPass(kTemp);
}

void SRequestCacheManager::resendAllCacheRequest() {
  SDK_ASSERT_MAIN();
  if (networkIsConnected_) startPass(kCache);
}

void SRequestCacheManager::startPass(unsigned parts) {
  // A pass already running absorbs the request: asking for kCache during a kTemp pass sets
  // pendingParts_ to 2, which endPass then starts.
  if (passRunning_) {
    pendingParts_ |= parts;
    return;
  }
  passRunning_ = true;
  passParts_ = parts;
  // Records left by earlier passes get their next try in this one.
  if (parts & kCache) reloadRequestCaches();
  // The temporary queue goes first; sendTempRequest moves on to the persisted queue when it runs
  // dry and the pass includes kCache.
  if (parts & kTemp) sendTempRequest();
  else sendCacheRequest();
}

void SRequestCacheManager::endPass() {
  passRunning_ = false;
  passParts_ = 0;
  // Pending parts are cleared even when offline and are then lost; a later reachable report starts
  // kAll.
  unsigned pending = pendingParts_;
  pendingParts_ = 0;
  if (pending && networkIsConnected_) startPass(pending);
}

void SRequestCacheManager::sendTempRequest() {
  // Requests of a login that has ended since they failed are dropped, not sent.
  while (!tempRequestCaches_.empty() && !tempRequestCaches_.front()->replayWanted()) {
    SRequestRef gone = tempRequestCaches_.front();
    removeTempRequest(gone);
  }
  if (tempRequestCaches_.empty()) {
    // The temporary part is done, so the pass continues with records or ends.
    if (passParts_ & kCache) sendCacheRequest();
    else endPass();
    return;
  }
  SRequestRef queued = tempRequestCaches_.front();
  // The replay answers to the queued request's own callbacks; the queued object is done with.
  SRequest::Success success = queued->success();
  SRequest::Failure failure = queued->failure();
  removeTempRequest(queued);
  std::weak_ptr<SRequestCacheManager> weak = sharedFromThis<SRequestCacheManager>();
  SRequestRef replay;
  try {
    replay = SHttpUtils::requestWithHttpMethodURL(queued->method(), queued->url(), queued->params(), success, failure,
                                                  false);
  } catch (const objc::Exception& e) {
    // Without a platform plugin nothing can be sent; the request waits for a later pass.
    SDKLog("-[SRequestCacheManager sendTempRequest] " + e.reason());
    // Restores the request at the front with its callbacks, so the next pass tries it first.
    tempRequestCaches_.insert(tempRequestCaches_.begin(), queued);
    queued->setSuccess(success);
    queued->setFailure(failure);
    endPass();
    return;
  }
  replay_ = replay;
  replay->setCompletionHook([weak](bool answered) {
    auto self = weak.lock();
    if (!self) return;
    // replay_ is cleared before the next step, so replayUnderWay() is null between replays.
    self->replay_.reset();
    // A replay that fails ends the pass: the network is gone again, or the server is; the
    // next reachable report starts a new one.
    if (answered) self->sendTempRequest();
    else self->endPass();
  });
}

void SRequestCacheManager::sendCacheRequest() {
  // Sends the first record not yet marked, so each record goes out at most once per pass.
  auto it = std::find_if(requestCaches_.begin(), requestCaches_.end(),
                         [](const SRequestCacheRef& r) { return !r->requested(); });
  if (it == requestCaches_.end()) {
    endPass();
    return;
  }
  SRequestCacheRef record = *it;
  record->setRequested(true);
  try {
    sendRecord(record);
  } catch (const objc::Exception& e) {
    SDKLog("-[SRequestCacheManager sendCacheRequest] " + e.reason());
    // The record stays marked in memory until the next reload, so this pass does not retry it.
    endPass();
  }
}

void SRequestCacheManager::sendRecord(const SRequestCacheRef& record) {
  std::weak_ptr<SRequestCacheManager> weak = sharedFromThis<SRequestCacheManager>();
  // Removes by pointer identity, so only the very object that was sent is forgotten.
  auto forget = [](SRequestCacheManager& self, const SRequestCacheRef& record) {
    auto found = std::find(self.requestCaches_.begin(), self.requestCaches_.end(), record);
    if (found != self.requestCaches_.end()) self.requestCaches_.erase(found);
  };
  replay_ = SHttpUtils::requestWithHttpMethodURL(
      record->method(), record->url(), record->params(),
      [weak, record, forget](const SRequestRef&, const ns::Value& answer) {
        auto self = weak.lock();
        if (!self) return;
        self->replay_.reset();
        // A refusal by the server leaves the record for a later pass without counting it.
        if (SHttpEntityBase(answer).success()) forget(*self, record);
        // The queue is written after every answer, so a crash mid-pass loses at most the latest
        // outcome.
        self->updateRequestCaches();
        self->sendCacheRequest();
      },
      [weak, record, forget](const SRequestRef&, const SErrorRef&) {
        auto self = weak.lock();
        if (!self) return;
        self->replay_.reset();
        // Counts transport failures only. With maxRetryTimes_ at 5, a record failing for the fifth
        // time goes from 4 to 5 and is dropped.
        record->setRetryTimes(record->retryTimes() + 1);
        if (record->retryTimes() >= self->maxRetryTimes_) forget(*self, record);
        self->updateRequestCaches();
        self->endPass();
      },
      false);
}

// ---- reachability ----------------------------------------------------------------------------

void SRequestCacheManager::reachabilityChanged(const ns::Notification& notification) {
  SDK_ASSERT_MAIN();
  auto monitor = std::dynamic_pointer_cast<SReachability>(notification.object);
  // The notification carries the monitor that reported. Reports from monitors this manager did not
  // create are ignored.
  if (!monitor || (monitor != hostReachability_ && monitor != internetReachability_)) return;
  bool reachable = monitor->currentReachabilityStatus() != SNotReachable;
  // The probe host answers once, at start; the default route reports every change after.
  if (monitor == hostReachability_) hostReachability_->stopNotifier();
  if (!reachable) {
    // A running pass is not stopped here; its next failed replay ends it.
    networkIsConnected_ = false;
    return;
  }
  if (networkIsConnected_) return;  // already reachable: the other monitor started the pass
  networkIsConnected_ = true;
  startPass(kAll);
}
