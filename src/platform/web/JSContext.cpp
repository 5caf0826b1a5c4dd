#include "platform/web/JSContext.h"

#include <duktape.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <string>
#include <thread>

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/core/Log.h"
#include "platform/core/Utf16.h"

namespace js {

// ---------------------------------------------------------------------------------------------
// BlockExport

BlockExport& BlockExport::method(std::string name, Method fn, std::size_t maxArgumentBytes, std::size_t maxArgumentValues) {
  methods_.push_back({std::move(name), std::move(fn), maxArgumentBytes, maxArgumentValues});
  return *this;
}

std::vector<std::string> BlockExport::exportedMethodNames() const {
  std::vector<std::string> names;
  for (auto& m : methods_) names.push_back(m.name);
  return names;
}

ns::Value BlockExport::invokeMethod(const std::string& name, const std::vector<ns::Value>& arguments) {
  for (auto& m : methods_)
    if (m.name == name) return m.fn(arguments);
  return ns::Value();
}

std::size_t BlockExport::maxArgumentBytes(const std::string& name) const {
  for (auto& m : methods_)
    if (m.name == name) return m.maxArgumentBytes;
  return kDefaultArgumentBytes;
}

std::size_t BlockExport::maxArgumentValues(const std::string& name) const {
  for (auto& m : methods_)
    if (m.name == name) return m.maxArgumentValues;
  return kDefaultArgumentValues;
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
  // What the heap holds in blocks from the allocator (not mapped on their own), and its most.
  std::size_t smallBytes = 0;
  std::size_t smallPeak = 0;
  Context::Limits limits;
  // When the running script turn must end (steady clock, ns); 0 while no script runs.
  std::atomic<std::int64_t> deadline{0};
  std::mutex exportsMutex;
  std::map<int, std::shared_ptr<ExportedObject>> exports;
  int nextExport = 1;
  std::atomic<std::size_t> valuesConverted{0};
};

namespace {

constexpr const char* kHeapKey = "gamehost.heap";
constexpr double kErrorReadSeconds = 0.5;
constexpr const char* kExportIdKey = "\xFF" "exportId";
constexpr const char* kMethodKey = "\xFF" "method";

// Every allocation carries its size so the heap's total can be bounded, and whether it was
// mapped on its own: a large block (a typed array, a long string) goes back to the system the
// moment it is freed, whichever thread freed it.
struct alignas(16) AllocHeader {
  std::size_t size;
  bool mapped;
};
constexpr std::size_t kMappedBlockBytes = 128u << 10;
constexpr std::size_t kTrimAfterSmallBytes = 32u << 20;

std::size_t mappedLength(std::size_t size) {
  static const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return (sizeof(AllocHeader) + size + page - 1) / page * page;
}

bool takeBytes(Context::Heap* heap, std::size_t bytes) {
  if (bytes > heap->limit - std::min(heap->allocated, heap->limit)) return false;
  if (heap->limits.pool && !heap->limits.pool->take(bytes)) return false;
  heap->allocated += bytes;
  return true;
}

void countSmall(Context::Heap* heap, const AllocHeader* h, bool add) {
  if (h->mapped) return;
  if (add) {
    heap->smallBytes += h->size;
    heap->smallPeak = std::max(heap->smallPeak, heap->smallBytes);
  } else {
    heap->smallBytes -= std::min(h->size, heap->smallBytes);
  }
}

void giveBackBytes(Context::Heap* heap, std::size_t bytes) {
  heap->allocated -= std::min(bytes, heap->allocated);
  if (heap->limits.pool) heap->limits.pool->giveBack(bytes);
}

AllocHeader* rawAlloc(std::size_t size) {
  AllocHeader* h;
  bool mapped = size >= kMappedBlockBytes;
  if (mapped) {
    void* p = ::mmap(nullptr, mappedLength(size), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    h = p == MAP_FAILED ? nullptr : static_cast<AllocHeader*>(p);
  } else {
    h = static_cast<AllocHeader*>(std::malloc(sizeof(AllocHeader) + size));
  }
  if (!h) return nullptr;
  h->size = size;
  h->mapped = mapped;
  return h;
}

void rawFree(AllocHeader* h) {
  if (h->mapped)
    ::munmap(h, mappedLength(h->size));
  else
    std::free(h);
}

void* heapAlloc(void* udata, duk_size_t size) {
  auto heap = static_cast<Context::Heap*>(udata);
  if (!takeBytes(heap, size)) return nullptr;
  AllocHeader* h = rawAlloc(size);
  if (!h) {
    giveBackBytes(heap, size);
    return nullptr;
  }
  countSmall(heap, h, true);
  return h + 1;
}

void heapFree(void* udata, void* ptr) {
  if (!ptr) return;
  auto heap = static_cast<Context::Heap*>(udata);
  auto h = static_cast<AllocHeader*>(ptr) - 1;
  giveBackBytes(heap, h->size);
  countSmall(heap, h, false);
  rawFree(h);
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
  if (size > old && !takeBytes(heap, size - old)) return nullptr;
  AllocHeader before = *h;
  AllocHeader* n = nullptr;
  bool mapped = size >= kMappedBlockBytes;
  if (!h->mapped && !mapped) {
    n = static_cast<AllocHeader*>(std::realloc(h, sizeof(AllocHeader) + size));
  } else if (h->mapped && mapped) {
    void* p = ::mremap(h, mappedLength(old), mappedLength(size), MREMAP_MAYMOVE);
    n = p == MAP_FAILED ? nullptr : static_cast<AllocHeader*>(p);
  } else if ((n = rawAlloc(size))) {
    std::memcpy(n + 1, h + 1, std::min(old, size));
    rawFree(h);
  }
  if (!n) {
    if (size > old) giveBackBytes(heap, size - old);
    return nullptr;
  }
  if (size < old) giveBackBytes(heap, old - size);
  n->size = size;
  n->mapped = mapped;
  countSmall(heap, &before, false);
  countSmall(heap, n, true);
  return n + 1;
}

void heapFatal(void*, const char* msg) {
  // Only reached for an error outside every protected call, which this file never makes:
  // every use of the heap goes through duk_safe_call.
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

// Converts script values to native ones under one budget, measured as they are read. An object
// reached twice converts once and is shared, but counts against the budget each time it is met
// (what is shared reads as copies to whoever walks the result); an object met again inside
// itself (a cycle) is left out.
class ToNative {
 public:
  ToNative(const Context::Limits& limits, std::atomic<std::size_t>& read)
      : nodes_(limits.conversionNodes), bytes_(limits.conversionBytes), depth_(limits.valueDepth), read_(read) {}

  ns::Value convert(duk_context* ctx, duk_idx_t idx) {
    idx = duk_normalize_index(ctx, idx);
    // Objects converted are kept here until the end, so that none is freed and its address
    // reused by another object (a getter's fresh answer, say) while the map still names it.
    holder_ = duk_push_array(ctx);
    ns::Value v = value(ctx, idx, depth_);
    duk_remove(ctx, holder_);
    return v;
  }

 private:
  void charge(duk_context* ctx, std::size_t nodes, std::size_t bytes) {
    if (nodes > nodes_ || bytes > bytes_) (void)duk_range_error(ctx, "value too large to convert");
    nodes_ -= nodes;
    bytes_ -= bytes;
  }

  ns::Value value(duk_context* ctx, duk_idx_t idx, int depth) {
    read_.fetch_add(1, std::memory_order_relaxed);
    charge(ctx, 1, 0);
    switch (duk_get_type(ctx, idx)) {
      case DUK_TYPE_NULL: return ns::Value::null();
      case DUK_TYPE_BOOLEAN: return ns::Value(static_cast<bool>(duk_get_boolean(ctx, idx)));
      case DUK_TYPE_NUMBER: {
        double d = duk_get_number(ctx, idx);
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9007199254740992.0) return ns::Value(static_cast<long long>(d));
        return ns::Value(d);
      }
      case DUK_TYPE_STRING: {
        duk_size_t len = 0;
        duk_get_lstring(ctx, idx, &len);
        charge(ctx, 0, len);
        return ns::Value(getString(ctx, idx));
      }
      case DUK_TYPE_BUFFER: return bufferValue(ctx, idx);
      case DUK_TYPE_OBJECT: {
        if (depth <= 0 || duk_is_function(ctx, idx)) return ns::Value();
        if (duk_is_buffer_data(ctx, idx)) return bufferValue(ctx, idx);
        void* identity = duk_get_heapptr(ctx, idx);
        if (auto it = done_.find(identity); it != done_.end()) {
          charge(ctx, it->second.nodes, it->second.bytes);
          return it->second.value;
        }
        if (!active_.insert(identity).second) return ns::Value();
        duk_require_stack(ctx, 8);
        const std::size_t nodesBefore = nodes_, bytesBefore = bytes_;
        ns::Value v = duk_is_array(ctx, idx) ? array(ctx, idx, depth) : object(ctx, idx, depth);
        active_.erase(identity);
        done_.emplace(identity, Converted{v, nodesBefore - nodes_, bytesBefore - bytes_});
        duk_dup(ctx, idx);
        duk_put_prop_index(ctx, holder_, held_++);
        return v;
      }
      default: return ns::Value();
    }
  }

  ns::Value bufferValue(duk_context* ctx, duk_idx_t idx) {
    duk_size_t n = 0;
    void* p = duk_get_buffer_data(ctx, idx, &n);
    charge(ctx, 0, n);
    return ns::Value::data(p, n);
  }

  ns::Value array(duk_context* ctx, duk_idx_t idx, int depth) {
    duk_size_t n = duk_get_length(ctx, idx);
    // Every slot becomes an element, holes included: refuse before walking them.
    if (n > nodes_) charge(ctx, n, 0);
    ns::Array a;
    for (duk_size_t i = 0; i < n; ++i) {
      duk_get_prop_index(ctx, idx, static_cast<duk_uarridx_t>(i));
      ns::Value v = value(ctx, duk_get_top_index(ctx), depth - 1);
      duk_pop(ctx);
      a.addObject(v.isNil() ? ns::Value::null() : v);
    }
    return a;
  }

  ns::Value object(duk_context* ctx, duk_idx_t idx, int depth) {
    ns::Dictionary d;
    duk_enum(ctx, idx, DUK_ENUM_OWN_PROPERTIES_ONLY);
    while (duk_next(ctx, -1, 1)) {
      duk_size_t keyLength = 0;
      duk_get_lstring(ctx, -2, &keyLength);
      charge(ctx, 0, keyLength);
      std::string key = getString(ctx, -2);
      ns::Value v = value(ctx, duk_get_top_index(ctx), depth - 1);
      duk_pop_2(ctx);
      if (!v.isNil()) d.setObject(v, key);
    }
    duk_pop(ctx);
    return d;
  }

  // An object converted, and what converting its contents cost (charged again where it recurs).
  struct Converted {
    ns::Value value;
    std::size_t nodes;
    std::size_t bytes;
  };

  std::size_t nodes_;
  std::size_t bytes_;
  int depth_;
  std::atomic<std::size_t>& read_;
  duk_idx_t holder_ = 0;
  duk_uarridx_t held_ = 0;
  std::unordered_map<void*, Converted> done_;
  std::unordered_set<void*> active_;
};

// Pushes native values into script under the same kind of budget. Shared containers are made
// once (kept in a holding array below the result) so a structure with shared parts stays small.
class ToScript {
 public:
  ToScript(duk_context* ctx, const Context::Limits& limits)
      : ctx_(ctx), nodes_(limits.conversionNodes), bytes_(limits.conversionBytes), depth_(limits.valueDepth) {
    holder_ = duk_push_array(ctx);
  }
  // Pushes the value above the holding array.
  void push(const ns::Value& v) { value(v, depth_); }
  // Removes the holding array, keeping the `count` values pushed above it.
  void finish() { duk_remove(ctx_, holder_); }

 private:
  void charge(std::size_t nodes, std::size_t bytes) {
    if (nodes > nodes_ || bytes > bytes_) (void)duk_range_error(ctx_, "value too large to convert");
    nodes_ -= nodes;
    bytes_ -= bytes;
  }

  // Pushes the container made before for `identity`, if any.
  bool pushMade(const void* identity) {
    auto it = made_.find(identity);
    if (it == made_.end()) return false;
    duk_get_prop_index(ctx_, holder_, it->second);
    return true;
  }
  void remember(const void* identity) {
    duk_dup_top(ctx_);
    duk_put_prop_index(ctx_, holder_, next_);
    made_.emplace(identity, next_++);
  }

  void value(const ns::Value& v, int depth) {
    charge(1, 0);
    duk_require_stack(ctx_, 4);
    if (depth <= 0) {
      duk_push_undefined(ctx_);
      return;
    }
    switch (v.kind()) {
      case ns::Value::Kind::Null: duk_push_null(ctx_); return;
      case ns::Value::Kind::Number:
        if (v.number()->isBool())
          duk_push_boolean(ctx_, v.number()->boolValue());
        else
          duk_push_number(ctx_, v.number()->doubleValue());
        return;
      case ns::Value::Kind::String:
        charge(0, v.string()->size());
        pushString(ctx_, *v.string());
        return;
      case ns::Value::Kind::Date: duk_push_number(ctx_, *v.dateValue() * 1000); return;
      case ns::Value::Kind::Array: {
        auto a = *v.array();
        const void* identity = &a.values();
        if (pushMade(identity)) return;
        duk_idx_t arr = duk_push_array(ctx_);
        duk_uarridx_t i = 0;
        for (auto& e : a.values()) {
          value(e, depth - 1);
          duk_put_prop_index(ctx_, arr, i++);
        }
        remember(identity);
        return;
      }
      case ns::Value::Kind::Dictionary: {
        auto d = *v.dictionary();
        const void* identity = &d.entries();
        if (pushMade(identity)) return;
        duk_idx_t obj = duk_push_object(ctx_);
        for (auto& [k, e] : d.entries()) {
          value(e, depth - 1);
          std::string key = utf8ToCesu(k.isString() ? *k.string() : k.description());
          charge(0, key.size());
          duk_put_prop_lstring(ctx_, obj, key.data(), key.size());
        }
        remember(identity);
        return;
      }
      default: duk_push_undefined(ctx_); return;
    }
  }

  duk_context* ctx_;
  std::size_t nodes_;
  std::size_t bytes_;
  int depth_;
  duk_idx_t holder_;
  duk_uarridx_t next_ = 0;
  std::unordered_map<const void*, duk_uarridx_t> made_;
};

// Reads the error at the top of the stack as "Name: message" (with the stack when there is one).
// Reading it may run the page's getters, so it is a protected call of its own.
std::string errorText(duk_context* ctx) {
  std::string text;
  auto body = [](duk_context* c, void* out) -> duk_ret_t {
    auto& text = *static_cast<std::string*>(out);
    if (duk_is_error(c, -1)) {
      duk_get_prop_string(c, -1, "stack");
      if (duk_is_string(c, -1)) {
        text = getString(c, -1);
        return 0;
      }
      duk_pop(c);
    }
    duk_size_t n = 0;
    const char* s = duk_safe_to_lstring(c, -1, &n);
    text = s ? cesuToUtf8(s, n) : std::string();
    return 0;
  };
  if (duk_safe_call(ctx, body, &text, 1, 1) != DUK_EXEC_SUCCESS && text.empty()) text = "Error: (unreadable error)";
  duk_pop(ctx);
  return text;
}

std::int64_t steadyNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// One entry into script: sets the heap's deadline for the turn and restores the one of an
// outer turn (a native call that evaluates script again) when done.
class ScriptTurn {
 public:
  ScriptTurn(Context::Heap& heap, double seconds);
  ~ScriptTurn();

 private:
  Context::Heap& heap_;
  std::int64_t outer_;
};

struct CallOutcome {
  bool failed = false;
  std::string message;
};

// Ends the script turn running now with a RangeError: a deadline long past, which the turn's
// ScriptTurn replaces with the outer one when it unwinds. `spare` is a deadline left alone (that
// of a suspended turn, back in force once the running one has unwound).
void endRunningTurn(Context::Heap& heap, std::int64_t spare = 0) {
  std::int64_t running = heap.deadline.load();
  while (running > 1 && running != spare && !heap.deadline.compare_exchange_weak(running, 1)) {
  }
}

// Back from native code, a suspended turn needs the heap again to unwind; it cannot give up as a
// new entry does. Another thread's turn may have taken the heap meanwhile (a page's timer that
// never returns, say): past the lock wait that turn is ended, so no thread is held hostage to the
// script of another for longer than the wait.
void resumeTurn(Context::Heap& heap, std::int64_t ownDeadline) {
  if (heap.lock.try_lock_for(std::chrono::duration<double>(heap.limits.lockWaitSeconds))) return;
  ns::Log("JavaScript context busy for more than %.1f s while a native call returned; the script holding it was ended",
          heap.limits.lockWaitSeconds);
  endRunningTurn(heap, ownDeadline);
  heap.lock.lock();
}

duk_ret_t nativeTrampoline(duk_context* ctx) {
  duk_idx_t argc = duk_get_top(ctx);
  Context::Heap* heap = heapOf(ctx);
  duk_push_current_function(ctx);
  duk_get_prop_string(ctx, -1, kExportIdKey);
  int id = duk_get_int(ctx, -1);
  duk_get_prop_string(ctx, -2, kMethodKey);
  std::string method = getString(ctx, -1);
  duk_pop_3(ctx);

  std::shared_ptr<ExportedObject> target;
  {
    std::lock_guard lock(heap->exportsMutex);
    auto it = heap->exports.find(id);
    if (it != heap->exports.end()) target = it->second;
  }
  if (!target) return 0;

  // A getter that throws, or arguments over the budget (the method's own, when it is smaller),
  // end this call with a script error.
  std::vector<ns::Value> args;
  args.reserve(static_cast<std::size_t>(argc));
  {
    Context::Limits limits = heap->limits;
    limits.conversionBytes = std::min(limits.conversionBytes, target->maxArgumentBytes(method));
    limits.conversionNodes = std::min(limits.conversionNodes, target->maxArgumentValues(method));
    ToNative convert(limits, heap->valuesConverted);
    for (duk_idx_t i = 0; i < argc; ++i) args.push_back(convert.convert(ctx, i));
  }
  ns::Value result;
  CallOutcome outcome;
  {
    // Let other threads use the heap while native code runs (it may wait for one of them); the
    // time spent there does not count against the script's limit.
    std::int64_t deadline = heap->deadline.load();
    std::int64_t started = steadyNow();
    duk_thread_state state;
    duk_suspend(ctx, &state);
    heap->lock.unlock();
    try {
      result = target->invokeMethod(method, args);
    } catch (const std::exception& e) {
      outcome = {true, e.what()};
    }
    resumeTurn(*heap, deadline);
    duk_resume(ctx, &state);
    // (unless the page was closed meanwhile, which ends the script now)
    if (deadline && heap->deadline.load() != 1) heap->deadline = deadline + (steadyNow() - started);
  }
  if (outcome.failed) (void)duk_error(ctx, DUK_ERR_ERROR, "%s", outcome.message.c_str());
  ToScript push(ctx, heap->limits);
  push.push(result);
  push.finish();
  return 1;
}

}  // namespace

ScriptTurn::ScriptTurn(Context::Heap& heap, double seconds) : heap_(heap), outer_(heap.deadline.load()) {
  heap_.deadline = steadyNow() + static_cast<std::int64_t>(seconds * 1e9);
}

ScriptTurn::~ScriptTurn() { heap_.deadline = outer_; }

}  // namespace js

// The engine asks this now and then while running script; true ends the script with a RangeError.
int gamehost_duk_exec_timeout(void* udata) {
  auto heap = static_cast<js::Context::Heap*>(udata);
  std::int64_t deadline = heap->deadline.load(std::memory_order_relaxed);
  return deadline != 0 && js::steadyNow() > deadline;
}

namespace js {

// ---------------------------------------------------------------------------------------------
// Context

Context::Context() : Context(Limits{}) {}

Context::Context(Limits limits) : heap_(std::make_unique<Heap>()), limits_(limits) {
  heap_->limit = limits.heapBytes;
  heap_->limits = limits;
  heap_->ctx = duk_create_heap(heapAlloc, heapRealloc, heapFree, heap_.get(), heapFatal);
  if (!heap_->ctx) {
    ns::Log("JavaScript heap could not be created");
    return;
  }
  auto stashHeap = [](duk_context* c, void* heap) -> duk_ret_t {
    duk_push_heap_stash(c);
    duk_push_pointer(c, heap);
    duk_put_prop_string(c, -2, kHeapKey);
    // Scripts get no handle on the engine itself: its `Duktape` object hands out the functions on
    // the call stack (Duktape.act), and with them natives that only the platform's own script
    // objects are meant to hold.
    duk_push_global_object(c);
    duk_del_prop_string(c, -1, "Duktape");
    duk_pop(c);
    return 0;
  };
  if (duk_safe_call(heap_->ctx, stashHeap, heap_.get(), 0, 1) != DUK_EXEC_SUCCESS) {
    duk_destroy_heap(heap_->ctx);
    heap_->ctx = nullptr;
    ns::Log("JavaScript heap could not be created");
    return;
  }
  duk_pop(heap_->ctx);
}

Context::~Context() {
  std::size_t smallPeak = 0;
  if (heap_ && heap_->ctx) {
    std::lock_guard lock(heap_->lock);
    smallPeak = heap_->smallPeak;
    duk_destroy_heap(heap_->ctx);
    heap_->ctx = nullptr;
  }
  // A shared pool's heaps come and go (pages load and close). What one held in small blocks
  // stays with the allocator once freed: after a heap that held much, it goes back now (a trim
  // holds up every thread's allocations while it runs, so not after every heap).
  if (limits_.pool && smallPeak >= kTrimAfterSmallBytes) HeapPool::trim();
}

bool HeapPool::take(std::size_t bytes) {
  std::size_t now = allocated_.load();
  do {
    if (bytes > limit_ - std::min(now, limit_)) return false;
  } while (!allocated_.compare_exchange_weak(now, now + bytes));
  return true;
}

void HeapPool::giveBack(std::size_t bytes) { allocated_.fetch_sub(bytes); }

void HeapPool::trim() { ::malloc_trim(0); }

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

// With the lock held: the calling thread's engine thread (sharing the heap's globals), or
// nullptr when the heap has no room for one.
static duk_context* threadContext(Context::Heap* heap) {
  auto id = std::this_thread::get_id();
  auto it = heap->threads.find(id);
  if (it != heap->threads.end()) return it->second;
  struct Made {
    Context::Heap* heap;
    duk_context* ctx = nullptr;
  } made{heap};
  auto body = [](duk_context* main, void* udata) -> duk_ret_t {
    auto m = static_cast<Made*>(udata);
    duk_push_heap_stash(main);
    duk_idx_t thread = duk_push_thread(main);
    m->ctx = duk_get_context(main, thread);
    // Kept reachable from the stash for the life of the heap.
    std::string key = "\xFF" "thread" + std::to_string(m->heap->nextThread++);
    duk_put_prop_lstring(main, -2, key.data(), key.size());
    return 0;
  };
  if (duk_safe_call(heap->ctx, body, &made, 0, 1) != DUK_EXEC_SUCCESS) made.ctx = nullptr;
  duk_pop(heap->ctx);
  if (made.ctx) heap->threads.emplace(id, made.ctx);
  return made.ctx;
}

bool Context::protectedRun(const std::function<void(duk_context*)>& body) {
  if (!lock()) return false;
  duk_context* ctx = threadContext(heap_.get());
  if (!ctx) {
    unlock();
    reportException("RangeError: out of memory");
    return false;
  }
  std::string err;
  bool failed;
  {
    ScriptTurn turn(*heap_, limits_.scriptSeconds);
    auto call = [](duk_context* c, void* udata) -> duk_ret_t {
      (*static_cast<const std::function<void(duk_context*)>*>(udata))(c);
      return 0;
    };
    failed = duk_safe_call(ctx, call, const_cast<std::function<void(duk_context*)>*>(&body), 0, 1) != DUK_EXEC_SUCCESS;
  }
  if (failed) {
    // Read in a short turn of its own: the turn that failed may be past its time, and reading the
    // error may run the page's getters.
    ScriptTurn reading(*heap_, std::min(limits_.scriptSeconds, kErrorReadSeconds));
    err = errorText(ctx);
  } else {
    duk_pop(ctx);
  }
  unlock();
  if (!err.empty()) {
    reportException(err);
    return false;
  }
  return true;
}

void Context::setObject(const std::string& name, std::shared_ptr<ExportedObject> object) {
  int id = 0;
  if (object) {
    std::lock_guard l(heap_->exportsMutex);
    id = heap_->nextExport++;
    heap_->exports[id] = object;
  }
  protectedRun([&](duk_context* ctx) {
    duk_push_global_object(ctx);
    if (!object) {
      duk_push_undefined(ctx);
    } else {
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
  });
}

namespace {
void compileAndRun(duk_context* ctx, const std::string& source, const std::string& name) {
  std::string src = utf8ToCesu(source);
  duk_push_lstring(ctx, name.data(), name.size());
  duk_compile_lstring_filename(ctx, DUK_COMPILE_EVAL, src.data(), src.size());
  duk_call(ctx, 0);
}
}  // namespace

ns::Value Context::evaluateScript(const std::string& script, const std::string& sourceName) {
  ns::Value result;
  protectedRun([&](duk_context* ctx) {
    compileAndRun(ctx, script, sourceName);
    result = ToNative(limits_, heap_->valuesConverted).convert(ctx, -1);
    duk_pop(ctx);
  });
  return result;
}

std::string Context::evaluateToString(const std::string& script, const std::string& sourceName) {
  std::string out;
  protectedRun([&](duk_context* ctx) {
    compileAndRun(ctx, script, sourceName);
    // String() of the result; an undefined completion reads as "", as the web view returns it.
    if (!duk_is_undefined(ctx, -1)) {
      duk_size_t n = 0;
      const char* s = duk_to_lstring(ctx, -1, &n);
      out = cesuToUtf8(s, n);
    }
    duk_pop(ctx);
  });
  return out;
}

ns::Value Context::callFunction(const std::string& name, const std::vector<ns::Value>& arguments) {
  ns::Value result;
  protectedRun([&](duk_context* ctx) {
    duk_push_global_object(ctx);
    duk_get_prop_lstring(ctx, -1, name.data(), name.size());
    ToScript push(ctx, limits_);
    for (auto& v : arguments) push.push(v);
    push.finish();
    duk_call(ctx, static_cast<duk_idx_t>(arguments.size()));
    result = ToNative(limits_, heap_->valuesConverted).convert(ctx, -1);
    duk_pop_2(ctx);
  });
  return result;
}

void Context::collectGarbage() {
  // Twice: the first pass may leave objects whose finalizers ran for the second.
  protectedRun([](duk_context* ctx) {
    duk_gc(ctx, 0);
    duk_gc(ctx, 0);
  });
}

void Context::interrupt() {
  // For the turn under way only: the next turn sets its own deadline.
  endRunningTurn(*heap_);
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

std::size_t Context::valuesConverted() const { return heap_->valuesConverted.load(); }

std::string Context::lastException() const {
  std::lock_guard l(infoMutex_);
  return lastException_;
}

void Context::setExceptionHandler(std::function<void(const std::string&)> handler) {
  std::lock_guard l(infoMutex_);
  exceptionHandler_ = std::move(handler);
}

}  // namespace js
