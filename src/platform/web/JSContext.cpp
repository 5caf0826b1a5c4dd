#include "platform/web/JSContext.h"

#include <duktape.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <type_traits>
#include <string>
#include <thread>

#include "platform/core/Log.h"
#include "platform/core/Utf16.h"

namespace js {

// ---------------------------------------------------------------------------------------------
// BlockExport

BlockExport& BlockExport::method(std::string name, Method fn) {
  methods_.emplace_back(std::move(name), std::move(fn));
  return *this;
}

std::vector<std::string> BlockExport::exportedMethodNames() const {
  std::vector<std::string> names;
  for (auto& [n, _] : methods_) names.push_back(n);
  return names;
}

ns::Value BlockExport::invokeMethod(const std::string& name, const std::vector<ns::Value>& arguments) {
  for (auto& [n, fn] : methods_)
    if (n == name) return fn(arguments);
  return ns::Value();
}

// ---------------------------------------------------------------------------------------------
// Heap

struct Context::Heap {
  duk_context* ctx = nullptr;
  std::timed_mutex lock;
  // Each native thread enters the heap through an engine thread of its own, so one suspended
  // in a native call is never resumed under another thread's activations.
  std::map<std::thread::id, duk_context*> threads;
  int nextThread = 0;
  std::size_t allocated = 0;
  std::size_t limit = 0;
  int depthLimit = 64;
  std::mutex exportsMutex;
  std::map<int, std::shared_ptr<ExportedObject>> exports;
  int nextExport = 1;
};

namespace {

constexpr const char* kHeapKey = "gamehost.heap";
constexpr const char* kExportIdKey = "\xFF" "exportId";
constexpr const char* kMethodKey = "\xFF" "method";

// Every allocation carries its size so the heap's total can be bounded.
struct alignas(16) AllocHeader {
  std::size_t size;
};

void* heapAlloc(void* udata, duk_size_t size) {
  auto heap = static_cast<Context::Heap*>(udata);
  if (heap->allocated + size > heap->limit) return nullptr;
  auto h = static_cast<AllocHeader*>(std::malloc(sizeof(AllocHeader) + size));
  if (!h) return nullptr;
  h->size = size;
  heap->allocated += size;
  return h + 1;
}

void heapFree(void* udata, void* ptr) {
  if (!ptr) return;
  auto heap = static_cast<Context::Heap*>(udata);
  auto h = static_cast<AllocHeader*>(ptr) - 1;
  heap->allocated -= h->size;
  std::free(h);
}

void* heapRealloc(void* udata, void* ptr, duk_size_t size) {
  auto heap = static_cast<Context::Heap*>(udata);
  if (!ptr) return heapAlloc(udata, size);
  if (size == 0) {
    heapFree(udata, ptr);
    return nullptr;
  }
  auto h = static_cast<AllocHeader*>(ptr) - 1;
  std::size_t old = h->size;
  if (size > old && heap->allocated + (size - old) > heap->limit) return nullptr;
  auto n = static_cast<AllocHeader*>(std::realloc(h, sizeof(AllocHeader) + size));
  if (!n) return nullptr;
  heap->allocated = heap->allocated - old + size;
  n->size = size;
  return n + 1;
}

void heapFatal(void*, const char* msg) {
  // Only reached for an error outside every protected call, which this file never makes.
  ns::Log("JavaScript engine fatal error: %s", msg ? msg : "(no message)");
  std::abort();
}

Context::Heap* heapOf(duk_context* ctx) {
  duk_push_heap_stash(ctx);
  duk_get_prop_string(ctx, -1, kHeapKey);
  auto heap = static_cast<Context::Heap*>(duk_get_pointer(ctx, -1));
  duk_pop_2(ctx);
  return heap;
}

// The engine keeps strings as CESU-8 (characters above U+FFFF as two encoded surrogates);
// native strings are UTF-8.
std::string cesuToUtf8(const char* s, std::size_t n) {
  bool plain = true;
  for (std::size_t i = 0; i < n; ++i)
    if (static_cast<unsigned char>(s[i]) == 0xED) plain = false;
  if (plain) return std::string(s, n);
  std::u16string units;
  std::size_t i = 0;
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == 0xED && i + 2 < n) {
      char32_t u = ((c & 0x0F) << 12) | ((static_cast<unsigned char>(s[i + 1]) & 0x3F) << 6) | (static_cast<unsigned char>(s[i + 2]) & 0x3F);
      units += static_cast<char16_t>(u);
      i += 3;
      continue;
    }
    // Copy one ordinary UTF-8 sequence through UTF-16.
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    if (i + len > n) len = n - i;
    units += ns::toUTF16(std::string_view(s + i, len));
    i += len;
  }
  return ns::fromUTF16(units);
}

