// A block passed through the object runtime. Values carry objects, not functions, so a caller
// that hands a callback to a class operation it reaches by name wraps it in a BlockObject; the
// callee finds it among its arguments and calls it with values.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/Object.h"
#include "platform/core/Value.h"

namespace objc {

class BlockObject : public Object {
 public:
  using Function = std::function<ns::Value(const std::vector<ns::Value>& arguments)>;

  explicit BlockObject(Function function) : function_(std::move(function)) {}
  static std::shared_ptr<BlockObject> make(Function function) {
    return std::make_shared<BlockObject>(std::move(function));
  }
  // The block a value holds, or nullptr.
  static std::shared_ptr<BlockObject> from(const ns::Value& value) {
    return std::dynamic_pointer_cast<BlockObject>(value.object());
  }

  std::string className() const override { return "NSBlock"; }
  ns::Value invoke(const std::vector<ns::Value>& arguments = {}) const {
    return function_ ? function_(arguments) : ns::Value();
  }

 private:
  Function function_;
};

}  // namespace objc
