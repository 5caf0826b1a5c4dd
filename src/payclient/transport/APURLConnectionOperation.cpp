/*
 * Runs one URL load as a queue operation. start marks it executing and hands connection setup to
 * one shared network thread, whose run loop then delivers the connection's delegate callbacks back
 * into this object. Those callbacks write the body into an output stream (in memory unless one is
 * set), keep the response or error, and finish the operation; progress blocks and start/finish
 * notifications go to the main queue. A four-state machine (ready, executing, paused, finished)
 * guards every move and mirrors itself into the base operation's flags, with shared fields read
 * and written under lock_. Server-trust challenges can be pinned to .cer files in the main bundle,
 * and an operation can be archived to and restored from plain property-list values.
 */
#include "payclient/transport/APURLConnectionOperation.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>

#include "platform/core/Format.h"
#include "platform/core/Log.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/URL.h"
#include "platform/net/AnswerHead.h"
#include "platform/net/URLError.h"
#include "platform/security/Certificate.h"
#include "platform/security/Pinning.h"
#include "platform/security/Policy.h"
#include "platform/security/Trust.h"

OBJC_REGISTER(APURLConnectionOperation, NSOperation) {}

namespace {

// The classes the unarchiver may produce for the request, response and error entries, so decoded
// values hold only these plain property-list types.
const std::vector<std::string>& plainClasses() {
  // Never destroyed: operation threads read it until the process's last moment.
  static const std::vector<std::string>& classes =
      *new std::vector<std::string>{"NSDictionary", "NSArray", "NSString", "NSNumber", "NSData", "NSDate"};
  return classes;
}

struct PinnedMaterial {
  std::string bundlePath;
  std::vector<ns::Bytes> certificates;
  std::vector<ns::Bytes> publicKeys;
};

// Serializes the comparison and replacement of the cached material, so two threads asking at once
// see one consistent set.
std::mutex gPinnedMutex;

// Read once per main bundle: the application carries its pins in its bundle.
const PinnedMaterial& pinnedMaterial() {
  static PinnedMaterial* material = nullptr;
  auto bundle = ns::Bundle::mainBundle();
  std::lock_guard lock(gPinnedMutex);
  // The cache is reused while the main bundle's path is unchanged; a different path rebuilds it
  // from that bundle's resources.
  if (material && material->bundlePath == bundle->bundlePath()) return *material;
  auto fresh = new PinnedMaterial();  // kept for the process; replaced only when the app bundle changes
  fresh->bundlePath = bundle->bundlePath();
  for (const std::string& path : bundle->pathsForResourcesOfType("cer", "")) {
    std::ifstream in(path, std::ios::binary);
    ns::Bytes der((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // An unreadable or empty file yields no bytes and is skipped entirely.
    if (der.empty()) continue;
    // The bytes are pinned before any parsing, so a file that fails to parse or is untrusted still
    // counts in certificate mode; only the key list needs both steps to pass.
    fresh->certificates.push_back(der);
    auto certificate = sec::Certificate::createWithData(der);
    if (!certificate) continue;
    // Evaluated alone under a basic X.509 policy with no host name: a certificate that does not
    // chain to an anchor the trust object accepts contributes its bytes but no key.
    auto trust = sec::Trust::create({certificate}, {sec::Policy::createBasicX509()});
    if (!trust || !sec::Trust::isTrustedResult(trust->evaluate())) continue;
    if (auto key = trust->copyPublicKey()) fresh->publicKeys.push_back(key->subjectPublicKeyInfo());
  }
  // Published only after it is fully built, still under the mutex.
  material = fresh;
  return *material;
}

// Entries read by value: typed views into a temporary would not outlive it.
std::optional<std::string> textAt(const ns::Dictionary& d, const char* key) {
  ns::Value v = d[key];
  // Only a string entry counts; a missing key or one holding another type gives nullopt.
  if (const std::string* s = v.string()) return *s;
  return std::nullopt;
}
// Same pattern for numbers: an entry holding the text "5" gives nullopt, not 5.
std::optional<ns::Number> numberAt(const ns::Dictionary& d, const char* key) {
  ns::Value v = d[key];
  if (const ns::Number* n = v.number()) return *n;
  return std::nullopt;
}
std::optional<ns::Bytes> bytesAt(const ns::Dictionary& d, const char* key) {
  ns::Value v = d[key];
  if (const ns::Bytes* b = v.bytes()) return *b;
  return std::nullopt;
}

// Plain property-list values of a dictionary (URLs as their text), for archives.
ns::Dictionary plainEntries(const ns::Dictionary& d) {
  ns::Dictionary out;
  for (const auto& [key, value] : d.entries()) {
    // Non-string keys are dropped. Arrays, dictionaries and other objects are dropped too, so
    // nested values in an error's userInfo do not survive archiving.
    if (!key.isString()) continue;
    if (value.isString() || value.isNumber() || value.isData() || value.isDate()) {
      out.setObject(value, key);
    } else if (auto url = value.as<ns::URL>()) {
      out.setObject(url->absoluteString(), key);
    }
  }
  return out;
}

ns::Value encodeRequest(const ns::URLRequestRef& request) {
  // A null request encodes as an empty value, which decodeRequest reads as no dictionary and turns
  // back into null.
  if (!request) return ns::Value();
  ns::Dictionary d;
  if (request->URL()) d.setObject(request->URL()->absoluteString(), "URL");
  d.setObject(request->HTTPMethod(), "method");
  ns::Array headers;
  // Headers are stored as an ordered array of [name, value] pairs rather than a dictionary, so
  // their order and any repeated names survive.
  for (const auto& [name, value] : request->headerFields()) headers.addObject(ns::Array{name, value});
  d.setObject(headers, "headers");
  if (request->HTTPBody()) d.setObject(ns::Value::data(*request->HTTPBody()), "body");
  d.setObject(request->timeoutInterval(), "timeout");
  d.setObject(static_cast<unsigned long>(request->cachePolicy()), "cachePolicy");
  return d;
}

// An archived head holds what a head on the wire may: the network's limits on fields and bytes
// (each field counted as its "Name: value" line). Nullopt for one past them, which no archived
// request or answer had.
std::optional<ns::HTTPHeaderFields> archivedHead(const ns::Value& list) {
  ns::HTTPHeaderFields fields;
  std::size_t bytes = 0;
  // A value that is not an array yields an empty field list, not a refusal.
  if (auto pairs = list.array())
    for (const auto& pair : pairs->values()) {
      // A pair whose first two elements are not both strings is skipped and counts toward neither
      // limit.
      if (!pair.at(0).isString() || !pair.at(1).isString()) continue;
      fields.emplace_back(pair.at(0).str(), pair.at(1).str());
      // The 4 covers ": " and the line break: "Host" with "example.com" adds 4 + 11 + 4 = 19
      // bytes.
      bytes += fields.back().first.size() + fields.back().second.size() + 4;
      // Checked after adding, so exactly kMaxFields fields pass and one more returns nullopt.
      if (fields.size() > ns::AnswerHead::kMaxFields || bytes > ns::AnswerHead::kMaxBytes) return std::nullopt;
    }
  return fields;
}

// refused must point to a flag. Only an over-limit head sets it; a non-dictionary value returns
// null with the flag untouched, so an absent request just decodes as none.
ns::URLRequestRef decodeRequest(const ns::Value& value, bool* refused) {
  auto d = value.dictionary();
  if (!d) return nullptr;
  auto request = std::make_shared<ns::MutableURLRequest>();
  // Each missing or wrongly typed entry leaves the default of a fresh mutable request.
  if (auto url = textAt(*d, "URL")) request->setURL(ns::URL::URLWithString(*url));
  if (auto method = textAt(*d, "method")) request->setHTTPMethod(*method);
  auto fields = archivedHead((*d)["headers"]);
  if (!fields) {
    *refused = true;
    return nullptr;
  }
  // Pairs are added in archived order, one call per pair.
  for (const auto& [name, value] : *fields) request->addValue(value, name);
  if (auto body = bytesAt(*d, "body")) request->setHTTPBody(*body);
  if (auto timeout = numberAt(*d, "timeout")) request->setTimeoutInterval(timeout->doubleValue());
  if (auto policy = numberAt(*d, "cachePolicy"))
    request->setCachePolicy(static_cast<ns::URLRequestCachePolicy>(policy->unsignedLongLongValue()));
  return request;
}

ns::Value encodeResponse(const ns::URLResponseRef& response) {
  if (!response) return ns::Value();
  ns::Dictionary d;
  if (response->URL()) d.setObject(response->URL()->absoluteString(), "URL");
  // HTTP answers keep status, version and header pairs; any other answer keeps its MIME type,
  // expected length and encoding name instead.
  if (auto http = std::dynamic_pointer_cast<ns::HTTPURLResponse>(response)) {
    d.setObject(http->statusCode(), "statusCode");
    d.setObject(http->HTTPVersion(), "HTTPVersion");
    ns::Array headers;
    for (const auto& [name, value] : http->headerFields()) headers.addObject(ns::Array{name, value});
    d.setObject(headers, "headers");
  } else {
    if (response->MIMEType()) d.setObject(*response->MIMEType(), "MIMEType");
    d.setObject(response->expectedContentLength(), "expectedContentLength");
    if (response->textEncodingName()) d.setObject(*response->textEncodingName(), "textEncodingName");
  }
  return d;
}

ns::URLResponseRef decodeResponse(const ns::Value& value, bool* refused) {
  auto d = value.dictionary();
  if (!d) return nullptr;
  auto urlText = textAt(*d, "URL");
  ns::URLRef url = urlText ? ns::URL::URLWithString(*urlText) : nullptr;
  // The presence of a numeric statusCode is what selects an HTTP answer on decoding.
  if (auto status = numberAt(*d, "statusCode")) {
    auto fields = archivedHead((*d)["headers"]);
    if (!fields) {
      *refused = true;
      return nullptr;
    }
    // An archive without a version string gets "HTTP/1.1".
    return ns::HTTPURLResponse::create(url, status->longLongValue(), textAt(*d, "HTTPVersion").value_or("HTTP/1.1"),
                                       *fields);
  }
  auto expected = numberAt(*d, "expectedContentLength");
  // A missing expected length becomes -1, the value used for an unknown length.
  return std::make_shared<ns::URLResponse>(url, textAt(*d, "MIMEType"), expected ? expected->longLongValue() : -1,
                                           textAt(*d, "textEncodingName"));
}

ns::Value encodeError(const ns::ErrorRef& error) {
  if (!error) return ns::Value();
  // userInfo is reduced to plain entries, so non-plain values are lost here.
  return ns::Dictionary{{"domain", error->domain()}, {"code", error->code()}, {"userInfo", plainEntries(error->userInfo())}};
}

ns::ErrorRef decodeError(const ns::Value& value) {
  auto d = value.dictionary();
  if (!d) return nullptr;
  auto domain = textAt(*d, "domain");
  auto code = numberAt(*d, "code");
  // Both domain and a numeric code are required; with either missing no error is restored.
  if (!domain || !code) return nullptr;
  ns::Dictionary info;
  ns::Value stored = (*d)["userInfo"];
  // Filtered again on decoding, so only plain entries from the archive reach the rebuilt error.
  if (auto storedInfo = stored.dictionary()) info = plainEntries(*storedInfo);
  // The archived code is narrowed to long.
  return ns::Error::make(*domain, static_cast<long>(code->longLongValue()), info);
}

void postOnMain(const char* name, const std::shared_ptr<objc::Object>& sender) {
  // The lambda captures the sender, keeping the operation alive until the post runs; name is held
  // only as a pointer, so it must outlive that post.
  dispatch::async(dispatch::main(), [name, sender] { ns::NotificationCenter::defaultCenter().postNotificationName(name, sender); });
}

}  // namespace

// -- Process-wide pieces -------------------------------------------------------------------------

namespace {

// At exit the network thread finishes the step it is in (a trust evaluation may be under way)
// and then stays parked, so that nothing on it uses the TLS library while the library's own
// exit handler (registered before ours, so run after it) frees its tables. The wait is bounded:
// the step may itself be waiting for the exiting thread.
void parkNetworkThreadAtExit() {
  // Never destroyed: the parked thread still waits on them while exit runs destructors.
  struct Park {
    std::mutex mutex;
    std::condition_variable parkedCondition;
    bool parked = false;
  };
  static auto* park = new Park;
  auto thread = APURLConnectionOperation::networkRequestThread();
  // Stopped and joined already when the exit went through the platform's exit.
  if (thread->isFinished() || thread->runLoop() == ns::RunLoop::current()) return;
  thread->perform([] {
    std::unique_lock<std::mutex> lock(park->mutex);
    park->parked = true;
    park->parkedCondition.notify_all();
    // The predicate is never true, so the network thread stays blocked here for the rest of the
    // process; spurious wakeups only wait again.
    park->parkedCondition.wait(lock, [] { return false; });
  });
  std::unique_lock<std::mutex> lock(park->mutex);
  // If the step in progress takes longer than two seconds, exit goes on with the network thread
  // not yet parked.
  park->parkedCondition.wait_for(lock, std::chrono::seconds(2), [] { return park->parked; });
}

}  // namespace

std::shared_ptr<ns::Thread> APURLConnectionOperation::networkRequestThread() {
  // Made once, never torn down: connections of any operation may still be on it at exit.
  static auto* thread = [] {
    auto* made = new std::shared_ptr<ns::Thread>(ns::Thread::runLoopThread("Quillbase"));
    std::atexit(parkNetworkThreadAtExit);
    return made;
  }();
  return *thread;
}

// Returns a copy of the cached list, so a caller holds it even after the cache is rebuilt for
// another bundle.
std::vector<ns::Bytes> APURLConnectionOperation::pinnedCertificates() { return pinnedMaterial().certificates; }

std::vector<ns::Bytes> APURLConnectionOperation::pinnedPublicKeys() { return pinnedMaterial().publicKeys; }

std::string APURLConnectionOperation::stateKey(APOperationState state) {
  // Key-value names of each state, used by description; a value outside the four gives "state".
  switch (state) {
    case APOperationReadyState:
      return "isReady";
    case APOperationExecutingState:
      return "isExecuting";
    case APOperationFinishedState:
      return "isFinished";
    case APOperationPausedState:
      return "isPaused";
    default:
      return "state";
  }
}

// -- Life cycle ----------------------------------------------------------------------------------

APURLConnectionOperation::APURLConnectionOperation() : runLoopModes_{ns::NSRunLoopCommonModes} {}

// Delegating first makes runLoopModes_ start as the common modes before the request is stored.
APURLConnectionOperation::APURLConnectionOperation(ns::URLRequestRef request) : APURLConnectionOperation() {
  request_ = std::move(request);
}

APURLConnectionOperation::~APURLConnectionOperation() {
  if (outputStream_) outputStream_->close();
  if (connection_) connection_->cancel();
  // Ends any background task still held, so a discarded operation releases the task it began.
  ui::endBackgroundTask(backgroundTaskIdentifier_);
}

namespace {
// Allowed moves: ready to executing or paused, ready to finished only when cancelled, executing to
// paused or finished, paused back to ready; finished is terminal. For example, finish on a ready
// operation that is not cancelled is refused and it stays ready. A from value outside the four
// allows any move.
bool moveAllowed(APOperationState from, APOperationState to, bool cancelled) {
  switch (from) {
    case APOperationReadyState:
      return to == APOperationExecutingState || to == APOperationPausedState ||
             (to == APOperationFinishedState && cancelled);
    case APOperationExecutingState:
      return to == APOperationPausedState || to == APOperationFinishedState;
    case APOperationFinishedState:
      return false;
    case APOperationPausedState:
      return to == APOperationReadyState;
    default:
      return true;
  }
}
}  // namespace

void APURLConnectionOperation::setState(APOperationState state) {
  std::lock_guard guard(lock_);
  // A refused move returns silently; callers that must know read state_ afterwards, as finish
  // does.
  if (!moveAllowed(state_, state, isCancelled())) return;
  APOperationState old = state_;
  state_ = state;
  // The queue and observers follow the base operation's flags.
  if (old == APOperationExecutingState) Operation::setExecuting(false);
  if (state == APOperationExecutingState) Operation::setExecuting(true);
  if (state == APOperationFinishedState) Operation::setFinished(true);
}

APOperationState APURLConnectionOperation::state() const {
  std::lock_guard guard(lock_);
  return state_;
}

bool APURLConnectionOperation::isPaused() const { return state() == APOperationPausedState; }
// Also waits for the base operation's readiness, such as its dependencies.
bool APURLConnectionOperation::isReady() const { return state() == APOperationReadyState && Operation::isReady(); }
bool APURLConnectionOperation::isExecuting() const { return state() == APOperationExecutingState; }
bool APURLConnectionOperation::isFinished() const { return state() == APOperationFinishedState; }

void APURLConnectionOperation::performOnNetworkThread(std::function<void()> fn) {
  auto thread = networkRequestThread();
  // fn runs when the network thread's run loop next services one of this operation's modes.
  thread->runLoop()->perform(std::move(fn), runLoopModes());
}

void APURLConnectionOperation::start() {
  std::lock_guard guard(lock_);
  // Only a ready operation starts, so a second start, or a start while paused, does nothing.
  if (!isReady()) return;
  setState(APOperationExecutingState);
  auto self = sharedFromThis<APURLConnectionOperation>();
  // Setup runs on the network thread so the connection is created on, and scheduled in, that
  // thread's run loop; self keeps the operation alive until then.
  performOnNetworkThread([self] { self->operationDidStart(); });
}

void APURLConnectionOperation::operationDidStart() {
  {
    std::lock_guard guard(lock_);
    // A cancel that arrives before this point leaves no connection at all; the block at the end
    // then finishes the operation.
    if (!isCancelled()) {
      std::shared_ptr<ns::URLConnectionDelegate> delegate = sharedFromThis<APURLConnectionOperation>();
      // The request goes out with the answer limit and never from https down to http.
      ns::MutableURLRequestRef request = request_ ? request_->mutableCopy() : nullptr;
      if (request) {
        // A request that carries its own nonzero limit keeps it; zero takes the operation's limit.
        if (request->maximumAnswerLength() == 0) request->setMaximumAnswerLength(maximumAnswerLength_);
        request->setRefusesInsecureRedirects(true);
      }
      // Created without starting so it can be scheduled in every mode of this loop before start is
      // called.
      connection_ = ns::URLConnection::create(request, delegate, false);
      auto loop = ns::RunLoop::current();
      ns::OutputStreamRef stream = outputStream();
      for (const auto& mode : runLoopModes_) {
        connection_->scheduleInRunLoop(loop, mode);
        // The output stream is scheduled on the same loop and modes as the connection that feeds
        // it.
        stream->scheduleInRunLoop(loop, mode);
      }
      connection_->start();
    }
  }
  // Posted even for a cancelled operation, so observers always see a start before its finish.
  postOnMain(APNetworkingOperationDidStartNotification, sharedFromThis<APURLConnectionOperation>());
  if (isCancelled()) {
    std::lock_guard guard(lock_);
    // An error already recorded by cancelConnection is kept.
    if (!error_) error_ = cancellationError();
    finish();
  }
}

void APURLConnectionOperation::finish() {
  {
    std::lock_guard guard(lock_);
    // A second call returns here, so the finish notification is posted once.
    if (state_ == APOperationFinishedState) return;
    setState(APOperationFinishedState);
    // setState can refuse the move (from paused, for example), and then no notification is posted.
    if (state_ != APOperationFinishedState) return;
  }
  postOnMain(APNetworkingOperationDidFinishNotification, sharedFromThis<APURLConnectionOperation>());
}

ns::ErrorRef APURLConnectionOperation::cancellationError() const {
  std::lock_guard guard(lock_);
  // The cancellation error carries the request's URL, or none when there is no request.
  return ns::makeURLError(ns::NSURLErrorCancelled, request_ ? request_->URL() : nullptr);
}

void APURLConnectionOperation::cancel() {
  std::lock_guard guard(lock_);
  // Repeated calls return here, so the connection is torn down on the network thread only once.
  if (isFinished() || isCancelled()) return;
  // The base cancel comes first, so isCancelled is already true when the network thread handles
  // the teardown.
  Operation::cancel();
  auto self = sharedFromThis<APURLConnectionOperation>();
  performOnNetworkThread([self] { self->cancelConnection(); });
}

void APURLConnectionOperation::cancelConnection() {
  // Built before taking lock_, since cancellationError locks it too.
  ns::ErrorRef error = cancellationError();
  std::lock_guard guard(lock_);
  if (isFinished()) return;
  if (auto connection = connection_) {
    connection->cancel();
    // Going through the failure callback runs the same cleanup as a real failure: error stored,
    // stream closed, operation finished.
    connectionDidFailWithError(*connection, error);
  } else {
    // Without a connection only the error is recorded; operationDidStart finishes the operation
    // when it runs.
    error_ = error;
  }
}

void APURLConnectionOperation::pause() {
  std::lock_guard guard(lock_);
  if (isPaused() || isFinished() || isCancelled()) return;
  prepareForPause();
  if (isExecuting()) {
    // The connection stops counting at once; it is cancelled on its own thread.
    if (auto connection = std::move(connection_)) performOnNetworkThread([connection] { connection->cancel(); });
    // Each pause of a running load posts the finish notification; resume's start posts the start
    // notification again.
    postOnMain(APNetworkingOperationDidFinishNotification, sharedFromThis<APURLConnectionOperation>());
  }
  setState(APOperationPausedState);
}

void APURLConnectionOperation::resume() {
  std::lock_guard guard(lock_);
  if (!isPaused()) return;
  // Paused goes back to ready first, because start accepts only a ready operation; start then
  // opens a fresh connection from request_.
  setState(APOperationReadyState);
  start();
}

void APURLConnectionOperation::setShouldExecuteAsBackgroundTaskWithExpirationHandler(std::function<void()> handler) {
  // Held from this call on, whatever the operation does meanwhile, until the application's time
  // runs out or the operation is discarded: what the caller does with its result is covered too.
  // A call while a task is held changes nothing: the handler given when the task began is the
  // one run when it expires.
  std::lock_guard guard(lock_);
  // Checked here as well, so a later handler never replaces the one the running task will call.
  if (backgroundTaskIdentifier_ != ui::UIBackgroundTaskInvalid) return;
  backgroundTaskExpirationHandler_ = std::move(handler);
  beginBackgroundTask();
}

ui::BackgroundTaskIdentifier APURLConnectionOperation::backgroundTaskIdentifier() const {
  std::lock_guard guard(lock_);
  return backgroundTaskIdentifier_;
}

void APURLConnectionOperation::beginBackgroundTask() {
  std::lock_guard guard(lock_);
  if (backgroundTaskIdentifier_ != ui::UIBackgroundTaskInvalid) return;
  std::weak_ptr<APURLConnectionOperation> weak = sharedFromThis<APURLConnectionOperation>();
  // The weak capture keeps the task from holding the operation alive.
  backgroundTaskIdentifier_ = ui::beginBackgroundTask([weak] {
    // A discarded operation has ended its task already; otherwise the task's own handler is told.
    auto self = weak.lock();
    if (!self) return;
    // Copied out under the lock so the caller's handler runs without lock_ held.
    std::function<void()> handler;
    {
      std::lock_guard guard(self->lock_);
      handler = self->backgroundTaskExpirationHandler_;
    }
    if (handler) handler();
    // After the handler, the load is cancelled and the task ended, in that order.
    self->cancel();
    self->endBackgroundTask();
  });
}

void APURLConnectionOperation::endBackgroundTask() {
  std::lock_guard guard(lock_);
  ui::endBackgroundTask(backgroundTaskIdentifier_);
  // Reset to invalid so a later setShouldExecuteAsBackgroundTaskWithExpirationHandler call can
  // begin a new task.
  backgroundTaskIdentifier_ = ui::UIBackgroundTaskInvalid;
}

void APURLConnectionOperation::setCompletionBlock(std::function<void()> block) {
  std::lock_guard guard(lock_);
  // An empty block clears the completion block without wrapping.
  if (!block) {
    Operation::setCompletionBlock(nullptr);
    return;
  }
  std::weak_ptr<APURLConnectionOperation> weak = sharedFromThis<APURLConnectionOperation>();
  Operation::setCompletionBlock([block = std::move(block), weak] {
    block();
    // After running once, the wrapper clears itself, releasing whatever the block captured; the
    // weak capture stops the wrapper from keeping the operation alive.
    if (auto self = weak.lock()) self->Operation::setCompletionBlock(nullptr);
  });
}

// -- Values --------------------------------------------------------------------------------------

ns::URLRequestRef APURLConnectionOperation::request() const {
  std::lock_guard guard(lock_);
  return request_;
}

void APURLConnectionOperation::setRequest(ns::URLRequestRef request) {
  std::lock_guard guard(lock_);
  request_ = std::move(request);
}

ns::URLResponseRef APURLConnectionOperation::response() const {
  std::lock_guard guard(lock_);
  return response_;
}

ns::ErrorRef APURLConnectionOperation::error() {
  std::lock_guard guard(lock_);
  return error_;
}

std::optional<ns::Bytes> APURLConnectionOperation::responseData() const {
  std::lock_guard guard(lock_);
  return responseData_;
}

std::int64_t APURLConnectionOperation::totalBytesRead() const {
  std::lock_guard guard(lock_);
  return totalBytesRead_;
}

ns::StringEncoding APURLConnectionOperation::responseStringEncoding() {
  std::lock_guard guard(lock_);
  // Computed on the first call and cached; a zero value means not computed yet.
  if (!responseStringEncoding_) {
    ns::StringEncoding encoding = ns::NSUTF8StringEncoding;
    if (response_ && response_->textEncodingName()) {
      ns::StringEncoding named = ns::encodingForIANACharSetName(*response_->textEncodingName());
      // UTF-8 stays unless the answer names a charset that maps to an encoding; an unknown name
      // maps to zero and is ignored.
      if (named) encoding = named;
    }
    responseStringEncoding_ = encoding;
  }
  return responseStringEncoding_;
}

std::optional<std::string> APURLConnectionOperation::responseString() {
  std::lock_guard guard(lock_);
  // Needs both a response and finished data, so before loading ends this returns nullopt; once
  // decoded, the text is cached.
  if (!responseString_ && response_ && responseData_) {
    std::string_view bytes(reinterpret_cast<const char*>(responseData_->data()), responseData_->size());
    responseString_ = ns::decodeText(bytes, responseStringEncoding());
  }
  return responseString_;
}

ns::InputStreamRef APURLConnectionOperation::inputStream() const {
  std::lock_guard guard(lock_);
  return request_ ? request_->HTTPBodyStream() : nullptr;
}

void APURLConnectionOperation::setInputStream(ns::InputStreamRef stream) {
  std::lock_guard guard(lock_);
  // The request is copied and replaced rather than changed in place, so holders of the previous
  // request are unaffected; without a request the copy starts empty, with no URL.
  auto copy = request_ ? request_->mutableCopy() : std::make_shared<ns::MutableURLRequest>();
  copy->setHTTPBodyStream(std::move(stream));
  request_ = copy;
}

ns::OutputStreamRef APURLConnectionOperation::outputStream() {
  std::lock_guard guard(lock_);
  // Created lazily: the first read, before or during loading, fixes an in-memory stream as the
  // destination.
  if (!outputStream_) outputStream_ = ns::OutputStream::outputStreamToMemory();
  return outputStream_;
}

void APURLConnectionOperation::setOutputStream(ns::OutputStreamRef stream) {
  std::lock_guard guard(lock_);
  // Setting the current stream again is ignored so it is not closed under the connection.
  if (stream == outputStream_) return;
  if (outputStream_) outputStream_->close();
  outputStream_ = std::move(stream);
}

std::optional<ns::Bytes> APURLConnectionOperation::bytesWrittenToMemory() {
  ns::Value written = outputStream()->propertyForKey(ns::NSStreamDataWrittenToMemoryStreamKey);
  // nullopt when the stream has no written-to-memory data, as for a stream set by the caller.
  if (const ns::Bytes* bytes = written.bytes()) return *bytes;
  return std::nullopt;
}

// Each field gets a getter and a setter that both hold lock_.
#define AP_ACCESSOR(Type, getter, setter, field)          \
  Type APURLConnectionOperation::getter() const {         \
    std::lock_guard guard(lock_);                         \
    return field;                                         \
  }                                                       \
  void APURLConnectionOperation::setter(Type value) {     \
    std::lock_guard guard(lock_);                         \
    field = std::move(value);                             \
  }
AP_ACCESSOR(bool, allowsInvalidSSLCertificate, setAllowsInvalidSSLCertificate, allowsInvalidSSLCertificate_)
AP_ACCESSOR(bool, shouldUseCredentialStorage, setShouldUseCredentialStorage, shouldUseCredentialStorage_)
AP_ACCESSOR(APURLConnectionOperationSSLPinningMode, SSLPinningMode, setSSLPinningMode, pinningMode_)
AP_ACCESSOR(ns::URLCredentialRef, credential, setCredential, credential_)
AP_ACCESSOR(ns::Dictionary, userInfo, setUserInfo, userInfo_)
AP_ACCESSOR(std::vector<ns::RunLoopMode>, runLoopModes, setRunLoopModes, runLoopModes_)
#undef AP_ACCESSOR

void APURLConnectionOperation::setUploadProgressBlock(ProgressBlock block) {
  std::lock_guard guard(lock_);
  uploadProgress_ = std::move(block);
}
void APURLConnectionOperation::setDownloadProgressBlock(ProgressBlock block) {
  std::lock_guard guard(lock_);
  downloadProgress_ = std::move(block);
}
void APURLConnectionOperation::setWillSendRequestForAuthenticationChallengeBlock(AuthenticationChallengeBlock block) {
  std::lock_guard guard(lock_);
  authenticationChallenge_ = std::move(block);
}
void APURLConnectionOperation::setCacheResponseBlock(CacheResponseBlock block) {
  std::lock_guard guard(lock_);
  cacheResponse_ = std::move(block);
}
void APURLConnectionOperation::setRedirectResponseBlock(RedirectResponseBlock block) {
  std::lock_guard guard(lock_);
  redirectResponse_ = std::move(block);
}

// -- Connection delegate -------------------------------------------------------------------------

bool APURLConnectionOperation::isCurrent(const ns::URLConnection& connection) const {
  std::lock_guard guard(lock_);
  // Identity check: callbacks from a connection that pause dropped or that was replaced are
  // ignored.
  return connection_.get() == &connection;
}

ns::URLRequestRef APURLConnectionOperation::connectionWillSendRequest(ns::URLConnection& connection,
                                                                      const ns::URLRequestRef& request,
                                                                      const ns::URLResponseRef& redirectResponse) {
  RedirectResponseBlock block;
  {
    std::lock_guard guard(lock_);
    // The block is copied out so the caller's code runs without lock_ held; with no block the
    // proposed request goes ahead unchanged.
    block = redirectResponse_;
  }
  return block ? block(connection, request, redirectResponse) : request;
}

void APURLConnectionOperation::connectionDidReceiveResponse(ns::URLConnection& connection,
                                                            const ns::URLResponseRef& response) {
  std::lock_guard guard(lock_);
  if (!isCurrent(connection)) return;
  response_ = response;
  // The stream opens on the answer, before the first body bytes arrive.
  outputStream()->open();
}

void APURLConnectionOperation::connectionDidReceiveData(ns::URLConnection& connection, const ns::Bytes& data) {
  long long expected = -1;
  {
    std::lock_guard guard(lock_);
    if (!isCurrent(connection)) return;
    ns::OutputStreamRef stream = outputStream();
    // A stream that reports no space drops the bytes; the in-memory stream always has space.
    if (stream->hasSpaceAvailable()) {
      std::size_t written = 0;
      // write may accept fewer bytes than offered, so it loops; a zero or negative result stops it
      // and the rest of the chunk is dropped.
      while (written < data.size()) {
        long n = stream->write(data.data() + written, data.size() - written);
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
      }
    }
    // -1 stays when there is no answer yet.
    if (response_) expected = response_->expectedContentLength();
  }
  auto self = sharedFromThis<APURLConnectionOperation>();
  auto length = static_cast<std::int64_t>(data.size());
  // The total is updated on the main queue, in chunk order: chunks of 100 and 50 bytes with a
  // length of 400 call the block with (100, 100, 400), then (50, 150, 400).
  dispatch::async(dispatch::main(), [self, length, expected] {
    ProgressBlock block;
    std::int64_t total;
    {
      std::lock_guard guard(self->lock_);
      self->totalBytesRead_ += length;
      total = self->totalBytesRead_;
      block = self->downloadProgress_;
    }
    if (block) block(length, total, expected);
  });
}

void APURLConnectionOperation::connectionDidSendBodyData(ns::URLConnection& connection, long bytesWritten,
                                                         long totalBytesWritten, long totalBytesExpectedToWrite) {
  ProgressBlock block;
  {
    std::lock_guard guard(lock_);
    if (!isCurrent(connection)) return;
    block = uploadProgress_;
  }
  // The block is read at callback time; with none set, nothing is dispatched.
  if (!block) return;
  dispatch::async(dispatch::main(), [block, bytesWritten, totalBytesWritten, totalBytesExpectedToWrite] {
    block(bytesWritten, totalBytesWritten, totalBytesExpectedToWrite);
  });
}

ns::CachedURLResponseRef APURLConnectionOperation::connectionWillCacheResponse(
    ns::URLConnection& connection, const ns::CachedURLResponseRef& cachedResponse) {
  CacheResponseBlock block;
  {
    std::lock_guard guard(lock_);
    block = cacheResponse_;
  }
  if (block) return block(connection, cachedResponse);
  // Without a block, a cancelled operation caches nothing and any other caches the proposed
  // answer.
  return isCancelled() ? nullptr : cachedResponse;
}

void APURLConnectionOperation::connectionDidFinishLoading(ns::URLConnection& connection) {
  std::lock_guard guard(lock_);
  if (!isCurrent(connection)) return;
  // The bytes are read while the stream is still open, then the stream is closed.
  responseData_ = bytesWrittenToMemory();
  outputStream()->close();
  finish();
  // Dropped after finish, so isCurrent ignores any later callback from this connection.
  connection_.reset();
}

void APURLConnectionOperation::connectionDidFailWithError(ns::URLConnection& connection, const ns::ErrorRef& error) {
  std::lock_guard guard(lock_);
  if (!isCurrent(connection)) return;
  // Logs the originally requested URL, not any redirect target.
  ns::log(ns::requestFailureLine("APURLConnectionOperation", connection.originalRequest()->URL(), error));
  error_ = error;
  outputStream()->close();
  finish();
  connection_.reset();
}

bool APURLConnectionOperation::connectionShouldUseCredentialStorage(ns::URLConnection&) { return shouldUseCredentialStorage(); }

void APURLConnectionOperation::connectionWillSendRequestForAuthenticationChallenge(
    ns::URLConnection& connection, const ns::URLAuthenticationChallengeRef& challenge) {
  AuthenticationChallengeBlock block;
  ns::URLCredentialRef credential;
  {
    std::lock_guard guard(lock_);
    block = authenticationChallenge_;
    credential = credential_;
  }
  // A caller's block takes over entirely and must answer the challenge itself.
  if (block) {
    block(connection, challenge);
    return;
  }
  const auto& space = challenge->protectionSpace();
  if (space && space->authenticationMethod() == ns::NSURLAuthenticationMethodServerTrust) {
    handleServerTrust(challenge);
    return;
  }
  // The stored credential is offered only on the first attempt, so a rejected one is not sent
  // again.
  if (challenge->previousFailureCount() == 0 && credential)
    challenge->sender()->useCredential(credential, *challenge);
  else
    challenge->sender()->continueWithoutCredential(*challenge);
}

void APURLConnectionOperation::handleServerTrust(const ns::URLAuthenticationChallengeRef& challenge) {
  // A challenge without a trust object is cancelled, since accepted stays false.
  sec::TrustRef trust = challenge->protectionSpace()->serverTrust();
  bool accepted = false;
  if (trust) {
    // Every mode evaluates the chain and the host name first; pinning narrows what passes.
    switch (SSLPinningMode()) {
      case APSSLPinningModePublicKey:
        accepted = sec::Trust::isTrustedResult(trust->evaluate()) &&
                   sec::chainContainsPublicKey(*trust, pinnedPublicKeys());
        break;
      case APSSLPinningModeCertificate: {
        // A pinned certificate is an anchor of its own, next to the device's.
        std::vector<sec::CertificateRef> anchors;
        for (const auto& der : pinnedCertificates())
          if (auto certificate = sec::Certificate::createWithData(der)) anchors.push_back(certificate);
        trust->setAnchorCertificates(anchors);
        trust->setAnchorCertificatesOnly(false);
        accepted = sec::Trust::isTrustedResult(trust->evaluate()) &&
                   sec::chainContainsCertificate(*trust, pinnedCertificates());
        break;
      }
      default:
        accepted = sec::Trust::isTrustedResult(trust->evaluate());
        break;
    }
  }
  if (accepted)
    challenge->sender()->useCredential(ns::URLCredential::credentialForTrust(trust), *challenge);
  else
    challenge->sender()->cancelAuthenticationChallenge(*challenge);
}

// -- Copying, archiving, description -------------------------------------------------------------

std::shared_ptr<APURLConnectionOperation> APURLConnectionOperation::copy() const {
  // Makes an instance of the same registered runtime class when one exists, falling back to the
  // base class.
  auto cls = objc::getClass(className());
  auto copy = cls ? std::dynamic_pointer_cast<APURLConnectionOperation>(cls->createInstance()) : nullptr;
  if (!copy) copy = std::make_shared<APURLConnectionOperation>();
  std::lock_guard guard(lock_);
  // Only the request, the blocks and the invalid-certificate flag are copied; state, answer, data,
  // error, credential, pinning mode and run-loop modes start at their defaults.
  copy->request_ = request_;
  copy->uploadProgress_ = uploadProgress_;
  copy->downloadProgress_ = downloadProgress_;
  copy->authenticationChallenge_ = authenticationChallenge_;
  copy->cacheResponse_ = cacheResponse_;
  copy->redirectResponse_ = redirectResponse_;
  copy->allowsInvalidSSLCertificate_ = allowsInvalidSSLCertificate_;
  return copy;
}

void APURLConnectionOperation::encodeWithCoder(ns::KeyedArchiver& coder) const {
  // Archiving stops a running load first, so it can start over from the archive.
  auto* self = const_cast<APURLConnectionOperation*>(this);
  self->pause();
  std::lock_guard guard(lock_);
  // The coded parts stay alive until the end: the archiver tells containers apart by address.
  ns::Value request = encodeRequest(request_);
  ns::Value response = encodeResponse(response_);
  ns::Value error = encodeError(error_);
  coder.encodeObject(request, "request");
  // Executing and paused are stored as ready, so a restored operation can be started again:
  // executing becomes ready, while finished stays finished.
  APOperationState stored = state_ == APOperationExecutingState || state_ == APOperationPausedState
                                ? APOperationReadyState
                                : state_;
  coder.encodeInteger(stored, "state");
  coder.encodeBool(isCancelled(), "isCancelled");
  coder.encodeObject(response, "response");
  coder.encodeObject(error, "error");
  // Written only when present; a missing entry decodes as no data.
  if (responseData_) coder.encodeObject(ns::Value::data(*responseData_), "responseData");
  coder.encodeObject(ns::Value(static_cast<long long>(totalBytesRead_)), "totalBytesRead");
  coder.encodeObject(ns::Value(allowsInvalidSSLCertificate_), "allowsInvalidSSLCertificate");
}

bool APURLConnectionOperation::initWithCoder(ns::KeyedUnarchiver& coder) {
  // An archive whose request or answer has a head past the network's limits was not made here.
  bool refused = false;
  ns::URLRequestRef request = decodeRequest(coder.decodeObjectOfClasses(plainClasses(), "request"), &refused);
  ns::URLResponseRef response = decodeResponse(coder.decodeObjectOfClasses(plainClasses(), "response"), &refused);
  // Refused before any field is set, so a rejected archive leaves the object unchanged.
  if (refused) return false;
  std::lock_guard guard(lock_);
  request_ = request;
  setState(static_cast<APOperationState>(coder.decodeInt64ForKey("state")));
  if (coder.decodeBoolForKey("isCancelled")) Operation::cancel();
  response_ = response;
  error_ = decodeError(coder.decodeObjectOfClasses(plainClasses(), "error"));
  ns::Value data = coder.decodeObjectOfClass("NSData", "responseData");
  if (const ns::Bytes* bytes = data.bytes()) responseData_ = *bytes;
  ns::Value total = coder.decodeObjectOfClass("NSNumber", "totalBytesRead");
  // A missing or non-numeric total becomes 0, and the invalid-certificate flag below becomes
  // false.
  totalBytesRead_ = total.number() ? total.number()->longLongValue() : 0;
  ns::Value allows = coder.decodeObjectOfClass("NSNumber", "allowsInvalidSSLCertificate");
  allowsInvalidSSLCertificate_ = allows.number() && allows.number()->boolValue();
  // Also false when the unarchiver recorded an error while decoding.
  return coder.error() == nullptr;
}

std::string APURLConnectionOperation::description() const {
  std::lock_guard guard(lock_);
  // Prints the class name, address, state key, the cancelled flag and the request and answer, or
  // empty values when they are null.
  return ns::format("<%@: %p, state: %@, cancelled: %@ request: %@, response: %@>", className(),
                    static_cast<const void*>(this), stateKey(state_), std::string(isCancelled() ? "YES" : "NO"),
                    request_ ? ns::Value(request_) : ns::Value(), response_ ? ns::Value(response_) : ns::Value());
}
