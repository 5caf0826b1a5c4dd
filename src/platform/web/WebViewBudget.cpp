#include "platform/web/WebViewBudget.h"

#include <utility>

#include "platform/dispatch/Queue.h"

namespace web {

std::shared_ptr<WebViewBudget> WebViewBudget::make(const Limits& limits) {
  return std::shared_ptr<WebViewBudget>(new WebViewBudget(limits));
}

WebViewBudget::WebViewBudget(const Limits& limits)
    : log_(std::make_shared<ConsoleLog>(limits.log)),
      requests_(std::make_shared<RequestQueue>(limits.requests)),
      heaps_(std::make_shared<js::HeapPool>(limits.heapBytes)) {}

void WebViewBudget::navigate(std::function<void()> go) {
  bool post;
  std::function<void()> overtaken;  // let go of outside the lock
  {
    std::lock_guard lock(mutex_);
    ++asked_;
    post = !navigation_;
    overtaken = std::exchange(navigation_, std::move(go));
  }
  if (!post) return;
  std::weak_ptr<WebViewBudget> weak = weak_from_this();
  dispatch::async(dispatch::main(), [weak] {
    if (auto self = weak.lock()) self->runNavigation();
  });
}

void WebViewBudget::runNavigation() {
  std::function<void()> go;
  {
    std::lock_guard lock(mutex_);
    go = std::exchange(navigation_, nullptr);
    if (go) ++run_;
  }
  if (go) go();
}

std::size_t WebViewBudget::navigationsAsked() const {
  std::lock_guard lock(mutex_);
  return asked_;
}

std::size_t WebViewBudget::navigationsRun() const {
  std::lock_guard lock(mutex_);
  return run_;
}

}  // namespace web
