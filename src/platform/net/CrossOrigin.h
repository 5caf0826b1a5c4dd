// What a load may take from one origin (scheme, host and port) to another when a server sends it
// on: the credentials a client set on its request speak for it to the server it named, and a
// body was written for that server too.
#pragma once

#include <string_view>

#include "platform/foundation/URL.h"
#include "platform/net/URLRequest.h"

namespace ns {

// The same scheme and host (in any case) and the same port, a scheme's default port written or not.
bool isSameOrigin(const URL& a, const URL& b);

// A field that speaks for the client: its cookies, its credentials for the server or a proxy.
bool isCredentialField(std::string_view name);

// Takes every such field off the request.
void dropCredentialFields(MutableURLRequest& request);

// Whether the request sends bytes of a body (its bytes or a stream) with its method.
bool sendsBody(const URLRequest& request);

}  // namespace ns
