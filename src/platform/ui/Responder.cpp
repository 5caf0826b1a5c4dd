/*
 * Default responder behaviour: each touch phase passes unchanged to the next responder, and an
 * action's target is found by walking the chain from this responder.
 */
#include "platform/ui/Responder.h"

#include "platform/ui/Action.h"

namespace ui {

void Responder::touchesBegan(const TouchSet& touches, const EventRef& event) {
  // With no next responder the touches are dropped.
  if (auto next = nextResponder()) next->touchesBegan(touches, event);
}

void Responder::touchesMoved(const TouchSet& touches, const EventRef& event) {
  if (auto next = nextResponder()) next->touchesMoved(touches, event);
}

void Responder::touchesEnded(const TouchSet& touches, const EventRef& event) {
  if (auto next = nextResponder()) next->touchesEnded(touches, event);
}

void Responder::touchesCancelled(const TouchSet& touches, const EventRef& event) {
  if (auto next = nextResponder()) next->touchesCancelled(touches, event);
}

bool Responder::canPerformAction(const std::string& selector, const objc::ObjectRef&) const {
  // Delegates to respondsToSelector on this object; the sender plays no part.
  return respondsToSelector(*this, selector);
}

ResponderRef Responder::targetForAction(const std::string& selector, const objc::ObjectRef& sender) {
  ResponderRef r = sharedFromThis<Responder>();
  // Gives up after 256 steps, so a chain that loops back on itself ends with null instead of
  // spinning.
  for (int guard = 0; r && guard < 256; ++guard) {
    if (r->canPerformAction(selector, sender)) return r;
    r = r->nextResponder();
  }
  return nullptr;
}

OBJC_REGISTER_NAMED(Responder, "UIResponder", "NSObject") {}

}  // namespace ui
