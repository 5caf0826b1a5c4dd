// The core of the HTTP client: one platform URL session, of which the manager is the only
// delegate; data, upload and download tasks made on it, each with a per-task delegate that
// gathers its bytes and progress; every session event routed to a hook the owner set, or to a
// built-in default. Finished tasks go through the response serializer on a shared processing
// queue and complete on the completion queue (main by default). Server trust is judged by the
// security policy.
//
// A manager is made with create() (or, for a subclass, std::make_shared then
// initWithSessionConfiguration). Its session holds it as delegate until the session is
// invalidated, as the platform's sessions hold their delegates.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "net/http/SDPNetworkReachabilityManager.h"
#include "net/http/SDPSecurityPolicy.h"
#include "net/http/SDPURLResponseSerialization.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Operation.h"
#include "platform/foundation/Progress.h"
#include "platform/net/URLSession.h"
#include "platform/runtime/Class.h"

class SDPURLSessionManager;
class SDPURLSessionManagerTaskDelegate;

// Posted by every task of the process on the thread that resumes or suspends it (object: the task).
inline constexpr const char* SDPNSURLSessionTaskDidResumeNotification = "com.velmora.networking.nsurlsessiontask.resume";
inline constexpr const char* SDPNSURLSessionTaskDidSuspendNotification = "com.velmora.networking.nsurlsessiontask.suspend";
// Posted by the managers, on the main queue, for their own tasks.
inline constexpr const char* SDPNetworkingTaskDidResumeNotification = "com.velmora.networking.task.resume";
inline constexpr const char* SDPNetworkingTaskDidSuspendNotification = "com.velmora.networking.task.suspend";
inline constexpr const char* SDPNetworkingTaskDidCompleteNotification = "com.velmora.networking.task.complete";
// Posted on the delegate queue.
inline constexpr const char* SDPURLSessionDidInvalidateNotification = "com.velmora.networking.session.invalidate";
inline constexpr const char* SDPURLSessionDownloadTaskDidFailToMoveFileNotification =
    "com.velmora.networking.session.download.file-manager-error";

// Keys of the task-complete notification's user information.
inline constexpr const char* SDPNetworkingTaskDidCompleteResponseSerializerKey =
    "com.velmora.networking.task.complete.responseserializer";
inline constexpr const char* SDPNetworkingTaskDidCompleteAssetPathKey = "com.velmora.networking.task.complete.assetpath";
inline constexpr const char* SDPNetworkingTaskDidCompleteResponseDataKey = "com.velmora.networking.complete.finish.responsedata";
inline constexpr const char* SDPNetworkingTaskDidCompleteSerializedResponseKey =
    "com.velmora.networking.task.complete.serializedresponse";
inline constexpr const char* SDPNetworkingTaskDidCompleteErrorKey = "com.velmora.networking.task.complete.error";

// The process-wide queues and group every manager shares.
dispatch::QueueRef SDPURLSessionManagerProcessingQueue();
dispatch::QueueRef SDPURLSessionManagerCreationQueue();
dispatch::GroupRef SDPURLSessionManagerCompletionGroup();

// The per-task record: progress objects, received bytes, the download destination and the
// completion callback.
class SDPURLSessionManagerTaskDelegate : public objc::Object {
 public:
  OBJC_CLASS(SDPURLSessionManagerTaskDelegate)
  using CompletionHandler =
      std::function<void(const ns::URLResponseRef& response, const ns::Value& responseObject, const ns::ErrorRef& error)>;
  using ProgressBlock = std::function<void(const ns::ProgressRef& progress)>;
  using DestinationBlock = std::function<ns::URLRef(ns::URLSession& session, ns::URLSessionDownloadTask& task,
                                                    const ns::URLRef& location)>;

  SDPURLSessionManagerTaskDelegate();

  std::weak_ptr<SDPURLSessionManager> manager;
  std::optional<ns::Bytes> mutableData;  // released at completion
  ns::ProgressRef uploadProgress;
  ns::ProgressRef downloadProgress;
  ns::URLRef downloadFileURL;
  DestinationBlock downloadTaskDidFinishDownloading;
  ProgressBlock uploadProgressBlock;
  ProgressBlock downloadProgressBlock;
  CompletionHandler completionHandler;

  // Links the progress objects to the task: totals, handlers that cancel, suspend and resume it,
  // and the observations that keep the counts.
  void setupProgressForTask(const ns::URLSessionTaskRef& task);
  // Removes every observation the set-up made.
  void cleanUpProgressForTask(const ns::URLSessionTaskRef& task);
  void observeValueForKeyPath(const std::string& keyPath, const objc::Object& object, const ns::Dictionary& change);

