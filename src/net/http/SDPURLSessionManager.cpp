/*
 * Runs an HTTP client on top of a URL session for which the manager is the delegate. Each task
 * gets its own task delegate, kept in a table keyed by task identifier under a lock. The task
 * delegate mirrors the task's byte counters into two progress objects and gathers the body. On
 * completion it runs the response serializer on the processing queue, calls the completion handler
 * on the completion queue inside a dispatch group, and posts a notification on the main queue. The
 * manager copies each request with its answer-length limit and redirect rule, installs a delegate
 * for the new task, and forwards session events to optional hook blocks; server-trust challenges
 * fall back to the security policy. Build it through create(), because initialisation needs a
 * shared pointer to the manager.
 */
#include "net/http/SDPURLSessionManager.h"

#include <cstdlib>

#include "platform/core/Format.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/AnswerDecoding.h"
#include "platform/net/URLError.h"

// --- process-wide queues ------------------------------------------------------------------------------------

dispatch::QueueRef SDPURLSessionManagerProcessingQueue() {
  // Answers are read by the one decoding step on its own queue, whichever client asked.
  return ns::answerDecodingQueue();
}

// Made on first call and held through a pointer that is never deleted, so the same serial queue is
// returned for the life of the process, even during static destruction at exit.
dispatch::QueueRef SDPURLSessionManagerCreationQueue() {
  static auto* queue = new dispatch::QueueRef(dispatch::createSerial("com.velmora.networking.session.manager.creation"));
  return *queue;
}

// The process-wide group that task completions join when the manager has no completion group of
// its own; like the queue above, it is made once and never destroyed.
dispatch::GroupRef SDPURLSessionManagerCompletionGroup() {
  static auto* group = new dispatch::GroupRef(std::make_shared<dispatch::Group>());
  return *group;
}

namespace {

// The platform's Foundation here is newer than the versions whose task creation had to be
// serialised (below 1140.11), so tasks are made on the caller's thread.
template <class F>
auto createTaskSafely(F&& make) {
  // Whatever make returns, including a null task, is handed straight back to the caller.
  return make();
}

// Reads the request's Content-Length header as a decimal number. Example: "2048" gives 2048. A
// missing request, a missing or empty header, or text such as "12ab" gives the unknown transfer
// size.
std::int64_t contentLengthOf(const ns::URLRequestRef& request) {
  if (!request) return ns::NSURLSessionTransferSizeUnknown;
  auto field = request->valueForHTTPHeaderField("Content-Length");
  if (!field || field->empty()) return ns::NSURLSessionTransferSizeUnknown;
  char* end = nullptr;
  long long n = std::strtoll(field->c_str(), &end, 10);
  // strtoll stops at the first non-digit; the value counts only when it stopped at the terminating
  // NUL, so trailing characters make the whole value unknown.
  return end && *end == '\0' ? n : ns::NSURLSessionTransferSizeUnknown;
}

}  // namespace

// --- the task delegate --------------------------------------------------------------------------------------

SDPURLSessionManagerTaskDelegate::SDPURLSessionManagerTaskDelegate()
    : mutableData(ns::Bytes()),
      uploadProgress(std::make_shared<ns::Progress>()),
      downloadProgress(std::make_shared<ns::Progress>()) {
  // Both totals start as unknown and stay so until setupProgressForTask copies the task's expected
  // byte counts.
  uploadProgress->setTotalUnitCount(ns::NSURLSessionTransferSizeUnknown);
  downloadProgress->setTotalUnitCount(ns::NSURLSessionTransferSizeUnknown);
}

// Ties both progress objects to the task: cancel, pause and resume on either progress reach the
// task, and the task's four byte counters plus each progress's fractionCompleted are observed. The
// observation tokens are kept so cleanUpProgressForTask can remove them. setDelegate calls this
// while holding the manager's table lock.
void SDPURLSessionManagerTaskDelegate::setupProgressForTask(const ns::URLSessionTaskRef& task) {
  uploadProgress->setTotalUnitCount(task->countOfBytesExpectedToSend());
  downloadProgress->setTotalUnitCount(task->countOfBytesExpectedToReceive());
  // The handlers hold the task weakly, so a progress object kept by a caller does not keep the
  // task alive; once the task is gone the handlers do nothing.
  std::weak_ptr<ns::URLSessionTask> weakTask = task;
  for (const auto& progress : {uploadProgress, downloadProgress}) {
    progress->setCancellable(true);
    progress->setCancellationHandler([weakTask] {
      if (auto t = weakTask.lock()) t->cancel();
    });
    progress->setPausable(true);
    progress->setPausingHandler([weakTask] {
      if (auto t = weakTask.lock()) t->suspend();
    });
    progress->setResumingHandler([weakTask] {
      if (auto t = weakTask.lock()) t->resume();
    });
  }
  // sharedFromThis works only because the addDelegateFor… methods create every delegate with
  // make_shared; a delegate on the stack could not be set up.
  std::weak_ptr<SDPURLSessionManagerTaskDelegate> weakSelf = sharedFromThis<SDPURLSessionManagerTaskDelegate>();
  for (const char* key : {"countOfBytesReceived", "countOfBytesExpectedToReceive", "countOfBytesSent",
                          "countOfBytesExpectedToSend"}) {
    // One observation per counter; its token is stored so the same observations can be removed
    // when the task ends.
    taskObservations_.push_back(task->addObserver(
        key, ns::NSKeyValueObservingOptionNew, [weakSelf, weakTask](const std::string& keyPath, const ns::Dictionary& change) {
          auto self = weakSelf.lock();
          auto t = weakTask.lock();
          if (self && t) self->observeValueForKeyPath(keyPath, *t, change);
        }));
  }
  // Both pointers in the callback are weak. A fractionCompleted change that arrives after the
  // delegate or its progress is gone is dropped.
  auto observeProgress = [weakSelf](const ns::ProgressRef& progress) {
    std::weak_ptr<ns::Progress> weakProgress = progress;
    return progress->addObserver("fractionCompleted", ns::NSKeyValueObservingOptionNew,
                                 [weakSelf, weakProgress](const std::string& keyPath, const ns::Dictionary& change) {
                                   auto self = weakSelf.lock();
                                   auto p = weakProgress.lock();
                                   if (self && p) self->observeValueForKeyPath(keyPath, *p, change);
                                 });
  };
  // These tokens are stored, unlike the task tokens in the vector, because each progress object
  // has exactly one observation.
  downloadObservation_ = observeProgress(downloadProgress);
  uploadObservation_ = observeProgress(uploadProgress);
}

