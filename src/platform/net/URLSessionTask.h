// One load in a URL session: its requests and response, its state (suspended until resumed,
// running, cancelling, completed), byte counters that observers can watch, and a description the
// owner may set. Data tasks deliver the body to the delegate as it arrives, upload tasks send a
// body from data, a file or a stream, download tasks write the body to a file.
//
// resume and suspend are dispatched through the task classes' method table (the runtime's
// replaceable slots), by class name, so code that swaps them at load time changes what every task
// in the process does.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/Error.h"
#include "platform/core/Object.h"
#include "platform/core/Value.h"
#include "platform/foundation/Progress.h"
#include "platform/net/URLRequest.h"
#include "platform/net/URLResponse.h"
#include "platform/net/URLTransfer.h"
#include "platform/runtime/Class.h"
#include "platform/runtime/SwappableFunction.h"

namespace ns {

class URLSession;
class URLSessionTask;
class URLSessionDataTask;
class URLSessionUploadTask;
class URLSessionDownloadTask;
using URLSessionTaskRef = std::shared_ptr<URLSessionTask>;
using URLSessionDataTaskRef = std::shared_ptr<URLSessionDataTask>;
using URLSessionUploadTaskRef = std::shared_ptr<URLSessionUploadTask>;
using URLSessionDownloadTaskRef = std::shared_ptr<URLSessionDownloadTask>;

enum URLSessionTaskState : long {
  NSURLSessionTaskStateRunning = 0,
  NSURLSessionTaskStateSuspended = 1,
  NSURLSessionTaskStateCanceling = 2,
  NSURLSessionTaskStateCompleted = 3,
};

// A byte count not known (yet).
inline constexpr std::int64_t NSURLSessionTransferSizeUnknown = -1;

// The resume data a cancelled download leaves in its error's user info.
inline constexpr const char* NSURLSessionDownloadTaskResumeData = "NSURLSessionDownloadTaskResumeData";

// The method table of the task classes: which class defines which operation, with which
// implementation. Operations are found from a class up through its registered superclasses, as
// the runtime finds methods; each is a replaceable slot, so exchanging two implementations
// changes every later call.
class URLSessionTaskMethods {
 public:
  using Function = std::function<void(URLSessionTask&)>;
  using Slot = objc::SwappableFunction<void(URLSessionTask&)>;

  // The name of the implementation the class runs for the selector, found up its superclasses
  // ("-[NSURLSessionTask resume]"); empty when no class defines it.
  static std::string implementationName(std::string_view className, std::string_view selector);
  // The same, only among the methods the class defines itself.
  static std::string ownImplementationName(std::string_view className, std::string_view selector);
  static bool respondsTo(std::string_view className, std::string_view selector);
  // Gives the class a method it does not define itself; false (and no change) when it does.
  static bool addMethod(const std::string& className, const std::string& selector, std::string implementationName,
                        Function function);
  // Swaps the implementations of two methods the class defines itself; false when one is missing.
  static bool exchangeImplementations(const std::string& className, const std::string& selectorA,
                                      const std::string& selectorB);
  // Runs the implementation the task's class finds for the selector; false when none is found.
  static bool invoke(URLSessionTask& task, std::string_view selector);
};

class URLSessionTask : public objc::Object {
 public:
  OBJC_CLASS(URLSessionTask)
  ~URLSessionTask() override;

  // Unique within its session, from 1.
  std::uint64_t taskIdentifier() const { return identifier_; }
  URLRequestRef originalRequest() const;
  // The request being loaded: after redirects, the one that was followed.
  URLRequestRef currentRequest() const;
  URLResponseRef response() const;

  std::int64_t countOfBytesReceived() const { return received_.load(); }
  std::int64_t countOfBytesSent() const { return sent_.load(); }
  std::int64_t countOfBytesExpectedToSend() const { return expectedToSend_.load(); }
  std::int64_t countOfBytesExpectedToReceive() const { return expectedToReceive_.load(); }

  std::optional<std::string> taskDescription() const;
  void setTaskDescription(std::optional<std::string> text);

  URLSessionTaskState state() const { return state_.load(); }
  // The failure it completed with (or null).
  ErrorRef error() const;
  float priority() const { return priority_.load(); }
  void setPriority(float priority) { priority_ = priority; }

  // Starts or continues the load (a task is made suspended). Through the method table. The
  // task's delegate events wait until the call has returned, whatever the implementation in the
  // table does after the platform's own (a replacement that announces the resume is heard first).
  void resume();
  // Holds the load where it is until resumed. Through the method table, like resume.
  void suspend();
  // Ends the load; the task completes with -999 (the delegate or the completion handler hears it).
  virtual void cancel();