  void URLSessionTaskDidCompleteWithError(ns::URLSession& session, ns::URLSessionTask& task, const ns::ErrorRef& error);
  void URLSessionDataTaskDidReceiveData(ns::URLSession& session, ns::URLSessionDataTask& task, const ns::Bytes& data);
  void URLSessionDownloadTaskDidFinishDownloadingToURL(ns::URLSession& session, ns::URLSessionDownloadTask& task,
                                                       const ns::URLRef& location);

 private:
  std::vector<int> taskObservations_;
  int downloadObservation_ = 0;
  int uploadObservation_ = 0;
};

class SDPURLSessionManager : public objc::Object, public ns::URLSessionDelegate, public ns::SecureCoding {
 public:
  OBJC_CLASS(SDPURLSessionManager)
  using CompletionHandler = SDPURLSessionManagerTaskDelegate::CompletionHandler;
  using ProgressBlock = SDPURLSessionManagerTaskDelegate::ProgressBlock;
  using DestinationBlock = std::function<ns::URLRef(const ns::URLRef& targetPath, const ns::URLResponseRef& response)>;
  using AuthChallengeBlock = std::function<ns::URLSessionAuthChallengeDisposition(
      ns::URLSession& session, const ns::URLAuthenticationChallengeRef& challenge, ns::URLCredentialRef& credential)>;
  using TaskAuthChallengeBlock = std::function<ns::URLSessionAuthChallengeDisposition(
      ns::URLSession& session, ns::URLSessionTask& task, const ns::URLAuthenticationChallengeRef& challenge,
      ns::URLCredentialRef& credential)>;

  // A manager on the configuration (the default one when null).
  static std::shared_ptr<SDPURLSessionManager> create(ns::URLSessionConfigurationRef configuration = nullptr);
  static bool supportsSecureCoding() { return true; }

  SDPURLSessionManager();
  ~SDPURLSessionManager() override;
  // The designated initialiser (on a manager owned by a shared_ptr): the session, its delegate
  // queue (one operation at a time), the JSON response serializer, the default security policy,
  // the shared reachability manager, and delegates for tasks the session already carries.
  virtual void initWithSessionConfiguration(ns::URLSessionConfigurationRef configuration);

  const ns::URLSessionRef& session() const { return session_; }
  const std::shared_ptr<ns::OperationQueue>& operationQueue() const { return operationQueue_; }
  const ns::URLSessionConfigurationRef& sessionConfiguration() const { return sessionConfiguration_; }

  std::shared_ptr<SDPURLResponseSerialization> responseSerializer() const;
  // Applies to every task that completes afterwards, those already running included.
  virtual void setResponseSerializer(std::shared_ptr<SDPURLResponseSerialization> serializer);
  const std::shared_ptr<SDPSecurityPolicy>& securityPolicy() const { return securityPolicy_; }
  void setSecurityPolicy(std::shared_ptr<SDPSecurityPolicy> policy) { securityPolicy_ = std::move(policy); }
  const std::shared_ptr<SDPNetworkReachabilityManager>& reachabilityManager() const { return reachabilityManager_; }
  void setReachabilityManager(std::shared_ptr<SDPNetworkReachabilityManager> m) { reachabilityManager_ = std::move(m); }
  // Null: the main queue / the process-wide group.
  const dispatch::QueueRef& completionQueue() const { return completionQueue_; }
  void setCompletionQueue(dispatch::QueueRef queue) { completionQueue_ = std::move(queue); }
  const dispatch::GroupRef& completionGroup() const { return completionGroup_; }
  void setCompletionGroup(dispatch::GroupRef group) { completionGroup_ = std::move(group); }
  bool attemptsToRecreateUploadTasksForBackgroundSessions() const { return attemptsToRecreateUploadTasks_; }
  void setAttemptsToRecreateUploadTasksForBackgroundSessions(bool v) { attemptsToRecreateUploadTasks_ = v; }

  // The most bytes an answer may have, counted after decoding, for tasks made from requests that
  // set no limit of their own: a longer one fails the task with -1103 and is not read further.
  // At first the loader's default; 0: that default; ns::URLRequest::kNoAnswerLimit: none.
  std::int64_t maximumAnswerLength() const { return maximumAnswerLength_; }
  void setMaximumAnswerLength(std::int64_t bytes) { maximumAnswerLength_ = bytes > 0 ? bytes : 0; }
  // Whether the manager's tasks fail (-1022) at a redirect from https to http rather than follow it.
  bool refusesInsecureRedirects() const { return refusesInsecureRedirects_; }
  void setRefusesInsecureRedirects(bool refuses) { refusesInsecureRedirects_ = refuses; }

