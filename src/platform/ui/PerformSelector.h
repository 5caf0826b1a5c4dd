// Delayed performs: "call this method of that object after a delay" on the current thread's run
// loop (a timer on the platform clock), holding the target until then, and cancelling every
// pending perform of a target (or only those of one selector and argument), as screens do to
// stop a pause or a countdown they scheduled.
#pragma once

#include <string>
#include <vector>

#include "platform/core/Object.h"
#include "platform/core/Value.h"
#include "platform/dispatch/RunLoop.h"

namespace ui {

// performSelector:withObject:afterDelay: — the selector runs with the argument (when it takes
// one) in the default mode, or the modes given.
void performSelectorAfterDelay(const objc::ObjectRef& target, const std::string& selector, const ns::Value& argument,
                               double delay, const std::vector<ns::RunLoopMode>& modes = {});
// cancelPreviousPerformRequestsWithTarget: — every pending perform of the target made on this
// thread's run loop.
void cancelPreviousPerformRequestsWithTarget(const objc::Object* target);
// cancelPreviousPerformRequestsWithTarget:selector:object: — those with the same selector and an
// equal argument.
void cancelPreviousPerformRequestsWithTarget(const objc::Object* target, const std::string& selector,
                                             const ns::Value& argument);
// How many performs are waiting for the target (for tests).
std::size_t pendingPerformRequests(const objc::Object* target);

}  // namespace ui
