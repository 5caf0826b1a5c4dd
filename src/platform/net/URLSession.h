// A URL session runs loads as tasks and tells one delegate about them on one delegate queue:
// redirects, authentication challenges (server trust at session level, passwords at task level),
// responses, body bytes, upload progress, finished downloads and completion. The session applies
// its configuration (extra headers, time-outs, connections per host, cookie jar) to every request.
// It holds its delegate until it is invalidated: finishTasksAndInvalidate lets running tasks end,
// invalidateAndCancel cancels them; either way the delegate hears that the session became invalid
// and is then let go.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Error.h"
#include "platform/core/Object.h"
#include "platform/core/Value.h"
#include "platform/foundation/Stream.h"
#include "platform/net/CachedURLResponse.h"
#include "platform/net/URLAuthenticationChallenge.h"
#include "platform/net/URLRequest.h"
#include "platform/net/URLResponse.h"
#include "platform/net/URLSessionConfiguration.h"
#include "platform/net/URLSessionDelegateQueue.h"
#include "platform/net/URLSessionTask.h"

namespace ns {

class OperationQueue;
class URLSession;
using URLSessionRef = std::shared_ptr<URLSession>;

enum URLSessionResponseDisposition : long {
  NSURLSessionResponseCancel = 0,
  NSURLSessionResponseAllow = 1,
  NSURLSessionResponseBecomeDownload = 2,
  NSURLSessionResponseBecomeStream = 3,  // no stream tasks here: taken as Allow
};

// The delegate's operations by selector, for respondsToSelector.
namespace URLSessionSelector {
inline constexpr std::string_view DidBecomeInvalid = "URLSession:didBecomeInvalidWithError:";
inline constexpr std::string_view DidReceiveChallenge = "URLSession:didReceiveChallenge:completionHandler:";
inline constexpr std::string_view DidFinishEventsForBackgroundURLSession = "URLSessionDidFinishEventsForBackgroundURLSession:";
inline constexpr std::string_view TaskWillPerformHTTPRedirection =
    "URLSession:task:willPerformHTTPRedirection:newRequest:completionHandler:";
inline constexpr std::string_view TaskDidReceiveChallenge = "URLSession:task:didReceiveChallenge:completionHandler:";
inline constexpr std::string_view TaskNeedNewBodyStream = "URLSession:task:needNewBodyStream:";
inline constexpr std::string_view TaskDidSendBodyData =
    "URLSession:task:didSendBodyData:totalBytesSent:totalBytesExpectedToSend:";
inline constexpr std::string_view TaskDidComplete = "URLSession:task:didCompleteWithError:";
inline constexpr std::string_view DataTaskDidReceiveResponse = "URLSession:dataTask:didReceiveResponse:completionHandler:";
inline constexpr std::string_view DataTaskDidBecomeDownloadTask = "URLSession:dataTask:didBecomeDownloadTask:";
inline constexpr std::string_view DataTaskDidReceiveData = "URLSession:dataTask:didReceiveData:";
inline constexpr std::string_view DataTaskWillCacheResponse = "URLSession:dataTask:willCacheResponse:completionHandler:";
inline constexpr std::string_view DownloadTaskDidFinishDownloading = "URLSession:downloadTask:didFinishDownloadingToURL:";
inline constexpr std::string_view DownloadTaskDidWriteData =
    "URLSession:downloadTask:didWriteData:totalBytesWritten:totalBytesExpectedToWrite:";
inline constexpr std::string_view DownloadTaskDidResume = "URLSession:downloadTask:didResumeAtOffset:expectedTotalBytes:";
}  // namespace URLSessionSelector

// The session's delegate. Every operation is optional: respondsToSelector says which ones the
// delegate implements (all, unless overridden); for the others the session does what it does
// without a delegate. Every call arrives on the delegate queue, one at a time. Completion
// handlers may be called later and from any thread.
class URLSessionDelegate {
 public:
  using ChallengeCompletion = std::function<void(URLSessionAuthChallengeDisposition, const URLCredentialRef&)>;
  using RedirectCompletion = std::function<void(const URLRequestRef& request)>;
  using ResponseCompletion = std::function<void(URLSessionResponseDisposition)>;
  using CacheCompletion = std::function<void(const CachedURLResponseRef&)>;
  using BodyStreamCompletion = std::function<void(const InputStreamRef&)>;

  virtual ~URLSessionDelegate() = default;
  virtual bool respondsToSelector(std::string_view selector) const { return true; }

  // Session level.
  virtual void URLSessionDidBecomeInvalidWithError(URLSession& session, const ErrorRef& error) {}
  // Server-trust challenges (for every task of the session).
  virtual void URLSessionDidReceiveChallenge(URLSession& session, const URLAuthenticationChallengeRef& challenge,
                                             ChallengeCompletion completion) {
    completion(NSURLSessionAuthChallengePerformDefaultHandling, nullptr);
  }
  virtual void URLSessionDidFinishEventsForBackgroundURLSession(URLSession& session) {}

