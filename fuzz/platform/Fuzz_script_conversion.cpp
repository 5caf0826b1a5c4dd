// Script values handed to an exported native object and back: the input is script text whose
// value is passed to the bridge, which answers with what it received; the host then reads the
// answer. Throwing getters, proxies, cycles, shared and huge structures must end as errors,
// never as a crash; and what the bridge receives, walked as the tree it reads as (every shared
// part once per place it is met), never passes the export's bound.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/web/JSContext.h"

namespace {

// Walks `v` as a tree, counting values and bytes, and stops as soon as either passes its bound:
// false then.
bool withinBound(const ns::Value& v, std::size_t& values, std::size_t& bytes) {
  if (values == 0) return false;
  --values;
  auto take = [&bytes](std::size_t n) {
    if (n > bytes) return false;
    bytes -= n;
    return true;
  };
  if (auto s = v.string()) return take(s->size());
  if (auto d = v.bytes()) return take(d->size());
  if (auto a = v.arrayValues()) {
    for (const auto& e : *a)
      if (!withinBound(e, values, bytes)) return false;
    return true;
  }
  if (auto d = v.dictionaryEntries()) {
    for (const auto& [k, e] : *d)
      if (!take(k.str().size()) || !withinBound(e, values, bytes)) return false;
    return true;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  js::Context::Limits limits;
  limits.heapBytes = 64u << 20;
  limits.scriptSeconds = 0.5;
  limits.conversionNodes = 100000;
  limits.conversionBytes = 8u << 20;
  js::Context ctx(limits);
  auto bridge = std::make_shared<js::BlockExport>();
  bridge->method("echo", [](const std::vector<ns::Value>& args) {
    std::size_t values = js::kDefaultArgumentValues, bytes = js::kDefaultArgumentBytes;
    for (const auto& a : args)
      if (!withinBound(a, values, bytes)) __builtin_trap();
    return args.empty() ? ns::Value() : args[0];
  });
  ctx.setObject("Bridge", bridge);
  ctx.evaluateScript("function __run(src) { return Bridge.echo((0, eval)(src)); }", "harness");
  // The text goes over as a value, so no input can change the harness's own code.
  std::string script(reinterpret_cast<const char*>(data), size);
  ctx.callFunction("__run", {ns::Value(script)});
  ctx.evaluateToString("typeof __run");
  return 0;
}
