/*
 * Keeps a per-thread stack of implicit-animation settings: each static Transaction accessor reads
 * or writes the innermost entry, and begin and commit push and pop entries. An empty stack gains a
 * default entry on first access, standing for the current turn's implicit transaction.
 */
#include "platform/ui/Animation.h"

#include <vector>

#include "platform/dispatch/RunLoop.h"

namespace ca {

namespace {
struct TransactionState {
  bool disableActions = false;
  double duration = 0.25;
  std::function<void()> completion;
};

std::vector<TransactionState>& stack() {
  thread_local std::vector<TransactionState> s;
  return s;
}

TransactionState& top() {
  auto& s = stack();
  if (s.empty()) s.push_back({});  // the implicit transaction of the current turn
  return s.back();
}
}  // namespace

// A nested transaction inherits the enclosing action and duration settings but starts with no
// completion block.
void Transaction::begin() { stack().push_back(stack().empty() ? TransactionState{} : TransactionState{top().disableActions, top().duration, nullptr}); }

void Transaction::commit() {
  auto& s = stack();
  if (s.empty()) return;
  std::function<void()> done = std::move(s.back().completion);
  s.pop_back();
  if (done) ns::RunLoop::current()->perform(std::move(done));
}

bool Transaction::disableActions() { return top().disableActions; }
void Transaction::setDisableActions(bool disable) { top().disableActions = disable; }
double Transaction::animationDuration() { return top().duration; }
void Transaction::setAnimationDuration(double duration) { top().duration = duration; }
void Transaction::setCompletionBlock(std::function<void()> block) { top().completion = std::move(block); }

}  // namespace ca
