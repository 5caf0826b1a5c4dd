/*
 * Parses URL text strictly into URL::Parts, resolves a relative reference against a base's parts
 * by merging paths and removing dot segments, and composes text back from parts. Each URL keeps
 * its own text and parts, and when it has a base, the resolved parts and text. Accessors read the
 * resolved parts and decode paths on the way out. Path-editing methods change the escaped path of
 * the resolved parts and go back through URLWithString, so each result is parsed and checked again
 * and carries no base.
 */
#include "platform/foundation/URL.h"
#include "platform/runtime/Class.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <functional>

#include "platform/foundation/PercentEncoding.h"

namespace ns {

namespace {

bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

bool isLegalChar(char c) {
  if (std::isalnum(static_cast<unsigned char>(c))) return true;
  switch (c) {
    case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',':
    case '-': case '.': case '/': case ':': case ';': case '=': case '?': case '@': case '_': case '~':
      return true;
    default:
      return false;
  }
}

// Characters of a text span that must be legal: escapes must be whole; brackets only where the
// caller allows them.
bool checkSpan(std::string_view s, bool allowBrackets) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '%') {
      // A '%' needs two hex digits after it: in "a%4" with i at 1, i + 2 equals the size 3, so the
      // span fails.
      if (i + 2 >= s.size() || !isHex(s[i + 1]) || !isHex(s[i + 2])) return false;
      i += 2;
      continue;
    }
    if ((c == '[' || c == ']') && allowBrackets) continue;
    if (!isLegalChar(c)) return false;
  }
  return true;
}

bool parseAuthority(const std::string& authority, URL::Parts& p) {
  std::string hostport = authority;
  // The last '@' splits the userinfo from the host, so "a@b@h" gives userinfo "a@b" and host "h".
  std::size_t at = authority.rfind('@');
  if (at != std::string::npos) {
    std::string userinfo = authority.substr(0, at);
    hostport = authority.substr(at + 1);
    if (!checkSpan(userinfo, false)) return false;
    // The first ':' splits the user from the password: "u:p:q" gives user "u" and password "p:q".
    std::size_t colon = userinfo.find(':');
    if (colon == std::string::npos) {
      p.user = userinfo;
    } else {
      p.user = userinfo.substr(0, colon);
      p.password = userinfo.substr(colon + 1);
    }
  }
  std::string portText;
  bool hasPort = false;
  // A bracketed host is stored without its brackets, and only ":port" may follow the ']'.
  if (!hostport.empty() && hostport[0] == '[') {
    std::size_t close = hostport.find(']');
    if (close == std::string::npos) return false;
    std::string inner = hostport.substr(1, close - 1);
    for (char c : inner)
      if (!(isHex(c) || c == ':' || c == '.' || c == '%' || std::isalnum(static_cast<unsigned char>(c)))) return false;
    p.host = inner;
    std::string rest = hostport.substr(close + 1);
    if (!rest.empty()) {
      if (rest[0] != ':') return false;
      hasPort = true;
      portText = rest.substr(1);
    }
  } else {
    // The last ':' starts the port: "h:80" gives host "h" and port text "80". "h:" gives an empty
    // port text, which leaves port unset.
    std::size_t colon = hostport.rfind(':');
    std::string host = hostport;
    if (colon != std::string::npos) {
      host = hostport.substr(0, colon);
      portText = hostport.substr(colon + 1);
      hasPort = true;
    }
    if (!checkSpan(host, false)) return false;
    p.host = host;
  }
  if (hasPort && !portText.empty()) {
    // At most nine digits keeps stoi within int range before the 65535 check; "080" gives port 80.
    if (portText.size() > 9) return false;
    for (char c : portText)
      if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    p.port = std::stoi(portText);
    if (*p.port > 65535) return false;  // no such port
  }
  return true;
}

