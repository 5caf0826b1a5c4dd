/*
 * Two parts share this code. The first is a process-wide method table: "resume" and "suspend"
 * implementations are registered per class name, looked up along the registered superclass chain,
 * and swappable. The second is the task objects: resume and suspend hold the task's delegate
 * events while the table's implementation runs. The requests, response, error and description are
 * read and written under mutex_, while state and byte counters are atomics whose changes are
 * reported to key-value observers. At static initialisation the root task class gets URLSession's
 * resume and suspend functions, which subclasses inherit unless a method is added under their own
 * name.
 */
#include "platform/net/URLSessionTask.h"

#include <map>

#include "platform/core/Format.h"
#include "platform/net/URLSession.h"

namespace ns {

// --- method table -----------------------------------------------------------------------------------

namespace {

// implementation is a label that exchangeImplementations swaps along with the functions. slot is
// shared so invoke can keep it after releasing the table mutex.
struct MethodEntry {
  std::string implementation;
  std::shared_ptr<URLSessionTaskMethods::Slot> slot;
};

struct MethodTable {
  std::mutex mutex;
  // std::less<> lets the maps be searched with a string_view without building a std::string.
  std::map<std::string, std::map<std::string, MethodEntry, std::less<>>, std::less<>> classes;

  // Under mutex.
  MethodEntry* own(std::string_view className, std::string_view selector) {
    // Looks only at the class itself, never at its superclasses.
    auto c = classes.find(className);
    if (c == classes.end()) return nullptr;
    auto m = c->second.find(selector);
    return m == c->second.end() ? nullptr : &m->second;
  }
  MethodEntry* find(std::string_view className, std::string_view selector) {
    std::string name(className);
    // A chain longer than this would be a registry loop; the class tree here is shallow.
    for (int depth = 0; depth < 32 && !name.empty(); ++depth) {
      if (MethodEntry* e = own(name, selector)) return e;
      auto cls = objc::getClass(name);
      if (!cls) return nullptr;
      name = cls->superclassName();
    }
    return nullptr;
  }
};

MethodTable& methodTable() {
  // A function-local static, so the table exists before the first use from other static
  // initialisers such as gBaseMethods.
  static MethodTable* table = new MethodTable();  // used by load hooks; never destroyed
  return *table;
}

}  // namespace

std::string URLSessionTaskMethods::implementationName(std::string_view className, std::string_view selector) {
  auto& t = methodTable();
  std::lock_guard lock(t.mutex);
  MethodEntry* e = t.find(className, selector);
  // An empty string means not found, which respondsTo relies on, so an entry registered with an
  // empty name counts as not responding.
  return e ? e->implementation : std::string();
}

std::string URLSessionTaskMethods::ownImplementationName(std::string_view className, std::string_view selector) {
  auto& t = methodTable();
  std::lock_guard lock(t.mutex);
  MethodEntry* e = t.own(className, selector);
  // Unlike implementationName, inherited entries are not considered.
  return e ? e->implementation : std::string();
}

bool URLSessionTaskMethods::respondsTo(std::string_view className, std::string_view selector) {
  return !implementationName(className, selector).empty();
}

bool URLSessionTaskMethods::addMethod(const std::string& className, const std::string& selector,
                                      std::string implementationName, Function function) {
  auto& t = methodTable();
  std::lock_guard lock(t.mutex);
  // An existing entry on the class itself is never replaced, but an entry inherited from a
  // superclass can be shadowed.
  if (t.own(className, selector)) return false;
  t.classes[className][selector] =
      MethodEntry{std::move(implementationName), std::make_shared<Slot>(className + " " + selector, std::move(function))};
  return true;
}

bool URLSessionTaskMethods::exchangeImplementations(const std::string& className, const std::string& selectorA,
                                                    const std::string& selectorB) {
  auto& t = methodTable();
  std::lock_guard lock(t.mutex);
  MethodEntry* a = t.own(className, selectorA);
  MethodEntry* b = t.own(className, selectorB);
  if (!a || !b) return false;
  // The names are swapped, and the functions are moved between the two existing Slot objects
  // rather than swapping the shared_ptrs, so each entry keeps its own Slot. Example: after
  // exchanging "resume" with "x", the "resume" entry runs x's function under x's name.
  std::swap(a->implementation, b->implementation);
  auto fromA = a->slot->get();
  auto fromB = b->slot->exchange(std::move(fromA));
  a->slot->exchange(std::move(fromB));
  return true;
}

bool URLSessionTaskMethods::invoke(URLSessionTask& task, std::string_view selector) {
  std::shared_ptr<Slot> slot;
  {
    auto& t = methodTable();
    std::lock_guard lock(t.mutex);
    MethodEntry* e = t.find(task.className(), selector);
    // false when no class in the chain has the selector; resume and suspend ignore the result.
    if (!e) return false;
    // The slot is copied out so the call runs without the table mutex, letting an implementation
    // add or exchange methods itself.
    slot = e->slot;
  }
  (*slot)(task);
  return true;
}

// The platform's own implementations, on the root task class.
[[maybe_unused]] static const bool gBaseMethods = [] {
  // Results are ignored; this runs once during static initialisation.
  URLSessionTaskMethods::addMethod("NSURLSessionTask", "resume", "-[NSURLSessionTask resume]", &URLSession::resumeTask);
  URLSessionTaskMethods::addMethod("NSURLSessionTask", "suspend", "-[NSURLSessionTask suspend]",
                                   &URLSession::suspendTask);
  return true;
}();

// --- tasks ------------------------------------------------------------------------------------------

URLSessionTask::~URLSessionTask() = default;

URLRequestRef URLSessionTask::originalRequest() const {
  std::lock_guard lock(mutex_);
  return original_;
}

URLRequestRef URLSessionTask::currentRequest() const {
  std::lock_guard lock(mutex_);
  return current_;
}

URLResponseRef URLSessionTask::response() const {
  std::lock_guard lock(mutex_);
  return response_;
}

ErrorRef URLSessionTask::error() const {
  std::lock_guard lock(mutex_);
  return error_;
}

std::optional<std::string> URLSessionTask::taskDescription() const {
  std::lock_guard lock(mutex_);
  return description_;
}

void URLSessionTask::setTaskDescription(std::optional<std::string> text) {
  std::lock_guard lock(mutex_);
  description_ = std::move(text);
}

void URLSessionTask::resume() {
  // The task's delegate events wait while the operation runs (a local class shares the
  // function's access to the session).
  struct Hold {
    // The constructor takes the hold and the destructor releases it, so the hold lasts from before
    // invoke until after it, even if the implementation throws. Without a live session nothing is
    // held and the method still runs.
    Hold(std::shared_ptr<URLSession> s, URLSessionTaskRef t) : session(std::move(s)), task(std::move(t)) {
      if (session) session->holdEvents(task, true);
    }
    ~Hold() {
      if (session) session->holdEvents(task, false);
    }
    std::shared_ptr<URLSession> session;
    URLSessionTaskRef task;
  } hold(session_.lock(), sharedFromThis<URLSessionTask>());
  URLSessionTaskMethods::invoke(*this, "resume");
}

void URLSessionTask::suspend() {
  struct Hold {
    // Same hold pattern as in resume, around the suspend implementation.
    Hold(std::shared_ptr<URLSession> s, URLSessionTaskRef t) : session(std::move(s)), task(std::move(t)) {
      if (session) session->holdEvents(task, true);
    }
    ~Hold() {
      if (session) session->holdEvents(task, false);
    }
    std::shared_ptr<URLSession> session;
    URLSessionTaskRef task;
  } hold(session_.lock(), sharedFromThis<URLSessionTask>());
  URLSessionTaskMethods::invoke(*this, "suspend");
}

void URLSessionTask::cancel() {
  // Without a live session, cancel does nothing.
  if (auto session = session_.lock()) session->cancelTask(sharedFromThis<URLSessionTask>(), nullptr);
}

void URLSessionTask::setState(URLSessionTaskState state) {
  // exchange returns the previous state atomically, so setting the same state twice notifies
  // observers only once.
  URLSessionTaskState old = state_.exchange(state);
  if (old != state) observers_.didChange("state", Value(static_cast<long>(old)), Value(static_cast<long>(state)));
}

void URLSessionTask::setCount(std::atomic<std::int64_t> URLSessionTask::*counter, const char* key, std::int64_t value) {
  // The member pointer selects which atomic counter changes; an unchanged value sends no
  // notification.
  std::int64_t old = (this->*counter).exchange(value);
  if (old != value) observers_.didChange(key, Value(static_cast<long long>(old)), Value(static_cast<long long>(value)));
}

void URLSessionTask::setResponse(URLResponseRef response) {
  URLResponseRef old;
  {
    std::lock_guard lock(mutex_);
    old = response_;
    response_ = response;
  }
  // Observers are notified after the lock is released, so they can call response() without
  // deadlocking; the new value is reported even when it is the same pointer.
  observers_.didChange("response", old ? Value(old) : Value(), response ? Value(response) : Value());
}

void URLSessionTask::setCurrentRequest(URLRequestRef request) {
  std::lock_guard lock(mutex_);
  current_ = std::move(request);
}

int URLSessionTask::addObserver(const std::string& keyPath, KeyValueObservingOptions options,
                                KeyValueObservers::Handler handler) {
  // The current value is read here and passed at registration, together with the options.
  return observers_.add(keyPath, options, std::move(handler), valueForKey(keyPath));
}

void URLSessionTask::removeObserver(int token) { observers_.remove(token); }

// Unknown keys give an empty Value; each counter is widened to the type its property is declared
// with.
Value URLSessionTask::valueForKey(const std::string& key) const {
  if (key == "state") return Value(static_cast<long>(state()));
  if (key == "countOfBytesReceived") return Value(static_cast<long long>(countOfBytesReceived()));
  if (key == "countOfBytesSent") return Value(static_cast<long long>(countOfBytesSent()));
  if (key == "countOfBytesExpectedToReceive") return Value(static_cast<long long>(countOfBytesExpectedToReceive()));
  if (key == "countOfBytesExpectedToSend") return Value(static_cast<long long>(countOfBytesExpectedToSend()));
  if (key == "taskIdentifier") return Value(static_cast<unsigned long long>(taskIdentifier()));
  if (key == "taskDescription") {
    auto d = taskDescription();
    return d ? Value(*d) : Value();
  }
  if (key == "response") {
    auto r = response();
    return r ? Value(r) : Value();
  }
  return Value();
}

std::string URLSessionTask::description() const {
  // Any state other than running, suspended or canceling is printed as completed.
  return format("<%@: %p> { taskIdentifier: %llu } { %@ }", className(), static_cast<const void*>(this),
                static_cast<unsigned long long>(identifier_),
                state() == NSURLSessionTaskStateRunning     ? "running"
                : state() == NSURLSessionTaskStateSuspended ? "suspended"
                : state() == NSURLSessionTaskStateCanceling ? "canceling"
                                                            : "completed");
}

URLSessionDownloadTask::~URLSessionDownloadTask() {
  // The destructor closes the download file if it is still open.
  if (file_) std::fclose(file_);
}

void URLSessionDownloadTask::cancelByProducingResumeData(
    std::function<void(const std::optional<Bytes>& resumeData)> handler) {
  auto session = session_.lock();
  auto self = std::static_pointer_cast<URLSessionDownloadTask>(sharedFromThis<URLSessionTask>());
  // With no session the handler is called at once, on the calling thread, with no resume data.
  if (!session) {
    if (handler) handler(std::nullopt);
    return;
  }
  session->cancelDownloadProducingResumeData(self, std::move(handler));
}

// Only taskDescription gets a setter here; a value that is not a string clears the description.
OBJC_REGISTER_NAMED(URLSessionTask, "NSURLSessionTask", "NSObject") {
  cls.property("taskIdentifier", "Q",
               [](const URLSessionTask& t) { return Value(static_cast<unsigned long long>(t.taskIdentifier())); });
  cls.property("taskDescription", "@\"NSString\"", [](const URLSessionTask& t) { return t.valueForKey("taskDescription"); },
               [](URLSessionTask& t, const Value& v) {
                 t.setTaskDescription(v.string() ? std::optional<std::string>(*v.string()) : std::nullopt);
                 return objc::SetFailure::None;
               });
  cls.property("state", "q", [](const URLSessionTask& t) { return t.valueForKey("state"); });
  cls.property("countOfBytesReceived", "q", [](const URLSessionTask& t) { return t.valueForKey("countOfBytesReceived"); });
  cls.property("countOfBytesSent", "q", [](const URLSessionTask& t) { return t.valueForKey("countOfBytesSent"); });
  cls.property("countOfBytesExpectedToReceive", "q",
               [](const URLSessionTask& t) { return t.valueForKey("countOfBytesExpectedToReceive"); });
  cls.property("countOfBytesExpectedToSend", "q",
               [](const URLSessionTask& t) { return t.valueForKey("countOfBytesExpectedToSend"); });
}
// The registered superclass names form the chains MethodTable::find walks: upload to data to task,
// and download to task.
OBJC_REGISTER_NAMED(URLSessionDataTask, "NSURLSessionDataTask", "NSURLSessionTask") {}
OBJC_REGISTER_NAMED(URLSessionUploadTask, "NSURLSessionUploadTask", "NSURLSessionDataTask") {}
OBJC_REGISTER_NAMED(URLSessionDownloadTask, "NSURLSessionDownloadTask", "NSURLSessionTask") {}

}  // namespace ns
