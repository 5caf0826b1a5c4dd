/*
 * Implements the client's two ways of sending a gateway call, both using one operation queue and a
 * configuration chosen by operation type. The synchronous path runs the interceptor chain, queues
 * the operation and blocks until it finishes. It then runs the chain again and turns any error
 * into DTRpcException. The asynchronous path only queues the operation and posts the outcome to
 * the main queue. A mutex guards the interceptor list, which is copied before each call, so an
 * interceptor added mid-call does not take part in it.
 */
#include "rpc/DTRpcClient.h"

#include "platform/core/Clock.h"
#include "platform/dispatch/Queue.h"
#include "platform/net/URLError.h"

std::shared_ptr<DTRpcClient> DTRpcClient::defaultClient() {
  // Built once on first use. The heap-held pointer is never deleted, so the shared client is not
  // destroyed during static destruction.
  static auto* shared = [] {
    auto client = std::make_shared<DTRpcClient>();
    // Only this shared client gets compression switched on here; a client built directly keeps its
    // configuration's own setting.
    client->configManager()->globalConfig()->requestGZip = true;
    return new std::shared_ptr<DTRpcClient>(client);
  }();
  return *shared;
}

DTRpcClient::DTRpcClient()
    : requestQueue_(std::make_shared<ns::OperationQueue>()), configManager_(std::make_shared<DTRpcConfigManager>()) {
  requestQueue_->setMaxConcurrentOperationCount(kMaxConcurrentOperations);
  requestQueue_->setName("DTRpcClient.requestQueue");
}

void DTRpcClient::addInterceptor(std::shared_ptr<DTRpcInterceptor> interceptor) {
  if (!interceptor) return;
  std::lock_guard lock(lock_);
  interceptors_.push_back(std::move(interceptor));
}

std::vector<std::shared_ptr<DTRpcInterceptor>> DTRpcClient::interceptors() const {
  std::lock_guard lock(lock_);
  // Returns a copy taken under the lock, so callers iterate without holding it.
  return interceptors_;
}

ns::Value DTRpcClient::executeMethod(const std::shared_ptr<DTRpcMethod>& method, const std::optional<ns::Array>& params) {
  // A null method falls back to the configuration for the empty operation type.
  DTRpcConfigRef config = preferredConfig(method ? method->operationType : std::string());
  // This road always takes the operation's own 10-second time-out.
  auto operation = std::make_shared<DTRpcOperation>(config->gatewayURL, method, params);
  operation->setNetworkActivityIndicatorVisible(config->networkActivityIndicatorVisible);
  operation->setRequestBodyGZip(config->requestGZip);
  return executeOperation(operation);
}

ns::Value DTRpcClient::executeOperation(std::shared_ptr<DTRpcOperation> operation) {
  if (!operation) return {};
  auto chain = interceptors();
  for (const auto& interceptor : chain) {
    // Each interceptor receives the operation the previous one returned. A null answer ends the
    // call with nil and raises nothing.
    operation = interceptor->beforeRpcOperation(operation);
    if (!operation) return {};
  }
  // The cancelled call ends with nil rather than an exception.
  if (ns::ErrorRef early = operation->error(); early && early->code() == ns::NSURLErrorCancelled) return {};

  // Blocking here on the run loop that drives the connection would deadlock, so the call raises
  // instead.
  if (operation->runningThread()->runLoop() == ns::RunLoop::current())
    objc::Exception::raise(objc::kInternalInconsistencyException,
                           "a synchronous gateway call cannot wait on the thread that carries it");
  // An operation that has already run (one an interceptor handed back, say) is not sent again:
  // a finished operation would sit in the queue for ever.
  if (!operation->isFinished()) {
    operation->setStartTime(core::Clock::current().wallTime());
    requestQueue_->addOperation(operation);
    operation->waitUntilFinished();
  }

  for (const auto& interceptor : chain) {
    // The after chain walks the same copied list, in the same order.
    operation = interceptor->afterRpcOperation(operation);
    if (!operation) return {};
  }
  if (ns::ErrorRef error = operation->error()) {
    // The error's user information is copied, so the operation can be added without changing the
    // error itself.
    ns::Dictionary info = error->userInfo().mutableCopy();
    info.setObject(ns::Value(std::static_pointer_cast<objc::Object>(operation)), "operation");
    DTRpcException::raise(static_cast<std::int32_t>(error->code()), error->localizedDescription(), info);
  }
  return operation->resultObject();
}

std::shared_ptr<DTRpcOperation> DTRpcClient::executeMethodAsync(const std::shared_ptr<DTRpcMethod>& method,
                                                                const std::optional<ns::Array>& params,
                                                                CompletionBlock block) {
  DTRpcConfigRef config = preferredConfig(method ? method->operationType : std::string());
  // Unlike the synchronous path, this passes the configuration's time-out to the operation.
  auto operation = std::make_shared<DTRpcOperation>(config->gatewayURL, method, params, config->timeout);
  // The completion runs once the operation has finished; it holds the operation only until then,
  // so the answer reaches the block even when the caller let go of the operation.
  operation->setCompletionBlock([operation, block] {
    ns::Value result = operation->resultObject();
    ns::ErrorRef error = operation->error();
    // Result and error are read on the queue's side and copied into the main-queue block. With no
    // block, the operation still runs and nothing is posted.
    if (block) dispatch::async(dispatch::main(), [block, result, error] { block(result, error); });
  });
  requestQueue_->addOperation(operation);
  return operation;
}

void DTRpcClient::cancelAllOperationsInThread(std::thread::id thread) {
  // Only operations of the DTURLRequestOperation kind are checked; anything else in the queue is
  // left alone.
  for (const auto& queued : requestQueue_->operations())
    if (auto op = std::dynamic_pointer_cast<DTURLRequestOperation>(queued); op && op->createdThread() == thread)
      op->cancel();
}