// Splits and validates a URL text. Returns false for text that may not stand as a URL.
bool parse(std::string_view text, URL::Parts& p) {
  std::size_t pos = 0;
  // Scheme: a letter, then letters, digits, "+", "-", "." up to ":".
  if (!text.empty() && std::isalpha(static_cast<unsigned char>(text[0]))) {
    std::size_t i = 1;
    while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '+' ||
                               text[i] == '-' || text[i] == '.'))
      ++i;
    // Without a ':' right after the run, as in "a/b:c", no scheme is taken and the whole text is
    // read as a relative reference.
    if (i < text.size() && text[i] == ':') {
      p.scheme = std::string(text.substr(0, i));
      pos = i + 1;
    }
  }
  std::string_view rest = text.substr(pos);
  // The fragment is cut off at the first '#' before the query is looked for, so a '?' inside the
  // fragment stays there. A second '#' makes the text invalid.
  std::size_t hash = rest.find('#');
  if (hash != std::string_view::npos) {
    std::string_view frag = rest.substr(hash + 1);
    if (frag.find('#') != std::string_view::npos || !checkSpan(frag, false)) return false;
    p.fragment = std::string(frag);
    rest = rest.substr(0, hash);
  }
  std::size_t q = rest.find('?');
  if (q != std::string_view::npos) {
    std::string_view query = rest.substr(q + 1);
    if (!checkSpan(query, false)) return false;
    p.query = std::string(query);
    rest = rest.substr(0, q);
  }
  // The authority runs from "//" to the next '/'. What follows is the path, which starts with '/'
  // or is empty.
  if (rest.substr(0, 2) == "//") {
    std::size_t end = rest.find('/', 2);
    std::string authority(rest.substr(2, end == std::string_view::npos ? std::string_view::npos : end - 2));
    p.authority = authority;
    if (!parseAuthority(authority, p)) return false;
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  }
  if (!checkSpan(rest, false)) return false;
  p.path = std::string(rest);
  return true;
}

// A part that is present but empty still writes its delimiter, so "a?" parses to query "" and
// composes back to "a?".
std::string compose(const URL::Parts& p) {
  std::string s;
  if (p.scheme) s += *p.scheme + ":";
  if (p.authority) s += "//" + *p.authority;
  s += p.path;
  if (p.query) s += "?" + *p.query;
  if (p.fragment) s += "#" + *p.fragment;
  return s;
}

// RFC 3986 5.2.4.
std::string removeDotSegments(const std::string& path) {
  std::string input = path, output;
  while (!input.empty()) {
    if (input.rfind("../", 0) == 0) {
      input.erase(0, 3);
    } else if (input.rfind("./", 0) == 0) {
      input.erase(0, 2);
    } else if (input.rfind("/./", 0) == 0) {
      input.replace(0, 3, "/");
    } else if (input == "/.") {
      input = "/";
    } else if (input.rfind("/../", 0) == 0 || input == "/..") {
      input = input == "/.." ? "/" : input.substr(3);
      std::size_t slash = output.rfind('/');
      output.erase(slash == std::string::npos ? 0 : slash);
    } else if (input == "." || input == "..") {
      input.clear();
    } else {
      // Otherwise the first segment, with its leading '/', moves to the output.
      std::size_t start = input[0] == '/' ? 1 : 0;
      std::size_t next = input.find('/', start);
      output += input.substr(0, next);
      input = next == std::string::npos ? std::string() : input.substr(next);
    }
  }
  return output;
}

URL::Parts resolve(const URL::Parts& r, const URL::Parts& base) {
  URL::Parts t;
  if (r.scheme) {
    t = r;
    t.path = removeDotSegments(r.path);
    return t;
  }
  if (r.authority) {
    t = r;
    t.path = removeDotSegments(r.path);
  } else {
    if (r.path.empty()) {
      t.path = base.path;
      t.query = r.query ? r.query : base.query;
    } else {
      if (r.path[0] == '/') {
        t.path = removeDotSegments(r.path);
      } else {
        std::string merged;
        if (base.authority && base.path.empty()) {
          merged = "/" + r.path;
        } else {
          // Otherwise the base path up to and including its last '/' is kept; a base path with no
          // '/' contributes nothing.
          std::size_t slash = base.path.rfind('/');
          merged = (slash == std::string::npos ? std::string() : base.path.substr(0, slash + 1)) + r.path;
        }
        t.path = removeDotSegments(merged);
      }
      t.query = r.query;
    }
    t.authority = base.authority;
    t.user = base.user;
    t.password = base.password;
    t.host = base.host;
    t.port = base.port;
  }
  t.scheme = base.scheme;
  t.fragment = r.fragment;
  return t;
}

std::string decodedOrRaw(const std::string& s) {
  auto d = stringByRemovingPercentEncoding(s);
  return d ? *d : s;
}

