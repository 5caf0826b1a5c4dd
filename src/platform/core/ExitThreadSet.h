// Short threads started now and then (one per upload body, one per name lookup) that the exit
// stops and joins with the lasting ones (core/ExitProducers.h): the set is one joined exit
// producer and holds each of its threads while it runs.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/core/ExitProducers.h"

namespace core {

class ExitThreadSet {
 public:
  // Threads are named `name` (at most 15 characters), which is how the exit's log names one left.
  ExitThreadSet(std::string name, ExitStage stage);

  // Runs `body` on a thread of the set; `stop` asks it to end, from any thread (a body that
  // cannot be interrupted ignores it: the exit's join is bounded). False, and nothing runs,
  // once the process has begun to end.
  bool start(std::function<void()> body, std::function<void()> stop);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace core
