#include "platform/net/URLBodyPump.h"

namespace ns {

std::shared_ptr<BodyPump> BodyPump::shared() { return weakSelf.lock(); }

std::shared_ptr<BodyPump> makeBodyPump(InputStreamRef stream) {
  auto pump = std::make_shared<BodyPump>(std::move(stream));
  pump->weakSelf = pump;
  return pump;
}

}  // namespace ns
