#include "platform/net/URLBodyPump.h"

#include "platform/core/ExitThreadSet.h"

namespace ns {

namespace {

// The readers run beside the loading thread and end with it at exit.
core::ExitThreadSet& readers() {
  static auto* set = new core::ExitThreadSet("URLBodyStream", core::ExitStage::Services);
  return *set;
}

}  // namespace

void BodyPump::start(std::function<void()> wake) {
  {
    std::lock_guard lock(condition.mutex());
    if (started) return;
    started = true;
  }
  // The thread owns a share of the pump: a stream that waits (on the platform clock) is never
  // joined by the loading thread.
  std::weak_ptr<BodyPump> weak = weakSelf;
  bool running = readers().start([self = shared(), wake = std::move(wake)] { self->run(wake); },
                                 [weak] {
                                   if (auto self = weak.lock()) self->stop();
                                 });
  if (!running) {
    // The process is ending: the upload breaks off.
    std::lock_guard lock(condition.mutex());
    failed = true;
  }
}

std::shared_ptr<BodyPump> BodyPump::shared() { return weakSelf.lock(); }

std::shared_ptr<BodyPump> makeBodyPump(InputStreamRef stream) {
  auto pump = std::make_shared<BodyPump>(std::move(stream));
  pump->weakSelf = pump;
  return pump;
}

}  // namespace ns
