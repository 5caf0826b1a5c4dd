// Builds and starts game-service requests: the address "<API base><short name>/<path>/<platform
// key>" and the parameters (the request's own plus the public parameters describing the
// application, the device and the network).
#pragma once

#include <optional>
#include <string>

#include "sdk/SRequest.h"

class SHttpUtils {
 public:
  // POST to the path's address with the public parameters.
  static SRequestRef requestWithPath(const std::string& path, const std::optional<ns::Dictionary>& params,
                                     SRequest::Success success, SRequest::Failure failure);
  // POST to a full address with the public parameters.
  static SRequestRef requestWithURL(const std::string& url, const std::optional<ns::Dictionary>& params,
                                    SRequest::Success success, SRequest::Failure failure);
  static SRequestRef requestWithHttpMethodPath(unsigned long method, const std::string& path,
                                               const std::optional<ns::Dictionary>& params, SRequest::Success success,
                                               SRequest::Failure failure, bool addPublicParams = true);
  // Every form ends here: builds the parameters, starts the request and returns it.
  static SRequestRef requestWithHttpMethodURL(unsigned long method, const std::string& url,
                                              const std::optional<ns::Dictionary>& params, SRequest::Success success,
                                              SRequest::Failure failure, bool addPublicParams = true);

  // "%@%@/%@/%@" of the API base, the short name, the path and the platform key.
  static std::string urlForPath(const std::string& path);
  // A mutable copy of params, with the public parameters when asked for.
  static ns::Dictionary requestParams(const std::optional<ns::Dictionary>& params, bool addPublicParams);
};

// The SDK version sent as "vhc" and answered by -[QNSDK getSDKVersion].
inline constexpr const char* kQNSDKVersion = "2.5";
