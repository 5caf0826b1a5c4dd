/*
 * Runs one URL request as a queue operation. start moves Ready to Executing and posts
 * startConnection to the network thread's run loop, which opens the connection. Connection
 * callbacks collect cookies, the response and the body into a memory stream. endLoading and
 * cancelConnection call finish, which runs readAnswer, then didFinish, then sets Finished.
 * stateTransitionIsValid checks each state move, and moves are announced to key-path observers
 * outside the lock. The network thread, the default queue and the activity indicator handler are
 * shared by all operations.
 */
#include "rpc/DTURLRequestOperation.h"

#include "platform/core/Log.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/PercentEncoding.h"
#include "platform/net/URLError.h"
#include "rpc/APHTTPCookieStorage.h"
#include "rpc/DTGZipUtil.h"

namespace {

// Process-wide state: the handler is called on the main queue, and visible records the last state
// asked for.
struct IndicatorState {
  std::mutex mutex;
  std::function<void(bool)> handler;
  std::atomic<bool> visible{false};
};

IndicatorState& indicator() {
  // Never destroyed, so indicator calls made during exit never touch a destroyed object.
  static auto* state = new IndicatorState;
  return *state;
}

}  // namespace

// --- creation -----------------------------------------------------------------------------------

DTURLRequestOperation::DTURLRequestOperation() { commonInit(); }

DTURLRequestOperation::DTURLRequestOperation(ns::MutableURLRequestRef request)
    : DTURLRequestOperation(std::move(request), ns::OutputStream::outputStreamToMemory()) {}

DTURLRequestOperation::DTURLRequestOperation(ns::MutableURLRequestRef request, ns::OutputStreamRef outputStream) {
  commonInit();
  request_ = std::move(request);
  outputStream_ = std::move(outputStream);
}

void DTURLRequestOperation::commonInit() {
  // Connection and stream are scheduled in each of these modes when the connection opens.
  runLoopModes_ = {ns::NSRunLoopCommonModes};
  setState(StateReady);
  createdThread_ = std::this_thread::get_id();
}

DTURLRequestOperation::~DTURLRequestOperation() {
  if (outputStream_) outputStream_->close();
}

// --- states -------------------------------------------------------------------------------------

std::string DTURLRequestOperation::keyPathFromState(std::int32_t state) {
  switch (state) {
    case StateReady: return "isReady";
    case StateExecuting: return "isExecuting";
    case StateFinished: return "isFinished";
    case StatePaused: return "isPaused";
    // An unknown state announces the generic "state" key.
    default: return "state";
  }
}

bool DTURLRequestOperation::stateTransitionIsValid(std::int32_t from, std::int32_t to, bool cancelled) {
  switch (from) {
    case StateReady:
      if (to == StateExecuting || to == StatePaused) return true;
      // Ready goes straight to Finished only when the operation is cancelled.
      return to == StateFinished && cancelled;
    case StateExecuting:
      return to == StateFinished || to == StatePaused;
    case StateFinished:
      return false;
    case StatePaused:
      return to == StateReady;
    default:
      // An unknown current state allows any move.
      return true;
  }
}

std::int32_t DTURLRequestOperation::state() const {
  std::lock_guard lock(lock_);
  return state_;
}

void DTURLRequestOperation::setState(std::int32_t state) { moveTo(state); }

bool DTURLRequestOperation::moveTo(std::int32_t state) {
  std::int32_t old;
  {
    std::lock_guard lock(lock_);
    old = state_;
    if (!stateTransitionIsValid(old, state, isCancelled())) return false;
  }
  // Observers hear the move with no lock of the operation held: one that takes a lock of its own,
  // or asks the operation from another thread, can never meet this lock in the other order.
  std::string newKey = keyPathFromState(state), oldKey = keyPathFromState(old);
  // Example: Ready to Executing announces isExecuting and then isReady before the change, and
  // isReady and then isExecuting after it.
  announce(newKey, true);
  announce(oldKey, true);
  {
    // The state is checked again here: if another thread moved it between the two locks, this move
    // returns false after its prior announcements, with no matching after-announcements.
    std::lock_guard lock(lock_);
    if (state_ != old) return false;  // another move came first
    state_ = state;
  }
  // The queue reads the platform operation's own flags (and hears of them the same way).
  if (state == StateExecuting) {
    setExecuting(true);
  } else if (state == StateFinished) {
    setExecuting(false);
    setFinished(true);
  } else if (state == StatePaused) {
    setExecuting(false);
  }
  announce(oldKey, false);
  announce(newKey, false);
  return true;
}

int DTURLRequestOperation::addKeyPathObserver(KeyPathObserver observer) {
  std::lock_guard lock(lock_);
  // Tokens count up from nextObserver_, so each registration gets a token of its own.
  int token = nextObserver_++;
  observers_.emplace(token, std::move(observer));
  return token;
}

