#include "platform/net/PublicSuffix.h"

#include <arpa/inet.h>
#include <libpsl.h>

#include <cctype>

namespace ns {

namespace {

// The list compiled into the library (no file to read); the distribution's file when it has none.
const psl_ctx_t* suffixList() {
  static const psl_ctx_t* list = [] {
    const psl_ctx_t* builtin = psl_builtin();
    return builtin ? builtin : psl_latest(nullptr);
  }();
  return list;
}

std::string bare(const std::string& name) {
  std::string out = withoutRootDot(!name.empty() && name[0] == '.' ? name.substr(1) : name);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::string withoutRootDot(std::string name) {
  if (!name.empty() && name.back() == '.') name.pop_back();
  return name;
}

bool isIPAddressHost(const std::string& host) {
  std::string h = host;
  if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  unsigned char address[16];
  return ::inet_pton(AF_INET, h.c_str(), address) == 1 || ::inet_pton(AF_INET6, h.c_str(), address) == 1;
}

bool isPublicSuffix(const std::string& domain) {
  std::string d = bare(domain);
  if (d.empty()) return true;
  const psl_ctx_t* list = suffixList();
  // Without a list no name may stand for more than its own host.
  if (!list) return d.find('.') == std::string::npos;
  return psl_is_public_suffix2(list, d.c_str(), PSL_TYPE_ANY) != 0;
}

std::string cookieSiteOf(const std::string& hostOrDomain) {
  std::string d = bare(hostOrDomain);
  if (d.empty() || isIPAddressHost(d)) return d;
  const psl_ctx_t* list = suffixList();
  if (!list) {
    // Without a list: the last two labels.
    std::size_t last = d.rfind('.');
    std::size_t before = last == std::string::npos || last == 0 ? std::string::npos : d.rfind('.', last - 1);
    return before == std::string::npos ? d : d.substr(before + 1);
  }
  const char* registrable = psl_registrable_domain(list, d.c_str());
  return registrable ? std::string(registrable) : d;
}

}  // namespace ns