  // "%p" of the manager: written into the description of every task it registers.
  std::string taskDescriptionForSessionTasks() const;

  // The session's unfinished tasks. Read off the delegate queue they wait for the session's
  // answer; read on it (from a hook) they are taken directly, so they never block that queue, and
  // so they are once the exit has ended the threads and no answer comes.
  std::vector<ns::URLSessionTaskRef> tasks() const;
  std::vector<ns::URLSessionTaskRef> dataTasks() const;
  std::vector<ns::URLSessionTaskRef> uploadTasks() const;
  std::vector<ns::URLSessionTaskRef> downloadTasks() const;

  // Ends the session on the main queue: cancelling its tasks, or letting them finish.
  void invalidateSessionCancelingTasks(bool cancelPendingTasks);

  // Tasks, not yet resumed.
  ns::URLSessionDataTaskRef dataTaskWithRequest(const ns::URLRequestRef& request, CompletionHandler completionHandler);
  ns::URLSessionDataTaskRef dataTaskWithRequest(const ns::URLRequestRef& request, ProgressBlock uploadProgress,
                                                ProgressBlock downloadProgress, CompletionHandler completionHandler);
  ns::URLSessionUploadTaskRef uploadTaskWithRequest(const ns::URLRequestRef& request, const ns::URLRef& fromFile,
                                                    ProgressBlock uploadProgress, CompletionHandler completionHandler);
  ns::URLSessionUploadTaskRef uploadTaskWithRequest(const ns::URLRequestRef& request, const ns::Bytes& fromData,
                                                    ProgressBlock uploadProgress, CompletionHandler completionHandler);
  ns::URLSessionUploadTaskRef uploadTaskWithStreamedRequest(const ns::URLRequestRef& request, ProgressBlock uploadProgress,
                                                            CompletionHandler completionHandler);
  ns::URLSessionDownloadTaskRef downloadTaskWithRequest(const ns::URLRequestRef& request, ProgressBlock downloadProgress,
                                                        DestinationBlock destination, CompletionHandler completionHandler);
  ns::URLSessionDownloadTaskRef downloadTaskWithResumeData(const ns::Bytes& resumeData, ProgressBlock downloadProgress,
                                                           DestinationBlock destination,
                                                           CompletionHandler completionHandler);

  // The task's progress objects (null for a task this manager does not know).
  ns::ProgressRef uploadProgressForTask(const ns::URLSessionTaskRef& task) const;
  ns::ProgressRef downloadProgressForTask(const ns::URLSessionTaskRef& task) const;

  // The delegate table.
  std::shared_ptr<SDPURLSessionManagerTaskDelegate> delegateForTask(const ns::URLSessionTaskRef& task) const;
  void setDelegate(const std::shared_ptr<SDPURLSessionManagerTaskDelegate>& delegate, const ns::URLSessionTaskRef& task);
  void removeDelegateForTask(const ns::URLSessionTaskRef& task);

  // Hooks (each optional).
  void setSessionDidBecomeInvalidBlock(std::function<void(ns::URLSession&, const ns::ErrorRef&)> block);
  void setSessionDidReceiveAuthenticationChallengeBlock(AuthChallengeBlock block);
  void setDidFinishEventsForBackgroundURLSessionBlock(std::function<void(ns::URLSession&)> block);
  void setTaskWillPerformHTTPRedirectionBlock(std::function<ns::URLRequestRef(
      ns::URLSession&, ns::URLSessionTask&, const ns::URLResponseRef&, const ns::URLRequestRef&)> block);
  void setTaskDidReceiveAuthenticationChallengeBlock(TaskAuthChallengeBlock block);
  void setTaskNeedNewBodyStreamBlock(std::function<ns::InputStreamRef(ns::URLSession&, ns::URLSessionTask&)> block);
  void setTaskDidSendBodyDataBlock(
      std::function<void(ns::URLSession&, ns::URLSessionTask&, std::int64_t, std::int64_t, std::int64_t)> block);
  void setTaskDidCompleteBlock(std::function<void(ns::URLSession&, ns::URLSessionTask&, const ns::ErrorRef&)> block);
  void setDataTaskDidReceiveResponseBlock(std::function<ns::URLSessionResponseDisposition(
      ns::URLSession&, ns::URLSessionDataTask&, const ns::URLResponseRef&)> block);
  void setDataTaskDidBecomeDownloadTaskBlock(
      std::function<void(ns::URLSession&, ns::URLSessionDataTask&, ns::URLSessionDownloadTask&)> block);
  void setDataTaskDidReceiveDataBlock(std::function<void(ns::URLSession&, ns::URLSessionDataTask&, const ns::Bytes&)> block);
  void setDataTaskWillCacheResponseBlock(std::function<ns::CachedURLResponseRef(
      ns::URLSession&, ns::URLSessionDataTask&, const ns::CachedURLResponseRef&)> block);
  void setDownloadTaskDidFinishDownloadingBlock(
      std::function<ns::URLRef(ns::URLSession&, ns::URLSessionDownloadTask&, const ns::URLRef&)> block);
  void setDownloadTaskDidWriteDataBlock(
      std::function<void(ns::URLSession&, ns::URLSessionDownloadTask&, std::int64_t, std::int64_t, std::int64_t)> block);
  void setDownloadTaskDidResumeBlock(
      std::function<void(ns::URLSession&, ns::URLSessionDownloadTask&, std::int64_t, std::int64_t)> block);