void DTURLRequestOperation::removeKeyPathObserver(int token) {
  std::lock_guard lock(lock_);
  observers_.erase(token);
}

void DTURLRequestOperation::announce(const std::string& keyPath, bool prior) {
  std::vector<KeyPathObserver> copy;
  {
    std::lock_guard lock(lock_);
    // Observers are copied out so that one may add or remove observers, or call back into the
    // operation, without this lock held.
    for (auto& [_, o] : observers_) copy.push_back(o);
  }
  for (auto& o : copy) o(keyPath, prior);
}

bool DTURLRequestOperation::isReady() const {
  std::lock_guard lock(lock_);
  // Both this operation's state and the platform operation's own readiness must agree.
  return state_ == StateReady && ns::Operation::isReady();
}

// --- running ------------------------------------------------------------------------------------

void DTURLRequestOperation::start() {
  // Of two starts at once only one moves the operation on.
  if (!isReady() || !moveTo(StateExecuting)) return;
  // The connection runs on runningThread's run loop, the shared DTRpcNetwork thread unless another
  // thread was set.
  auto self = sharedFromThis<DTURLRequestOperation>();
  if (auto loop = runningThread()->runLoop()) loop->perform([self] { self->startConnection(); }, runLoopModes());
}

void DTURLRequestOperation::startConnection() {
  enum class Next { Connected, Finish, Fail, Nothing };
  const Next next = [this] {
    std::lock_guard lock(lock_);
    if (isCancelled()) return Next::Finish;
    if (response_) return Next::Nothing;  // answered already; the subclass finishes it
    if (!request_) return Next::Fail;
    openConnection();
    return Next::Connected;
  }();
  // What follows announces states: never under the operation's lock.
  if (next == Next::Finish) finish();
  // A missing request fails as a bad URL through endLoading, so finish still runs.
  if (next == Next::Fail) endLoading(ns::makeURLError(ns::NSURLErrorBadURL, nullptr));
  if (next == Next::Connected) didStart();
}

void DTURLRequestOperation::openConnection() {
  if (request_->URL()) {
    // Cookies come from the RPC jar for this URL and replace any Cookie header set before.
    auto cookie = APHTTPCookieStorage::sharedHTTPCookieStorage()->httpCookieHeaderStrForUrl(request_->URL());
    request_->setValue(cookie, "Cookie");
  }
  // The gateway's cookies live in the RPC jar alone: the platform's shared jar neither adds to
  // the request nor keeps what the answer sets.
  request_->setHTTPShouldHandleCookies(false);
  const auto& body = request_->HTTPBody();
  // Bodies shorter than kGZipThreshold go out uncompressed even when gzip is asked for.
  if (body && requestBodyGZip_ && body->size() >= kGZipThreshold) {
    if (auto compressed = DTGZipUtil::compressGZip(*body)) {
      std::size_t length = compressed->size();
      request_->setHTTPBody(std::move(*compressed));
      request_->setValue("gzip", "Content-Encoding");
      // Content-Length is rewritten to the compressed size, since the constructor set the
      // uncompressed one.
      request_->setValue(std::to_string(length), "Content-Length");
    }
    // Otherwise the body goes out as it is rather than not at all.
  }
  // A limit already on the request is kept; only a limit of 0 takes maximumAnswerLength_.
  if (request_->maximumAnswerLength() == 0) request_->setMaximumAnswerLength(maximumAnswerLength_);
  // The gateway is reached over https; its answer may not send the call on in the clear.
  request_->setRefusesInsecureRedirects(true);
  auto self = sharedFromThis<DTURLRequestOperation>();
  // The connection is created without starting, so it can be scheduled in the modes below before
  // start.
  connection_ = ns::URLConnection::create(request_, std::static_pointer_cast<ns::URLConnectionDelegate>(self), false);
  // This is the current run loop, which is runningThread's, because startConnection was performed
  // there.
  auto loop = ns::RunLoop::current();
  for (const auto& mode : runLoopModes_) {
    connection_->scheduleInRunLoop(loop, mode);
    if (outputStream_) outputStream_->scheduleInRunLoop(loop, mode);
  }
  connection_->start();
}

void DTURLRequestOperation::cancel() {
  {
    std::lock_guard lock(lock_);
    // Only a started, unfinished, not yet cancelled operation is cancelled here; a still-ready one
    // returns at once.
    if (isFinished() || isCancelled() || isReady() || cancelAnnounced_) return;
    cancelAnnounced_ = true;
    // Set first: an answer that ends the operation from now on ends it as cancelled.
    error_ = ns::makeURLError(ns::NSURLErrorCancelled, request_ ? request_->URL() : nullptr);
  }
  announce("isCancelled", true);
  // The platform flag is set between the two announcements, so observers hear "before" and "after"
  // around the change.
  ns::Operation::cancel();
  announce("isCancelled", false);
  auto self = sharedFromThis<DTURLRequestOperation>();
  // The connection is cancelled later, on its own run loop.
  if (auto loop = runningThread()->runLoop()) loop->perform([self] { self->cancelConnection(); }, runLoopModes());
}