// Undoes setupProgressForTask. It needs the same task the observations were added to, because the
// task tokens belong to that task.
void SDPURLSessionManagerTaskDelegate::cleanUpProgressForTask(const ns::URLSessionTaskRef& task) {
  for (int token : taskObservations_) task->removeObserver(token);
  taskObservations_.clear();
  downloadProgress->removeObserver(downloadObservation_);
  uploadProgress->removeObserver(uploadObservation_);
}

// Task changes update the counts. Example: countOfBytesReceived becoming 512 sets
// downloadProgress's completed count to 512. That in turn fires the fractionCompleted observation,
// which comes back here with the progress as object and calls the download block.
void SDPURLSessionManagerTaskDelegate::observeValueForKeyPath(const std::string& keyPath, const objc::Object& object,
                                                              const ns::Dictionary& change) {
  if (dynamic_cast<const ns::URLSessionTask*>(&object)) {
    ns::Value newValue = change[ns::NSKeyValueChangeNewKey];
    const ns::Number* n = newValue.number();
    // A change whose new value is missing or not a number counts as 0.
    std::int64_t value = n ? n->longLongValue() : 0;
    if (keyPath == "countOfBytesReceived")
      downloadProgress->setCompletedUnitCount(value);
    else if (keyPath == "countOfBytesExpectedToReceive")
      downloadProgress->setTotalUnitCount(value);
    else if (keyPath == "countOfBytesSent")
      uploadProgress->setCompletedUnitCount(value);
    else if (keyPath == "countOfBytesExpectedToSend")
      uploadProgress->setTotalUnitCount(value);
  } else if (&object == downloadProgress.get()) {
    // The block runs on whatever thread delivered the observation, not on the main queue.
    if (downloadProgressBlock) downloadProgressBlock(downloadProgress);
  } else if (&object == uploadProgress.get()) {
    if (uploadProgressBlock) uploadProgressBlock(uploadProgress);
  }
}

// Turns the finished task into one completion-handler call and one completion notification. On
// error the body is not serialized and the handler gets a nil object with the error. Otherwise the
// serializer runs on the processing queue, and the handler and then the notification follow on
// their own queues. Each step captures what it needs by value, so it does not matter that the
// manager removes this delegate as soon as this method returns.
void SDPURLSessionManagerTaskDelegate::URLSessionTaskDidCompleteWithError(ns::URLSession&, ns::URLSessionTask& task,
                                                                         const ns::ErrorRef& error) {
  // The work scheduled here keeps the manager, the task and the bytes until it has run.
  std::shared_ptr<SDPURLSessionManager> strongManager = manager.lock();
  auto serializer = strongManager ? strongManager->responseSerializer() : nullptr;
  ns::Dictionary userInfo;
  // The serializer goes into the notification's user information only when it is also an
  // objc::Object.
  if (auto object = std::dynamic_pointer_cast<objc::Object>(serializer))
    userInfo.setObject(ns::Value(object), SDPNetworkingTaskDidCompleteResponseSerializerKey);

  // The gathered bytes are moved out and the buffer cleared, so any data that arrives later is
  // ignored, because URLSessionDataTaskDidReceiveData appends only while the buffer exists.
  std::optional<ns::Bytes> data;
  if (mutableData) {
    data = std::move(*mutableData);
    mutableData.reset();
  }
  // A download that was moved to a file reports the file's URL; only without one are the raw bytes
  // put in the user information.
  ns::URLRef fileURL = downloadFileURL;
  if (fileURL)
    userInfo.setObject(ns::Value(fileURL), SDPNetworkingTaskDidCompleteAssetPathKey);
  else if (data)
    userInfo.setObject(ns::Value::data(*data), SDPNetworkingTaskDidCompleteResponseDataKey);

  auto taskRef = task.sharedFromThis<ns::URLSessionTask>();
  auto handler = completionHandler;
  // The handler runs on the manager's completion queue and inside its group, or on the main queue
  // and the process-wide group when the manager has none or is already gone.
  dispatch::QueueRef queue = strongManager && strongManager->completionQueue() ? strongManager->completionQueue()
                                                                                : dispatch::main();
  dispatch::GroupRef group = strongManager && strongManager->completionGroup() ? strongManager->completionGroup()
                                                                                : SDPURLSessionManagerCompletionGroup();
  auto finish = [taskRef, userInfo] {
    dispatch::async(dispatch::main(), [taskRef, userInfo] {
      ns::NotificationCenter::defaultCenter().postNotificationName(SDPNetworkingTaskDidCompleteNotification, taskRef,
                                                                   userInfo);
    });
  };

  if (error) {
    userInfo.setObject(ns::Value(std::const_pointer_cast<ns::Error>(error)), SDPNetworkingTaskDidCompleteErrorKey);
    dispatch::groupAsync(group, queue, [strongManager, handler, taskRef, error, finish] {
      if (handler) handler(taskRef->response(), ns::Value(), error);
      finish();
    });
    return;
  }
  // mutable lets the captured userInfo be extended with the serialized object and any
  // serialization error before it is passed on.
  dispatch::async(SDPURLSessionManagerProcessingQueue(), [strongManager, serializer, handler, taskRef, data, fileURL,
                                                          userInfo, queue, group]() mutable {
    ns::ErrorRef serializationError;
    // With no serializer the object is nil and there is no error.
    ns::Value responseObject =
        serializer ? serializer->responseObjectForResponse(taskRef->response(), data, &serializationError) : ns::Value();
    // For a download the file URL replaces whatever the serializer produced, but a serialization
    // error is still passed to the handler.
    if (fileURL) responseObject = ns::Value(fileURL);
    // A nil object is left out of the user information rather than stored as an empty value.
    if (!responseObject.isNil()) userInfo.setObject(responseObject, SDPNetworkingTaskDidCompleteSerializedResponseKey);
    if (serializationError)
      userInfo.setObject(ns::Value(std::const_pointer_cast<ns::Error>(serializationError)),
                         SDPNetworkingTaskDidCompleteErrorKey);
    // The notification is queued to the main queue only after the handler has returned, so
    // observers see it after the caller's own completion code.
    dispatch::groupAsync(group, queue, [strongManager, handler, taskRef, responseObject, serializationError, userInfo] {
      if (handler) handler(taskRef->response(), responseObject, serializationError);
      dispatch::async(dispatch::main(), [taskRef, userInfo] {
        ns::NotificationCenter::defaultCenter().postNotificationName(SDPNetworkingTaskDidCompleteNotification, taskRef,
                                                                     userInfo);
      });
    });
  });
}

