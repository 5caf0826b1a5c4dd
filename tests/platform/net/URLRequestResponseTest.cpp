// Requests and responses as values: header rules, copies, defaults, parsing of the answer head.
#include <gtest/gtest.h>

#include "platform/net/HTTPCookieStorage.h"
#include "platform/net/URLAuthenticationChallenge.h"
#include "platform/net/URLError.h"
#include "platform/net/URLRequest.h"
#include "platform/net/URLResponse.h"

using namespace ns;

// Checks URL requests, responses, errors, credentials and cookies as plain values, with no network
// involved. Requests are built with MutableURLRequest and their header fields are set and merged
// without regard to case. Copies are then changed to show that each copy is independent. Responses
// come from HTTPURLResponse::create, given a status, a version and a list of fields, and the tests
// read back what each response derives from its head. The cookie tests pass response fields
// through HTTPCookie::cookiesWithResponseHeaderFields and into a fresh HTTPCookieStorage, whose
// cookiesForURL applies domain, path and secure matching. Each test builds its own objects, so the
// tests share no state.
TEST(URLRequest, DefaultsAndHeaderRules) {
  auto request = MutableURLRequest::requestWithURL(URL::URLWithString("http://h/x"));
  // A new request starts with GET, a 60-second time-out, the protocol cache policy, cookie
  // handling on and no body; the session tests rely on that 60 s value as the mark of a time-out
  // left at its default.
  EXPECT_EQ(request->HTTPMethod(), "GET");
  EXPECT_EQ(request->timeoutInterval(), 60.0);
  EXPECT_EQ(request->cachePolicy(), NSURLRequestUseProtocolCachePolicy);
  EXPECT_TRUE(request->HTTPShouldHandleCookies());
  EXPECT_FALSE(request->HTTPBody());

  request->setValue("text/html", "content-type");
  request->setValue("application/json", "Content-Type");  // same field: the first spelling stays
  // addValue appends to an existing field with ", " between values, matching the name
  // case-insensitively, so the two calls end as the single value "gzip, br".
  request->addValue("gzip", "Accept-Encoding");
  request->addValue("br", "ACCEPT-ENCODING");
  // Lookup succeeds under any spelling, while allHTTPHeaderFields keys the field by its stored
  // spelling, which is why it is indexed here in lower case.
  EXPECT_EQ(request->valueForHTTPHeaderField("CONTENT-TYPE").value_or(""), "application/json");
  EXPECT_EQ(request->allHTTPHeaderFields()["content-type"].str(), "application/json");
  EXPECT_EQ(request->valueForHTTPHeaderField("accept-encoding").value_or(""), "gzip, br");
  // Passing nullopt removes the field entirely, so the later lookup yields an empty optional
  // rather than an empty string.
  request->setValue(std::nullopt, "Content-type");
  EXPECT_FALSE(request->valueForHTTPHeaderField("content-type"));
  // An empty method is not kept: the request falls back to GET.
  request->setHTTPMethod("");
  EXPECT_EQ(request->HTTPMethod(), "GET");

  // Copies are independent and keep their mutability.
  auto frozen = request->copy();
  // Changing the original after copy() must not reach the copy, so the frozen copy still reports
  // GET.
  request->setHTTPMethod("POST");
  EXPECT_EQ(frozen->HTTPMethod(), "GET");
  // copy() gave the immutable class and the request itself stays the mutable one, as their class
  // names show.
  EXPECT_FALSE(frozen->isMutable());
  EXPECT_EQ(frozen->className(), "NSURLRequest");
  EXPECT_EQ(request->className(), "NSMutableURLRequest");
  auto again = frozen->mutableCopy();
  // isEqual compares content and not mutability: a mutable copy equals its immutable source until
  // one field, here the time-out, differs.
  EXPECT_TRUE(again->isEqual(*frozen));
  again->setTimeoutInterval(10);
  EXPECT_FALSE(again->isEqual(*frozen));

  request->setAllHTTPHeaderFields(Dictionary{{"A", "1"}, {"B", 2}});  // a non-text value is skipped
  // headerFields() is the raw stored list, and its size of 1 shows that setAllHTTPHeaderFields
  // replaced everything earlier, including the Accept-Encoding field set above.
  EXPECT_EQ(request->headerFields().size(), 1u);
}