void DTURLRequestOperation::cancelConnection() {
  ns::ErrorRef stored;
  {
    std::lock_guard lock(lock_);
    // The answer may have ended the operation before this turn of the run loop.
    if (state_ == StateFinished || finishing_) return;
    if (connection_) connection_->cancel();
    stored = error_;
  }
  // endLoading then records the cancel error stored in cancel() and finishes.
  endLoading(stored);
}

void DTURLRequestOperation::finish() {
  // Only the first call gets past this line; later calls from endLoading, cancelConnection or
  // start return.
  if (finishing_.exchange(true)) return;
  auto self = sharedFromThis<DTURLRequestOperation>();
  // readAnswer may run the continuation on another queue; didFinish always runs before Finished is
  // set.
  readAnswer([self] {
    self->didFinish();
    self->setState(StateFinished);
  });
}

// The base class has no answer to read and goes on at once, on the calling thread.
void DTURLRequestOperation::readAnswer(std::function<void()> then) { then(); }

void DTURLRequestOperation::endLoading(const ns::ErrorRef& error) {
  {
    std::lock_guard lock(lock_);
    // A null error keeps any error already stored, such as the cancel error.
    if (error) error_ = error;
    if (outputStream_) outputStream_->close();
  }
  // finish may complete on another queue, so connection_ can be reset before Finished is set.
  finish();
  std::lock_guard lock(lock_);
  connection_.reset();
}

// --- connection events --------------------------------------------------------------------------

ns::URLRequestRef DTURLRequestOperation::connectionWillSendRequest(ns::URLConnection&, const ns::URLRequestRef& request,
                                                                   const ns::URLResponseRef& redirectResponse) {
  if (!redirectResponse || !request || !request->URL()) return request;
  // Only redirects are rewritten: the copy carries the RPC jar's cookies for the new URL.
  auto next = request->mutableCopy();
  next->setValue(APHTTPCookieStorage::sharedHTTPCookieStorage()->httpCookieHeaderStrForUrl(request->URL()), "Cookie");
  return next;
}

void DTURLRequestOperation::connectionDidReceiveResponse(ns::URLConnection&, const ns::URLResponseRef& response) {
  if (auto http = std::dynamic_pointer_cast<ns::HTTPURLResponse>(response))
    APHTTPCookieStorage::sharedHTTPCookieStorage()->setCookiesFromResponse(*http);
  std::lock_guard lock(lock_);
  response_ = response;
  if (outputStream_) outputStream_->open();
}

void DTURLRequestOperation::connectionDidReceiveData(ns::URLConnection&, const ns::Bytes& data) {
  std::lock_guard lock(lock_);
  // Bytes are counted whether or not they are written; they are written only when the stream
  // reports space.
  totalBytesRead_ += static_cast<std::int64_t>(data.size());
  if (outputStream_ && outputStream_->hasSpaceAvailable()) outputStream_->write(data.data(), data.size());
}

void DTURLRequestOperation::connectionDidFinishLoading(ns::URLConnection&) {
  {
    std::lock_guard lock(lock_);
    if (outputStream_) {
      ns::Value written = outputStream_->propertyForKey(ns::NSStreamDataWrittenToMemoryStreamKey);
      // The body is read back from the memory stream; with any other kind of stream, responseData_
      // stays unset.
      if (const ns::Bytes* bytes = written.bytes()) responseData_ = *bytes;
    }
  }
  endLoading(nullptr);
}

void DTURLRequestOperation::connectionDidFailWithError(ns::URLConnection& connection, const ns::ErrorRef& error) {
  ns::log(ns::requestFailureLine("DTURLRequestOperation", connection.originalRequest()->URL(), error));
  endLoading(error);
}

// --- answer -------------------------------------------------------------------------------------

std::optional<std::string> DTURLRequestOperation::responseString() {
  std::lock_guard lock(lock_);
  // The text is decoded once and kept until clearResponseString, which decodeAnswer calls after
  // swapping in a cached answer.
  if (!responseString_ && response_ && responseData_) {
    ns::StringEncoding encoding = ns::NSUTF8StringEncoding;
    // A declared charset overrides UTF-8; a charset the platform does not know maps to 0 and
    // leaves the text unset.
    if (const auto& name = response_->textEncodingName()) encoding = ns::encodingForIANACharSetName(*name);
    if (encoding != 0) {
      std::string_view bytes(reinterpret_cast<const char*>(responseData_->data()), responseData_->size());
      responseString_ = ns::decodeText(bytes, encoding);
    }
  }
  return responseString_;
}

