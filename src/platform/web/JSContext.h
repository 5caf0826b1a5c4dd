// js::Context is a page's script context: one JavaScript heap, guarded by a lock, into which
// native objects are exported. Scripts normally run on the page's script thread; other threads
// (the main thread evaluating a call into the page, say) take the lock and run there. While a
// script is inside a native call the heap is suspended and the lock released, so that native
// code may wait for a thread that itself wants to run script in the same page.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/Object.h"
#include "platform/core/Value.h"

struct duk_hthread;

namespace js {

// What one call's arguments may carry when its export names no bound of its own: bytes of text
// and data, and values (every element and member; a part the arguments refer to again counts
// again, as it reads as a copy to whoever walks them).
inline constexpr std::size_t kDefaultArgumentBytes = 1u << 20;
inline constexpr std::size_t kDefaultArgumentValues = 65536;

// A native object whose methods the page may call. Arguments arrive converted to ns::Value;
// the result goes back converted the other way (nil becomes undefined).
class ExportedObject {
 public:
  virtual ~ExportedObject() = default;
  virtual std::vector<std::string> exportedMethodNames() const = 0;
  virtual ns::Value invokeMethod(const std::string& name, const std::vector<ns::Value>& arguments) = 0;
  // The most text and data, and the most values, the method's arguments may carry: a call over
  // either fails in script as the conversion reaches it, before the method runs.
  virtual std::size_t maxArgumentBytes(const std::string& name) const { return kDefaultArgumentBytes; }
  virtual std::size_t maxArgumentValues(const std::string& name) const { return kDefaultArgumentValues; }
};

// An exported object made of lambdas, for small bridges and tests.
class BlockExport : public ExportedObject {
 public:
  using Method = std::function<ns::Value(const std::vector<ns::Value>&)>;
  BlockExport& method(std::string name, Method fn, std::size_t maxArgumentBytes = kDefaultArgumentBytes,
                      std::size_t maxArgumentValues = kDefaultArgumentValues);
  std::vector<std::string> exportedMethodNames() const override;
  ns::Value invokeMethod(const std::string& name, const std::vector<ns::Value>& arguments) override;
  std::size_t maxArgumentBytes(const std::string& name) const override;
  std::size_t maxArgumentValues(const std::string& name) const override;

 private:
  struct Entry {
    std::string name;
    Method fn;
    std::size_t maxArgumentBytes;
    std::size_t maxArgumentValues;
  };
  std::vector<Entry> methods_;
};

// Memory the script heaps of several contexts share (the pages of one web view): their total is
// capped, and what a heap gives back goes back to the system rather than staying in whichever
// thread's allocator arena served it (large blocks are mapped on their own; what freed small
// blocks leave behind is trimmed when a heap goes or memory runs short).
class HeapPool {
 public:
  explicit HeapPool(std::size_t limit) : limit_(limit) {}
  HeapPool(const HeapPool&) = delete;
  HeapPool& operator=(const HeapPool&) = delete;

  // Takes `bytes` from the pool; false (nothing taken) when that would pass its limit.
  bool take(std::size_t bytes);
  void giveBack(std::size_t bytes);
  // Hands the allocator's free memory back to the system.
  static void trim();

  std::size_t allocated() const { return allocated_.load(); }
  std::size_t limit() const { return limit_; }

 private:
  const std::size_t limit_;
  std::atomic<std::size_t> allocated_{0};
};

class Context : public objc::Object {
 public:
  // Limits that keep a hostile page from taking the host down with it.
  struct Limits {
    std::size_t heapBytes = 256u << 20;  // allocation beyond this fails inside the script
    double lockWaitSeconds = 5;          // how long another thread waits for a busy script
    int valueDepth = 64;                 // deepest structure converted between JS and native
    // Real time one entry into script (an evaluation, a callback, a timer) may run before it
    // ends with a RangeError; time spent in native calls does not count.
    double scriptSeconds = 5;
    // What one conversion between JS and native may produce: values (every element and
    // member counts, and a part met again counts again) and bytes of text and data. Beyond it
    // the conversion fails as a whole, at the value that passes it.
    std::size_t conversionNodes = 1'000'000;
    std::size_t conversionBytes = 64u << 20;
    // Shared with other contexts (none: this heap's own limit only).
    std::shared_ptr<HeapPool> pool;
  };

  Context();
  explicit Context(Limits limits);
  ~Context() override;
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // Exports `object` as the global `name` (replacing any earlier value).
  void setObject(const std::string& name, std::shared_ptr<ExportedObject> object);

  // Evaluates script text; returns the completion value converted (nil for undefined, on error,
  // or when the heap stayed busy past the lock wait). The error text is kept in lastException().
  ns::Value evaluateScript(const std::string& script, const std::string& sourceName = "eval");
  // Evaluates and returns the result as JavaScript's String() gives it; "" on any error.
  std::string evaluateToString(const std::string& script, const std::string& sourceName = "eval");
  // Calls a global function by name with converted arguments.
  ns::Value callFunction(const std::string& name, const std::vector<ns::Value>& arguments);

  // Ends the script running now (from any thread) with a RangeError; later calls run as usual.
  void interrupt();
  // Frees what the script can no longer reach (waits for the heap as an evaluation does).
  void collectGarbage();

  // How many script values the conversions into native ones have read, in all: the work pages
  // made the host do that way (a part met again is one read, however much it counts).
  std::size_t valuesConverted() const;

  std::string lastException() const;
  // Called with the text of every uncaught script error (the page logs them).
  void setExceptionHandler(std::function<void(const std::string&)> handler);

  // True once a script turn overran the lock wait of another thread; such a context is not
  // trusted again by its page.
  bool isWedged() const { return wedged_; }

  std::string className() const override { return "JSContext"; }

  // Internal: used by the native call trampoline.
  struct Heap;

 private:
  bool lock();
  void unlock();
  void reportException(const std::string& text);
  // Runs `body` with the lock held as one protected entry into script (under the time limit);
  // false (the error reported) when it threw or the heap stayed busy.
  bool protectedRun(const std::function<void(duk_hthread*)>& body);
  std::unique_ptr<Heap> heap_;
  Limits limits_;
  std::atomic<bool> wedged_{false};
  mutable std::mutex infoMutex_;
  std::string lastException_;
  std::function<void(const std::string&)> exceptionHandler_;
  friend struct Heap;
};

}  // namespace js