  // Observable key paths: "state", "countOfBytesReceived", "countOfBytesSent",
  // "countOfBytesExpectedToReceive", "countOfBytesExpectedToSend", "response". Counter and
  // response changes are announced on the session's delegate queue, where the session applies
  // them; state changes on the thread that resumes, suspends or cancels, and on the delegate queue
  // at completion.
  int addObserver(const std::string& keyPath, KeyValueObservingOptions options, KeyValueObservers::Handler handler);
  void removeObserver(int token);
  Value valueForKey(const std::string& key) const;

  std::string description() const override;

  struct Passkey {
   private:
    friend class URLSession;
    Passkey() = default;
  };
  explicit URLSessionTask(Passkey) {}

 protected:
  friend class URLSession;
  friend class URLSessionTaskClient;
  friend class URLSessionDelegateQueue;

  enum class Kind { Data, Upload, Download };
  virtual Kind kind() const = 0;

  void setState(URLSessionTaskState state);
  void setCount(std::atomic<std::int64_t> URLSessionTask::*counter, const char* key, std::int64_t value);
  void setResponse(URLResponseRef response);
  void setCurrentRequest(URLRequestRef request);

  std::weak_ptr<URLSession> session_;
  std::shared_ptr<URLSession> sessionWhileActive_;  // a task keeps its session until it completes
  std::uint64_t identifier_ = 0;
  mutable std::mutex mutex_;
  URLRequestRef original_;
  URLRequestRef current_;
  URLResponseRef response_;
  ErrorRef error_;
  std::optional<std::string> description_;
  std::atomic<std::int64_t> received_{0};
  std::atomic<std::int64_t> sent_{0};
  std::atomic<std::int64_t> expectedToSend_{0};
  std::atomic<std::int64_t> expectedToReceive_{NSURLSessionTransferSizeUnknown};
  std::atomic<URLSessionTaskState> state_{NSURLSessionTaskStateSuspended};
  std::atomic<float> priority_{0.5f};
  KeyValueObservers observers_;

  // Session bookkeeping (under mutex_ unless atomic).
  bool started_ = false;           // its load was begun (or queued for a free connection)
  bool holdsConnection_ = false;   // counted against its host's limit
  bool heldForResponse_ = false;   // the load waits for the delegate's answer to the response
  std::atomic<bool> cancelRequested_{false};
  std::atomic<bool> finished_{false};  // its completion was delivered
  std::string hostKey_;
  double askedAt_ = 0;  // platform time of the first resume: the load's deadline counts from there
  URLTransferRef transfer_;
  std::shared_ptr<class URLSessionTaskClient> client_;
  // Completion-handler form: the body collected for the handler.
  bool hasCompletionHandler_ = false;
  Bytes collected_;
  // Upload sources.
  std::optional<Bytes> uploadData_;
  std::optional<std::string> uploadFile_;

  // Delegate events waiting for the delegate queue (guarded by the session's event mutex).
  std::deque<std::function<void()>> events_;
  bool blocked_ = false;    // waiting for the delegate's answer to the response
  int held_ = 0;            // resume or suspend calls on the task still running
  bool scheduled_ = false;  // in the session's ready list
};

class URLSessionDataTask : public URLSessionTask {
 public:
  OBJC_CLASS(URLSessionDataTask)
  explicit URLSessionDataTask(Passkey key) : URLSessionTask(key) {}
  using DataCompletionHandler =
      std::function<void(const std::optional<Bytes>& data, const URLResponseRef& response, const ErrorRef& error)>;

 protected:
  friend class URLSession;
  friend class URLSessionTaskClient;
  Kind kind() const override { return Kind::Data; }
  DataCompletionHandler completion_;
};

class URLSessionUploadTask : public URLSessionDataTask {
 public:
  OBJC_CLASS(URLSessionUploadTask)
  explicit URLSessionUploadTask(Passkey key) : URLSessionDataTask(key) {}

 protected:
  Kind kind() const override { return Kind::Upload; }
};

class URLSessionDownloadTask : public URLSessionTask {
 public:
  OBJC_CLASS(URLSessionDownloadTask)
  explicit URLSessionDownloadTask(Passkey key) : URLSessionTask(key) {}
  ~URLSessionDownloadTask() override;

  using DownloadCompletionHandler =
      std::function<void(const URLRef& location, const URLResponseRef& response, const ErrorRef& error)>;

  // Cancels, keeping what arrived so far; the handler hears (on the delegate queue) the resume
  // data for downloadTaskWithResumeData, or nullopt when the download cannot be resumed.
  void cancelByProducingResumeData(std::function<void(const std::optional<Bytes>& resumeData)> handler);

 protected:
  friend class URLSession;
  friend class URLSessionTaskClient;
  Kind kind() const override { return Kind::Download; }

  DownloadCompletionHandler completion_;
  std::string filePath_;          // the temporary file the body goes to
  std::FILE* file_ = nullptr;     // open while the body arrives (delegate queue only)
  std::int64_t resumeOffset_ = 0; // bytes already in the file when a resumed download starts
  bool keepFile_ = false;         // cancelled with resume data: the file stays for the resume
};

}  // namespace ns