void SDPURLSessionManagerTaskDelegate::URLSessionDataTaskDidReceiveData(ns::URLSession&, ns::URLSessionDataTask&,
                                                                        const ns::Bytes& data) {
  // Chunks are appended in arrival order; once completion has taken the buffer, later chunks are
  // dropped.
  if (mutableData) mutableData->insert(mutableData->end(), data.begin(), data.end());
}

// The task delegate's own handling of a finished download. The destination block picks where the
// file goes and the temporary file is moved there. If the move fails, a notification carrying the
// file manager's error information is posted, and downloadFileURL still names the destination.
void SDPURLSessionManagerTaskDelegate::URLSessionDownloadTaskDidFinishDownloadingToURL(ns::URLSession& session,
                                                                                       ns::URLSessionDownloadTask& task,
                                                                                       const ns::URLRef& location) {
  // Cleared first, so with no block, or with a block that returns null, the completion reports no
  // file and falls back to the bytes, if any.
  downloadFileURL = nullptr;
  if (downloadTaskDidFinishDownloading) {
    downloadFileURL = downloadTaskDidFinishDownloading(session, task, location);
    if (downloadFileURL) {
      ns::ErrorRef error;
      if (!ns::FileManager::defaultManager()->moveItemAtPath(location->path(), downloadFileURL->path(), &error)) {
        ns::NotificationCenter::defaultCenter().postNotificationName(
            SDPURLSessionDownloadTaskDidFailToMoveFileNotification, task.sharedFromThis<ns::URLSessionTask>(),
            error ? error->userInfo() : ns::Dictionary());
      }
    }
  }
}

// --- the manager -----------------------------------------------------------------------------------------------

std::shared_ptr<SDPURLSessionManager> SDPURLSessionManager::create(ns::URLSessionConfigurationRef configuration) {
  // Construction and initialisation are separate steps because initWithSessionConfiguration calls
  // sharedFromThis, which needs the shared pointer made here to exist already.
  auto manager = std::make_shared<SDPURLSessionManager>();
  manager->initWithSessionConfiguration(std::move(configuration));
  return manager;
}

// Leaves the manager without a session; initWithSessionConfiguration or initWithCoder must run
// before any task is made.
SDPURLSessionManager::SDPURLSessionManager() = default;

// Removes every notification registration made with this manager as observer, including the
// per-task ones that were never removed.
SDPURLSessionManager::~SDPURLSessionManager() { ns::NotificationCenter::defaultCenter().removeObserver(this); }

// Creates the session with this manager as its delegate, a JSON response serializer, the default
// security policy and the shared reachability manager. A null configuration is replaced by the
// default configuration. Calling it again replaces the session and queue with new ones.
void SDPURLSessionManager::initWithSessionConfiguration(ns::URLSessionConfigurationRef configuration) {
  if (!configuration) configuration = ns::URLSessionConfiguration::defaultSessionConfiguration();
  sessionConfiguration_ = configuration;
  operationQueue_ = std::make_shared<ns::OperationQueue>();
  // A limit of one makes session delegate callbacks run one at a time, so the hooks and the task
  // delegates never run at the same moment.
  operationQueue_->setMaxConcurrentOperationCount(1);
  auto self = sharedFromThis<SDPURLSessionManager>();
  session_ = ns::URLSession::sessionWithConfiguration(configuration, std::static_pointer_cast<ns::URLSessionDelegate>(self),
                                                      operationQueue_);
  setResponseSerializer(SDPJSONResponseSerializer::serializer());
  securityPolicy_ = SDPSecurityPolicy::defaultPolicy();
  reachabilityManager_ = SDPNetworkReachabilityManager::sharedManager();
  // Tasks the session already carries (a background session of the same identifier) get
  // delegates without callbacks.
  std::weak_ptr<SDPURLSessionManager> weak = self;
  // Captures the manager weakly, so a pending answer does not keep a discarded manager alive.
  session_->getTasksWithCompletionHandler([weak](const std::vector<ns::URLSessionDataTaskRef>& data,
                                                 const std::vector<ns::URLSessionUploadTaskRef>& upload,
                                                 const std::vector<ns::URLSessionDownloadTaskRef>& download) {
    auto manager = weak.lock();
    if (!manager) return;
    for (const auto& t : data) manager->addDelegateForDataTask(t, nullptr, nullptr, nullptr);
    for (const auto& t : upload) manager->addDelegateForUploadTask(t, nullptr, nullptr);
    for (const auto& t : download) manager->addDelegateForDownloadTask(t, nullptr, nullptr, nullptr);
  });
}

// The serializer is read on the delegate queue when a task completes, while callers may replace it
// from any thread; the mutex guards the pointer swap and the copy.
std::shared_ptr<SDPURLResponseSerialization> SDPURLSessionManager::responseSerializer() const {
  std::lock_guard lock(serializerMutex_);
  return responseSerializer_;
}

void SDPURLSessionManager::setResponseSerializer(std::shared_ptr<SDPURLResponseSerialization> serializer) {
  std::lock_guard lock(serializerMutex_);
  responseSerializer_ = std::move(serializer);
}

// The manager's address printed as text; every task this manager makes carries it, which is how
// taskDidResume and taskDidSuspend pick out this manager's tasks from other sessions'.
std::string SDPURLSessionManager::taskDescriptionForSessionTasks() const {
  return ns::format("%p", static_cast<const void*>(this));
}

