// What may stand as an HTTP method: a token. A method goes into the request line as it stands,
// so anything else (a space, a line break) could end the line and smuggle headers or a second
// request in.
#pragma once

#include <string>

namespace ns {

bool isHTTPToken(const std::string& s);

}  // namespace ns