TEST(HTTPURLResponse, ReadsTheHead) {
  // Names differ in case on purpose: "set-cookie" and "Set-Cookie" must merge into one field, and
  // the lookups below use still other spellings.
  HTTPHeaderFields fields = {{"content-type", "text/html; charset=\"UTF-8\""},
                             {"set-cookie", "a=1"},
                             {"Set-Cookie", "b=2"},
                             {"etag", "\"x\""},
                             {"Content-Length", "42"}};
  auto r = HTTPURLResponse::create(URL::URLWithString("http://h/dir/file.php?x=1"), 201, "HTTP/1.1", fields);
  EXPECT_EQ(r->statusCode(), 201);
  // MIMEType and textEncodingName both come from the content-type value: the part before ';' is
  // the type, and the charset parameter with its quotes stripped is the encoding name.
  EXPECT_EQ(r->MIMEType().value_or(""), "text/html");
  EXPECT_EQ(r->textEncodingName().value_or(""), "UTF-8");
  // expectedContentLength is the Content-Length number; the bare response below, which has no such
  // field, reports -1.
  EXPECT_EQ(r->expectedContentLength(), 42);
  // suggestedFilename takes the last path component and ignores the "?x=1" query; with an empty
  // path it falls back to the host, giving "h" for the bare response below.
  EXPECT_EQ(r->suggestedFilename(), "file.php");
  auto all = r->allHeaderFields();
  // Repeated fields become one field whose values are joined by ", " in arrival order, and names
  // read back capitalized word by word, so "etag" is found as "Etag".
  EXPECT_EQ(all["Set-Cookie"].str(), "a=1, b=2");
  EXPECT_EQ(all["Etag"].str(), "\"x\"");
  EXPECT_EQ(r->valueForHTTPHeaderField("ETAG").value_or(""), "\"x\"");

  auto bare = HTTPURLResponse::create(URL::URLWithString("http://h/"), 200, "HTTP/1.1", {});
  EXPECT_EQ(bare->expectedContentLength(), -1);
  EXPECT_FALSE(bare->textEncodingName());
  EXPECT_EQ(bare->suggestedFilename(), "h");

  struct Case {
    long code;
    const char* text;
  } cases[] = {{200, "no error"}, {404, "not found"}, {500, "internal server error"}, {299, "success"}, {418, "client error"}};
  for (const auto& c : cases) EXPECT_EQ(HTTPURLResponse::localizedStringForStatusCode(c.code), c.text);
}

TEST(HTTPURLResponse, ManyNamesMergeInOrderUnderTheirFirstSpelling) {
  // 60,000 distinct names, each given twice in other cases: one field each, first spelling kept
  // (canonical), values joined in order.
  HTTPHeaderFields fields;
  // The lower-case spellings come first, so they fix each field's position and give the "a" value,
  // while the upper-case pass only appends "b".
  constexpr std::size_t kNames = 60000;
  for (std::size_t i = 0; i < kNames; ++i) fields.emplace_back("x-name-" + std::to_string(i), "a");
  for (std::size_t i = 0; i < kNames; ++i) fields.emplace_back("X-NAME-" + std::to_string(i), "b");
  auto r = HTTPURLResponse::create(URL::URLWithString("http://h/"), 200, "HTTP/1.1", fields);
  const auto& head = r->headerFields();
  ASSERT_EQ(head.size(), kNames);
  // The checks sample both ends and the middle: index i holds name i because fields keep the order
  // of first appearance, and each name is in the capitalized form "X-Name-i".
  for (std::size_t i : {std::size_t{0}, std::size_t{1}, kNames / 2, kNames - 1}) {
    EXPECT_EQ(head[i].first, "X-Name-" + std::to_string(i));
    EXPECT_EQ(head[i].second, "a, b");
  }
  // A lower-case lookup still finds the last of the 60,000 fields, under its capitalized name.
  EXPECT_EQ(r->valueForHTTPHeaderField("x-name-59999").value_or(""), "a, b");
}