std::string utf8ToCesu(const std::string& s) {
  bool plain = true;
  for (unsigned char c : s)
    if (c >= 0xF0) plain = false;
  if (plain) return s;
  std::string out;
  for (char16_t u : ns::toUTF16(s)) {
    if (u >= 0xD800 && u <= 0xDFFF) {
      out += static_cast<char>(0xED);
      out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
      ns::appendUTF8(out, u);
    }
  }
  return out;
}

void pushString(duk_context* ctx, const std::string& s) {
  std::string c = utf8ToCesu(s);
  duk_push_lstring(ctx, c.data(), c.size());
}

std::string getString(duk_context* ctx, duk_idx_t idx) {
  duk_size_t len = 0;
  const char* s = duk_get_lstring(ctx, idx, &len);
  return s ? cesuToUtf8(s, len) : std::string();
}

ns::Value toValue(duk_context* ctx, duk_idx_t idx, int depth) {
  idx = duk_normalize_index(ctx, idx);
  switch (duk_get_type(ctx, idx)) {
    case DUK_TYPE_NULL: return ns::Value::null();
    case DUK_TYPE_BOOLEAN: return ns::Value(static_cast<bool>(duk_get_boolean(ctx, idx)));
    case DUK_TYPE_NUMBER: {
      double d = duk_get_number(ctx, idx);
      if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9007199254740992.0) return ns::Value(static_cast<long long>(d));
      return ns::Value(d);
    }
    case DUK_TYPE_STRING: return ns::Value(getString(ctx, idx));
    case DUK_TYPE_BUFFER: {
      duk_size_t n = 0;
      void* p = duk_get_buffer_data(ctx, idx, &n);
      return ns::Value::data(p, n);
    }
    case DUK_TYPE_OBJECT: {
      if (depth <= 0 || duk_is_function(ctx, idx)) return ns::Value();
      if (duk_is_buffer_data(ctx, idx)) {
        duk_size_t n = 0;
        void* p = duk_get_buffer_data(ctx, idx, &n);
        return ns::Value::data(p, n);
      }
      if (duk_is_array(ctx, idx)) {
        ns::Array a;
        duk_size_t n = duk_get_length(ctx, idx);
        for (duk_size_t i = 0; i < n && i < 1000000; ++i) {
          duk_get_prop_index(ctx, idx, static_cast<duk_uarridx_t>(i));
          ns::Value v = toValue(ctx, -1, depth - 1);
          duk_pop(ctx);
          a.addObject(v.isNil() ? ns::Value::null() : v);
        }
        return a;
      }
      ns::Dictionary d;
      duk_enum(ctx, idx, DUK_ENUM_OWN_PROPERTIES_ONLY);
      while (duk_next(ctx, -1, 1)) {
        std::string key = getString(ctx, -2);
        ns::Value v = toValue(ctx, -1, depth - 1);
        duk_pop_2(ctx);
        if (!v.isNil()) d.setObject(v, key);
      }
      duk_pop(ctx);
      return d;
    }
    default: return ns::Value();
  }
}

void pushValue(duk_context* ctx, const ns::Value& v, int depth) {
  if (depth <= 0) {
    duk_push_undefined(ctx);
    return;
  }
  switch (v.kind()) {
    case ns::Value::Kind::Null: duk_push_null(ctx); return;
    case ns::Value::Kind::Number:
      if (v.number()->isBool())
        duk_push_boolean(ctx, v.number()->boolValue());
      else
        duk_push_number(ctx, v.number()->doubleValue());
      return;
    case ns::Value::Kind::String: pushString(ctx, *v.string()); return;
    case ns::Value::Kind::Date: duk_push_number(ctx, *v.dateValue() * 1000); return;
    case ns::Value::Kind::Array: {
      duk_idx_t arr = duk_push_array(ctx);
      duk_uarridx_t i = 0;
      for (auto& e : v.array()->values()) {
        pushValue(ctx, e, depth - 1);
        duk_put_prop_index(ctx, arr, i++);
      }
      return;
    }
    case ns::Value::Kind::Dictionary: {
      duk_idx_t obj = duk_push_object(ctx);
      for (auto& [k, e] : v.dictionary()->entries()) {
        pushValue(ctx, e, depth - 1);
        std::string key = utf8ToCesu(k.isString() ? *k.string() : k.description());
        duk_put_prop_lstring(ctx, obj, key.data(), key.size());
      }
      return;
    }
    default: duk_push_undefined(ctx); return;
  }
}

