/*
 * Relays each event a URLTransfer reports for one session task to the session's delegate queue,
 * where the task's response, counters, body and delegate calls are updated. Every event passes
 * through post, which resolves the session and the current target task (retarget can switch it)
 * and drops the event when either is gone, or when the task is already cancelling or finished by
 * the time the queued event runs. Redirects, challenges, responses and new body streams give the
 * delegate a completion that acts only on its first call. Without a delegate for the selector, the
 * platform's default answer is given. Finish and failure release the task's connection on the
 * loading thread before they queue the completion.
 */
#include "platform/net/URLSessionTaskClient.h"

#include <atomic>
#include <cctype>
#include <cstdio>

#include "platform/net/AsciiCase.h"
#include "platform/net/URLCacheLoad.h"

namespace ns {

namespace {

// True only for a 200 HTTP answer to a GET whose cache policy does not forbid caching and whose
// Cache-Control lacks "no-store". The header is lowercased first, so "No-Store" also blocks. A
// non-HTTP response or a null request gives false.
bool isCacheableAnswer(const URLRequestRef& request, const URLResponseRef& response) {
  auto http = std::dynamic_pointer_cast<HTTPURLResponse>(response);
  if (!http || http->statusCode() != 200 || !request || request->HTTPMethod() != "GET") return false;
  if (request->cachePolicy() == NSURLRequestReloadIgnoringLocalAndRemoteCacheData) return false;
  if (auto control = http->valueForHTTPHeaderField("Cache-Control"))
    if (lowercase(*control).find("no-store") != std::string::npos) return false;
  return true;
}

}  // namespace

// task_ is weak, so this is null once the task is released. It is read under mutex_ because
// retarget may replace it from another thread.
URLSessionTaskRef URLSessionTaskClient::task() const {
  std::lock_guard lock(mutex_);
  return task_.lock();
}

// Events already queued are affected too: the queued closure calls task() when it runs, not when
// it was posted.
void URLSessionTaskClient::retarget(const URLSessionTaskRef& task) {
  std::lock_guard lock(mutex_);
  task_ = task;
}

void URLSessionTaskClient::transferWillRedirect(URLTransfer& transfer, const HTTPURLResponseRef& response,
                          const URLRequestRef& proposed) {
  auto t = transfer.shared_from_this();
  auto session = session_.lock();
  // With no session or no redirect delegate, the redirect is followed at once on the loading
  // thread, without going through the delegate queue. The current request is set first so it
  // already names the target.
  if (!session || !session->delegateFor(URLSessionSelector::TaskWillPerformHTTPRedirection)) {
    if (auto task = this->task()) task->setCurrentRequest(proposed);
    t->followRedirect(proposed);
    return;
  }
  post([t, response, proposed](URLSession& s, const URLSessionTaskRef& task) {
    auto delegate = s.delegateFor(URLSessionSelector::TaskWillPerformHTTPRedirection);
    auto answered = std::make_shared<std::atomic<bool>>(false);
    std::weak_ptr<URLSessionTask> weakTask = task;
    // The delegate may answer from any thread and more than once; `answered` lets only the first
    // answer reach followRedirect. A null request stops at the redirect and leaves currentRequest
    // as it was. A non-null one is copied, so later edits by the delegate do not change the task.
    auto completion = [t, answered, weakTask](const URLRequestRef& request) {
      if (answered->exchange(true)) return;
      if (auto strong = weakTask.lock(); strong && request) strong->setCurrentRequest(request->copy());
      t->followRedirect(request);
    };
    if (delegate)
      delegate->URLSessionTaskWillPerformHTTPRedirection(s, *task, response, proposed, completion);
    else
      completion(proposed);
  });
}

void URLSessionTaskClient::transferDidReceiveChallenge(URLTransfer&, const URLAuthenticationChallengeRef& challenge) {
  post([challenge](URLSession& s, const URLSessionTaskRef& task) {
    bool serverTrust = challenge->protectionSpace()->authenticationMethod() == NSURLAuthenticationMethodServerTrust;
    auto answered = std::make_shared<std::atomic<bool>>(false);
    auto completion = [challenge, serverTrust, answered](URLSessionAuthChallengeDisposition disposition,
                                                         const URLCredentialRef& credential) {
      if (answered->exchange(true)) return;
      // A server whose trust the owner refuses has no other protection space to offer: the
      // load ends there (cancelled), it never falls back to the default judgement.
      if (serverTrust && disposition == NSURLSessionAuthChallengeRejectProtectionSpace)
        disposition = NSURLSessionAuthChallengeCancelAuthenticationChallenge;
      challenge->answer(disposition, credential);
    };
    // Server-trust challenges go to the session-level delegate first and fall back to the
    // task-level one. All other challenges go only to the task-level delegate. With neither
    // delegate, default handling is used.
    if (serverTrust) {
      if (auto d = s.delegateFor(URLSessionSelector::DidReceiveChallenge))
        return d->URLSessionDidReceiveChallenge(s, challenge, completion);
    }
    if (auto d = s.delegateFor(URLSessionSelector::TaskDidReceiveChallenge))
      return d->URLSessionTaskDidReceiveChallenge(s, *task, challenge, completion);
    completion(NSURLSessionAuthChallengePerformDefaultHandling, nullptr);
  });
}

void URLSessionTaskClient::transferDidReceiveResponse(URLTransfer&, const URLResponseRef& response) {
  post([response](URLSession& s, const URLSessionTaskRef& task) {
    task->setResponse(response);
    // An unknown length arrives as -1 (NSURLSessionTransferSizeUnknown) and is stored as is.
    task->setCount(&URLSessionTask::expectedToReceive_, "countOfBytesExpectedToReceive",
                   response->expectedContentLength());
    // Download tasks only open their file and never ask the delegate about the response. The same
    // holds below for tasks created with a completion handler.
    if (task->kind() == URLSessionTask::Kind::Download) {
      s.openDownloadFile(static_cast<URLSessionDownloadTask&>(*task), response);
      return;
    }
    if (task->hasCompletionHandler_) return;
    auto delegate = s.delegateFor(URLSessionSelector::DataTaskDidReceiveResponse);
    if (!delegate) return;
    // The load waits, off the wire, until the delegate says what to do with this response.
    URLTransferRef transfer;
    {
      // heldForResponse_ is set under the task mutex, the transfer stops moving bytes, and the
      // session marks the task as blocked. All three stay this way until answerResponse handles
      // the delegate's disposition.
      std::lock_guard lock(task->mutex_);
      task->heldForResponse_ = true;
      transfer = task->transfer_;
    }
    if (transfer) transfer->setSuspended(true);
    s.setBlocked(task, true);
    auto answered = std::make_shared<std::atomic<bool>>(false);
    // The session and task are held weakly, so a delegate that keeps the completion does not keep
    // them alive. If either is gone when it answers, the answer is dropped.
    std::weak_ptr<URLSession> weakSession = s.sharedFromThis<URLSession>();
    std::weak_ptr<URLSessionTask> weakTask = task;
    delegate->URLSessionDataTaskDidReceiveResponse(
        s, static_cast<URLSessionDataTask&>(*task), response,
        [answered, weakSession, weakTask](URLSessionResponseDisposition disposition) {
          if (answered->exchange(true)) return;
          auto session = weakSession.lock();
          auto t = weakTask.lock();
          if (session && t) session->answerResponse(t, disposition);
        });
  });
}

void URLSessionTaskClient::transferDidReceiveData(URLTransfer&, Bytes&& data) {
  // The chunk is moved into a shared_ptr so the copyable std::function can carry it without
  // copying the bytes.
  auto shared = std::make_shared<Bytes>(std::move(data));
  post([shared](URLSession& s, const URLSessionTaskRef& task) {
    std::int64_t n = static_cast<std::int64_t>(shared->size());
    task->setCount(&URLSessionTask::received_, "countOfBytesReceived", task->countOfBytesReceived() + n);
    if (task->kind() == URLSessionTask::Kind::Download) {
      auto& dl = static_cast<URLSessionDownloadTask&>(*task);
      // The file is written only while file_ is open; openDownloadFile sets it when the response
      // arrives.
      if (dl.file_) std::fwrite(shared->data(), 1, shared->size(), dl.file_);
      if (auto d = s.delegateFor(URLSessionSelector::DownloadTaskDidWriteData)) {
        std::int64_t expected = task->countOfBytesExpectedToReceive();
        // The task's counters cover only this load, so a resumed download adds resumeOffset_
        // before telling the delegate. Example: offset 1000, 500 received, 2000 expected gives
        // totals of 1500 and 3000; an expected -1 stays -1.
        d->URLSessionDownloadTaskDidWriteData(s, dl, n, dl.resumeOffset_ + task->countOfBytesReceived(),
                                              expected < 0 ? expected : dl.resumeOffset_ + expected);
      }
      return;
    }
    // Completion-handler tasks gather the body in collected_ for the handler instead of calling
    // the data delegate.
    if (task->hasCompletionHandler_) {
      task->collected_.insert(task->collected_.end(), shared->begin(), shared->end());
      return;
    }
    if (auto d = s.delegateFor(URLSessionSelector::DataTaskDidReceiveData))
      d->URLSessionDataTaskDidReceiveData(s, static_cast<URLSessionDataTask&>(*task), *shared);
  });
}

void URLSessionTaskClient::transferDidSendBodyData(URLTransfer&, std::int64_t written, std::int64_t total, std::int64_t) {
  post([written, total](URLSession& s, const URLSessionTaskRef& task) {
    // total is the transfer's running sum, so it replaces the counter rather than adding to it.
    // The expected total comes from the task, not from the ignored fourth argument.
    task->setCount(&URLSessionTask::sent_, "countOfBytesSent", total);
    if (auto d = s.delegateFor(URLSessionSelector::TaskDidSendBodyData))
      d->URLSessionTaskDidSendBodyData(s, *task, written, total, task->countOfBytesExpectedToSend());
  });
}

void URLSessionTaskClient::transferNeedNewBodyStream(URLTransfer& transfer) {
  auto t = transfer.shared_from_this();
  auto session = session_.lock();
  // With no session or no delegate for this selector, the base class answers at once on the
  // loading thread with a copy of the request's stream.
  if (!session || !session->delegateFor(URLSessionSelector::TaskNeedNewBodyStream))
    return URLTransferClient::transferNeedNewBodyStream(transfer);
  post([t](URLSession& s, const URLSessionTaskRef& task) {
    auto answered = std::make_shared<std::atomic<bool>>(false);
    auto completion = [t, answered](const InputStreamRef& stream) {
      if (!answered->exchange(true)) t->provideBodyStream(stream);
    };
    if (auto d = s.delegateFor(URLSessionSelector::TaskNeedNewBodyStream))
      d->URLSessionTaskNeedNewBodyStream(s, *task, completion);
    else
      completion(nullptr);
  });
}

void URLSessionTaskClient::transferDidFinish(URLTransfer& transfer) {
  // The connection is released on the loading thread, before the completion is queued. This frees
  // the host's slot even while the delegate queue is busy or the task is cancelling.
  if (auto s = session_.lock())
    if (auto t = task()) s->releaseConnection(*t);
  auto proposal = transfer.proposedCachedResponse();
  auto asked = transfer.originalRequest();
  post([proposal, asked](URLSession& s, const URLSessionTaskRef& task) {
    auto cache = s.configuration_->URLCache();
    // Stores only when the session has a cache, and under the originally asked request.
    auto keep = [cache, asked](const CachedURLResponseRef& kept) {
      if (cache) URLCacheLoad::store(*cache, asked, kept);
    };
    if (task->kind() == URLSessionTask::Kind::Download) {
      // Downloads store the proposed answer without asking the delegate.
      if (proposal) keep(proposal);
      return s.finishDownload(std::static_pointer_cast<URLSessionDownloadTask>(task));
    }
    auto d = task->hasCompletionHandler_ ? nullptr : s.delegateFor(URLSessionSelector::DataTaskWillCacheResponse);
    if (proposal) {
      // The delegate decides what the cache keeps: the answer, another one, or nothing.
      if (d)
        d->URLSessionDataTaskWillCacheResponse(s, static_cast<URLSessionDataTask&>(*task), proposal, keep);
      else
        keep(proposal);
    } else if (d && !cache && isCacheableAnswer(task->currentRequest(), task->response())) {
      // Without a cache the delegate still gets its say.
      d->URLSessionDataTaskWillCacheResponse(s, static_cast<URLSessionDataTask&>(*task),
                                             std::make_shared<CachedURLResponse>(task->response(), Bytes()),
                                             [](const CachedURLResponseRef&) {});
    }
    // The task completes right after the delegate is asked; it does not wait for the delegate to
    // call keep.
    s.complete(task, nullptr);
  });
}

void URLSessionTaskClient::transferDidFail(URLTransfer&, const ErrorRef& error) {
  if (auto s = session_.lock())
    if (auto t = task()) s->releaseConnection(*t);
  post([error](URLSession& s, const URLSessionTaskRef& task) { s.complete(task, error); });
}

void URLSessionTaskClient::post(std::function<void(URLSession&, const URLSessionTaskRef&)> event) {
  auto session = session_.lock();
  auto target = task();
  if (!session || !target) return;
  std::weak_ptr<URLSession> weakSession = session;
  // The closure keeps the client alive but holds the session only weakly. The target task is
  // looked up again when the closure runs, so a retarget or release in between is honoured.
  session->enqueue(target, [self = shared_from_this(), weakSession, event = std::move(event)] {
    auto s = weakSession.lock();
    auto t = self->task();
    if (!s || !t || t->cancelRequested_ || t->finished_) return;
    event(*s, t);
  });
}

}  // namespace ns
