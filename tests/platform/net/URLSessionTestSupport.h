// Shared pieces of the URL session tests: a delegate that records what it hears (and whether it
// heard it off the main thread), a latch for server handlers that must wait for the test, and the
// wait helper that pumps the main run loop while the delegate queue works.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "NetTestSupport.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Operation.h"
#include "platform/net/URLSession.h"

namespace nettest {

// Server handlers wait on it until the test opens it (opened at the latest when it goes away).
class Latch {
 public:
  // Opening on destruction releases any handler still blocked in wait(), so a test that returns
  // early does not leave a server thread stuck.
  ~Latch() { open(); }
  // Sets the flag under the mutex before notify_all, so a waiter cannot check the predicate, miss
  // the change and sleep forever; opening twice does no harm.
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    cv_.notify_all();
  }
  // The predicate makes this return at once if the latch is already open and guards against
  // spurious wakeups.
  void wait() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
};

// Each callback notes a line tagged with the task identifier (0 for session-level events), then
// hands the completion to the matching hook if one is set, or else completes with a default.
class SessionRecorder : public ns::URLSessionDelegate {
 public:
  // Selectors the recorder pretends not to implement.
  std::set<std::string, std::less<>> unimplemented;

  // The hooks receive the completion and must call it themselves; if it is never called, the task
  // presumably stays waiting on that decision.
  std::function<void(const ns::URLAuthenticationChallengeRef&, ChallengeCompletion)> onChallenge;
  std::function<void(const ns::URLAuthenticationChallengeRef&, ChallengeCompletion)> onTaskChallenge;
  std::function<void(const ns::URLRequestRef&, RedirectCompletion)> onRedirect;
  std::function<void(const ns::URLResponseRef&, ResponseCompletion)> onResponse;
  std::function<void(BodyStreamCompletion)> onNeedStream;
  std::function<void(ns::URLSessionDownloadTask&, const ns::URLRef&)> onDownloaded;

  // The set's std::less<> comparator is transparent, so contains() can look up the string_view
  // without building a std::string. Anything not listed is reported as implemented.
  bool respondsToSelector(std::string_view selector) const override { return !unimplemented.contains(selector); }

  void URLSessionDidBecomeInvalidWithError(ns::URLSession&, const ns::ErrorRef&) override { note(0, "invalid"); }
  void URLSessionDidReceiveChallenge(ns::URLSession&, const ns::URLAuthenticationChallengeRef& challenge,
                                     ChallengeCompletion completion) override {
    // With no hook set, the challenge falls back to default handling with a null credential.
    note(0, "challenge " + challenge->protectionSpace()->authenticationMethod());
    if (onChallenge)
      onChallenge(challenge, completion);
    else
      completion(ns::NSURLSessionAuthChallengePerformDefaultHandling, nullptr);
  }
  void URLSessionTaskWillPerformHTTPRedirection(ns::URLSession&, ns::URLSessionTask& task,
                                                const ns::HTTPURLResponseRef& response, const ns::URLRequestRef& request,
                                                RedirectCompletion completion) override {
    note(task.taskIdentifier(), "redirect " + std::to_string(response->statusCode()));
    // With no hook set, the redirect is followed using the proposed request unchanged.
    if (onRedirect)
      onRedirect(request, completion);
    else
      completion(request);
  }
  void URLSessionTaskDidReceiveChallenge(ns::URLSession&, ns::URLSessionTask& task,
                                         const ns::URLAuthenticationChallengeRef& challenge,
                                         ChallengeCompletion completion) override {
    note(task.taskIdentifier(), "task challenge " + challenge->protectionSpace()->authenticationMethod());
    if (onTaskChallenge)
      onTaskChallenge(challenge, completion);
    else
      completion(ns::NSURLSessionAuthChallengePerformDefaultHandling, nullptr);
  }
  void URLSessionTaskNeedNewBodyStream(ns::URLSession&, ns::URLSessionTask& task,
                                       BodyStreamCompletion completion) override {
    note(task.taskIdentifier(), "need stream");
    // With no hook set, the completion receives nullptr instead of a new stream.
    if (onNeedStream)
      onNeedStream(completion);
    else
      completion(nullptr);
  }
  void URLSessionTaskDidSendBodyData(ns::URLSession&, ns::URLSessionTask& task, std::int64_t, std::int64_t total,
                                     std::int64_t expected) override {
    // Only the latest cumulative total and expected size are kept for each task, and no event line
    // is noted, so progress never shows up in eventsOf.
    std::lock_guard lock(mutex_);
    sent[task.taskIdentifier()] = {total, expected};
  }
  // An entry goes into errors even when error is null, because completed() only checks whether the
  // key is present.
  void URLSessionTaskDidCompleteWithError(ns::URLSession&, ns::URLSessionTask& task, const ns::ErrorRef& error) override {
    // One step: a waiter that sees the task completed must also see the "complete" line.
    note(task.taskIdentifier(), error ? "complete " + std::to_string(error->code()) : std::string("complete"),
         [&] { errors[task.taskIdentifier()] = error; });
  }
  void URLSessionDataTaskDidReceiveResponse(ns::URLSession&, ns::URLSessionDataTask& task,
                                            const ns::URLResponseRef& response, ResponseCompletion completion) override {
    // A response that is not HTTP is noted as "response 0".
    auto http = std::dynamic_pointer_cast<ns::HTTPURLResponse>(response);
    note(task.taskIdentifier(), "response " + std::to_string(http ? http->statusCode() : 0));
    if (onResponse)
      onResponse(response, completion);
    else
      completion(ns::NSURLSessionResponseAllow);
  }
  void URLSessionDataTaskDidBecomeDownloadTask(ns::URLSession&, ns::URLSessionDataTask& task,
                                               ns::URLSessionDownloadTask& download) override {
    note(task.taskIdentifier(), "became download " + std::to_string(download.taskIdentifier()));
  }
  // The chunk is appended in its own scope because note() locks mutex_ again, and std::mutex
  // cannot be locked twice by the same thread.
  void URLSessionDataTaskDidReceiveData(ns::URLSession&, ns::URLSessionDataTask& task, const ns::Bytes& chunk) override {
    {
      std::lock_guard lock(mutex_);
      auto& d = data[task.taskIdentifier()];
      d.insert(d.end(), chunk.begin(), chunk.end());
    }
    note(task.taskIdentifier(), "data");
  }
  void URLSessionDownloadTaskDidFinishDownloadingToURL(ns::URLSession&, ns::URLSessionDownloadTask& task,
                                                       const ns::URLRef& location) override {
    // The file contents replace anything in data for this task instead of adding to it. The hook
    // is called outside the lock, so it can call the recorder's accessors.
    note(task.taskIdentifier(), "downloaded");
    auto contents = ns::FileManager::defaultManager()->contentsAtPath(location->path());
    {
      std::lock_guard lock(mutex_);
      if (contents) data[task.taskIdentifier()] = *contents;
      downloadedPaths.push_back(location->path());
    }
    if (onDownloaded) onDownloaded(task, location);
  }
  void URLSessionDownloadTaskDidWriteData(ns::URLSession&, ns::URLSessionDownloadTask& task, std::int64_t,
                                          std::int64_t total, std::int64_t expected) override {
    std::lock_guard lock(mutex_);
    written[task.taskIdentifier()] = {total, expected};
  }
  void URLSessionDownloadTaskDidResumeAtOffset(ns::URLSession&, ns::URLSessionDownloadTask& task, std::int64_t offset,
                                               std::int64_t expected) override {
    note(task.taskIdentifier(), "resumed at " + std::to_string(offset) + " of " + std::to_string(expected));
  }