TEST(URLError, CarriesDescriptionAndFailingURL) {
  auto url = URL::URLWithString("https://example.test/a");
  // makeURLError builds the error from a code and the failing URL; this code's description names
  // the URL's host.
  auto error = makeURLError(NSURLErrorServerCertificateUntrusted, url);
  EXPECT_EQ(error->domain(), "NSURLErrorDomain");
  EXPECT_EQ(error->code(), -1202);
  EXPECT_EQ(error->localizedDescription(),
            "The certificate for this server is invalid. You might be connecting to a server that is pretending to be "
            "\xE2\x80\x9C" "example.test\xE2\x80\x9D which could put your confidential information at risk.");
  // The failing URL is stored twice in userInfo, once as its string and once as a URL object.
  EXPECT_EQ(error->userInfo()["NSErrorFailingURLStringKey"].str(), "https://example.test/a");
  EXPECT_TRUE(error->userInfo()["NSErrorFailingURLKey"].as<URL>());
  EXPECT_EQ(makeURLError(NSURLErrorCancelled, url)->localizedDescription(), "cancelled");
  EXPECT_EQ(makeURLError(NSURLErrorSecureConnectionFailed, url)->localizedDescription(),
            "An SSL error has occurred and a secure connection to the server cannot be made.");
  // A code without its own text shows the generic one.
  EXPECT_EQ(makeURLError(NSURLErrorZeroByteResource, nullptr)->localizedDescription(),
            "The operation couldn\xE2\x80\x99t be completed. (NSURLErrorDomain error -1014.)");
}

TEST(URLCredential, NeverShowsThePassword) {
  auto credential = URLCredential::credentialWithUser("me", "hunter2", NSURLCredentialPersistenceForSession);
  EXPECT_EQ(credential->password().value_or(""), "hunter2");
  // find returning npos means the password text appears nowhere in description(), although
  // password() still returns it.
  EXPECT_EQ(credential->description().find("hunter2"), std::string::npos);
}

// A response's header fields join repeated Set-Cookie lines with ", "; read back, they are the
// cookies the lines were, whatever commas their dates and values hold.
TEST(HTTPCookie, ReadsSetCookieLinesAResponseJoined) {
  auto url = URL::URLWithString("https://shop.example.com/");
  struct Case {
    std::vector<std::string> lines;  // as the server sent them
    std::vector<std::string> cookies;  // name=value of what is read
  } cases[] = {
      {{"a=1", "b=2"}, {"a=1", "b=2"}},
      {{"a=1; Expires=Wed, 09 Jun 2100 10:18:14 GMT; Path=/", "b=2"}, {"a=1", "b=2"}},
      {{"a=1; Expires=Wednesday, 09-Jun-2100 10:18:14 GMT", "b=2; Path=/"}, {"a=1", "b=2"}},
      {{"list=x,y,z", "b=2"}, {"list=x,y,z", "b=2"}},       // commas inside a value
      {{"a=1; Path=/", "b=2; Path=/; HttpOnly", "c=3"}, {"a=1", "b=2", "c=3"}},
  };
  for (const auto& c : cases) {
    HTTPHeaderFields sent;
    for (const auto& line : c.lines) sent.emplace_back("Set-Cookie", line);
    auto response = HTTPURLResponse::create(url, 200, "HTTP/1.1", sent);
    std::vector<std::string> read;
    // Joined with ", ", the lines also put commas inside Expires dates such as "Wed, 09 Jun" and
    // inside values such as "x,y,z", so the reader must tell those apart from the joins.
    for (const auto& cookie : HTTPCookie::cookiesWithResponseHeaderFields(response->headerFields(), url))
      read.push_back(cookie->name() + "=" + cookie->value());
    // Streaming the first line into the failure message shows which case failed.
    EXPECT_EQ(read, c.cookies) << c.lines.front();
    // The lines apart read the same.
    read.clear();
    for (const auto& cookie : HTTPCookie::cookiesWithResponseHeaderFields(sent, url))
      read.push_back(cookie->name() + "=" + cookie->value());
    EXPECT_EQ(read, c.cookies) << c.lines.front();
  }
}

