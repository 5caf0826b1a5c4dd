// How long a toast of a server's message holds the main thread when the message is huge: a coin
// pay refused with a 3 MB message goes through the user centre's toast as any refusal does.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/View.h"
#include "support/platform/AppHarness.h"
#include "usercenter/account/ui/CXRMessage.h"

namespace {

void BM_ToastOfA3MBMessage(benchmark::State& state) {
  testing::AppHarness app;
  auto host = std::make_shared<ui::View>(cg::Rect{{0, 0}, {375, 667}});
  std::string message;
  while (message.size() < (3u << 20)) message += "\xE4\xBD\x99\xE9\xA2\x9D\xE4\xB8\x8D\xE8\xB6\xB3 balance too low ";
  const ns::Value answer(message);
  for (auto _ : state) {
    CXRMessage::showMessage(CXRMessage::messageText(answer), host);
    state.PauseTiming();
    std::vector<ui::ViewRef> shown = host->subviews();
    for (const auto& box : shown) box->removeFromSuperview();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ToastOfA3MBMessage)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
