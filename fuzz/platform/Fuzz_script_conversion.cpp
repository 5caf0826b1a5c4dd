// Script values handed to an exported native object and back: the input is script text whose
// value is passed to the bridge, which answers with what it received; the host then reads the
// answer. Throwing getters, proxies, cycles, shared and huge structures must end as errors,
// never as a crash.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/web/JSContext.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  js::Context::Limits limits;
  limits.heapBytes = 64u << 20;
  limits.scriptSeconds = 0.5;
  limits.conversionNodes = 100000;
  limits.conversionBytes = 8u << 20;
  js::Context ctx(limits);
  auto bridge = std::make_shared<js::BlockExport>();
  bridge->method("echo", [](const std::vector<ns::Value>& args) { return args.empty() ? ns::Value() : args[0]; });
  ctx.setObject("Bridge", bridge);
  ctx.evaluateScript("function __run(src) { return Bridge.echo((0, eval)(src)); }", "harness");
  // The text goes over as a value, so no input can change the harness's own code.
  std::string script(reinterpret_cast<const char*>(data), size);
  ctx.callFunction("__run", {ns::Value(script)});
  ctx.evaluateToString("typeof __run");
  return 0;
}
