// Where a page may reach. A page from the network fetches only from the network; only a page
// that is itself a local file may read local files; and an answer from another origin is
// readable only when the server allows it by name (or to everyone), as browsers decide.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/URL.h"

namespace web {

// "scheme://host[:port]" (the default port left out), "file://" for local files, "null" for
// documents without an origin of their own (about:blank, data).
std::string originOf(const ns::URL& url);

// Whether a page at `page` may fetch `target` at all.
bool mayFetch(const ns::URL* page, const ns::URL& target);

// Whether an answer from `answerURL` with these headers is readable by a page of `pageOrigin`.
bool mayRead(const std::string& pageOrigin, const ns::URL& answerURL,
             const std::vector<std::pair<std::string, std::string>>& headers);

// A request to another origin that a plain form could not have sent (a method other than GET,
// HEAD and POST, or a header beyond the few any page may set) is first asked about with an
// OPTIONS request, and is sent only when the answer allows it.
bool isSimpleMethod(const std::string& method);
// The names of the request's headers that need the server's leave, lower-cased, sorted, once each.
std::vector<std::string> unsafeHeaderNames(const std::vector<std::pair<std::string, std::string>>& headers);
// Whether a successful answer to the OPTIONS request lets a page of `pageOrigin` send `method`
// with headers `names` (requests to other origins go without credentials, so "*" counts).
bool preflightAllows(const std::string& pageOrigin, const std::string& method, const std::vector<std::string>& names,
                     const std::vector<std::pair<std::string, std::string>>& answerHeaders);

}  // namespace web
