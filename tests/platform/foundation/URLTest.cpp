/*
 * Exercises URL parsing and building. The tests split an absolute URL into its parts and separate
 * absent parts from empty ones. They check rejection of characters a URL may not carry, relative
 * references resolved against a base, and equality. They also cover path-component edits and file
 * URLs built from disk paths. path() returns decoded text while absoluteString keeps the escapes,
 * and a relative URL keeps its own text and its base apart. The file URL test changes the process
 * working directory and restores it afterwards.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/foundation/PercentEncoding.h"
#include "platform/foundation/URL.h"

using namespace ns;

namespace {

// Gives "<nil>" for an empty optional so optional parts compare and print as strings.
std::string opt(const std::optional<std::string>& s) { return s ? *s : "<nil>"; }

}  // namespace

TEST(URL, SplitsAnAbsoluteURLIntoItsParts) {
  // A URL with every component present, including escapes in the path (%20) and in the query
  // (%41).
  auto url = URL::URLWithString("https://user:pw@Example.com:8443/a/b%20c/d.tar.gz;v=1?x=1&y=%41#frag");
  ASSERT_TRUE(url);
  EXPECT_EQ(opt(url->scheme()), "https");
  EXPECT_EQ(opt(url->user()), "user");
  EXPECT_EQ(opt(url->password()), "pw");
  // The host keeps its original letter case.
  EXPECT_EQ(opt(url->host()), "Example.com");
  EXPECT_EQ(url->port().value_or(-1), 8443);
  // path() decodes %20 and leaves out the ";v=1" parameter string, which parameterString() reports
  // on its own.
  EXPECT_EQ(url->path(), "/a/b c/d.tar.gz");
  EXPECT_EQ(opt(url->parameterString()), "v=1");
  // query() stays escaped: %41 is not decoded.
  EXPECT_EQ(opt(url->query()), "x=1&y=%41");
  EXPECT_EQ(opt(url->fragment()), "frag");
  EXPECT_EQ(url->lastPathComponent(), "d.tar.gz");
  // Only the text after the last dot counts, so "d.tar.gz" gives "gz".
  EXPECT_EQ(url->pathExtension(), "gz");
  EXPECT_EQ(url->absoluteString(), "https://user:pw@Example.com:8443/a/b%20c/d.tar.gz;v=1?x=1&y=%41#frag");
  // resourceSpecifier is everything after "scheme:", starting with the "//".
  EXPECT_EQ(url->resourceSpecifier(), "//user:pw@Example.com:8443/a/b%20c/d.tar.gz;v=1?x=1&y=%41#frag");
  EXPECT_FALSE(url->isFileURL());
  EXPECT_EQ(url->description(), url->absoluteString());
}

TEST(URL, AbsentPartsAreNil) {
  auto url = URL::URLWithString("http://h");
  ASSERT_TRUE(url);
  // A URL with no path gives an empty string, not nil, while the optional parts come back as empty
  // optionals.
  EXPECT_EQ(url->path(), "");
  EXPECT_FALSE(url->port());
  EXPECT_FALSE(url->query());
  EXPECT_FALSE(url->fragment());
  EXPECT_FALSE(url->user());
  EXPECT_TRUE(url->pathComponents().empty());
  // A present but empty query stays present: "?" alone is kept.
  auto q = URL::URLWithString("http://h/p?");
  ASSERT_TRUE(q);
  EXPECT_EQ(opt(q->query()), "");
  EXPECT_EQ(q->absoluteString(), "http://h/p?");
  auto v6 = URL::URLWithString("http://[::1]:8080/x");
  ASSERT_TRUE(v6);
  // host() strips the brackets around an IPv6 literal, and the port after them is still parsed.
  EXPECT_EQ(opt(v6->host()), "::1");
  EXPECT_EQ(v6->port().value_or(0), 8080);
  // For a URL without "//", resourceSpecifier is simply the text after the colon.
  EXPECT_EQ(URL::URLWithString("mailto:someone@example.com")->resourceSpecifier(), "someone@example.com");
}

TEST(URL, RejectsTextThatMayNotStandInAURL) {
  const char* invalid[] = {
      "",                            // nothing
      "http://h/a b",                // space
      "http://h/caf\xC3\xA9",        // unescaped non-ASCII
      "http://h/?q=\"x\"",           // quote
      "http://h/?a[]=1",             // brackets outside the host
      "http://h/%zz",                // broken escape
      "http://h/%4",                 // short escape
      "http://h/#a#b",               // a second "#"
      "http://h:80x/",               // port that is not a number
      "http://h:99999/",             // port beyond 65535
      "http://h/{x}",                // braces
      "http://h/a|b",                // vertical bar
      "http://h/a\\b",               // backslash
  };
  // Each rejected string is printed on failure.
  for (const char* text : invalid) EXPECT_FALSE(URL::URLWithString(text)) << text;
  // Accepted: custom schemes, scheme-only forms, relative paths, query-only and fragment-only
  // references, sub-delimiters and ":@" in a path, and an empty port after ":".
  const char* valid[] = {"http://h/a%20b", "kavoBox://", "about:blank", "rel/path?x=1", "/abs", "?only=query",
                         "#frag", "http://h/~user/!$&'()*+,;=:@", "http://h:/"};
  for (const char* text : valid) EXPECT_TRUE(URL::URLWithString(text)) << text;
}

TEST(URL, ResolvesRelativeReferencesAgainstABase) {
  auto base = URL::URLWithString("http://a/b/c/d;p?q");
  ASSERT_TRUE(base);
  // The reference resolution examples every URL reader agrees on.
  struct Case {
    const char* relative;
    const char* expected;
  } cases[] = {
      {"g", "http://a/b/c/g"},        {"./g", "http://a/b/c/g"},      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},           {"//g", "http://g"},            {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},    {"#s", "http://a/b/c/d;p?q#s"}, {"g#s", "http://a/b/c/g#s"},
      {"..", "http://a/b/"},          {"../g", "http://a/b/g"},       {"../..", "http://a/"},
      {"../../g", "http://a/g"},      {"../../../g", "http://a/g"},   {"g;x=1/../y", "http://a/b/c/y"},
      {"https://other/x", "https://other/x"},                         {"", "http://a/b/c/d;p?q"},
  };
  for (const auto& c : cases) {
    auto url = URL::URLWithString(c.relative, base);
    ASSERT_TRUE(url) << c.relative;
    EXPECT_EQ(url->absoluteString(), c.expected) << c.relative;
  }
  // A relative URL keeps its own text: relativeString and relativePath give "login",
  // absoluteString and path resolve it against the base, and description joins both with " -- ".
  auto rel = URL::URLWithString("login", URL::URLWithString("http://h/api/"));
  EXPECT_EQ(rel->relativeString(), "login");
  EXPECT_EQ(rel->absoluteString(), "http://h/api/login");
  EXPECT_EQ(rel->path(), "/api/login");
  EXPECT_EQ(rel->relativePath(), "login");
  EXPECT_EQ(rel->description(), "login -- http://h/api/");
  EXPECT_EQ(rel->absoluteURL()->absoluteString(), "http://h/api/login");
  // Invalid relative text is still rejected when the base is valid.
  EXPECT_FALSE(URL::URLWithString("a b", base));
}

TEST(URL, EqualityFollowsTextAndBase) {
  auto a = URL::URLWithString("http://h/x");
  auto b = URL::URLWithString("http://h/x");
  auto c = URL::URLWithString("x", URL::URLWithString("http://h/"));
  EXPECT_TRUE(a->isEqual(*b));
  // Equal URLs must also hash equally.
  EXPECT_EQ(a->hash(), b->hash());
  EXPECT_FALSE(a->isEqual(*c));  // same resource, different text and base, as the platform says
}

TEST(URL, PathComponentOperations) {
  struct Case {
    const char* url;
    const char* component;
    const char* expected;
  } cases[] = {
      {"http://h/api", "", "http://h/api/"},
      {"http://h/api/", "", "http://h/api/"},
      {"http://h", "x", "http://h/x"},
      {"http://h/a?q=1#f", "b c", "http://h/a/b%20c?q=1#f"},
      {"http://h/a/", "x?y", "http://h/a/x%3Fy"},
      {"http://h/a", "d/e", "http://h/a/d/e"},
  };
  // Appending escapes the component ("?" becomes %3F, space %20) but treats "/" as a separator,
  // and it inserts before any query and fragment. An empty component only ensures a trailing
  // slash.
  for (const auto& c : cases) {
    auto url = URL::URLWithString(c.url)->URLByAppendingPathComponent(c.component);
    ASSERT_TRUE(url) << c.url;
    EXPECT_EQ(url->absoluteString(), c.expected) << c.url << " + " << c.component;
  }
  auto u = URL::URLWithString("http://h/a/b.json");
  EXPECT_EQ(u->URLByDeletingLastPathComponent()->absoluteString(), "http://h/a/");
  EXPECT_EQ(u->URLByDeletingPathExtension()->absoluteString(), "http://h/a/b");
  EXPECT_EQ(u->URLByDeletingPathExtension()->URLByAppendingPathExtension("txt")->absoluteString(), "http://h/a/b.txt");
  // Passing true marks the new component as a directory, which adds a trailing slash.
  EXPECT_EQ(u->URLByAppendingPathComponent("dir", true)->absoluteString(), "http://h/a/b.json/dir/");
  // pathComponents begins with "/" for the root and ignores a trailing slash. For the bare root,
  // lastPathComponent is "/".
  EXPECT_EQ(URL::URLWithString("http://h/a/b/")->pathComponents(), (std::vector<std::string>{"/", "a", "b"}));
  EXPECT_EQ(URL::URLWithString("http://h/a/b/")->lastPathComponent(), "b");
  EXPECT_EQ(URL::URLWithString("http://h/")->lastPathComponent(), "/");
  // A leading dot alone does not start an extension, so ".hidden" has none.
  EXPECT_EQ(URL::URLWithString("http://h/.hidden")->pathExtension(), "");
}

TEST(URL, FileURLs) {
  // The PID in the folder name keeps concurrent test processes apart.
  auto dir = std::filesystem::temp_directory_path() / ("urltest-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "sub dir");
  std::ofstream(dir / "a;b.txt") << "x";

  auto file = URL::fileURLWithPath((dir / "a;b.txt").string());
  ASSERT_TRUE(file);
  EXPECT_TRUE(file->isFileURL());
  // ";" is escaped as %3B in the string form, while path() gives the name on disk back unchanged.
  EXPECT_EQ(file->absoluteString(), "file://" + dir.string() + "/a%3Bb.txt");
  EXPECT_EQ(file->path(), (dir / "a;b.txt").string());
  EXPECT_FALSE(file->host());
  EXPECT_EQ(file->pathExtension(), "txt");

  auto sub = URL::fileURLWithPath((dir / "sub dir").string());
  // The directory exists on disk, so fileURLWithPath gives it a trailing slash. Passing true gives
  // the slash without checking the disk.
  EXPECT_EQ(sub->absoluteString(), "file://" + dir.string() + "/sub%20dir/");
  EXPECT_TRUE(sub->hasDirectoryPath());
  EXPECT_EQ(sub->path(), (dir / "sub dir").string());
  // Appending a component that is a directory on disk gives it the trailing "/".
  auto viaAppend = URL::fileURLWithPath(dir.string())->URLByAppendingPathComponent("sub dir");
  EXPECT_TRUE(viaAppend->hasDirectoryPath());
  EXPECT_EQ(URL::fileURLWithPath("/nowhere/x", true)->absoluteString(), "file:///nowhere/x/");

  auto cwd = std::filesystem::current_path();
  // A relative path resolves against the current directory, so the test switches into dir and
  // switches back before removing it.
  std::filesystem::current_path(dir);
  EXPECT_EQ(URL::fileURLWithPath("a;b.txt")->path(), (dir / "a;b.txt").string());
  std::filesystem::current_path(cwd);
  std::filesystem::remove_all(dir);
}
