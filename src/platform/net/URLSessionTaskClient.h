// What a transfer reports about a session's task, handed to the session's delegate queue in
// order: redirects, challenges, the response, data, upload progress, a new body stream, the end.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "platform/net/URLSession.h"
#include "platform/net/URLSessionTask.h"
#include "platform/net/URLTransfer.h"

namespace ns {

class URLSessionTaskClient : public URLTransferClient, public std::enable_shared_from_this<URLSessionTaskClient> {
 public:
  URLSessionTaskClient(std::weak_ptr<URLSession> session, std::weak_ptr<URLSessionTask> task, bool handlesChallenges)
      : session_(std::move(session)), task_(std::move(task)), handlesChallenges_(handlesChallenges) {}

  URLSessionTaskRef task() const;
  // A data task that became a download task: its remaining events belong to the new task.
  void retarget(const URLSessionTaskRef& task);

  bool transferHandlesChallenges() const override { return handlesChallenges_; }
  // A session's tasks share the connections its delegate accepted, as they share its cookies.
  std::shared_ptr<const void> transferConnectionOwner() const override { return session_.lock(); }

  void transferWillRedirect(URLTransfer& transfer, const HTTPURLResponseRef& response,
                            const URLRequestRef& proposed) override;
  void transferDidReceiveChallenge(URLTransfer&, const URLAuthenticationChallengeRef& challenge) override;
  void transferDidReceiveResponse(URLTransfer&, const URLResponseRef& response) override;
  void transferDidReceiveData(URLTransfer&, Bytes&& data) override;
  void transferDidSendBodyData(URLTransfer&, std::int64_t written, std::int64_t total, std::int64_t) override;
  void transferNeedNewBodyStream(URLTransfer& transfer) override;
  void transferDidFinish(URLTransfer& transfer) override;
  void transferDidFail(URLTransfer&, const ErrorRef& error) override;

 private:
  // Queues an event for the task on the delegate queue; it is dropped once the task is being
  // cancelled (only its completion still arrives).
  void post(std::function<void(URLSession&, const URLSessionTaskRef&)> event);

  std::weak_ptr<URLSession> session_;
  mutable std::mutex mutex_;
  std::weak_ptr<URLSessionTask> task_;
  bool handlesChallenges_;
};

}  // namespace ns
