// What a body over TLS costs with nothing but the TLS library: a blocking client that decrypts
// with read-ahead and does nothing with the bytes. No client of the library reads the same
// records for less, so it is the floor a host's cost per record is judged against.
#pragma once

#include <cstdint>
#include <string>

namespace trial {

struct BareRead {
  std::int64_t bodyBytes = 0;
  double cpuSeconds = -1;  // the reading thread's, from the request sent to the connection's end
  std::string error;       // "" when the body was read to its end
};

// GET `path` from https://localhost:`port`, trusting only `caPEM`.
BareRead readOverTls(int port, const std::string& path, const std::string& caPEM);

}  // namespace trial