// Collects the session's current tasks and keeps the lists the key path names. "tasks" gives data,
// then upload, then download tasks in that order; any other unknown key path gives an empty
// vector.
std::vector<ns::URLSessionTaskRef> SDPURLSessionManager::tasksForKeyPath(const std::string& keyPath) const {
  std::vector<ns::URLSessionDataTaskRef> data;
  std::vector<ns::URLSessionUploadTaskRef> upload;
  std::vector<ns::URLSessionDownloadTaskRef> download;
  if (ns::OperationQueue::currentQueue() == operationQueue_) {
    // On the delegate queue the session's answer would queue behind the caller: take the lists
    // directly instead of waiting for it.
    session_->currentTasks(data, upload, download);
  } else {
    // The answer comes on the delegate queue; once the exit has ended its threads it never does,
    // and the lists are then taken directly (a late answer may still be filling them in).
    auto done = std::make_shared<dispatch::Semaphore>(0);
    auto lists = std::make_shared<std::tuple<std::vector<ns::URLSessionDataTaskRef>, std::vector<ns::URLSessionUploadTaskRef>,
                                             std::vector<ns::URLSessionDownloadTaskRef>>>();
    session_->getTasksWithCompletionHandler([done, lists](const auto& d, const auto& u, const auto& dl) {
      *lists = {d, u, dl};
      done->signal();
    });
    if (done->wait())
      std::tie(data, upload, download) = *lists;
    else
      session_->currentTasks(data, upload, download);
  }
  std::vector<ns::URLSessionTaskRef> out;
  if (keyPath == "dataTasks" || keyPath == "tasks") out.insert(out.end(), data.begin(), data.end());
  if (keyPath == "uploadTasks" || keyPath == "tasks") out.insert(out.end(), upload.begin(), upload.end());
  if (keyPath == "downloadTasks" || keyPath == "tasks") out.insert(out.end(), download.begin(), download.end());
  return out;
}

std::vector<ns::URLSessionTaskRef> SDPURLSessionManager::tasks() const { return tasksForKeyPath("tasks"); }
std::vector<ns::URLSessionTaskRef> SDPURLSessionManager::dataTasks() const { return tasksForKeyPath("dataTasks"); }
std::vector<ns::URLSessionTaskRef> SDPURLSessionManager::uploadTasks() const { return tasksForKeyPath("uploadTasks"); }
std::vector<ns::URLSessionTaskRef> SDPURLSessionManager::downloadTasks() const { return tasksForKeyPath("downloadTasks"); }

// Invalidation is queued to the main queue, so this returns before the session is invalidated. The
// session pointer is copied so the call still reaches it if the manager is released first.
void SDPURLSessionManager::invalidateSessionCancelingTasks(bool cancelPendingTasks) {
  auto session = session_;
  dispatch::async(dispatch::main(), [session, cancelPendingTasks] {
    if (cancelPendingTasks)
      session->invalidateAndCancel();
    else
      session->finishTasksAndInvalidate();
  });
}

// --- the delegate table -----------------------------------------------------------------------------------------

std::shared_ptr<SDPURLSessionManagerTaskDelegate> SDPURLSessionManager::delegateForTask(
    const ns::URLSessionTaskRef& task) const {
  // A null task, or one this manager has no delegate for, gives nullptr.
  if (!task) return nullptr;
  std::lock_guard lock(lock_);
  auto it = mutableTaskDelegatesKeyedByTaskIdentifier_.find(task->taskIdentifier());
  return it == mutableTaskDelegatesKeyedByTaskIdentifier_.end() ? nullptr : it->second;
}

// Registers the delegate under the task's identifier, replacing any entry with that identifier. It
// also starts progress tracking and the resume/suspend observers, all under the table lock. A null
// delegate or task is ignored.
void SDPURLSessionManager::setDelegate(const std::shared_ptr<SDPURLSessionManagerTaskDelegate>& delegate,
                                       const ns::URLSessionTaskRef& task) {
  if (!delegate || !task) return;
  std::lock_guard lock(lock_);
  mutableTaskDelegatesKeyedByTaskIdentifier_[task->taskIdentifier()] = delegate;
  delegate->setupProgressForTask(task);
  addNotificationObserverForTask(task);
}

void SDPURLSessionManager::removeDelegateForTask(const ns::URLSessionTaskRef& task) {
  if (!task) return;
  // The delegate is looked up before taking the lock because delegateForTask takes the same lock
  // itself.
  auto delegate = delegateForTask(task);
  std::lock_guard lock(lock_);
  if (delegate) delegate->cleanUpProgressForTask(task);
  removeNotificationObserverForTask(task);
  mutableTaskDelegatesKeyedByTaskIdentifier_.erase(task->taskIdentifier());
}

// The delegate holds the manager weakly while the manager's table holds the delegate. The task
// description is set before registration so that the resume and suspend filters recognise the task
// from the start.
void SDPURLSessionManager::addDelegateForDataTask(const ns::URLSessionTaskRef& task, ProgressBlock uploadProgress,
                                                  ProgressBlock downloadProgress, CompletionHandler completionHandler) {
  auto delegate = std::make_shared<SDPURLSessionManagerTaskDelegate>();
  delegate->manager = sharedFromThis<SDPURLSessionManager>();
  delegate->completionHandler = std::move(completionHandler);
  task->setTaskDescription(taskDescriptionForSessionTasks());
  setDelegate(delegate, task);
  delegate->uploadProgressBlock = std::move(uploadProgress);
  delegate->downloadProgressBlock = std::move(downloadProgress);
}

void SDPURLSessionManager::addDelegateForUploadTask(const ns::URLSessionTaskRef& task, ProgressBlock uploadProgress,
                                                    CompletionHandler completionHandler) {
  auto delegate = std::make_shared<SDPURLSessionManagerTaskDelegate>();
  delegate->manager = sharedFromThis<SDPURLSessionManager>();
  delegate->completionHandler = std::move(completionHandler);
  task->setTaskDescription(taskDescriptionForSessionTasks());
  setDelegate(delegate, task);
  delegate->uploadProgressBlock = std::move(uploadProgress);
}

// The per-call destination block is wrapped into the delegate's finish hook, so the delegate can
// ask it for a location, passing the temporary file and the task's response.
void SDPURLSessionManager::addDelegateForDownloadTask(const ns::URLSessionTaskRef& task, ProgressBlock downloadProgress,
                                                      DestinationBlock destination, CompletionHandler completionHandler) {
  auto delegate = std::make_shared<SDPURLSessionManagerTaskDelegate>();
  delegate->manager = sharedFromThis<SDPURLSessionManager>();
  if (destination) {
    delegate->downloadTaskDidFinishDownloading = [destination](ns::URLSession&, ns::URLSessionDownloadTask& t,
                                                               const ns::URLRef& location) {
      return destination(location, t.response());
    };
  }
  delegate->completionHandler = std::move(completionHandler);
  task->setTaskDescription(taskDescriptionForSessionTasks());
  setDelegate(delegate, task);
  delegate->downloadProgressBlock = std::move(downloadProgress);
}

