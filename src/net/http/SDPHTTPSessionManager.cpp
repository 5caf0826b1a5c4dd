/*
 * Builds HTTP requests relative to an optional base URL and runs them as session tasks of the
 * SDPURLSessionManager base. Each verb method serializes its parameters through the request
 * serializer, folds the success and failure handlers into one task completion, resumes the task
 * and returns it; a request that cannot be built goes to failure asynchronously and nullptr is
 * returned. initWithBaseURL must run before use: it sets up the session and installs the default
 * HTTP request serializer and JSON response serializer. The manager can be archived, restored and
 * copied with its base URL, configuration, serializers and security policy.
 */
#include "net/http/SDPHTTPSessionManager.h"

#include "platform/core/Format.h"

// A manager without a base URL: URL strings reach the serializer unchanged (see resolve).
std::shared_ptr<SDPHTTPSessionManager> SDPHTTPSessionManager::manager() { return create(nullptr); }

std::shared_ptr<SDPHTTPSessionManager> SDPHTTPSessionManager::create(ns::URLRef baseURL,
                                                                     ns::URLSessionConfigurationRef configuration) {
  // Setup happens in initWithBaseURL, not in the constructor.
  auto manager = std::make_shared<SDPHTTPSessionManager>();
  manager->initWithBaseURL(std::move(baseURL), std::move(configuration));
  return manager;
}

SDPHTTPSessionManager::SDPHTTPSessionManager() = default;

void SDPHTTPSessionManager::initWithSessionConfiguration(ns::URLSessionConfigurationRef configuration) {
  initWithBaseURL(nullptr, std::move(configuration));
}

void SDPHTTPSessionManager::initWithBaseURL(ns::URLRef baseURL, ns::URLSessionConfigurationRef configuration) {
  SDPURLSessionManager::initWithSessionConfiguration(std::move(configuration));
  // Relative paths resolve below a base path only when it ends with "/".
  if (baseURL && !baseURL->path().empty() && baseURL->path() != "/" &&
      (baseURL->absoluteString().empty() || baseURL->absoluteString().back() != '/'))
    baseURL = baseURL->URLByAppendingPathComponent("");
  // Example: a base whose path is "/v1" is stored as "/v1/", so resolving "users" gives
  // "/v1/users"; kept as "/v1" it would give "/users". A base with an empty path or "/" is kept as
  // it is.
  baseURL_ = std::move(baseURL);
  // The session is set up first, then these defaults, which initWithCoder and copyWithZone later
  // replace when they have serializers of their own.
  requestSerializer_ = SDPHTTPRequestSerializer::serializer();
  setResponseSerializer(SDPJSONResponseSerializer::serializer());
}

void SDPHTTPSessionManager::setResponseSerializer(std::shared_ptr<SDPURLResponseSerialization> serializer) {
  SDPURLSessionManager::setResponseSerializer(std::move(serializer));
}

// With no base the string is returned untouched; with one it is resolved against it by URL rules,
// and a string that forms no URL becomes an empty string.
std::string SDPHTTPSessionManager::resolve(const std::string& URLString) const {
  if (!baseURL_) return URLString;
  auto url = ns::URL::URLWithString(URLString, baseURL_);
  return url ? url->absoluteString() : std::string();
}

void SDPHTTPSessionManager::reportUnbuiltRequest(const ns::ErrorRef& error, const Failure& failure) {
  if (!failure) return;
  // Always asynchronous, on the completion queue or the main queue when none is set, so the caller
  // gets nullptr back first; the handler receives no task.
  dispatch::QueueRef queue = completionQueue() ? completionQueue() : dispatch::main();
  dispatch::async(queue, [failure, error] { failure(nullptr, error); });
}

ns::URLSessionDataTaskRef SDPHTTPSessionManager::dataTaskWithHTTPMethod(const std::string& method,
                                                                        const std::string& URLString,
                                                                        const ns::Value& parameters,
                                                                        ProgressBlock uploadProgress,
                                                                        ProgressBlock downloadProgress, Success success,
                                                                        Failure failure) {
  ns::ErrorRef serializationError;
  // The request is built before any task: a serialization error ends here with no task made.
  auto request = requestSerializer_->requestWithMethod(method, resolve(URLString), parameters, &serializationError);
  if (serializationError) {
    reportUnbuiltRequest(serializationError, failure);
    return nullptr;
  }
  // The task reaches its own completion through a weak hold, so the handler stored in its
  // delegate does not keep it alive.
  auto holder = std::make_shared<std::weak_ptr<ns::URLSessionDataTask>>();
  // Returned unresumed; each verb method resumes it.
  auto task = dataTaskWithRequest(
      request, std::move(uploadProgress), std::move(downloadProgress),
      [holder, success, failure](const ns::URLResponseRef&, const ns::Value& responseObject, const ns::ErrorRef& error) {
        // The task may be gone when the response comes, so handlers can receive a null task.
        auto t = holder->lock();
        if (error) {
          if (failure) failure(t, error);
        } else if (success) {
          success(t, responseObject);
        }
      });
  *holder = task;
  return task;
}