  // Events of one task (0: the session's), with consecutive "data" folded into one.
  std::vector<std::string> eventsOf(std::uint64_t task) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& [id, e] : events_)
      if (id == task && (out.empty() || !(e == "data" && out.back() == "data"))) out.push_back(e);
    return out;
  }
  // Reports true once didCompleteWithError has run for the task, whether it failed or not.
  bool completed(std::uint64_t task) const {
    std::lock_guard lock(mutex_);
    return errors.count(task) > 0;
  }
  ns::ErrorRef errorOf(std::uint64_t task) const {
    std::lock_guard lock(mutex_);
    auto it = errors.find(task);
    return it == errors.end() ? nullptr : it->second;
  }
  // Returns the received bytes as a string, or an empty string if the task received no data.
  std::string dataOf(std::uint64_t task) const {
    std::lock_guard lock(mutex_);
    auto it = data.find(task);
    return it == data.end() ? std::string() : std::string(it->second.begin(), it->second.end());
  }
  // Matches the exact event text from any task, including the session's own events under id 0.
  bool heard(const std::string& event) const {
    std::lock_guard lock(mutex_);
    for (const auto& [id, e] : events_)
      if (e == event) return true;
    return false;
  }
  // Once any callback has noted an event on the main thread, this returns true for the rest of the
  // recorder's life.
  bool onMainThread() const { return onMain_; }

  // This single mutex guards the public maps and vector as well as events_ and onMain_.
  mutable std::mutex mutex_;
  std::map<std::uint64_t, ns::ErrorRef> errors;
  std::map<std::uint64_t, ns::Bytes> data;
  std::map<std::uint64_t, std::pair<std::int64_t, std::int64_t>> sent;
  std::map<std::uint64_t, std::pair<std::int64_t, std::int64_t>> written;
  std::vector<std::string> downloadedPaths;

 private:
  // `also` runs under the same lock as the line is added.
  void note(std::uint64_t task, const std::string& event, const std::function<void()>& also = {}) {
    {
      std::lock_guard lock(mutex_);
      if (also) also();
      events_.emplace_back(task, event);
      if (ns::RunLoop::isMainThread()) onMain_ = true;
    }
    // The main run loop is woken after the lock is released, so a test pumping that loop rechecks
    // its condition without waiting for its next timeout.
    ns::RunLoop::main()->wakeUp();
  }
  // Holds every noted line, from all tasks, in the order it was noted, as a task id paired with
  // its text.
  std::vector<std::pair<std::uint64_t, std::string>> events_;
  bool onMain_ = false;
};

}  // namespace nettest
