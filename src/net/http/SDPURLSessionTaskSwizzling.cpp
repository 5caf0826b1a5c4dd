// Makes every URL session task of the process announce its resume and suspend: at load time the
// resume and suspend of the platform's task classes are exchanged with ones that post the
// process-wide notifications the session managers listen for.
#include <memory>

#include "net/http/SDPURLSessionManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/URLSession.h"
#include "platform/runtime/Class.h"
#include "platform/runtime/LoadHooks.h"

class _SDPURLSessionTaskSwizzling : public objc::Object {
 public:
  OBJC_CLASS(_SDPURLSessionTaskSwizzling)

  static constexpr const char* kResumeImplementation = "-[_SDPURLSessionTaskSwizzling SDP_resume]";
  static constexpr const char* kSuspendImplementation = "-[_SDPURLSessionTaskSwizzling SDP_suspend]";

  static void load() {
    using Methods = ns::URLSessionTaskMethods;
    if (!objc::getClass("NSURLSessionTask")) return;
    // A probe task shows which class the platform makes its tasks of.
    auto session = ns::URLSession::sessionWithConfiguration(ns::URLSessionConfiguration::ephemeralSessionConfiguration());
    auto probe = session->dataTaskWithURL(nullptr);
    std::string current = probe->className();
    while (!current.empty() && Methods::respondsTo(current, "resume")) {
      auto cls = objc::getClass(current);
      std::string super = cls ? cls->superclassName() : std::string();
      std::string classResume = Methods::implementationName(current, "resume");
      std::string superResume = Methods::implementationName(super, "resume");
      if (classResume != superResume && classResume != kResumeImplementation) swizzleResumeAndSuspendMethodForClass(current);
      current = super;
    }
    probe->cancel();
    session->finishTasksAndInvalidate();
  }

  static void swizzleResumeAndSuspendMethodForClass(const std::string& className) {
    using Methods = ns::URLSessionTaskMethods;
    // Adding fails when the class has the method already: a class is hooked at most once.
    if (Methods::addMethod(className, "SDP_resume", kResumeImplementation, &SDP_resume))
      Methods::exchangeImplementations(className, "resume", "SDP_resume");
    if (Methods::addMethod(className, "SDP_suspend", kSuspendImplementation, &SDP_suspend))
      Methods::exchangeImplementations(className, "suspend", "SDP_suspend");
  }

  // What "resume" runs once exchanged: the platform's resume (now under SDP_resume), then the
  // notification when the task was not running before.
  static void SDP_resume(ns::URLSessionTask& task) {
    ns::URLSessionTaskState state = task.state();
    ns::URLSessionTaskMethods::invoke(task, "SDP_resume");
    if (state != ns::NSURLSessionTaskStateRunning)
      ns::NotificationCenter::defaultCenter().postNotificationName(SDPNSURLSessionTaskDidResumeNotification,
                                                                   task.sharedFromThis<ns::URLSessionTask>());
  }

  static void SDP_suspend(ns::URLSessionTask& task) {
    ns::URLSessionTaskState state = task.state();
    ns::URLSessionTaskMethods::invoke(task, "SDP_suspend");
    if (state != ns::NSURLSessionTaskStateSuspended)
      ns::NotificationCenter::defaultCenter().postNotificationName(SDPNSURLSessionTaskDidSuspendNotification,
                                                                   task.sharedFromThis<ns::URLSessionTask>());
  }
};

OBJC_REGISTER(_SDPURLSessionTaskSwizzling, NSObject) {}

OBJC_LOAD_HOOK(objc::LoadOrderTaskNotifications, "HTTP client: task resume and suspend notifications") {
  _SDPURLSessionTaskSwizzling::load();
}