  // The response-head, redirect, will-cache and background-events operations count as
  // implemented only while their hooks are set, so the session otherwise applies its own.
  bool respondsToSelector(std::string_view selector) const override;

  // Session delegate operations.
  void URLSessionDidBecomeInvalidWithError(ns::URLSession& session, const ns::ErrorRef& error) override;
  void URLSessionDidReceiveChallenge(ns::URLSession& session, const ns::URLAuthenticationChallengeRef& challenge,
                                     ChallengeCompletion completion) override;
  void URLSessionTaskWillPerformHTTPRedirection(ns::URLSession& session, ns::URLSessionTask& task,
                                                const ns::HTTPURLResponseRef& response, const ns::URLRequestRef& request,
                                                RedirectCompletion completion) override;
  void URLSessionTaskDidReceiveChallenge(ns::URLSession& session, ns::URLSessionTask& task,
                                         const ns::URLAuthenticationChallengeRef& challenge,
                                         ChallengeCompletion completion) override;
  void URLSessionTaskNeedNewBodyStream(ns::URLSession& session, ns::URLSessionTask& task,
                                       BodyStreamCompletion completion) override;
  void URLSessionTaskDidSendBodyData(ns::URLSession& session, ns::URLSessionTask& task, std::int64_t bytesSent,
                                     std::int64_t totalBytesSent, std::int64_t totalBytesExpectedToSend) override;
  void URLSessionTaskDidCompleteWithError(ns::URLSession& session, ns::URLSessionTask& task,
                                          const ns::ErrorRef& error) override;
  void URLSessionDataTaskDidReceiveResponse(ns::URLSession& session, ns::URLSessionDataTask& task,
                                            const ns::URLResponseRef& response, ResponseCompletion completion) override;
  void URLSessionDataTaskDidBecomeDownloadTask(ns::URLSession& session, ns::URLSessionDataTask& task,
                                               ns::URLSessionDownloadTask& downloadTask) override;
  void URLSessionDataTaskDidReceiveData(ns::URLSession& session, ns::URLSessionDataTask& task,
                                        const ns::Bytes& data) override;
  void URLSessionDataTaskWillCacheResponse(ns::URLSession& session, ns::URLSessionDataTask& task,
                                           const ns::CachedURLResponseRef& proposedResponse,
                                           CacheCompletion completion) override;
  void URLSessionDidFinishEventsForBackgroundURLSession(ns::URLSession& session) override;
  void URLSessionDownloadTaskDidFinishDownloadingToURL(ns::URLSession& session, ns::URLSessionDownloadTask& task,
                                                       const ns::URLRef& location) override;
  void URLSessionDownloadTaskDidWriteData(ns::URLSession& session, ns::URLSessionDownloadTask& task,
                                          std::int64_t bytesWritten, std::int64_t totalBytesWritten,
                                          std::int64_t totalBytesExpectedToWrite) override;
  void URLSessionDownloadTaskDidResumeAtOffset(ns::URLSession& session, ns::URLSessionDownloadTask& task,
                                               std::int64_t fileOffset, std::int64_t expectedTotalBytes) override;

  // Only the session configuration is coded; a copy is a new manager on the same configuration.
  void encodeWithCoder(ns::KeyedArchiver& coder) const override;
  bool initWithCoder(ns::KeyedUnarchiver& coder) override;
  virtual std::shared_ptr<SDPURLSessionManager> copyWithZone() const;

  std::string description() const override;

