// The gateway RPC client: carries a call (an operation type, its parameters, the type of its
// result) to the payment provider's mobile gateway and hands back the decoded result. Calls run
// on a queue of at most 10 at once, their connections on the shared network thread. The
// synchronous call blocks its thread and raises DTRpcException for every failure; the
// asynchronous one answers on the main thread. Interceptors see every synchronous call before it
// is sent and after it has finished.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/Error.h"
#include "platform/core/Object.h"
#include "platform/core/Value.h"
#include "platform/foundation/Operation.h"
#include "rpc/DTRpcConfig.h"
#include "rpc/DTRpcException.h"
#include "rpc/DTRpcMethod.h"
#include "rpc/DTRpcOperation.h"

// Sees each synchronous call; each returns the operation the call continues with (usually the
// one given). Setting an error with code -999 before sending stops the call.
class DTRpcInterceptor {
 public:
  virtual ~DTRpcInterceptor() = default;
  virtual std::shared_ptr<DTRpcOperation> beforeRpcOperation(const std::shared_ptr<DTRpcOperation>& operation) {
    return operation;
  }
  virtual std::shared_ptr<DTRpcOperation> afterRpcOperation(const std::shared_ptr<DTRpcOperation>& operation) {
    return operation;
  }
};

class DTRpcClient : public objc::Object {
 public:
  using CompletionBlock = std::function<void(const ns::Value& result, const ns::ErrorRef& error)>;
  static constexpr long kMaxConcurrentOperations = 10;

  // The process-wide client; its global configuration asks for compressed bodies.
  static std::shared_ptr<DTRpcClient> defaultClient();
  DTRpcClient();

  // nullptr is ignored.
  void addInterceptor(std::shared_ptr<DTRpcInterceptor> interceptor);
  std::vector<std::shared_ptr<DTRpcInterceptor>> interceptors() const;

  // Sends the call and waits for it; the decoded result (nil when there is none). Every failure
  // is raised as DTRpcException with the error's code, description and user information (plus
  // the operation under "operation"). Must not be called on the network thread.
  ns::Value executeMethod(const std::shared_ptr<DTRpcMethod>& method, const std::optional<ns::Array>& params);
  // Starts the call and returns its operation; the block later gets the result or the error on
  // the main thread.
  std::shared_ptr<DTRpcOperation> executeMethodAsync(const std::shared_ptr<DTRpcMethod>& method,
                                                     const std::optional<ns::Array>& params, CompletionBlock block);
  // The synchronous engine: interceptors, queue, wait, interceptors, raise or return.
  ns::Value executeOperation(std::shared_ptr<DTRpcOperation> operation);
  // Cancels every queued operation that was created on that thread.
  void cancelAllOperationsInThread(std::thread::id thread);

  DTRpcConfigRef configForScope(long scope) const { return configManager_->configForScope(scope); }
  void setConfig(const DTRpcConfigRef& config, long scope) { configManager_->setConfig(config, scope); }
  DTRpcConfigRef preferredConfig(const std::string& operationType) { return configManager_->preferredConfig(operationType); }
  DTRpcConfigRef preferredConfig() { return configManager_->preferredConfig(); }

  const std::shared_ptr<DTRpcConfigManager>& configManager() const { return configManager_; }
  const std::shared_ptr<ns::OperationQueue>& requestQueue() const { return requestQueue_; }

  std::string className() const override { return "DTRpcClient"; }

 private:
  std::shared_ptr<ns::OperationQueue> requestQueue_;
  std::shared_ptr<DTRpcConfigManager> configManager_;
  mutable std::mutex lock_;
  std::vector<std::shared_ptr<DTRpcInterceptor>> interceptors_;
};