// Observes the task's own resume and suspend notifications, filtered by the task pointer. The
// manager is the registered observer so removeNotificationObserverForTask can find the entries,
// while the callbacks hold it only weakly.
void SDPURLSessionManager::addNotificationObserverForTask(const ns::URLSessionTaskRef& task) {
  auto self = sharedFromThis<SDPURLSessionManager>();
  std::weak_ptr<SDPURLSessionManager> weak = self;
  auto& center = ns::NotificationCenter::defaultCenter();
  center.addObserver(self, SDPNSURLSessionTaskDidResumeNotification, task.get(), [weak](const ns::Notification& n) {
    if (auto manager = weak.lock()) manager->taskDidResume(n);
  });
  center.addObserver(self, SDPNSURLSessionTaskDidSuspendNotification, task.get(), [weak](const ns::Notification& n) {
    if (auto manager = weak.lock()) manager->taskDidSuspend(n);
  });
}

void SDPURLSessionManager::removeNotificationObserverForTask(const ns::URLSessionTaskRef& task) {
  auto& center = ns::NotificationCenter::defaultCenter();
  center.removeObserver(this, SDPNSURLSessionTaskDidSuspendNotification, task.get());
  center.removeObserver(this, SDPNSURLSessionTaskDidResumeNotification, task.get());
}

// Ignores notifications for tasks whose description differs from this manager's, then re-posts the
// event as this library's notification on the main queue.
void SDPURLSessionManager::taskDidResume(const ns::Notification& notification) {
  auto task = std::dynamic_pointer_cast<ns::URLSessionTask>(notification.object);
  if (!task || task->taskDescription() != taskDescriptionForSessionTasks()) return;
  dispatch::async(dispatch::main(), [task] {
    ns::NotificationCenter::defaultCenter().postNotificationName(SDPNetworkingTaskDidResumeNotification, task);
  });
}

void SDPURLSessionManager::taskDidSuspend(const ns::Notification& notification) {
  auto task = std::dynamic_pointer_cast<ns::URLSessionTask>(notification.object);
  if (!task || task->taskDescription() != taskDescriptionForSessionTasks()) return;
  dispatch::async(dispatch::main(), [task] {
    ns::NotificationCenter::defaultCenter().postNotificationName(SDPNetworkingTaskDidSuspendNotification, task);
  });
}

// --- making tasks -------------------------------------------------------------------------------------------------

ns::URLRequestRef SDPURLSessionManager::limited(const ns::URLRequestRef& request) const {
  // Works on a mutable copy, so the caller's request is never changed. A request limit of 0 counts
  // as unset and takes the manager's limit: with a manager limit of 4096, a request with 0 gets
  // 4096 and one with 1000 keeps 1000. Insecure redirects can only be switched on here, never off.
  if (!request) return request;
  auto copy = request->mutableCopy();
  if (copy->maximumAnswerLength() == 0) copy->setMaximumAnswerLength(maximumAnswerLength_);
  if (refusesInsecureRedirects_) copy->setRefusesInsecureRedirects(true);
  return copy;
}

// Same as the full form with no progress blocks.
ns::URLSessionDataTaskRef SDPURLSessionManager::dataTaskWithRequest(const ns::URLRequestRef& request,
                                                                    CompletionHandler completionHandler) {
  return dataTaskWithRequest(request, nullptr, nullptr, std::move(completionHandler));
}

ns::URLSessionDataTaskRef SDPURLSessionManager::dataTaskWithRequest(const ns::URLRequestRef& request,
                                                                    ProgressBlock uploadProgress,
                                                                    ProgressBlock downloadProgress,
                                                                    CompletionHandler completionHandler) {
  auto task = createTaskSafely([&] { return session_->dataTaskWithRequest(limited(request)); });
  addDelegateForDataTask(task, std::move(uploadProgress), std::move(downloadProgress), std::move(completionHandler));
  return task;
}

ns::URLSessionUploadTaskRef SDPURLSessionManager::uploadTaskWithRequest(const ns::URLRequestRef& request,
                                                                        const ns::URLRef& fromFile,
                                                                        ProgressBlock uploadProgress,
                                                                        CompletionHandler completionHandler) {
  // Retries run only when the first try gave no task, retrying is enabled and the configuration
  // has an identifier. The attempt counter starts at 1 and stops below 3, so there are at most two
  // retries and three tries in all.
  auto task = createTaskSafely([&] { return session_->uploadTaskWithRequest(limited(request), fromFile); });
  // A background session may fail to make a file upload task at first; it is asked again.
  for (int attempt = 1; !task && attemptsToRecreateUploadTasks_ && sessionConfiguration_->identifier() && attempt < 3;
       ++attempt)
    task = createTaskSafely([&] { return session_->uploadTaskWithRequest(limited(request), fromFile); });
  // When every try gives no task, no delegate is added and the caller gets null.
  if (task) addDelegateForUploadTask(task, std::move(uploadProgress), std::move(completionHandler));
  return task;
}

ns::URLSessionUploadTaskRef SDPURLSessionManager::uploadTaskWithRequest(const ns::URLRequestRef& request,
                                                                        const ns::Bytes& fromData,
                                                                        ProgressBlock uploadProgress,
                                                                        CompletionHandler completionHandler) {
  auto task = createTaskSafely([&] { return session_->uploadTaskWithRequest(limited(request), fromData); });
  addDelegateForUploadTask(task, std::move(uploadProgress), std::move(completionHandler));
  return task;
}

ns::URLSessionUploadTaskRef SDPURLSessionManager::uploadTaskWithStreamedRequest(const ns::URLRequestRef& request,
                                                                                ProgressBlock uploadProgress,
                                                                                CompletionHandler completionHandler) {
  auto task = createTaskSafely([&] { return session_->uploadTaskWithStreamedRequest(limited(request)); });
  addDelegateForUploadTask(task, std::move(uploadProgress), std::move(completionHandler));
  return task;
}

ns::URLSessionDownloadTaskRef SDPURLSessionManager::downloadTaskWithRequest(const ns::URLRequestRef& request,
                                                                            ProgressBlock downloadProgress,
                                                                            DestinationBlock destination,
                                                                            CompletionHandler completionHandler) {
  auto task = createTaskSafely([&] { return session_->downloadTaskWithRequest(limited(request)); });
  addDelegateForDownloadTask(task, std::move(downloadProgress), std::move(destination), std::move(completionHandler));
  return task;
}