// Reads the error at the top of the stack as "Name: message" (with the stack when there is one).
std::string errorText(duk_context* ctx) {
  std::string text = getString(ctx, -1);
  if (duk_is_error(ctx, -1)) {
    duk_get_prop_string(ctx, -1, "stack");
    if (duk_is_string(ctx, -1)) text = getString(ctx, -1);
    duk_pop(ctx);
  } else {
    text = duk_safe_to_string(ctx, -1);
  }
  return text;
}

// What the trampoline hands back across the native call, with no C++ objects left alive when
// the engine might unwind with longjmp.
struct CallOutcome {
  bool failed = false;
  char message[256] = {};
};

duk_ret_t nativeTrampoline(duk_context* ctx) {
  duk_idx_t argc = duk_get_top(ctx);
  Context::Heap* heap = heapOf(ctx);
  CallOutcome outcome;
  bool pushedResult = false;
  {
    duk_push_current_function(ctx);
    duk_get_prop_string(ctx, -1, kExportIdKey);
    int id = duk_get_int(ctx, -1);
    duk_get_prop_string(ctx, -2, kMethodKey);
    std::string method = getString(ctx, -1);
    duk_pop_3(ctx);

    std::vector<ns::Value> args;
    args.reserve(static_cast<std::size_t>(argc));
    for (duk_idx_t i = 0; i < argc; ++i) args.push_back(toValue(ctx, i, heap->depthLimit));

    std::shared_ptr<ExportedObject> target;
    {
      std::lock_guard lock(heap->exportsMutex);
      auto it = heap->exports.find(id);
      if (it != heap->exports.end()) target = it->second;
    }
    ns::Value result;
    if (target) {
      // Let other threads use the heap while native code runs (it may wait for one of them).
      duk_thread_state state;
      duk_suspend(ctx, &state);
      heap->lock.unlock();
      try {
        result = target->invokeMethod(method, args);
      } catch (const std::exception& e) {
        outcome.failed = true;
        std::snprintf(outcome.message, sizeof outcome.message, "%s", e.what());
      }
      heap->lock.lock();
      duk_resume(ctx, &state);
    }
    if (!outcome.failed) {
      pushValue(ctx, result, heap->depthLimit);
      pushedResult = true;
    }
  }
  if (outcome.failed) (void)duk_error(ctx, DUK_ERR_ERROR, "%s", outcome.message);
  return pushedResult ? 1 : 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Context

Context::Context() : Context(Limits{}) {}

Context::Context(Limits limits) : heap_(std::make_unique<Heap>()), limits_(limits) {
  heap_->limit = limits.heapBytes;
  heap_->depthLimit = limits.valueDepth;
  heap_->ctx = duk_create_heap(heapAlloc, heapRealloc, heapFree, heap_.get(), heapFatal);
  if (!heap_->ctx) {
    ns::Log("JavaScript heap could not be created");
    return;
  }
  duk_push_heap_stash(heap_->ctx);
  duk_push_pointer(heap_->ctx, heap_.get());
  duk_put_prop_string(heap_->ctx, -2, kHeapKey);
  duk_pop(heap_->ctx);
}

Context::~Context() {
  if (heap_ && heap_->ctx) {
    std::lock_guard lock(heap_->lock);
    duk_destroy_heap(heap_->ctx);
    heap_->ctx = nullptr;
  }
}

bool Context::lock() {
  if (!heap_->ctx) return false;
  // Once a script has overrun the wait, later callers only try, so the caller stays responsive.
  if (wedged_) {
    if (!heap_->lock.try_lock()) return false;
    wedged_ = false;
    return true;
  }
  auto wait = std::chrono::duration<double>(limits_.lockWaitSeconds);
  if (heap_->lock.try_lock_for(wait)) return true;
  wedged_ = true;
  ns::Log("JavaScript context busy for more than %.1f s; the call was dropped", limits_.lockWaitSeconds);
  return false;
}

void Context::unlock() { heap_->lock.unlock(); }

// With the lock held: the calling thread's engine thread (sharing the heap's globals).
static duk_context* threadContext(Context::Heap* heap) {
  auto id = std::this_thread::get_id();
  auto it = heap->threads.find(id);
  if (it != heap->threads.end()) return it->second;
  duk_context* main = heap->ctx;
  duk_push_heap_stash(main);
  duk_idx_t thread = duk_push_thread(main);
  duk_context* ctx = duk_get_context(main, thread);
  // Kept reachable from the stash for the life of the heap.
  std::string key = "\xFF" "thread" + std::to_string(heap->nextThread++);
  duk_put_prop_lstring(main, -2, key.data(), key.size());
  duk_pop(main);
  heap->threads.emplace(id, ctx);
  return ctx;
}

void Context::setObject(const std::string& name, std::shared_ptr<ExportedObject> object) {
  if (!lock()) return;
  duk_context* ctx = threadContext(heap_.get());
  duk_push_global_object(ctx);
  if (!object) {
    duk_push_undefined(ctx);
  } else {
    int id;
    {
      std::lock_guard l(heap_->exportsMutex);
      id = heap_->nextExport++;
      heap_->exports[id] = object;
    }
    duk_idx_t obj = duk_push_object(ctx);
    for (auto& m : object->exportedMethodNames()) {
      duk_push_c_function(ctx, nativeTrampoline, DUK_VARARGS);
      duk_push_int(ctx, id);
      duk_put_prop_string(ctx, -2, kExportIdKey);
      pushString(ctx, m);
      duk_put_prop_string(ctx, -2, kMethodKey);
      std::string key = utf8ToCesu(m);
      duk_put_prop_lstring(ctx, obj, key.data(), key.size());
    }
  }
  std::string key = utf8ToCesu(name);
  duk_put_prop_lstring(ctx, -2, key.data(), key.size());
  duk_pop(ctx);
  unlock();
}

namespace {
struct EvalArgs {
  const std::string* source;
  const std::string* name;
};
duk_ret_t compileAndRun(duk_context* ctx, void* udata) {
  auto a = static_cast<EvalArgs*>(udata);
  std::string src = utf8ToCesu(*a->source);
  duk_push_lstring(ctx, a->name->data(), a->name->size());
  duk_compile_lstring_filename(ctx, DUK_COMPILE_EVAL, src.data(), src.size());
  duk_call(ctx, 0);
  return 1;
}
}  // namespace

static_assert(std::is_same_v<duk_ret_t, int>, "protected bodies are declared with int results");

ns::Value Context::protectedValue(ProtectedBody body, void* args) {
  if (!lock()) return ns::Value();
  duk_context* ctx = threadContext(heap_.get());
  if (duk_safe_call(ctx, body, args, 0, 1) != DUK_EXEC_SUCCESS) {
    std::string err = errorText(ctx);
    duk_pop(ctx);
    unlock();
    reportException(err);
    return ns::Value();
  }
  ns::Value result = toValue(ctx, -1, heap_->depthLimit);
  duk_pop(ctx);
  unlock();
  return result;
}

ns::Value Context::evaluateScript(const std::string& script, const std::string& sourceName) {
  EvalArgs args{&script, &sourceName};
  return protectedValue(compileAndRun, &args);
}

std::string Context::evaluateToString(const std::string& script, const std::string& sourceName) {
  if (!lock()) return "";
  duk_context* ctx = threadContext(heap_.get());
  EvalArgs args{&script, &sourceName};
  std::string out;
  std::string err;
  if (duk_safe_call(ctx, compileAndRun, &args, 0, 1) != DUK_EXEC_SUCCESS) {
    err = errorText(ctx);
  } else if (!duk_is_undefined(ctx, -1)) {
    // String() of the result; an undefined completion reads as "", as the web view returns it.
    out = getString(ctx, -1);
    if (!duk_is_string(ctx, -1)) {
      const char* s = duk_safe_to_string(ctx, -1);
      out = s ? cesuToUtf8(s, std::strlen(s)) : "";
    }
  }
  duk_pop(ctx);
  unlock();
  if (!err.empty()) {
    reportException(err);
    return "";
  }
  return out;
}

namespace {
struct CallArgs {
  const std::string* name;
  const std::vector<ns::Value>* arguments;
  int depth;
};
duk_ret_t callGlobal(duk_context* ctx, void* udata) {
  auto a = static_cast<CallArgs*>(udata);
  duk_push_global_object(ctx);
  duk_get_prop_lstring(ctx, -1, a->name->data(), a->name->size());
  for (auto& v : *a->arguments) pushValue(ctx, v, a->depth);
  duk_call(ctx, static_cast<duk_idx_t>(a->arguments->size()));
  return 1;
}
}  // namespace

ns::Value Context::callFunction(const std::string& name, const std::vector<ns::Value>& arguments) {
  CallArgs args{&name, &arguments, heap_->depthLimit};
  return protectedValue(callGlobal, &args);
}

void Context::reportException(const std::string& text) {
  std::function<void(const std::string&)> handler;
  {
    std::lock_guard l(infoMutex_);
    lastException_ = text;
    handler = exceptionHandler_;
  }
  if (handler) handler(text);
}

std::string Context::lastException() const {
  std::lock_guard l(infoMutex_);
  return lastException_;
}

void Context::setExceptionHandler(std::function<void(const std::string&)> handler) {
  std::lock_guard l(infoMutex_);
  exceptionHandler_ = std::move(handler);
}

}  // namespace js
