// Which risk gateway the SDK talks to: environment mode 2 the test gateway, 3 the stable one (both
// over plain HTTP, as those gateways speak), anything else production over HTTPS. The hosts are
// Info.plist settings, each with a default:
//   ASSGatewayHost        production host[:port]
//   ASSTestGatewayHost    test host[:port]
//   ASSStableGatewayHost  stable host[:port]
#pragma once

#include <string>

namespace risk {

class ASSCommon {
 public:
  static constexpr const char* kProductionHostKey = "ASSGatewayHost";
  static constexpr const char* kTestHostKey = "ASSTestGatewayHost";
  static constexpr const char* kStableHostKey = "ASSStableGatewayHost";

  static void setupEnvironmentMode(int mode);
  static int environmentMode();
  // "<scheme>://<host>/mgw.htm" of the gateway the mode chooses.
  static std::string getRPCURL();
  static std::string getServerHost();
  // Whether the device's system version is above 8.4.1.
  static bool useURLWhitelist();
};

}  // namespace risk