TEST(HTTPCookie, ReadsSetCookieFields) {
  auto url = URL::URLWithString("https://shop.example.com/account/login");
  // Mixed name spellings are all read, the line with no '=' and the one naming a domain outside
  // the request host are dropped, and the Content-Type field is ignored.
  HTTPHeaderFields fields = {
      {"Set-Cookie", "sid=abc; Path=/; HttpOnly; Secure"},
      {"set-cookie", "pref=1; Expires=Wed, 09 Jun 2100 10:18:14 GMT; Domain=example.com; Path=/"},
      {"Set-Cookie", "local=x"},
      {"Set-Cookie", "evil=1; Domain=other.com"},  // not the server's to set
      {"Set-Cookie", "noequals"},
      {"Content-Type", "text/html"},
  };
  auto cookies = HTTPCookie::cookiesWithResponseHeaderFields(fields, url);
  // Three cookies remain, sid, pref and local, in input order.
  ASSERT_EQ(cookies.size(), 3u);
  EXPECT_EQ(cookies[0]->name(), "sid");
  EXPECT_TRUE(cookies[0]->isSecure());
  EXPECT_TRUE(cookies[0]->isHTTPOnly());
  // With neither Expires nor Max-Age, sid is a session-only cookie.
  EXPECT_TRUE(cookies[0]->isSessionOnly());
  // A Domain attribute is stored with a leading dot, which lets the cookie match subdomains and
  // the bare domain too.
  EXPECT_EQ(cookies[1]->domain(), ".example.com");
  EXPECT_EQ(cookies[1]->expiresDate().value_or(0), 4116219494.0);
  // With no Domain the cookie belongs to the exact request host, and with no Path its path is the
  // request path up to its last '/', so "/account/login" gives "/account".
  EXPECT_EQ(cookies[2]->domain(), "shop.example.com");
  EXPECT_EQ(cookies[2]->path(), "/account");

  // In each expected list the "/account" cookie comes before the "/" ones, and sid before pref, as
  // cookiesForURL orders them here.
  struct Case {
    const char* url;
    std::vector<std::string> sent;
  } cases[] = {
      {"https://shop.example.com/account/x", {"local", "sid", "pref"}},
      {"http://shop.example.com/account/x", {"local", "pref"}},  // secure cookie only over https
      {"https://www.example.com/", {"pref"}},
      {"https://example.com/", {"pref"}},
      {"https://shop.example.com/accounting", {"sid", "pref"}},  // "/account" is not a prefix path here
      {"https://example.org/", {}},
  };
  // A fresh jar, not the shared one, so nothing from other tests can show up; under the default
  // accept policy setCookies stores all three cookies.
  auto jar = std::make_shared<HTTPCookieStorage>();
  jar->setCookies(cookies, url, nullptr);
  for (const auto& c : cases) {
    std::vector<std::string> names;
    for (const auto& cookie : jar->cookiesForURL(URL::URLWithString(c.url))) names.push_back(cookie->name());
    EXPECT_EQ(names, c.sent) << c.url;
  }
  // requestHeaderFieldsWithCookies turns the cookies into a Cookie field of name=value pairs; only
  // pref matches the bare domain.
  EXPECT_EQ(HTTPCookie::requestHeaderFieldsWithCookies(jar->cookiesForURL(URL::URLWithString("https://example.com/")))["Cookie"].str(),
            "pref=1");

  // Setting the same name, domain and path replaces; an expired one deletes.
  jar->setCookie(HTTPCookie::cookieWithProperties(
      Dictionary{{"Name", "pref"}, {"Value", "2"}, {"Domain", ".example.com"}, {"Path", "/"}}));
  // This cookie has the same name, domain and path as pref, so it replaces pref: the count stays 3
  // and the value read back becomes "2".
  EXPECT_EQ(jar->cookies().size(), 3u);
  EXPECT_EQ(jar->cookiesForURL(URL::URLWithString("https://example.com/")).at(0)->value(), "2");
  jar->setCookie(HTTPCookie::cookieWithProperties(
      Dictionary{{"Name", "pref"}, {"Value", ""}, {"Domain", ".example.com"}, {"Path", "/"}, {"Max-Age", "0"}}));
  // Max-Age 0 makes the cookie already expired, so setting it deletes pref and the count goes from
  // 3 to 2.
  EXPECT_EQ(jar->cookies().size(), 2u);
  EXPECT_FALSE(HTTPCookie::cookieWithProperties(Dictionary{{"Name", "x"}, {"Value", "1"}}));  // no domain
  jar->setCookieAcceptPolicy(NSHTTPCookieAcceptPolicyNever);
  jar->setCookies(cookies, url, nullptr);
  // Under the Never policy nothing is stored: pref would otherwise come back and make 3.
  EXPECT_EQ(jar->cookies().size(), 2u);
}