 protected:
  void addDelegateForDataTask(const ns::URLSessionTaskRef& task, ProgressBlock uploadProgress,
                              ProgressBlock downloadProgress, CompletionHandler completionHandler);
  void addDelegateForUploadTask(const ns::URLSessionTaskRef& task, ProgressBlock uploadProgress,
                                CompletionHandler completionHandler);
  void addDelegateForDownloadTask(const ns::URLSessionTaskRef& task, ProgressBlock downloadProgress,
                                  DestinationBlock destination, CompletionHandler completionHandler);
  void addNotificationObserverForTask(const ns::URLSessionTaskRef& task);
  void removeNotificationObserverForTask(const ns::URLSessionTaskRef& task);
  void taskDidResume(const ns::Notification& notification);
  void taskDidSuspend(const ns::Notification& notification);
  std::vector<ns::URLSessionTaskRef> tasksForKeyPath(const std::string& keyPath) const;

 private:
  friend class SDPURLSessionManagerTaskDelegate;
  ns::URLSessionAuthChallengeDisposition defaultTrustDisposition(const ns::URLAuthenticationChallengeRef& challenge,
                                                                 ns::URLCredentialRef& credential, bool taskLevel);

  // The request a task is made from, with the manager's answer limit and redirect rule.
  ns::URLRequestRef limited(const ns::URLRequestRef& request) const;

  bool attemptsToRecreateUploadTasks_ = false;
  std::int64_t maximumAnswerLength_ = ns::URLRequest::kDefaultMaximumAnswerLength;
  bool refusesInsecureRedirects_ = true;
  ns::URLSessionRef session_;
  std::shared_ptr<ns::OperationQueue> operationQueue_;
  mutable std::mutex serializerMutex_;
  std::shared_ptr<SDPURLResponseSerialization> responseSerializer_;
  std::shared_ptr<SDPSecurityPolicy> securityPolicy_;
  std::shared_ptr<SDPNetworkReachabilityManager> reachabilityManager_;
  dispatch::QueueRef completionQueue_;
  dispatch::GroupRef completionGroup_;
  ns::URLSessionConfigurationRef sessionConfiguration_;
  std::map<std::uint64_t, std::shared_ptr<SDPURLSessionManagerTaskDelegate>> mutableTaskDelegatesKeyedByTaskIdentifier_;
  mutable std::mutex lock_;  // "com.velmora.networking.session.manager.lock": the delegate table

  std::function<void(ns::URLSession&, const ns::ErrorRef&)> sessionDidBecomeInvalid_;
  AuthChallengeBlock sessionDidReceiveAuthenticationChallenge_;
  std::function<void(ns::URLSession&)> didFinishEventsForBackgroundURLSession_;
  std::function<ns::URLRequestRef(ns::URLSession&, ns::URLSessionTask&, const ns::URLResponseRef&, const ns::URLRequestRef&)>
      taskWillPerformHTTPRedirection_;
  TaskAuthChallengeBlock taskDidReceiveAuthenticationChallenge_;
  std::function<ns::InputStreamRef(ns::URLSession&, ns::URLSessionTask&)> taskNeedNewBodyStream_;
  std::function<void(ns::URLSession&, ns::URLSessionTask&, std::int64_t, std::int64_t, std::int64_t)> taskDidSendBodyData_;
  std::function<void(ns::URLSession&, ns::URLSessionTask&, const ns::ErrorRef&)> taskDidComplete_;
  std::function<ns::URLSessionResponseDisposition(ns::URLSession&, ns::URLSessionDataTask&, const ns::URLResponseRef&)>
      dataTaskDidReceiveResponse_;
  std::function<void(ns::URLSession&, ns::URLSessionDataTask&, ns::URLSessionDownloadTask&)> dataTaskDidBecomeDownloadTask_;
  std::function<void(ns::URLSession&, ns::URLSessionDataTask&, const ns::Bytes&)> dataTaskDidReceiveData_;
  std::function<ns::CachedURLResponseRef(ns::URLSession&, ns::URLSessionDataTask&, const ns::CachedURLResponseRef&)>
      dataTaskWillCacheResponse_;
  std::function<ns::URLRef(ns::URLSession&, ns::URLSessionDownloadTask&, const ns::URLRef&)> downloadTaskDidFinishDownloading_;
  std::function<void(ns::URLSession&, ns::URLSessionDownloadTask&, std::int64_t, std::int64_t, std::int64_t)>
      downloadTaskDidWriteData_;
  std::function<void(ns::URLSession&, ns::URLSessionDownloadTask&, std::int64_t, std::int64_t)> downloadTaskDidResume_;
};