ns::URLSessionDownloadTaskRef SDPURLSessionManager::downloadTaskWithResumeData(const ns::Bytes& resumeData,
                                                                               ProgressBlock downloadProgress,
                                                                               DestinationBlock destination,
                                                                               CompletionHandler completionHandler) {
  // Resume data carries no request, so the answer-length limit and redirect rule from limited are
  // not applied here.
  auto task = createTaskSafely([&] { return session_->downloadTaskWithResumeData(resumeData); });
  addDelegateForDownloadTask(task, std::move(downloadProgress), std::move(destination), std::move(completionHandler));
  return task;
}

// Null when the task has no delegate, for instance after it completed and its delegate was
// removed.
ns::ProgressRef SDPURLSessionManager::uploadProgressForTask(const ns::URLSessionTaskRef& task) const {
  auto delegate = delegateForTask(task);
  return delegate ? delegate->uploadProgress : nullptr;
}

ns::ProgressRef SDPURLSessionManager::downloadProgressForTask(const ns::URLSessionTaskRef& task) const {
  auto delegate = delegateForTask(task);
  return delegate ? delegate->downloadProgress : nullptr;
}

// --- hooks ----------------------------------------------------------------------------------------------------------

void SDPURLSessionManager::setSessionDidBecomeInvalidBlock(std::function<void(ns::URLSession&, const ns::ErrorRef&)> b) {
  // The setters below only store their block; each block is read when the matching session event
  // arrives.
  sessionDidBecomeInvalid_ = std::move(b);
}
void SDPURLSessionManager::setSessionDidReceiveAuthenticationChallengeBlock(AuthChallengeBlock b) {
  sessionDidReceiveAuthenticationChallenge_ = std::move(b);
}
void SDPURLSessionManager::setDidFinishEventsForBackgroundURLSessionBlock(std::function<void(ns::URLSession&)> b) {
  didFinishEventsForBackgroundURLSession_ = std::move(b);
}
void SDPURLSessionManager::setTaskWillPerformHTTPRedirectionBlock(
    std::function<ns::URLRequestRef(ns::URLSession&, ns::URLSessionTask&, const ns::URLResponseRef&,
                                    const ns::URLRequestRef&)> b) {
  taskWillPerformHTTPRedirection_ = std::move(b);
}
void SDPURLSessionManager::setTaskDidReceiveAuthenticationChallengeBlock(TaskAuthChallengeBlock b) {
  taskDidReceiveAuthenticationChallenge_ = std::move(b);
}
void SDPURLSessionManager::setTaskNeedNewBodyStreamBlock(
    std::function<ns::InputStreamRef(ns::URLSession&, ns::URLSessionTask&)> b) {
  taskNeedNewBodyStream_ = std::move(b);
}
void SDPURLSessionManager::setTaskDidSendBodyDataBlock(
    std::function<void(ns::URLSession&, ns::URLSessionTask&, std::int64_t, std::int64_t, std::int64_t)> b) {
  taskDidSendBodyData_ = std::move(b);
}
void SDPURLSessionManager::setTaskDidCompleteBlock(
    std::function<void(ns::URLSession&, ns::URLSessionTask&, const ns::ErrorRef&)> b) {
  taskDidComplete_ = std::move(b);
}
void SDPURLSessionManager::setDataTaskDidReceiveResponseBlock(
    std::function<ns::URLSessionResponseDisposition(ns::URLSession&, ns::URLSessionDataTask&, const ns::URLResponseRef&)>
        b) {
  dataTaskDidReceiveResponse_ = std::move(b);
}
void SDPURLSessionManager::setDataTaskDidBecomeDownloadTaskBlock(
    std::function<void(ns::URLSession&, ns::URLSessionDataTask&, ns::URLSessionDownloadTask&)> b) {
  dataTaskDidBecomeDownloadTask_ = std::move(b);
}
void SDPURLSessionManager::setDataTaskDidReceiveDataBlock(
    std::function<void(ns::URLSession&, ns::URLSessionDataTask&, const ns::Bytes&)> b) {
  dataTaskDidReceiveData_ = std::move(b);
}
void SDPURLSessionManager::setDataTaskWillCacheResponseBlock(
    std::function<ns::CachedURLResponseRef(ns::URLSession&, ns::URLSessionDataTask&, const ns::CachedURLResponseRef&)> b) {
  dataTaskWillCacheResponse_ = std::move(b);
}
void SDPURLSessionManager::setDownloadTaskDidFinishDownloadingBlock(
    std::function<ns::URLRef(ns::URLSession&, ns::URLSessionDownloadTask&, const ns::URLRef&)> b) {
  downloadTaskDidFinishDownloading_ = std::move(b);
}
void SDPURLSessionManager::setDownloadTaskDidWriteDataBlock(
    std::function<void(ns::URLSession&, ns::URLSessionDownloadTask&, std::int64_t, std::int64_t, std::int64_t)> b) {
  downloadTaskDidWriteData_ = std::move(b);
}
void SDPURLSessionManager::setDownloadTaskDidResumeBlock(
    std::function<void(ns::URLSession&, ns::URLSessionDownloadTask&, std::int64_t, std::int64_t)> b) {
  downloadTaskDidResume_ = std::move(b);
}

// Four optional callbacks are claimed only while their block is set, so without a block the
// session keeps its own behaviour. Example: with no cache block this returns false for
// DataTaskWillCacheResponse and the proposed response is cached as is. Every other selector
// answers true.
bool SDPURLSessionManager::respondsToSelector(std::string_view selector) const {
  if (selector == ns::URLSessionSelector::TaskWillPerformHTTPRedirection) return static_cast<bool>(taskWillPerformHTTPRedirection_);
  if (selector == ns::URLSessionSelector::DataTaskDidReceiveResponse) return static_cast<bool>(dataTaskDidReceiveResponse_);
  if (selector == ns::URLSessionSelector::DataTaskWillCacheResponse) return static_cast<bool>(dataTaskWillCacheResponse_);
  if (selector == ns::URLSessionSelector::DidFinishEventsForBackgroundURLSession)
    return static_cast<bool>(didFinishEventsForBackgroundURLSession_);
  return true;
}

// --- session events -------------------------------------------------------------------------------------------------

