// ui::Responder is anything that can receive touches and become the first responder: views,
// view controllers, the application. Touches a responder does not handle go up the chain to its
// next responder; actions sent to no particular target go to the first responder in the chain
// that answers them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/core/Object.h"
#include "platform/runtime/Class.h"

namespace ui {

class Touch;
class Event;
class Responder;
using TouchRef = std::shared_ptr<Touch>;
using EventRef = std::shared_ptr<Event>;
using TouchSet = std::vector<TouchRef>;
using ResponderRef = std::shared_ptr<Responder>;

class Responder : public objc::Object {
 public:
  OBJC_CLASS(Responder)

  virtual ResponderRef nextResponder() const { return nullptr; }

  virtual bool canBecomeFirstResponder() const { return false; }
  virtual bool becomeFirstResponder() { return false; }
  virtual bool canResignFirstResponder() const { return true; }
  virtual bool resignFirstResponder() { return true; }
  virtual bool isFirstResponder() const { return false; }
  // Whether the keyboard comes up while this is the key window's first responder (text inputs).
  virtual bool showsKeyboard() const { return false; }

  // Unhandled touches go to the next responder.
  virtual void touchesBegan(const TouchSet& touches, const EventRef& event);
  virtual void touchesMoved(const TouchSet& touches, const EventRef& event);
  virtual void touchesEnded(const TouchSet& touches, const EventRef& event);
  virtual void touchesCancelled(const TouchSet& touches, const EventRef& event);

  // Whether this responder would handle the action (it has a registered method of that name).
  virtual bool canPerformAction(const std::string& selector, const objc::ObjectRef& sender) const;
  // The responder up the chain from here (this one first) that can perform the action.
  ResponderRef targetForAction(const std::string& selector, const objc::ObjectRef& sender);
};

}  // namespace ui