void DTURLRequestOperation::clearResponseString() {
  std::lock_guard lock(lock_);
  responseString_.reset();
}

void DTURLRequestOperation::setResponse(ns::URLResponseRef response, std::optional<ns::Bytes> data) {
  std::lock_guard lock(lock_);
  response_ = std::move(response);
  responseData_ = std::move(data);
}

void DTURLRequestOperation::setRequest(ns::MutableURLRequestRef request) {
  std::lock_guard lock(lock_);
  request_ = std::move(request);
  // A request set after construction still gets a memory stream to collect the body.
  if (!outputStream_) outputStream_ = ns::OutputStream::outputStreamToMemory();
}

// --- hooks --------------------------------------------------------------------------------------

void DTURLRequestOperation::didStart() {
  // Switched on only when indicatorVisible_ is set; didFinish switches it off under the same flag.
  if (indicatorVisible_) switchNetworkActivityIndicator(true);
}

void DTURLRequestOperation::didFinish() {
  if (indicatorVisible_) switchNetworkActivityIndicator(false);
}

void DTURLRequestOperation::switchNetworkActivityIndicator(bool visible) {
  // The flag update and the handler call both happen on the main queue, in the order of the
  // switches.
  dispatch::async(dispatch::main(), [visible] {
    IndicatorState& s = indicator();
    std::function<void(bool)> handler;
    {
      std::lock_guard lock(s.mutex);
      // The handler is copied under the mutex and called outside it, so a handler may replace
      // itself without deadlock.
      handler = s.handler;
    }
    s.visible = visible;
    if (handler) handler(visible);
  });
}

void DTURLRequestOperation::setNetworkActivityIndicatorHandler(std::function<void(bool visible)> handler) {
  IndicatorState& s = indicator();
  std::lock_guard lock(s.mutex);
  s.handler = std::move(handler);
}

bool DTURLRequestOperation::isNetworkActivityIndicatorVisible() { return indicator().visible; }

// --- accessors ----------------------------------------------------------------------------------

ns::MutableURLRequestRef DTURLRequestOperation::request() const {
  std::lock_guard lock(lock_);
  return request_;
}

ns::URLResponseRef DTURLRequestOperation::response() const {
  std::lock_guard lock(lock_);
  return response_;
}

std::optional<ns::Bytes> DTURLRequestOperation::responseData() const {
  std::lock_guard lock(lock_);
  return responseData_;
}

ns::ErrorRef DTURLRequestOperation::error() const {
  std::lock_guard lock(lock_);
  return error_;
}

void DTURLRequestOperation::setError(ns::ErrorRef error) {
  std::lock_guard lock(lock_);
  error_ = std::move(error);
}

ns::OutputStreamRef DTURLRequestOperation::outputStream() const {
  std::lock_guard lock(lock_);
  return outputStream_;
}

ns::InputStreamRef DTURLRequestOperation::inputStream() const {
  std::lock_guard lock(lock_);
  return inputStream_;
}

void DTURLRequestOperation::setInputStream(ns::InputStreamRef stream) {
  std::lock_guard lock(lock_);
  inputStream_ = std::move(stream);
}

std::vector<ns::RunLoopMode> DTURLRequestOperation::runLoopModes() const {
  std::lock_guard lock(lock_);
  return runLoopModes_;
}

void DTURLRequestOperation::setRunLoopModes(std::vector<ns::RunLoopMode> modes) {
  std::lock_guard lock(lock_);
  runLoopModes_ = std::move(modes);
}

std::shared_ptr<ns::Thread> DTURLRequestOperation::runningThread() const {
  std::lock_guard lock(lock_);
  // With no thread set, the shared DTRpcNetwork thread is used.
  return runningThread_ ? runningThread_ : URLRequestThread();
}

void DTURLRequestOperation::setRunningThread(std::shared_ptr<ns::Thread> thread) {
  std::lock_guard lock(lock_);
  runningThread_ = std::move(thread);
}

std::shared_ptr<ns::URLConnection> DTURLRequestOperation::connection() const {
  std::lock_guard lock(lock_);
  return connection_;
}

std::shared_ptr<ns::Thread> DTURLRequestOperation::URLRequestThread() {
  // Created once and never destroyed; every operation without a thread of its own shares this run
  // loop.
  static auto* thread = new std::shared_ptr<ns::Thread>(ns::Thread::runLoopThread("DTRpcNetwork"));
  return *thread;
}

std::shared_ptr<ns::OperationQueue> DTURLRequestOperation::defaultOperationQueue() {
  // The process-wide default queue, created once and never destroyed.
  static auto* queue = new std::shared_ptr<ns::OperationQueue>(std::make_shared<ns::OperationQueue>());
  return *queue;
}