// Parameters are cut at the first ';' before decoding, so an escaped %3B stays in the path. Then
// one trailing '/' is dropped, except for the root: "/a/b/;x" gives "/a/b".
std::string plainPath(const std::string& escaped) {
  std::string p = escaped;
  std::size_t semi = p.find(';');
  if (semi != std::string::npos) p.erase(semi);
  p = decodedOrRaw(p);
  if (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

bool isDirectoryOnDisk(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string escapePathText(std::string_view text) {
  auto escaped = stringByAddingPercentEncodingWithAllowedCharacters(text, CharacterSet::URLPathAllowedCharacterSet());
  return escaped ? *escaped : std::string();
}

}  // namespace

URL::URL(std::string string, URLRef base, Parts relative, Parts absolute, std::string absoluteText)
    : string_(std::move(string)),
      base_(std::move(base)),
      relParts_(std::move(relative)),
      parts_(std::move(absolute)),
      absolute_(std::move(absoluteText)) {}

URLRef URL::URLWithString(std::string_view string) { return URLWithString(string, nullptr); }

URLRef URL::URLWithString(std::string_view string, const URLRef& base) {
  // With a base, empty text parses to empty parts and resolves to the base's path and query,
  // without the base's fragment.
  if (string.empty() && !base) return nullptr;
  Parts rel;
  if (!parse(string, rel)) return nullptr;
  // A text with a scheme, or one without a base, uses its own parts both as the relative and as
  // the absolute ones.
  if (!base || rel.scheme) {
    std::string s(string);
    return std::make_shared<URL>(s, nullptr, rel, rel, s);
  }
  Parts abs = resolve(rel, base->parts_);
  std::string absText = compose(abs);
  return std::make_shared<URL>(std::string(string), base, rel, abs, absText);
}

URLRef URL::fileURLWithPath(std::string_view path) {
  std::string full(path);
  if (full.empty() || full[0] != '/') {
    char buf[4096];
    std::string cwd = ::getcwd(buf, sizeof buf) ? buf : "/";
    // A '/' is inserted only when the current directory lacks one: "/tmp" and "x" give "/tmp/x".
    // If getcwd fails, "/" is used.
    full = cwd + (cwd.back() == '/' ? "" : "/") + full;
  }
  // The path is made absolute before stat, so the disk check and the URL refer to the same file.
  return fileURLWithPath(full, isDirectoryOnDisk(full));
}

URLRef URL::fileURLWithPath(std::string_view path, bool isDirectory) {
  std::string full(path);
  if (full.empty() || full[0] != '/') {
    char buf[4096];
    std::string cwd = ::getcwd(buf, sizeof buf) ? buf : "/";
    full = cwd + (cwd.back() == '/' ? "" : "/") + full;
  }
  std::string escaped = escapePathText(full);
  if (isDirectory && (escaped.empty() || escaped.back() != '/')) escaped += "/";
  return URLWithString("file://" + escaped);
}

URLRef URL::absoluteURL() const {
  // Without a base this URL is already absolute, so it returns itself.
  if (!base_) return std::static_pointer_cast<URL>(std::const_pointer_cast<objc::Object>(shared_from_this()));
  return URLWithString(absolute_);
}

std::optional<std::string> URL::host() const {
  if (!parts_.host || parts_.host->empty()) return std::nullopt;
  return parts_.host;
}

std::string URL::path() const { return plainPath(parts_.path); }
std::string URL::relativePath() const { return plainPath(relParts_.path); }

std::optional<std::string> URL::parameterString() const {
  std::size_t slash = parts_.path.rfind('/');
  // Parameters are searched for only from the last '/': "/a;x/b;y" gives "y".
  std::size_t semi = parts_.path.find(';', slash == std::string::npos ? 0 : slash);
  if (semi == std::string::npos) return std::nullopt;
  return parts_.path.substr(semi + 1);
}

std::string URL::resourceSpecifier() const {
  if (!parts_.scheme) return absolute_;
  return absolute_.substr(parts_.scheme->size() + 1);
}

std::vector<std::string> URL::pathComponents() const {
  std::vector<std::string> out;
  std::string p = path();
  if (p.empty()) return out;
  // Empty segments are skipped: path "/a//b" gives "/", "a", "b".
  if (p[0] == '/') out.push_back("/");
  std::size_t i = 0;
  while (i < p.size()) {
    std::size_t next = p.find('/', i);
    std::string seg = p.substr(i, next == std::string::npos ? std::string::npos : next - i);
    if (!seg.empty()) out.push_back(seg);
    if (next == std::string::npos) break;
    i = next + 1;
  }
  return out;
}

std::string URL::lastPathComponent() const {
  auto comps = pathComponents();
  return comps.empty() ? std::string() : comps.back();
}

std::string URL::pathExtension() const {
  std::string last = lastPathComponent();
  std::size_t dot = last.rfind('.');
  // A leading dot, a trailing dot or no dot gives no extension: ".profile" and "a." both give "".
  if (dot == std::string::npos || dot == 0 || dot + 1 == last.size()) return std::string();
  return last.substr(dot + 1);
}

// Looks at the escaped path, parameters included.
bool URL::hasDirectoryPath() const { return !parts_.path.empty() && parts_.path.back() == '/'; }

bool URL::isFileURL() const {
  if (!parts_.scheme) return false;
  std::string s = *parts_.scheme;
  // The scheme is compared without regard to case, so "FILE:" counts.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s == "file";
}

URLRef URL::withPath(const std::string& escapedPath) const {
  Parts p = parts_;
  p.path = escapedPath;
  // The edited parts are composed and parsed again, so an invalid result is nullptr and no result
  // keeps a base.
  return URLWithString(compose(p));
}

URLRef URL::URLByAppendingPathComponent(std::string_view component) const {
  URLRef u = URLByAppendingPathComponent(component, false);
  // Only for file URLs does the disk decide: if the appended path names a directory, it is built
  // again with a trailing '/'.
  if (u && isFileURL() && !component.empty() && isDirectoryOnDisk(u->path()))
    return URLByAppendingPathComponent(component, true);
  return u;
}

URLRef URL::URLByAppendingPathComponent(std::string_view component, bool isDirectory) const {
  std::string p = parts_.path;
  if (p.empty() && parts_.authority) p = "/";
  if (!p.empty() && p.back() != '/') p += "/";
  std::string comp = escapePathText(component);
  // A leading "/" in the component would make an empty segment.
  if (!comp.empty() && comp[0] == '/' && !p.empty() && p.back() == '/') comp.erase(0, 1);
  p += comp;
  if (isDirectory && (p.empty() || p.back() != '/')) p += "/";
  return withPath(p);
}

URLRef URL::URLByDeletingLastPathComponent() const {
  std::string p = parts_.path;
  // With no segment to remove, the result steps up with ".." instead.
  if (p.empty()) return withPath("../");
  if (p == "/") return withPath("/../");
  if (p.back() == '/') p.pop_back();
  std::size_t slash = p.rfind('/');
  // "/a/b/" becomes "/a/b" and then "/a/". A path with no '/' becomes "./".
  p = slash == std::string::npos ? std::string("./") : p.substr(0, slash + 1);
  return withPath(p);
}

URLRef URL::URLByAppendingPathExtension(std::string_view extension) const {
  std::string p = parts_.path;
  bool trailing = p.size() > 1 && p.back() == '/';
  if (trailing) p.pop_back();
  // An empty path or the root has no last component to extend, so the result is nullptr.
  if (p.empty() || p == "/") return nullptr;
  p += "." + escapePathText(extension);
  if (trailing) p += "/";
  return withPath(p);
}

URLRef URL::URLByDeletingPathExtension() const {
  std::string p = parts_.path;
  bool trailing = p.size() > 1 && p.back() == '/';
  if (trailing) p.pop_back();
  std::size_t slash = p.rfind('/');
  std::size_t dot = p.rfind('.');
  // A dot counts only after the first character of the last segment: "/a/.x" is kept, and
  // "/a/b.c/" gives "/a/b/".
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1)) p.erase(dot);
  if (trailing) p += "/";
  return withPath(p);
}

std::string URL::description() const {
  if (base_) return string_ + " -- " + base_->description();
  return absolute_;
}

bool URL::isEqual(const objc::Object& other) const {
  auto* o = dynamic_cast<const URL*>(&other);
  if (!o) return false;
  if (string_ != o->string_) return false;
  if (!base_ || !o->base_) return !base_ && !o->base_;
  return base_->isEqual(*o->base_);
}

// Equal URLs have the same text and equal bases, hence the same resolved text, so this hash agrees
// with isEqual.
std::size_t URL::hash() const { return std::hash<std::string>()(absolute_); }

}  // namespace ns

// Address members (std::shared_ptr<ns::URL>) of registered classes encode as @"NSURL".
OBJC_REGISTER_NAMED(ns::URL, "NSURL", "NSObject") {}
