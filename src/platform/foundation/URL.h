// ns::URL names a resource: a scheme, an optional authority (user, password, host, port), a path,
// a query and a fragment, possibly relative to a base URL. Parsing is strict like the platform's
// URL class of its day: text with characters that may not stand in a URL (spaces, quotes,
// unescaped non-ASCII, brackets outside the host, a broken "%" escape) gives no URL at all.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Object.h"

namespace ns {

class URL;
using URLRef = std::shared_ptr<URL>;

class URL : public objc::Object {
 public:
  // nullptr when the text is empty or not a valid URL.
  static URLRef URLWithString(std::string_view string);
  // The text read relative to `base` (as a link in a page is): nullptr when invalid. An absolute
  // text ignores the base; an empty text with a base names the base itself.
  static URLRef URLWithString(std::string_view string, const URLRef& relativeToURL);
  // A file URL for a local path; a relative path is taken from the current directory. Without
  // isDirectory the file system says whether the path is a directory (a trailing "/" then).
  static URLRef fileURLWithPath(std::string_view path);
  static URLRef fileURLWithPath(std::string_view path, bool isDirectory);

  // The text the URL was made from (relative to baseURL when there is one).
  const std::string& relativeString() const { return string_; }
  URLRef baseURL() const { return base_; }
  // The text with the base applied.
  const std::string& absoluteString() const { return absolute_; }
  URLRef absoluteURL() const;

  // Parts of the absolute URL. Texts are as written (still escaped) except the paths, which are
  // percent-decoded.
  std::optional<std::string> scheme() const { return parts_.scheme; }
  std::optional<std::string> host() const;
  std::optional<int> port() const { return parts_.port; }
  std::optional<std::string> user() const { return parts_.user; }
  std::optional<std::string> password() const { return parts_.password; }
  // The decoded path, without parameters and without a trailing "/" (except the root "/").
  std::string path() const;
  // The same for the URL's own (relative) text.
  std::string relativePath() const;
  std::optional<std::string> query() const { return parts_.query; }
  std::optional<std::string> fragment() const { return parts_.fragment; }
  // The text after ";" in the path (RFC 1808 parameters), when present.
  std::optional<std::string> parameterString() const;
  // Everything after "scheme:".
  std::string resourceSpecifier() const;
  // The path as written, still escaped, with parameters.
  const std::string& percentEncodedPath() const { return parts_.path; }

  // "/" first for an absolute path, then each non-empty decoded segment.
  std::vector<std::string> pathComponents() const;
  std::string lastPathComponent() const;
  std::string pathExtension() const;
  bool hasDirectoryPath() const;
  bool isFileURL() const;

  // A new URL with the component appended to the path ("/" added between as needed; an empty
  // component adds a trailing "/"). The component is percent-escaped for a path.
  URLRef URLByAppendingPathComponent(std::string_view component) const;
  URLRef URLByAppendingPathComponent(std::string_view component, bool isDirectory) const;
  URLRef URLByDeletingLastPathComponent() const;
  URLRef URLByAppendingPathExtension(std::string_view extension) const;
  URLRef URLByDeletingPathExtension() const;

  std::string className() const override { return "NSURL"; }
  // The absolute text; a relative URL shows as "relative -- base".
  std::string description() const override;
  bool isEqual(const objc::Object& other) const override;
  std::size_t hash() const override;

  struct Parts {
    std::optional<std::string> scheme;
    std::optional<std::string> authority;  // raw text between "//" and the path
    std::optional<std::string> user;
    std::optional<std::string> password;
    std::optional<std::string> host;  // without IPv6 brackets
    std::optional<int> port;
    std::string path;  // escaped, with parameters
    std::optional<std::string> query;
    std::optional<std::string> fragment;
  };
  URL(std::string string, URLRef base, Parts relative, Parts absolute, std::string absoluteText);

 private:
  URLRef withPath(const std::string& escapedPath) const;

  std::string string_;
  URLRef base_;
  Parts relParts_;
  Parts parts_;
  std::string absolute_;
};

}  // namespace ns