void SDPURLSessionManager::URLSessionDidBecomeInvalidWithError(ns::URLSession& session, const ns::ErrorRef& error) {
  // The hook and then the notification run on the session's delegate queue, not on the main queue.
  if (sessionDidBecomeInvalid_) sessionDidBecomeInvalid_(session, error);
  ns::NotificationCenter::defaultCenter().postNotificationName(SDPURLSessionDidInvalidateNotification,
                                                               session.sharedFromThis<ns::URLSession>());
}

// Non-trust challenges get default handling. A trust challenge is rejected when there is no policy
// or the policy refuses the server trust. Otherwise a credential is built from the trust:
// task-level challenges always answer use-credential, and session-level ones do so only if a
// credential was made, falling back to default handling.
ns::URLSessionAuthChallengeDisposition SDPURLSessionManager::defaultTrustDisposition(
    const ns::URLAuthenticationChallengeRef& challenge, ns::URLCredentialRef& credential, bool taskLevel) {
  const auto& space = challenge->protectionSpace();
  if (space->authenticationMethod() != ns::NSURLAuthenticationMethodServerTrust)
    return ns::NSURLSessionAuthChallengePerformDefaultHandling;
  auto policy = securityPolicy_;
  if (!policy || !policy->evaluateServerTrust(space->serverTrust(), space->host()))
    return ns::NSURLSessionAuthChallengeRejectProtectionSpace;
  credential = ns::URLCredential::credentialForTrust(space->serverTrust());
  if (taskLevel) return ns::NSURLSessionAuthChallengeUseCredential;
  return credential ? ns::NSURLSessionAuthChallengeUseCredential : ns::NSURLSessionAuthChallengePerformDefaultHandling;
}

// A set block decides alone and may fill in the credential; otherwise the security policy decides.
void SDPURLSessionManager::URLSessionDidReceiveChallenge(ns::URLSession& session,
                                                         const ns::URLAuthenticationChallengeRef& challenge,
                                                         ChallengeCompletion completion) {
  ns::URLCredentialRef credential;
  ns::URLSessionAuthChallengeDisposition disposition =
      sessionDidReceiveAuthenticationChallenge_ ? sessionDidReceiveAuthenticationChallenge_(session, challenge, credential)
                                                : defaultTrustDisposition(challenge, credential, false);
  completion(disposition, credential);
}

// A block may return a different request or null, and null is passed on as is; without a block the
// proposed request is followed unchanged.
void SDPURLSessionManager::URLSessionTaskWillPerformHTTPRedirection(ns::URLSession& session, ns::URLSessionTask& task,
                                                                    const ns::HTTPURLResponseRef& response,
                                                                    const ns::URLRequestRef& request,
                                                                    RedirectCompletion completion) {
  ns::URLRequestRef next = request;
  if (taskWillPerformHTTPRedirection_) next = taskWillPerformHTTPRedirection_(session, task, response, request);
  completion(next);
}

void SDPURLSessionManager::URLSessionTaskDidReceiveChallenge(ns::URLSession& session, ns::URLSessionTask& task,
                                                             const ns::URLAuthenticationChallengeRef& challenge,
                                                             ChallengeCompletion completion) {
  ns::URLCredentialRef credential;
  ns::URLSessionAuthChallengeDisposition disposition =
      taskDidReceiveAuthenticationChallenge_
          ? taskDidReceiveAuthenticationChallenge_(session, task, challenge, credential)
          : defaultTrustDisposition(challenge, credential, true);
  completion(disposition, credential);
}

// Order of sources: the hook's stream, then a copy of the original request's body stream, then
// null.
void SDPURLSessionManager::URLSessionTaskNeedNewBodyStream(ns::URLSession& session, ns::URLSessionTask& task,
                                                           BodyStreamCompletion completion) {
  ns::InputStreamRef stream;
  if (taskNeedNewBodyStream_) {
    stream = taskNeedNewBodyStream_(session, task);
  } else if (auto original = task.originalRequest(); original && original->HTTPBodyStream()) {
    stream = original->HTTPBodyStream()->copyStream();
  }
  completion(stream);
}

// When the session does not know the total it is taken from the original request's Content-Length.
// Example: a header of "2048" reports 2048, while a missing header keeps the unknown size.
void SDPURLSessionManager::URLSessionTaskDidSendBodyData(ns::URLSession& session, ns::URLSessionTask& task,
                                                         std::int64_t bytesSent, std::int64_t totalBytesSent,
                                                         std::int64_t totalBytesExpectedToSend) {
  std::int64_t expected = totalBytesExpectedToSend;
  if (expected == ns::NSURLSessionTransferSizeUnknown) expected = contentLengthOf(task.originalRequest());
  if (taskDidSendBodyData_) taskDidSendBodyData_(session, task, bytesSent, totalBytesSent, expected);
}

// The delegate schedules its completion work before it is removed from the table. The
// task-complete hook runs last, on the delegate queue, even for tasks without a delegate.
void SDPURLSessionManager::URLSessionTaskDidCompleteWithError(ns::URLSession& session, ns::URLSessionTask& task,
                                                              const ns::ErrorRef& error) {
  auto taskRef = task.sharedFromThis<ns::URLSessionTask>();
  if (auto delegate = delegateForTask(taskRef)) {
    delegate->URLSessionTaskDidCompleteWithError(session, task, error);
    removeDelegateForTask(taskRef);
  }
  if (taskDidComplete_) taskDidComplete_(session, task, error);
}

void SDPURLSessionManager::URLSessionDataTaskDidReceiveResponse(ns::URLSession& session, ns::URLSessionDataTask& task,
                                                                const ns::URLResponseRef& response,
                                                                ResponseCompletion completion) {
  // Without a hook every response is allowed, so the task continues.
  ns::URLSessionResponseDisposition disposition = ns::NSURLSessionResponseAllow;
  if (dataTaskDidReceiveResponse_) disposition = dataTaskDidReceiveResponse_(session, task, response);
  completion(disposition);
}

// The new download task has its own identifier, so the delegate is moved to it. Removal drops the
// old task's observations, and setDelegate observes the new task. The description is set first so
// the resume/suspend filters still match.
void SDPURLSessionManager::URLSessionDataTaskDidBecomeDownloadTask(ns::URLSession& session, ns::URLSessionDataTask& task,
                                                                   ns::URLSessionDownloadTask& downloadTask) {
  auto dataRef = task.sharedFromThis<ns::URLSessionTask>();
  auto downloadRef = downloadTask.sharedFromThis<ns::URLSessionTask>();
  if (auto delegate = delegateForTask(dataRef)) {
    removeDelegateForTask(dataRef);
    downloadRef->setTaskDescription(taskDescriptionForSessionTasks());
    setDelegate(delegate, downloadRef);
  }
  if (dataTaskDidBecomeDownloadTask_) dataTaskDidBecomeDownloadTask_(session, task, downloadTask);
}