  // Task level.
  // A null request stops at the redirect: its response becomes the answer.
  virtual void URLSessionTaskWillPerformHTTPRedirection(URLSession& session, URLSessionTask& task,
                                                        const HTTPURLResponseRef& response,
                                                        const URLRequestRef& request, RedirectCompletion completion) {
    completion(request);
  }
  // Password challenges, and server trust when the session-level operation is not implemented.
  virtual void URLSessionTaskDidReceiveChallenge(URLSession& session, URLSessionTask& task,
                                                 const URLAuthenticationChallengeRef& challenge,
                                                 ChallengeCompletion completion) {
    completion(NSURLSessionAuthChallengePerformDefaultHandling, nullptr);
  }
  // The body has to be sent again from the start; a null stream fails the task.
  virtual void URLSessionTaskNeedNewBodyStream(URLSession& session, URLSessionTask& task,
                                               BodyStreamCompletion completion) {
    completion(nullptr);
  }
  virtual void URLSessionTaskDidSendBodyData(URLSession& session, URLSessionTask& task, std::int64_t bytesSent,
                                             std::int64_t totalBytesSent, std::int64_t totalBytesExpectedToSend) {}
  virtual void URLSessionTaskDidCompleteWithError(URLSession& session, URLSessionTask& task, const ErrorRef& error) {}

  // Data tasks.
  virtual void URLSessionDataTaskDidReceiveResponse(URLSession& session, URLSessionDataTask& task,
                                                    const URLResponseRef& response, ResponseCompletion completion) {
    completion(NSURLSessionResponseAllow);
  }
  virtual void URLSessionDataTaskDidBecomeDownloadTask(URLSession& session, URLSessionDataTask& task,
                                                       URLSessionDownloadTask& downloadTask) {}
  virtual void URLSessionDataTaskDidReceiveData(URLSession& session, URLSessionDataTask& task, const Bytes& data) {}
  virtual void URLSessionDataTaskWillCacheResponse(URLSession& session, URLSessionDataTask& task,
                                                   const CachedURLResponseRef& proposedResponse,
                                                   CacheCompletion completion) {
    completion(proposedResponse);
  }

  // Download tasks. The file at `location` is removed once this returns.
  virtual void URLSessionDownloadTaskDidFinishDownloadingToURL(URLSession& session, URLSessionDownloadTask& task,
                                                               const URLRef& location) {}
  virtual void URLSessionDownloadTaskDidWriteData(URLSession& session, URLSessionDownloadTask& task,
                                                  std::int64_t bytesWritten, std::int64_t totalBytesWritten,
                                                  std::int64_t totalBytesExpectedToWrite) {}
  virtual void URLSessionDownloadTaskDidResumeAtOffset(URLSession& session, URLSessionDownloadTask& task,
                                                       std::int64_t fileOffset, std::int64_t expectedTotalBytes) {}
};

class URLSession : public objc::Object {
 public:
  using DataCompletionHandler = URLSessionDataTask::DataCompletionHandler;
  using DownloadCompletionHandler = URLSessionDownloadTask::DownloadCompletionHandler;
  using TasksHandler = std::function<void(const std::vector<URLSessionDataTaskRef>& dataTasks,
                                          const std::vector<URLSessionUploadTaskRef>& uploadTasks,
                                          const std::vector<URLSessionDownloadTaskRef>& downloadTasks)>;

  // The process's session without a delegate (it cannot be invalidated).
  static URLSessionRef sharedSession();
  static URLSessionRef sessionWithConfiguration(const URLSessionConfigurationRef& configuration);
  // A null queue gives the session a serial queue of its own.
  static URLSessionRef sessionWithConfiguration(const URLSessionConfigurationRef& configuration,
                                                std::shared_ptr<URLSessionDelegate> delegate,
                                                std::shared_ptr<OperationQueue> delegateQueue);

  // A copy of the configuration the session was made with.
  URLSessionConfigurationRef configuration() const;
  // Null once the session is invalid.
  std::shared_ptr<URLSessionDelegate> delegate() const;
  const std::shared_ptr<OperationQueue>& delegateQueue() const { return queue_; }
  std::optional<std::string> sessionDescription() const;
  void setSessionDescription(std::optional<std::string> text);

