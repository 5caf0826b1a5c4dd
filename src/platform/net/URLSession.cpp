/*
 * Runs URL session tasks from creation to completion and serialises their delegate and
 * completion-handler events on one operation queue. Every task is made by makeTask and then
 * recorded by registerTask. On its first resume, start sends it to beginTransfer, or queues it in
 * waiting_ if its host is at the per-host limit. Finished, cancelled and converted tasks go
 * through complete or taskEnded, which frees the connection slot, drops the task from tasks_ and
 * may end a session being invalidated. The session mutex guards tasks_, running_, waiting_, the
 * delegate and the invalidation flags, and each task's own mutex guards its state, transfer and
 * client. Events go through delegateQueue_, and each call that reports new work schedules a drain
 * on queue_.
 */
#include "platform/net/URLSession.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/core/Clock.h"
#include "platform/core/Exception.h"
#include "platform/core/Format.h"
#include "platform/foundation/Operation.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Sandbox.h"
#include "platform/net/AsciiCase.h"
#include "platform/net/AnswerHead.h"
#include "platform/net/URLCacheLoad.h"
#include "platform/net/URLError.h"
#include "platform/net/URLSessionDelegateQueue.h"
#include "platform/net/URLSessionTaskClient.h"

namespace ns {

namespace {

// The error names the task's current request URL, or no URL when there is no request.
ErrorRef cancelledError(const URLSessionTask& task, const Dictionary& extra = Dictionary()) {
  auto request = task.currentRequest();
  return makeURLError(NSURLErrorCancelled, request ? request->URL() : nullptr, extra);
}

// Resume data is one small dictionary (the address, the bytes received, the partial file's path
// and the answer's entity tag, a field of a head); what a cancelled download leaves is read back,
// nothing much larger is.
constexpr PropertyListBudget kResumeDataBudget{16, 2 * AnswerHead::kMaxBytes};

// The four trailing pattern characters, ".tmp", survive mkstemps, which creates the file with a
// unique name. The descriptor is closed at once and only the path is kept. Failure gives an empty
// path, which later callers treat as "no file".
std::string temporaryDownloadPath() {
  std::string dir = Sandbox::isConfigured() ? Sandbox::temporaryDirectory() : std::filesystem::temp_directory_path().string();
  std::string pattern = dir + "/CFNetworkDownload_XXXXXX.tmp";
  int fd = ::mkstemps(pattern.data(), 4);
  if (fd < 0) return {};
  ::close(fd);
  return pattern;
}

}  // namespace

// --- making sessions and tasks ------------------------------------------------------------------------

URLSession::URLSession(URLSessionConfigurationRef configuration, std::shared_ptr<URLSessionDelegate> delegate,
                       std::shared_ptr<OperationQueue> queue, bool shared)
    : configuration_(std::move(configuration)), queue_(std::move(queue)), shared_(shared), delegate_(std::move(delegate)) {
  // A null configuration gets the default one. A null queue gets a private queue limited to one
  // operation at a time, so drains of the delegate queue never overlap.
  if (!configuration_) configuration_ = URLSessionConfiguration::defaultSessionConfiguration();
  if (!queue_) {
    queue_ = std::make_shared<OperationQueue>();
    queue_->setMaxConcurrentOperationCount(1);
    queue_->setName(format("NSOperationQueue %p (QOS: UNSPECIFIED)", static_cast<const void*>(queue_.get())));
  }
}

URLSession::~URLSession() = default;

// The heap-held reference is never deleted, so the shared session is not destroyed at program
// exit. Its shared flag exempts it from invalidation and from the error on task creation.
URLSessionRef URLSession::sharedSession() {
  static URLSessionRef* session = new URLSessionRef(
      std::make_shared<URLSession>(URLSessionConfiguration::defaultSessionConfiguration(), nullptr, nullptr, true));
  return *session;
}

URLSessionRef URLSession::sessionWithConfiguration(const URLSessionConfigurationRef& configuration) {
  return sessionWithConfiguration(configuration, nullptr, nullptr);
}

URLSessionRef URLSession::sessionWithConfiguration(const URLSessionConfigurationRef& configuration,
                                                   std::shared_ptr<URLSessionDelegate> delegate,
                                                   std::shared_ptr<OperationQueue> delegateQueue) {
  // The configuration is copied here, and configuration() hands out copies. Changes the caller
  // makes to either object never reach the session.
  auto copy = configuration ? configuration->copy() : URLSessionConfiguration::defaultSessionConfiguration();
  return std::make_shared<URLSession>(copy, std::move(delegate), std::move(delegateQueue), false);
}

URLSessionConfigurationRef URLSession::configuration() const { return configuration_->copy(); }

std::shared_ptr<URLSessionDelegate> URLSession::delegate() const {
  std::lock_guard lock(mutex_);
  return delegate_;
}

std::optional<std::string> URLSession::sessionDescription() const {
  std::lock_guard lock(mutex_);
  return description_;
}

void URLSession::setSessionDescription(std::optional<std::string> text) {
  std::lock_guard lock(mutex_);
  description_ = std::move(text);
}

// Returns the delegate only if it answers the selector. After invalidation the delegate has been
// released, so this returns null.
std::shared_ptr<URLSessionDelegate> URLSession::delegateFor(std::string_view selector) const {
  std::lock_guard lock(mutex_);
  if (delegate_ && delegate_->respondsToSelector(selector)) return delegate_;
  return nullptr;
}

template <class T>
std::shared_ptr<T> URLSession::makeTask(const URLRequestRef& request) {
  // The original request is copied, and current_ starts as that same copy. When there is no
  // request, both are null and the expected upload length stays at its default.
  auto task = std::make_shared<T>(URLSessionTask::Passkey());
  task->session_ = sharedFromThis<URLSession>();
  task->identifier_ = nextIdentifier_++;
  task->original_ = request ? request->copy() : nullptr;
  task->current_ = task->original_;
  if (request) task->expectedToSend_ = URLTransfer::expectedBodyLength(*request);
  return task;
}

// Creating a task after invalidation began raises, except on the shared session.
// sessionWhileActive_ keeps the session alive until taskEnded clears it.
void URLSession::registerTask(const URLSessionTaskRef& task) {
  std::lock_guard lock(mutex_);
  if (invalidating_ && !shared_)
    objc::Exception::raise("NSGenericException", "Task created in a session that has been invalidated");
  task->sessionWhileActive_ = sharedFromThis<URLSession>();
  tasks_.push_back(task);
}

URLSessionDataTaskRef URLSession::dataTaskWithRequest(const URLRequestRef& request) {
  auto task = makeTask<URLSessionDataTask>(request);
  registerTask(task);
  return task;
}

URLSessionDataTaskRef URLSession::dataTaskWithRequest(const URLRequestRef& request, DataCompletionHandler completion) {
  auto task = makeTask<URLSessionDataTask>(request);
  // hasCompletionHandler_ outlives completion_, which complete() clears after calling it. A task
  // made with a handler therefore never falls back to the delegate's completion callback.
  task->hasCompletionHandler_ = static_cast<bool>(completion);
  task->completion_ = std::move(completion);
  registerTask(task);
  return task;
}

URLSessionDataTaskRef URLSession::dataTaskWithURL(const URLRef& url) {
  return dataTaskWithRequest(URLRequest::requestWithURL(url));
}

URLSessionDataTaskRef URLSession::dataTaskWithURL(const URLRef& url, DataCompletionHandler completion) {
  return dataTaskWithRequest(URLRequest::requestWithURL(url), std::move(completion));
}

URLSessionUploadTaskRef URLSession::uploadTaskWithRequest(const URLRequestRef& request, const URLRef& fromFile) {
  return uploadTaskWithRequest(request, fromFile, nullptr);
}

URLSessionUploadTaskRef URLSession::uploadTaskWithRequest(const URLRequestRef& request, const URLRef& fromFile,
                                                          DataCompletionHandler completion) {
  auto task = makeTask<URLSessionUploadTask>(request);
  // A null or non-file URL gives an empty path, and a file that cannot be stat'ed makes the
  // expected upload size 0.
  std::string path = fromFile && fromFile->isFileURL() ? fromFile->path() : std::string();
  task->uploadFile_ = path;
  struct stat st;
  task->expectedToSend_ = !path.empty() && ::stat(path.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : 0;
  task->hasCompletionHandler_ = static_cast<bool>(completion);
  task->completion_ = std::move(completion);
  registerTask(task);
  return task;
}

URLSessionUploadTaskRef URLSession::uploadTaskWithRequest(const URLRequestRef& request, const Bytes& fromData) {
  return uploadTaskWithRequest(request, fromData, nullptr);
}

URLSessionUploadTaskRef URLSession::uploadTaskWithRequest(const URLRequestRef& request, const Bytes& fromData,
                                                          DataCompletionHandler completion) {
  auto task = makeTask<URLSessionUploadTask>(request);
  // The bytes are copied into the task, and effectiveRequest later sets them as the request body.
  task->uploadData_ = fromData;
  task->expectedToSend_ = static_cast<std::int64_t>(fromData.size());
  task->hasCompletionHandler_ = static_cast<bool>(completion);
  task->completion_ = std::move(completion);
  registerTask(task);
  return task;
}

// No body is supplied here; the expected length is what makeTask took from the request itself.
URLSessionUploadTaskRef URLSession::uploadTaskWithStreamedRequest(const URLRequestRef& request) {
  auto task = makeTask<URLSessionUploadTask>(request);
  registerTask(task);
  return task;
}

URLSessionDownloadTaskRef URLSession::downloadTaskWithRequest(const URLRequestRef& request) {
  return downloadTaskWithRequest(request, nullptr);
}

URLSessionDownloadTaskRef URLSession::downloadTaskWithRequest(const URLRequestRef& request,
                                                              DownloadCompletionHandler completion) {
  auto task = makeTask<URLSessionDownloadTask>(request);
  task->hasCompletionHandler_ = static_cast<bool>(completion);
  task->completion_ = std::move(completion);
  registerTask(task);
  return task;
}

URLSessionDownloadTaskRef URLSession::downloadTaskWithURL(const URLRef& url) {
  return downloadTaskWithRequest(URLRequest::requestWithURL(url));
}

URLSessionDownloadTaskRef URLSession::downloadTaskWithResumeData(const Bytes& resumeData) {
  return downloadTaskWithResumeData(resumeData, nullptr);
}

URLSessionDownloadTaskRef URLSession::downloadTaskWithResumeData(const Bytes& resumeData,
                                                                 DownloadCompletionHandler completion) {
  // The resume dictionary is parsed within kResumeDataBudget. Missing keys read as empty strings
  // or a null number, and those lead to a fresh download.
  Value info =
      PropertyListSerialization::propertyListWithData(resumeData, NSPropertyListImmutable, nullptr, nullptr, kResumeDataBudget);
  URLRef url = URL::URLWithString(info["NSURLSessionDownloadURL"].str());
  auto request = MutableURLRequest::requestWithURL(url);
  std::string path = info["NSURLSessionResumeInfoTempFileName"].str();
  Value offsetValue = info["NSURLSessionResumeBytesReceived"];
  const Number* offset = offsetValue.number();
  struct stat st;
  std::int64_t have = 0;
  // Only a temporary download file of our own, still holding what was received, is continued.
  std::string tmp = Sandbox::isConfigured() ? Sandbox::temporaryDirectory() : std::filesystem::temp_directory_path().string();
  // rfind(prefix, 0) == 0 tests that the path starts with the session's temporary download prefix.
  // Any "/../" rules out a path that only seems to lie inside it.
  bool ours = !path.empty() && path.rfind(tmp + "/CFNetworkDownload_", 0) == 0 && path.find("/../") == std::string::npos;
  // Resuming needs the partial file to hold exactly the counted bytes. Example: 1000 bytes counted
  // and a 1000-byte file give "Range: bytes=1000-", plus If-Range with the entity tag if there is
  // one. Any other size starts over without a Range field.
  if (url && ours && offset && ::stat(path.c_str(), &st) == 0 && st.st_size == offset->longLongValue()) {
    have = offset->longLongValue();
    request->setValue(format("bytes=%lld-", static_cast<long long>(have)), "Range");
    std::string etag = info["NSURLSessionResumeEntityTag"].str();
    if (!etag.empty()) request->setValue(etag, "If-Range");
  } else {
    path.clear();
  }
  // The task is registered first, and only then given the partial file and offset.
  // openDownloadFile reads them once the response arrives.
  auto task = downloadTaskWithRequest(request, std::move(completion));
  if (have > 0) {
    task->filePath_ = path;
    task->resumeOffset_ = have;
  }
  return task;
}

// --- resuming, suspending, cancelling -----------------------------------------------------------------

void URLSession::resumeTask(URLSessionTask& task) {
  // Only a suspended task resumes, and only a task whose session still exists. The first resume
  // starts the load. Later resumes unsuspend the transfer, unless the task still awaits the
  // delegate's answer to its response; answerResponse unsuspends it then.
  auto session = task.session_.lock();
  if (!session) return;
  bool first = false;
  URLTransferRef transfer;
  {
    std::lock_guard lock(task.mutex_);
    if (task.state_ != NSURLSessionTaskStateSuspended) return;
    first = !task.started_;
    task.started_ = true;
    if (!task.heldForResponse_) transfer = task.transfer_;
  }
  task.setState(NSURLSessionTaskStateRunning);
  if (first)
    session->start(task.sharedFromThis<URLSessionTask>());
  else if (transfer)
    transfer->setSuspended(false);
}

// Only a running task suspends. A task still waiting for a connection has no transfer yet, and
// beginTransfer starts it suspended.
void URLSession::suspendTask(URLSessionTask& task) {
  URLTransferRef transfer;
  {
    std::lock_guard lock(task.mutex_);
    if (task.state_ != NSURLSessionTaskStateRunning) return;
    transfer = task.transfer_;
  }
  task.setState(NSURLSessionTaskStateSuspended);
  if (transfer) transfer->setSuspended(true);
}

void URLSession::start(const URLSessionTaskRef& task) {
  URLRequestRef request = task->currentRequest();
  // The host is lowercased so "Example.com" and "example.com" share one connection count.
  std::string host = request && request->URL() && request->URL()->host() ? lowercase(*request->URL()->host()) : "";
  bool now = true;
  {
    std::lock_guard lock(mutex_);
    task->hostKey_ = host;
    // The asked-at time is taken before any wait for a slot, so the answer deadline counts the
    // time spent waiting.
    task->askedAt_ = core::Clock::current().now();
    long limit = configuration_->HTTPMaximumConnectionsPerHost();
    // An empty host, or a limit of 0 or less, means no limit. The task then never holds a counted
    // slot. Example: with a limit of 2 and two loads running to a host, a third joins waiting_
    // until releaseConnection hands it a slot.
    if (!host.empty() && limit > 0) {
      if (running_[host] >= limit) {
        waiting_[host].push_back(task);
        now = false;
      } else {
        ++running_[host];
        task->holdsConnection_ = true;
      }
    }
  }
  if (now) beginTransfer(task);
}

// Works on a mutable copy, so the task's current request stays as it was.
URLRequestRef URLSession::effectiveRequest(const URLSessionTask& task) const {
  URLRequestRef base = task.currentRequest();
  MutableURLRequestRef request = base ? base->mutableCopy() : MutableURLRequest::requestWithURL(nullptr);
  // A session-wide field is added only if the request lacks a field of that name, ignoring case.
  // The request's own value always wins.
  for (const auto& [key, value] : configuration_->HTTPAdditionalHeaders().entries()) {
    if (!key.string() || !value.string()) continue;
    if (!request->valueForHTTPHeaderField(*key.string())) request->setValue(*value.string(), *key.string());
  }
  // Any request whose time-out equals the 60-second default takes the configuration's value,
  // including one explicitly set to 60.
  if (request->timeoutInterval() == URLRequest::kDefaultTimeoutInterval)
    request->setTimeoutInterval(configuration_->timeoutIntervalForRequest());
  if (!configuration_->HTTPShouldSetCookies() || !configuration_->HTTPCookieStorage())
    request->setHTTPShouldHandleCookies(false);
  // Task-supplied upload data or an upload file replaces whatever body the request carried,
  // because each setter clears the other body form.
  if (task.uploadData_) request->setHTTPBody(*task.uploadData_);
  if (task.uploadFile_) {
    // A file body is streamed from the disk, its size announced.
    request->setHTTPBodyStream(InputStream::inputStreamWithFileAtPath(*task.uploadFile_));
    struct stat st;
    if (::stat(task.uploadFile_->c_str(), &st) == 0)
      request->setValue(std::to_string(static_cast<long long>(st.st_size)), "Content-Length");
  }
  return request;
}

// The client is told to handle challenges if the delegate answers either the session-level or the
// task-level challenge selector.
void URLSession::beginTransfer(const URLSessionTaskRef& task) {
  URLRequestRef request = effectiveRequest(*task);
  bool handlesChallenges = delegateFor(URLSessionSelector::DidReceiveChallenge) ||
                           delegateFor(URLSessionSelector::TaskDidReceiveChallenge);
  auto client = std::make_shared<URLSessionTaskClient>(sharedFromThis<URLSession>(), task, handlesChallenges);
  auto transfer = URLTransfer::create(request, client);
  transfer->setResourceTimeout(configuration_->timeoutIntervalForResource());
  transfer->setAskedAt(task->askedAt_);
  transfer->setCookieStorage(configuration_->HTTPCookieStorage());
  transfer->setURLCache(configuration_->URLCache(), true);
  bool cancelled;
  {
    // Cancellation is checked after the transfer is built. A task cancelled in the meantime
    // discards it unstarted, and cancelTask has already queued its completion.
    std::lock_guard lock(task->mutex_);
    cancelled = task->cancelRequested_;
    if (!cancelled) {
      task->transfer_ = transfer;
      task->client_ = client;
    }
  }
  if (cancelled) return;
  // A task suspended before its transfer existed has that transfer start suspended.
  if (task->state() == NSURLSessionTaskStateSuspended) transfer->setSuspended(true);
  transfer->start();
}

// Only a task that holds a counted slot gives one back, so calling this twice, or for a task that
// never waited on a limit, changes nothing.
void URLSession::releaseConnection(URLSessionTask& task) {
  URLSessionTaskRef next;
  {
    std::lock_guard lock(mutex_);
    if (!task.holdsConnection_) return;
    task.holdsConnection_ = false;
    long& count = running_[task.hostKey_];
    if (count > 0) --count;
    auto& queue = waiting_[task.hostKey_];
    // Waiting entries that expired, were cancelled or have finished are dropped. The first live
    // one takes over the slot, and the count goes back up for it. Its transfer begins after the
    // lock is released.
    while (!queue.empty() && !next) {
      next = queue.front().lock();
      queue.pop_front();
      if (next && (next->cancelRequested_ || next->finished_)) next.reset();
    }
    if (next) {
      ++count;
      next->holdsConnection_ = true;
    }
  }
  if (next) beginTransfer(next);
}

// The exchange makes a second cancel a no-op, and tasks that are not running or suspended ignore
// cancel. The slot is freed and the task's events are unblocked. Completion is queued behind
// events already queued for the task. The lambda holds the session weakly, so a pending completion
// does not keep it alive.
void URLSession::cancelTask(const URLSessionTaskRef& task, ErrorRef error) {
  URLTransferRef transfer;
  {
    std::lock_guard lock(task->mutex_);
    URLSessionTaskState s = task->state_;
    if (s != NSURLSessionTaskStateRunning && s != NSURLSessionTaskStateSuspended) return;
    if (task->cancelRequested_.exchange(true)) return;
    transfer = task->transfer_;
  }
  task->setState(NSURLSessionTaskStateCanceling);
  if (transfer) transfer->cancel();
  releaseConnection(*task);
  setBlocked(task, false);
  if (!error) error = cancelledError(*task);
  std::weak_ptr<URLSession> weak = sharedFromThis<URLSession>();
  enqueue(task, [weak, task, error] {
    if (auto s = weak.lock()) s->complete(task, error);
  });
}

// When the task cannot be cancelled, the handler hears nullopt at once. Otherwise it hears from
// the delegate queue, before completion.
void URLSession::cancelDownloadProducingResumeData(const std::shared_ptr<URLSessionDownloadTask>& task,
                                                   std::function<void(const std::optional<Bytes>&)> handler) {
  URLTransferRef transfer;
  {
    std::lock_guard lock(task->mutex_);
    URLSessionTaskState s = task->state_;
    if ((s != NSURLSessionTaskStateRunning && s != NSURLSessionTaskStateSuspended) || task->cancelRequested_.exchange(true)) {
      if (handler) handler(std::nullopt);
      return;
    }
    transfer = task->transfer_;
  }
  task->setState(NSURLSessionTaskStateCanceling);
  if (transfer) transfer->cancel();
  releaseConnection(*task);
  setBlocked(task, false);
  std::weak_ptr<URLSession> weak = sharedFromThis<URLSession>();
  enqueue(task, [weak, task, handler] {
    auto s = weak.lock();
    if (!s) return;
    std::optional<Bytes> data;
    auto http = std::dynamic_pointer_cast<HTTPURLResponse>(task->response());
    if (task->file_) {
      std::fflush(task->file_);
      long long size = std::ftell(task->file_);
      std::fclose(task->file_);
      task->file_ = nullptr;
      auto request = task->currentRequest();
      // Resume data is made only from a 200 or 206 answer with a known URL and a readable file
      // size. keepFile_ then stops complete() from deleting the partial file. The same bytes also
      // go into the cancellation error under the resume-data key.
      if (http && (http->statusCode() == 200 || http->statusCode() == 206) && request && request->URL() && size >= 0) {
        Dictionary info{{"NSURLSessionDownloadURL", request->URL()->absoluteString()},
                        {"NSURLSessionResumeBytesReceived", size},
                        {"NSURLSessionResumeInfoTempFileName", task->filePath_}};
        if (auto etag = http->valueForHTTPHeaderField("ETag")) info.setObject(*etag, "NSURLSessionResumeEntityTag");
        data = PropertyListSerialization::dataWithPropertyList(info, NSPropertyListBinaryFormat_v1_0);
        task->keepFile_ = true;
      }
    }
    if (handler) handler(data);
    Dictionary extra;
    if (data) extra.setObject(Value::data(*data), NSURLSessionDownloadTaskResumeData);
    s->complete(task, cancelledError(*task, extra));
  });
}

void URLSession::answerResponse(const URLSessionTaskRef& task, URLSessionResponseDisposition disposition) {
  // A become-download answer for a task that is not a data task falls through and is treated as
  // allow.
  if (disposition == NSURLSessionResponseCancel) {
    cancelTask(task, nullptr);
    return;
  }
  if (disposition == NSURLSessionResponseBecomeDownload) {
    if (auto data = std::dynamic_pointer_cast<URLSessionDataTask>(task)) return becomeDownload(data);
  }
  URLTransferRef transfer;
  {
    std::lock_guard lock(task->mutex_);
    // The transfer is unsuspended only if the task is running. A task suspended meanwhile has
    // heldForResponse_ cleared here, so its next resume unsuspends the transfer.
    task->heldForResponse_ = false;
    if (task->state_ == NSURLSessionTaskStateRunning) transfer = task->transfer_;
  }
  if (transfer) transfer->setSuspended(false);
  setBlocked(task, false);
}

void URLSession::becomeDownload(const std::shared_ptr<URLSessionDataTask>& task) {
  // A new download task, made from the data task's original request, takes over its transfer,
  // client, response, connection slot, byte counts and state. If the data task has already
  // finished or been cancelled, the new task is dropped unregistered.
  auto download = makeTask<URLSessionDownloadTask>(task->originalRequest());
  URLTransferRef transfer;
  std::shared_ptr<URLSessionTaskClient> client;
  {
    std::lock_guard lock(task->mutex_);
    if (task->finished_ || task->cancelRequested_) return;
    transfer = task->transfer_;
    client = task->client_;
    download->current_ = task->current_;
    download->response_ = task->response_;
    download->started_ = true;
    download->hostKey_ = task->hostKey_;
    download->transfer_ = transfer;
    download->client_ = client;
    task->transfer_.reset();
    task->client_.reset();
    task->heldForResponse_ = false;
  }
  {
    std::lock_guard lock(mutex_);
    // The slot passes to the download, so taskEnded on the data task does not free it.
    download->holdsConnection_ = task->holdsConnection_;
    task->holdsConnection_ = false;
    download->sessionWhileActive_ = sharedFromThis<URLSession>();
    tasks_.push_back(download);
  }
  download->received_ = task->countOfBytesReceived();
  download->sent_ = task->countOfBytesSent();
  download->expectedToSend_ = task->countOfBytesExpectedToSend();
  download->expectedToReceive_ = task->countOfBytesExpectedToReceive();
  download->state_ = task->state();
  // Retargeting sends the transfer's later bytes to the download. If the response is already
  // known, the file opens now so those bytes have somewhere to go.
  if (client) client->retarget(download);
  if (auto response = download->response()) openDownloadFile(*download, response);

  // The data task ends here without a completion of its own; its pending bytes go to the file.
  task->finished_ = true;
  task->setState(NSURLSessionTaskStateCompleted);
  std::weak_ptr<URLSession> weak = sharedFromThis<URLSession>();
  // The data task's pending events move to the download, preceded by the become-download callback.
  moveEvents(task, download, [weak, task, download] {
    if (auto s = weak.lock())
      if (auto d = s->delegateFor(URLSessionSelector::DataTaskDidBecomeDownloadTask))
        d->URLSessionDataTaskDidBecomeDownloadTask(*s, *task, *download);
  });
  taskEnded(task);
  // The transfer was left suspended while the response was held. It continues only if the download
  // inherited a running state.
  if (transfer && download->state() == NSURLSessionTaskStateRunning) transfer->setSuspended(false);
}

// --- downloads -----------------------------------------------------------------------------------------

void URLSession::openDownloadFile(URLSessionDownloadTask& task, const URLResponseRef& response) {
  // Only a resume offset, a 206 answer and an existing partial file together make the download
  // append. Otherwise any old partial file is deleted, and a fresh temporary file is written from
  // byte 0.
  if (task.file_) return;
  auto http = std::dynamic_pointer_cast<HTTPURLResponse>(response);
  std::int64_t offset = task.resumeOffset_;
  bool continues = offset > 0 && http && http->statusCode() == 206 && !task.filePath_.empty();
  if (!continues) {
    task.resumeOffset_ = 0;
    if (!task.filePath_.empty()) std::remove(task.filePath_.c_str());
    task.filePath_ = temporaryDownloadPath();
  }
  // A failed temporary path leaves file_ null; finishDownload turns that into error -3003.
  task.file_ = task.filePath_.empty() ? nullptr : std::fopen(task.filePath_.c_str(), continues ? "ab" : "wb");
  // The local offset still holds the resume offset, so even a restarted download tells the
  // delegate it resumed, at resumeOffset_ 0. Example: resuming at 1000 with 500 bytes expected
  // reports 1000 and 1500; an unknown length reports -1.
  if (offset > 0) {
    // A download made from resume data says where it goes on from, even when that is the start.
    if (auto d = delegateFor(URLSessionSelector::DownloadTaskDidResume)) {
      std::int64_t expected = response->expectedContentLength();
      d->URLSessionDownloadTaskDidResumeAtOffset(*this, task, task.resumeOffset_,
                                                 expected < 0 ? expected : task.resumeOffset_ + expected);
    }
  }
}

void URLSession::finishDownload(const std::shared_ptr<URLSessionDownloadTask>& task) {
  // A body that never arrived never opened a file. Opening one here still yields an empty file to
  // hand over.
  if (!task->file_) openDownloadFile(*task, task->response());
  if (task->file_) {
    std::fclose(task->file_);
    task->file_ = nullptr;
  }
  if (task->filePath_.empty()) {
    complete(task, makeURLError(-3003 /* cannot write the file */, task->currentRequest()->URL()));
    return;
  }
  URLRef location = URL::fileURLWithPath(task->filePath_, false);
  // The file is deleted as soon as the handler returns, so a handler that wants it must move or
  // copy it during the call. Setting finished_ first makes any later complete() return at once.
  if (task->hasCompletionHandler_) {
    // The handler hears the file and the completion in one call (complete() sees finished_).
    task->finished_ = true;
    task->setState(NSURLSessionTaskStateCompleted);
    if (task->completion_) task->completion_(location, task->response(), nullptr);
    std::remove(task->filePath_.c_str());
    task->completion_ = nullptr;
    task->client_.reset();
    task->transfer_.reset();
    taskEnded(task);
    return;
  }
  // The delegate gets the file before it is deleted, then completion follows with no error.
  if (auto d = delegateFor(URLSessionSelector::DownloadTaskDidFinishDownloading))
    d->URLSessionDownloadTaskDidFinishDownloadingToURL(*this, *task, location);
  // The delegate moved the file if it wanted it.
  std::remove(task->filePath_.c_str());
  complete(task, nullptr);
}

// --- completion and invalidation -----------------------------------------------------------------------

void URLSession::complete(const URLSessionTaskRef& task, ErrorRef error) {
  // The exchange lets only the first completion through. A task whose cancellation was requested
  // reports a cancelled error, even when the transfer ended cleanly.
  if (task->finished_.exchange(true)) return;
  if (!error && task->cancelRequested_) error = cancelledError(*task);
  {
    std::lock_guard lock(task->mutex_);
    task->error_ = error;
  }
  task->setState(NSURLSessionTaskStateCompleted);
  if (task->kind() == URLSessionTask::Kind::Download) {
    auto& dl = static_cast<URLSessionDownloadTask&>(*task);
    if (dl.file_) {
      std::fclose(dl.file_);
      dl.file_ = nullptr;
    }
    // An error deletes the partial file unless cancelling produced resume data that points at it.
    if (error && !dl.keepFile_ && !dl.filePath_.empty()) std::remove(dl.filePath_.c_str());
    if (dl.hasCompletionHandler_) {
      if (dl.completion_) dl.completion_(nullptr, task->response(), error);
      dl.completion_ = nullptr;
    } else if (auto d = delegateFor(URLSessionSelector::TaskDidComplete)) {
      d->URLSessionTaskDidCompleteWithError(*this, *task, error);
    }
  } else {
    auto& data = static_cast<URLSessionDataTask&>(*task);
    if (data.hasCompletionHandler_) {
      std::optional<Bytes> body;
      // A data task's handler gets the collected body only on success. On error the body is
      // nullopt and the collected bytes are discarded.
      if (!error) body = std::move(data.collected_);
      data.collected_.clear();
      if (data.completion_) data.completion_(body, task->response(), error);
      data.completion_ = nullptr;
    } else if (auto d = delegateFor(URLSessionSelector::TaskDidComplete)) {
      d->URLSessionTaskDidCompleteWithError(*this, *task, error);
    }
  }
  {
    std::lock_guard lock(task->mutex_);
    task->client_.reset();
    task->transfer_.reset();
  }
  // The slot is freed after the callbacks return, and then taskEnded may end an invalidating
  // session.
  releaseConnection(*task);
  taskEnded(task);
}

void URLSession::taskEnded(const URLSessionTaskRef& task) {
  {
    std::lock_guard lock(mutex_);
    // Dropping sessionWhileActive_ releases the task's strong reference to the session.
    std::erase(tasks_, task);
    task->sessionWhileActive_.reset();
  }
  checkInvalidation();
}

void URLSession::finishTasksAndInvalidate() {
  // The shared session is never invalidated. Repeat calls do nothing, because invalidating_ is set
  // only once.
  if (shared_) return;
  {
    std::lock_guard lock(mutex_);
    if (invalidating_) return;
    invalidating_ = true;
  }
  checkInvalidation();
}

void URLSession::invalidateAndCancel() {
  if (shared_) return;
  std::vector<URLSessionTaskRef> running;
  {
    std::lock_guard lock(mutex_);
    if (invalidating_) return;
    invalidating_ = true;
    // The task list is copied under the lock and cancelled outside it, because cancelling takes
    // the session mutex again.
    running = tasks_;
  }
  for (const auto& task : running) task->cancel();
  checkInvalidation();
}

void URLSession::checkInvalidation() {
  {
    std::lock_guard lock(mutex_);
    // The session is invalidated exactly once, when invalidation was asked for and no tasks
    // remain.
    if (!invalidating_ || invalidated_ || !tasks_.empty()) return;
    invalidated_ = true;
  }
  std::weak_ptr<URLSession> weak = sharedFromThis<URLSession>();
  enqueueSession([weak] {
    auto s = weak.lock();
    if (!s) return;
    if (auto d = s->delegateFor(URLSessionSelector::DidBecomeInvalid)) d->URLSessionDidBecomeInvalidWithError(*s, nullptr);
    std::shared_ptr<URLSessionDelegate> released;
    {
      // The session lets go of its delegate once it has told it.
      std::lock_guard lock(s->mutex_);
      // The delegate is moved into a local, so it is released after the lock, once the
      // invalidation callback has been delivered.
      released = std::move(s->delegate_);
    }
  });
}

void URLSession::currentTasks(std::vector<URLSessionDataTaskRef>& dataTasks,
                              std::vector<URLSessionUploadTaskRef>& uploadTasks,
                              std::vector<URLSessionDownloadTaskRef>& downloadTasks) const {
  std::vector<URLSessionTaskRef> tasks;
  {
    std::lock_guard lock(mutex_);
    tasks = tasks_;
  }
  for (const auto& task : tasks) {
    // Tasks that have already finished are left out. Upload is tried first, so a task that matches
    // more than one cast lands in only the first list that fits.
    if (task->finished_) continue;
    if (auto upload = std::dynamic_pointer_cast<URLSessionUploadTask>(task))
      uploadTasks.push_back(upload);
    else if (auto data = std::dynamic_pointer_cast<URLSessionDataTask>(task))
      dataTasks.push_back(data);
    else if (auto download = std::dynamic_pointer_cast<URLSessionDownloadTask>(task))
      downloadTasks.push_back(download);
  }
}

void URLSession::getTasksWithCompletionHandler(TasksHandler handler) {
  if (!handler) return;
  // The lists are the tasks at the time of asking: a task made after the question is not in the
  // answer, however late the delegate queue gets to it.
  auto data = std::make_shared<std::vector<URLSessionDataTaskRef>>();
  auto upload = std::make_shared<std::vector<URLSessionUploadTaskRef>>();
  auto download = std::make_shared<std::vector<URLSessionDownloadTaskRef>>();
  currentTasks(*data, *upload, *download);
  // The handler is copied into the event and runs on the delegate queue with the snapshot taken
  // here.
  enqueueSession([data, upload, download, handler] { handler(*data, *upload, *download); });
}

std::string URLSession::description() const {
  auto d = sessionDescription();
  return format("<%@: %p>%@", className(), static_cast<const void*>(this), d ? " " + *d : std::string());
}

// --- the delegate queue -----------------------------------------------------------------------------------

void URLSession::enqueue(const URLSessionTaskRef& task, std::function<void()> event) {
  // Each delegate-queue call returns whether new work became deliverable, and only then is a drain
  // scheduled.
  if (delegateQueue_.enqueue(task, std::move(event))) scheduleDrain();
}

void URLSession::holdEvents(const URLSessionTaskRef& task, bool hold) {
  if (delegateQueue_.holdEvents(task, hold)) scheduleDrain();
}

void URLSession::enqueueSession(std::function<void()> event) {
  if (delegateQueue_.enqueueSession(std::move(event))) scheduleDrain();
}

void URLSession::setBlocked(const URLSessionTaskRef& task, bool blocked) {
  if (delegateQueue_.setBlocked(task, blocked)) scheduleDrain();
}

void URLSession::moveEvents(const URLSessionTaskRef& from, const URLSessionTaskRef& to, std::function<void()> first) {
  if (delegateQueue_.moveEvents(from, to, std::move(first))) scheduleDrain();
}

void URLSession::scheduleDrain() {
  auto self = sharedFromThis<URLSession>();
  // The operation holds the session strongly, so the session lives until the drain has run.
  queue_->addOperationWithBlock([self] { self->delegateQueue_.drain(); });
}

}  // namespace ns
