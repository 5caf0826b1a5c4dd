/*
 * Asks only while bytes are held and the layer changed since the last ask.
 */
#include "platform/net/BufferedRecords.h"

namespace ns {

bool BufferedRecords::shouldAsk(const Layer& now) {
  if (!now.holdsBytes || now == lastAsk_) return false;
  lastAsk_ = now;
  return true;
}

}  // namespace ns