  // New tasks, suspended until resumed. Making a task in a session that is being invalidated is a
  // programming error (objc::Exception). A null request makes a task that fails with -1002.
  URLSessionDataTaskRef dataTaskWithRequest(const URLRequestRef& request);
  URLSessionDataTaskRef dataTaskWithRequest(const URLRequestRef& request, DataCompletionHandler completion);
  URLSessionDataTaskRef dataTaskWithURL(const URLRef& url);
  URLSessionDataTaskRef dataTaskWithURL(const URLRef& url, DataCompletionHandler completion);
  URLSessionUploadTaskRef uploadTaskWithRequest(const URLRequestRef& request, const URLRef& fromFile);
  URLSessionUploadTaskRef uploadTaskWithRequest(const URLRequestRef& request, const URLRef& fromFile,
                                                DataCompletionHandler completion);
  URLSessionUploadTaskRef uploadTaskWithRequest(const URLRequestRef& request, const Bytes& fromData);
  URLSessionUploadTaskRef uploadTaskWithRequest(const URLRequestRef& request, const Bytes& fromData,
                                                DataCompletionHandler completion);
  // The body comes from the request's HTTPBodyStream (or the delegate's needNewBodyStream).
  URLSessionUploadTaskRef uploadTaskWithStreamedRequest(const URLRequestRef& request);
  URLSessionDownloadTaskRef downloadTaskWithRequest(const URLRequestRef& request);
  URLSessionDownloadTaskRef downloadTaskWithRequest(const URLRequestRef& request, DownloadCompletionHandler completion);
  URLSessionDownloadTaskRef downloadTaskWithURL(const URLRef& url);
  // Resume data from cancelByProducingResumeData; unreadable data makes a task that fails with -1002.
  URLSessionDownloadTaskRef downloadTaskWithResumeData(const Bytes& resumeData);
  URLSessionDownloadTaskRef downloadTaskWithResumeData(const Bytes& resumeData, DownloadCompletionHandler completion);

  // No new tasks; the delegate hears didBecomeInvalid once the running ones have completed.
  void finishTasksAndInvalidate();
  // As finishTasksAndInvalidate, cancelling every task first.
  void invalidateAndCancel();

  // The tasks that have not completed when asked, by kind (upload tasks are not among the data
  // tasks), in the order they were made; the handler runs on the delegate queue.
  void getTasksWithCompletionHandler(TasksHandler handler);
  // The same lists at once, on the calling thread.
  void currentTasks(std::vector<URLSessionDataTaskRef>& dataTasks, std::vector<URLSessionUploadTaskRef>& uploadTasks,
                    std::vector<URLSessionDownloadTaskRef>& downloadTasks) const;

  std::string className() const override { return "__NSURLSessionLocal"; }
  std::string description() const override;

  URLSession(URLSessionConfigurationRef configuration, std::shared_ptr<URLSessionDelegate> delegate,
             std::shared_ptr<OperationQueue> queue, bool shared);
  ~URLSession() override;

  // The base implementations of the task operations (what the method table runs).
  static void resumeTask(URLSessionTask& task);
  static void suspendTask(URLSessionTask& task);

 private:
  friend class URLSessionTask;
  friend class URLSessionDownloadTask;
  friend class URLSessionTaskClient;

  template <class T>
  std::shared_ptr<T> makeTask(const URLRequestRef& request);
  void registerTask(const URLSessionTaskRef& task);
  void start(const URLSessionTaskRef& task);
  void beginTransfer(const URLSessionTaskRef& task);
  URLRequestRef effectiveRequest(const URLSessionTask& task) const;
  void releaseConnection(URLSessionTask& task);
  void cancelTask(const URLSessionTaskRef& task, ErrorRef error);
  // Delivers the task's completion once (on the delegate queue).
  void complete(const URLSessionTaskRef& task, ErrorRef error);
  void taskEnded(const URLSessionTaskRef& task);
  void checkInvalidation();
  void answerResponse(const URLSessionTaskRef& task, URLSessionResponseDisposition disposition);
  void becomeDownload(const std::shared_ptr<URLSessionDataTask>& task);
  void openDownloadFile(URLSessionDownloadTask& task, const URLResponseRef& response);
  void finishDownload(const std::shared_ptr<URLSessionDownloadTask>& task);
  void cancelDownloadProducingResumeData(const std::shared_ptr<URLSessionDownloadTask>& task,
                                         std::function<void(const std::optional<Bytes>&)> handler);
  void enqueueSession(std::function<void()> event);
  std::shared_ptr<URLSessionDelegate> delegateFor(std::string_view selector) const;

  // Delegate-queue delivery, per task, in order.
  void enqueue(const URLSessionTaskRef& task, std::function<void()> event);
  void setBlocked(const URLSessionTaskRef& task, bool blocked);
  // Holds (or releases one hold on) the task's delegate events: its events wait while a resume or
  // suspend call on it is still running.
  void holdEvents(const URLSessionTaskRef& task, bool hold);
  void moveEvents(const URLSessionTaskRef& from, const URLSessionTaskRef& to, std::function<void()> first);
  void scheduleDrain();

  URLSessionConfigurationRef configuration_;
  std::shared_ptr<OperationQueue> queue_;
  bool shared_;
  std::atomic<std::uint64_t> nextIdentifier_{1};

  mutable std::mutex mutex_;
  std::shared_ptr<URLSessionDelegate> delegate_;
  std::optional<std::string> description_;
  std::vector<URLSessionTaskRef> tasks_;  // not yet completed, in making order
  bool invalidating_ = false;
  bool invalidated_ = false;
  std::map<std::string, long> running_;  // loads holding a connection, by host
  std::map<std::string, std::deque<std::weak_ptr<URLSessionTask>>> waiting_;

  URLSessionDelegateQueue delegateQueue_;
};

}  // namespace ns
