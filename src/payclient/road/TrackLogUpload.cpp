// The transaction log uploads its files through the facade's gateway processor.
#include "payclient/gateway/APayProcessor.h"
#include "payclient/road/APaySDK.h"
#include "payclient/track/MQPTrackManager.h"
#include "platform/runtime/LoadHooks.h"

// At load, swaps the manager's log-upload slot for one that sends through the facade's processor,
// looked up on each upload rather than captured once.
OBJC_LOAD_HOOK(objc::LoadOrderModelMapping + 70, "payment log upload") {
  MQPTrackManager::processLog().exchange(
      [](const ns::Dictionary& request, std::function<void(const ns::Value&)> callback) {
        auto processor = APaySDK::defaultService()->processor();
        // Without a processor nothing is sent, and the manager then deletes that log file.
        if (!processor) return false;
        processor->processLog(request, std::move(callback));
        return true;
      });
}
