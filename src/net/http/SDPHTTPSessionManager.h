// The verb-style face of the HTTP client: an optional base URL and a request serializer on top of
// the URL session manager, with one operation per HTTP method that builds the request, starts a
// data task and reports to a success or a failure callback on the completion queue (main unless
// set). A request that cannot be built makes no task; its failure arrives after the call returned.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "net/http/SDPMultipartFormData.h"
#include "net/http/SDPURLRequestSerialization.h"
#include "net/http/SDPURLSessionManager.h"

class SDPHTTPSessionManager : public SDPURLSessionManager {
 public:
  OBJC_CLASS(SDPHTTPSessionManager)
  using Success = std::function<void(const ns::URLSessionDataTaskRef& task, const ns::Value& responseObject)>;
  using HeadSuccess = std::function<void(const ns::URLSessionDataTaskRef& task)>;
  using Failure = std::function<void(const ns::URLSessionDataTaskRef& task, const ns::ErrorRef& error)>;
  using ConstructingBody = SDPHTTPRequestSerializer::ConstructingBody;

  // A manager with no base URL and the default configuration.
  static std::shared_ptr<SDPHTTPSessionManager> manager();
  static std::shared_ptr<SDPHTTPSessionManager> create(ns::URLRef baseURL,
                                                       ns::URLSessionConfigurationRef configuration = nullptr);

  SDPHTTPSessionManager();
  // The designated initialiser: a base URL with a path gets a trailing "/"; the URL-encoding
  // request serializer and the JSON response serializer.
  virtual void initWithBaseURL(ns::URLRef baseURL, ns::URLSessionConfigurationRef configuration);
  void initWithSessionConfiguration(ns::URLSessionConfigurationRef configuration) override;

  const ns::URLRef& baseURL() const { return baseURL_; }
  const std::shared_ptr<SDPHTTPRequestSerializer>& requestSerializer() const { return requestSerializer_; }
  void setRequestSerializer(std::shared_ptr<SDPHTTPRequestSerializer> serializer) {
    requestSerializer_ = std::move(serializer);
  }
  void setResponseSerializer(std::shared_ptr<SDPURLResponseSerialization> serializer) override;

  // Each starts its task and returns it (null when the request could not be built).
  ns::URLSessionDataTaskRef GET(const std::string& URLString, const ns::Value& parameters, Success success,
                                Failure failure);
  ns::URLSessionDataTaskRef GET(const std::string& URLString, const ns::Value& parameters, ProgressBlock downloadProgress,
                                Success success, Failure failure);
  ns::URLSessionDataTaskRef HEAD(const std::string& URLString, const ns::Value& parameters, HeadSuccess success,
                                 Failure failure);
  ns::URLSessionDataTaskRef POST(const std::string& URLString, const ns::Value& parameters, Success success,
                                 Failure failure);
  ns::URLSessionDataTaskRef POST(const std::string& URLString, const ns::Value& parameters, ProgressBlock uploadProgress,
                                 Success success, Failure failure);
  // Multipart: the body callback adds parts to the form.
  ns::URLSessionDataTaskRef POST(const std::string& URLString, const ns::Value& parameters, ConstructingBody block,
                                 Success success, Failure failure);
  ns::URLSessionDataTaskRef POST(const std::string& URLString, const ns::Value& parameters, ConstructingBody block,
                                 ProgressBlock uploadProgress, Success success, Failure failure);
  ns::URLSessionDataTaskRef PUT(const std::string& URLString, const ns::Value& parameters, Success success,
                                Failure failure);
  ns::URLSessionDataTaskRef PATCH(const std::string& URLString, const ns::Value& parameters, Success success,
                                  Failure failure);
  ns::URLSessionDataTaskRef DELETE(const std::string& URLString, const ns::Value& parameters, Success success,
                                   Failure failure);

  // The data task for any method, not yet resumed (null when the request could not be built).
  ns::URLSessionDataTaskRef dataTaskWithHTTPMethod(const std::string& method, const std::string& URLString,
                                                   const ns::Value& parameters, ProgressBlock uploadProgress,
                                                   ProgressBlock downloadProgress, Success success, Failure failure);

  std::string description() const override;
  // Adds the base URL, the serializers and the policy to the session manager's coding.
  void encodeWithCoder(ns::KeyedArchiver& coder) const override;
  bool initWithCoder(ns::KeyedUnarchiver& coder) override;
  // A new manager on the same base URL and configuration, with copies of the serializers and policy.
  std::shared_ptr<SDPURLSessionManager> copyWithZone() const override;

 private:
  // The URL text resolved against the base URL.
  std::string resolve(const std::string& URLString) const;
  void reportUnbuiltRequest(const ns::ErrorRef& error, const Failure& failure);

  ns::URLRef baseURL_;
  std::shared_ptr<SDPHTTPRequestSerializer> requestSerializer_;
};