ns::URLSessionDataTaskRef SDPHTTPSessionManager::GET(const std::string& URLString, const ns::Value& parameters,
                                                     Success success, Failure failure) {
  // The progress form with no download progress.
  return GET(URLString, parameters, nullptr, std::move(success), std::move(failure));
}

ns::URLSessionDataTaskRef SDPHTTPSessionManager::GET(const std::string& URLString, const ns::Value& parameters,
                                                     ProgressBlock downloadProgress, Success success, Failure failure) {
  auto task = dataTaskWithHTTPMethod("GET", URLString, parameters, nullptr, std::move(downloadProgress),
                                     std::move(success), std::move(failure));
  if (task) task->resume();
  return task;
}

ns::URLSessionDataTaskRef SDPHTTPSessionManager::HEAD(const std::string& URLString, const ns::Value& parameters,
                                                      HeadSuccess success, Failure failure) {
  Success dropObject;
  // The wrapper drops the response object and passes only the task; with no success handler none
  // is wrapped.
  if (success) dropObject = [success](const ns::URLSessionDataTaskRef& task, const ns::Value&) { success(task); };
  auto task = dataTaskWithHTTPMethod("HEAD", URLString, parameters, nullptr, nullptr, dropObject, std::move(failure));
  if (task) task->resume();
  return task;
}

ns::URLSessionDataTaskRef SDPHTTPSessionManager::POST(const std::string& URLString, const ns::Value& parameters,
                                                      Success success, Failure failure) {
  // Plain POST with no upload progress.
  return POST(URLString, parameters, ProgressBlock(), std::move(success), std::move(failure));
}

ns::URLSessionDataTaskRef SDPHTTPSessionManager::POST(const std::string& URLString, const ns::Value& parameters,
                                                      ProgressBlock uploadProgress, Success success, Failure failure) {
  auto task = dataTaskWithHTTPMethod("POST", URLString, parameters, std::move(uploadProgress), nullptr,
                                     std::move(success), std::move(failure));
  if (task) task->resume();
  return task;
}

ns::URLSessionDataTaskRef SDPHTTPSessionManager::POST(const std::string& URLString, const ns::Value& parameters,
                                                      ConstructingBody block, Success success, Failure failure) {
  return POST(URLString, parameters, std::move(block), nullptr, std::move(success), std::move(failure));
}

// Multipart POST: block goes to the serializer to build the form body, which is streamed through
// an upload task instead of a data task; otherwise it mirrors dataTaskWithHTTPMethod and resumes
// the task before returning it.
ns::URLSessionDataTaskRef SDPHTTPSessionManager::POST(const std::string& URLString, const ns::Value& parameters,
                                                      ConstructingBody block, ProgressBlock uploadProgress,
                                                      Success success, Failure failure) {
  ns::ErrorRef serializationError;
  auto request = requestSerializer_->multipartFormRequestWithMethod("POST", resolve(URLString), parameters, block,
                                                                    &serializationError);
  if (serializationError) {
    reportUnbuiltRequest(serializationError, failure);
    return nullptr;
  }
  auto holder = std::make_shared<std::weak_ptr<ns::URLSessionDataTask>>();
  auto task = uploadTaskWithStreamedRequest(
      request, std::move(uploadProgress),
      [holder, success, failure](const ns::URLResponseRef&, const ns::Value& responseObject, const ns::ErrorRef& error) {
        auto t = holder->lock();
        if (error) {
          if (failure) failure(t, error);
        } else if (success) {
          success(t, responseObject);
        }
      });
  *holder = task;
  task->resume();
  return task;
}

ns::URLSessionDataTaskRef SDPHTTPSessionManager::PUT(const std::string& URLString, const ns::Value& parameters,
                                                     Success success, Failure failure) {
  // PUT, PATCH and DELETE pass neither progress handler.
  auto task = dataTaskWithHTTPMethod("PUT", URLString, parameters, nullptr, nullptr, std::move(success), std::move(failure));
  if (task) task->resume();
  return task;
}

ns::URLSessionDataTaskRef SDPHTTPSessionManager::PATCH(const std::string& URLString, const ns::Value& parameters,
                                                       Success success, Failure failure) {
  auto task =
      dataTaskWithHTTPMethod("PATCH", URLString, parameters, nullptr, nullptr, std::move(success), std::move(failure));
  if (task) task->resume();
  return task;
}

ns::URLSessionDataTaskRef SDPHTTPSessionManager::DELETE(const std::string& URLString, const ns::Value& parameters,
                                                        Success success, Failure failure) {
  auto task =
      dataTaskWithHTTPMethod("DELETE", URLString, parameters, nullptr, nullptr, std::move(success), std::move(failure));
  if (task) task->resume();
  return task;
}