// The delegate gathers the chunk before the hook sees it.
void SDPURLSessionManager::URLSessionDataTaskDidReceiveData(ns::URLSession& session, ns::URLSessionDataTask& task,
                                                            const ns::Bytes& data) {
  if (auto delegate = delegateForTask(task.sharedFromThis<ns::URLSessionTask>()))
    delegate->URLSessionDataTaskDidReceiveData(session, task, data);
  if (dataTaskDidReceiveData_) dataTaskDidReceiveData_(session, task, data);
}

void SDPURLSessionManager::URLSessionDataTaskWillCacheResponse(ns::URLSession& session, ns::URLSessionDataTask& task,
                                                               const ns::CachedURLResponseRef& proposedResponse,
                                                               CacheCompletion completion) {
  ns::CachedURLResponseRef cached = proposedResponse;
  // The hook may return a different response or null, and null is passed to the session as is.
  if (dataTaskWillCacheResponse_) cached = dataTaskWillCacheResponse_(session, task, proposedResponse);
  completion(cached);
}

// Nothing happens without a block; when set, it runs asynchronously on the main queue with the
// session kept alive by the captured pointer.
void SDPURLSessionManager::URLSessionDidFinishEventsForBackgroundURLSession(ns::URLSession& session) {
  if (!didFinishEventsForBackgroundURLSession_) return;
  auto block = didFinishEventsForBackgroundURLSession_;
  auto sessionRef = session.sharedFromThis<ns::URLSession>();
  dispatch::async(dispatch::main(), [block, sessionRef] { block(*sessionRef); });
}

// The manager-wide hook runs first. When it returns a URL the file is moved here, the URL is
// recorded on the task's delegate, and the delegate's own step is skipped. When there is no hook
// or it returns null, the delegate's per-task destination is used instead.
void SDPURLSessionManager::URLSessionDownloadTaskDidFinishDownloadingToURL(ns::URLSession& session,
                                                                           ns::URLSessionDownloadTask& task,
                                                                           const ns::URLRef& location) {
  auto taskRef = task.sharedFromThis<ns::URLSessionTask>();
  auto delegate = delegateForTask(taskRef);
  if (downloadTaskDidFinishDownloading_) {
    ns::URLRef fileURL = downloadTaskDidFinishDownloading_(session, task, location);
    if (fileURL) {
      if (delegate) delegate->downloadFileURL = fileURL;
      ns::ErrorRef error;
      if (!ns::FileManager::defaultManager()->moveItemAtPath(location->path(), fileURL->path(), &error)) {
        ns::NotificationCenter::defaultCenter().postNotificationName(SDPURLSessionDownloadTaskDidFailToMoveFileNotification,
                                                                     taskRef, error ? error->userInfo() : ns::Dictionary());
      }
      return;
    }
  }
  if (delegate) delegate->URLSessionDownloadTaskDidFinishDownloadingToURL(session, task, location);
}

void SDPURLSessionManager::URLSessionDownloadTaskDidWriteData(ns::URLSession& session, ns::URLSessionDownloadTask& task,
                                                              std::int64_t bytesWritten, std::int64_t totalBytesWritten,
                                                              std::int64_t totalBytesExpectedToWrite) {
  // Only forwards; download progress objects are updated through the task observations, not here.
  if (downloadTaskDidWriteData_) downloadTaskDidWriteData_(session, task, bytesWritten, totalBytesWritten, totalBytesExpectedToWrite);
}

void SDPURLSessionManager::URLSessionDownloadTaskDidResumeAtOffset(ns::URLSession& session,
                                                                   ns::URLSessionDownloadTask& task,
                                                                   std::int64_t fileOffset,
                                                                   std::int64_t expectedTotalBytes) {
  if (downloadTaskDidResume_) downloadTaskDidResume_(session, task, fileOffset, expectedTotalBytes);
}

// --- coding, copying, description ---------------------------------------------------------------------------------

void SDPURLSessionManager::encodeWithCoder(ns::KeyedArchiver& coder) const {
  // Only the session configuration is archived; the serializer, security policy, limits and hooks
  // are not.
  coder.encodeObject(ns::Value(session_->configuration()), "sessionConfiguration");
}

// Decodes the configuration from the listed classes only and rebuilds the session from it; a
// missing one becomes the default configuration. The manager is initialised even when the coder
// reports an error, and the result is then false.
bool SDPURLSessionManager::initWithCoder(ns::KeyedUnarchiver& coder) {
  auto configuration =
      coder.decodeObjectOfClasses({"NSURLSessionConfiguration", "NSDictionary", "NSString", "NSNumber"},
                                  "sessionConfiguration")
          .as<ns::URLSessionConfiguration>();
  initWithSessionConfiguration(configuration);
  return !coder.error();
}

// Makes a new instance of the same registered class when it can, else a base manager. It then
// builds a new session from the same configuration and copies the answer-length limit and redirect
// rule. The copy starts with the default JSON serializer and policy, without this manager's hooks
// or tasks.
std::shared_ptr<SDPURLSessionManager> SDPURLSessionManager::copyWithZone() const {
  std::shared_ptr<SDPURLSessionManager> copy;
  if (auto cls = objc::getClass(className())) copy = std::dynamic_pointer_cast<SDPURLSessionManager>(cls->createInstance());
  if (!copy) copy = std::make_shared<SDPURLSessionManager>();
  copy->initWithSessionConfiguration(session_->configuration());
  copy->setMaximumAnswerLength(maximumAnswerLength_);
  copy->setRefusesInsecureRedirects(refusesInsecureRedirects_);
  return copy;
}

// Shows the class name, the address, and the session and operation queue, which differ for every
// manager and copy.
std::string SDPURLSessionManager::description() const {
  return ns::format("<%@: %p, session: %@, operationQueue: %@>", className(), static_cast<const void*>(this),
                    ns::Value(session_), ns::Value(operationQueue_));
}

// Registers both classes under NSObject so objc::getClass can find them by name, as copyWithZone
// does.
OBJC_REGISTER(SDPURLSessionManagerTaskDelegate, NSObject) {}
OBJC_REGISTER(SDPURLSessionManager, NSObject) {}