std::string SDPHTTPSessionManager::description() const {
  // Class name, address, base URL (empty when unset), session and operation queue.
  return ns::format("<%@: %p, baseURL: %@, session: %@, operationQueue: %@>", className(), static_cast<const void*>(this),
                    baseURL_ ? ns::Value(baseURL_->absoluteString()) : ns::Value(), ns::Value(session()),
                    ns::Value(operationQueue()));
}

void SDPHTTPSessionManager::encodeWithCoder(ns::KeyedArchiver& coder) const {
  // The base class's keys go first; the base URL is stored as its string, and the response
  // serializer only when it is an objc::Object.
  SDPURLSessionManager::encodeWithCoder(coder);
  if (baseURL_) coder.encodeObject(baseURL_->absoluteString(), "baseURL");
  coder.encodeObject(ns::Value(session()->configuration()), "sessionConfiguration");
  if (requestSerializer_) coder.encodeObject(ns::Value(requestSerializer_), "requestSerializer");
  if (auto response = std::dynamic_pointer_cast<objc::Object>(responseSerializer()))
    coder.encodeObject(ns::Value(response), "responseSerializer");
  if (securityPolicy()) coder.encodeObject(ns::Value(securityPolicy()), "securityPolicy");
}

bool SDPHTTPSessionManager::initWithCoder(ns::KeyedUnarchiver& coder) {
  ns::URLRef baseURL = ns::URL::URLWithString(coder.decodeObjectOfClass("NSString", "baseURL").str());
  auto configuration = coder.decodeObjectOfClasses({"NSURLSessionConfiguration", "NSDictionary", "NSString", "NSNumber"},
                                                   "sessionConfiguration")
                           .as<ns::URLSessionConfiguration>();
  // With no configuration under "sessionConfiguration" but a non-empty "identifier", a background
  // session configuration with that identifier is made; with neither, initWithBaseURL receives
  // nullptr.
  if (!configuration) {
    std::string identifier = coder.decodeObjectOfClass("NSString", "identifier").str();
    if (!identifier.empty()) configuration = ns::URLSessionConfiguration::backgroundSessionConfigurationWithIdentifier(identifier);
  }
  // Order matters: initWithBaseURL installs the session and default serializers, and only then are
  // the archived serializers and policy applied, each only when it decoded.
  initWithBaseURL(baseURL, configuration);
  auto request = coder.decodeObjectOfClasses({"SDPHTTPRequestSerializer", "NSDictionary", "NSString", "NSNumber"},
                                             "requestSerializer")
                     .as<SDPHTTPRequestSerializer>();
  if (request) requestSerializer_ = request;
  auto response = coder.decodeObjectOfClasses({"SDPHTTPResponseSerializer", "NSArray", "NSString", "NSNumber"},
                                              "responseSerializer")
                      .as<SDPHTTPResponseSerializer>();
  if (response) setResponseSerializer(response);
  auto policy = coder.decodeObjectOfClasses({"SDPSecurityPolicy", "NSArray", "NSData", "NSNumber"}, "securityPolicy")
                    .as<SDPSecurityPolicy>();
  if (policy) setSecurityPolicy(policy);
  // Success means the coder recorded no error; the manager is already set up even when this
  // returns false.
  return !coder.error();
}

std::shared_ptr<SDPURLSessionManager> SDPHTTPSessionManager::copyWithZone() const {
  std::shared_ptr<SDPHTTPSessionManager> copy;
  // Made from the class registered under className(), so a subclass is copied as itself; falls
  // back to this class when the lookup or the cast fails.
  if (auto cls = objc::getClass(className())) copy = std::dynamic_pointer_cast<SDPHTTPSessionManager>(cls->createInstance());
  if (!copy) copy = std::make_shared<SDPHTTPSessionManager>();
  // Same base URL and configuration, so the copy starts with the default serializers, then gets
  // copyWithZone results of this manager's serializers and policy.
  copy->initWithBaseURL(baseURL_, session()->configuration());
  if (requestSerializer_) copy->requestSerializer_ = requestSerializer_->copyWithZone();
  // A response serializer that is not an SDPHTTPResponseSerializer is not carried over: the copy
  // keeps the JSON default.
  if (auto response = std::dynamic_pointer_cast<SDPHTTPResponseSerializer>(responseSerializer()))
    copy->setResponseSerializer(response->copyWithZone());
  if (securityPolicy()) copy->setSecurityPolicy(securityPolicy()->copyWithZone());
  copy->setMaximumAnswerLength(maximumAnswerLength());
  copy->setRefusesInsecureRedirects(refusesInsecureRedirects());
  return copy;
}

// Registers the class by name with SDPURLSessionManager as its superclass, so a lookup by name
// such as objc::getClass in copyWithZone can find it.
OBJC_REGISTER(SDPHTTPSessionManager, SDPURLSessionManager) {}
