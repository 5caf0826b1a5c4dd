// Request serializers: query texts and escaping, where parameters go by method, the default
// headers (Accept-Language with q-values, User-Agent), request properties that were set, the
// custom query callback, JSON and property-list bodies, archiving and copying.
#include <gtest/gtest.h>

#include "HTTPTestSupport.h"
#include "net/http/SDPURLRequestSerialization.h"
#include "platform/foundation/JSONSerialization.h"
#include "platform/foundation/PercentEncoding.h"
#include "platform/foundation/PropertyList.h"

using namespace httptest;

namespace {

// Eight preferred languages are set so the default headers can show that only the first six reach
// Accept-Language.
class RequestSerialization : public AppTest {
 protected:
  testing::AppHarness::Options options() override {
    auto o = AppTest::options();
    o.profile.preferredLanguages = {"zh-Hans-CN", "en", "fr", "de", "ja", "ko", "es", "it"};
    return o;
  }
  static std::string url(const ns::MutableURLRequestRef& r) { return r->URL() ? r->URL()->absoluteString() : ""; }
  static std::string body(const ns::MutableURLRequestRef& r) { return r->HTTPBody() ? text(*r->HTTPBody()) : "<none>"; }
};

}  // namespace

TEST_F(RequestSerialization, QueryTextsFlattenSortAndEscape) {
  struct Case {
    const char* name;
    ns::Value parameters;
    const char* query;
  };
  // Keys are sorted by byte value, so "B" precedes "a" and "b". Nested dictionaries become
  // name[key], and arrays become name[], with the brackets escaped as %5B and %5D. A null value
  // leaves a bare name, and true becomes 1. Space, &, [, + and = are escaped, non-ASCII bytes are
  // escaped byte by byte, and ~, / and ? stay as they are. An empty dictionary gives "".
  const Case cases[] = {
      {"sorted keys", ns::Dictionary{{"b", 2}, {"a", 1}}, "a=1&b=2"},
      {"nested", ns::Dictionary{{"b", 2}, {"a", ns::Dictionary{{"y", ns::Array{1, 2}}, {"x", "v"}}}},
       "a%5Bx%5D=v&a%5By%5D%5B%5D=1&a%5By%5D%5B%5D=2&b=2"},
      {"null value", ns::Dictionary{{"flag", ns::Value::null()}, {"a", true}}, "a=1&flag"},
      {"escapes", ns::Dictionary{{"q", "a b&[\xC3\xA9~/?"}}, "q=a%20b%26%5B%C3%A9~/?"},
      {"reserved in names", ns::Dictionary{{"k=v", "x+y"}}, "k%3Dv=x%2By"},
      {"upper before lower", ns::Dictionary{{"b", 1}, {"B", 2}, {"a", 3}}, "B=2&a=3&b=1"},
      {"empty", ns::Dictionary(), ""},
  };
  // c.name labels whichever case fails.
  for (const auto& c : cases) EXPECT_EQ(SDPQueryStringFromParameters(c.parameters), c.query) << c.name;

  // 120 UTF-16 units of emoji: every pair escapes whole, so the text decodes back exactly.
  std::string emoji;
  // Each four-byte UTF-8 sequence is one UTF-16 surrogate pair, so 60 of them make 120 units.
  // Escaped, each becomes four %XX triplets of 12 characters, which gives 60 × 12 = 720 characters
  // in all.
  for (int i = 0; i < 60; ++i) emoji += "\xF0\x9F\x98\x80";
  std::string escaped = SDPPercentEscapedStringFromString(emoji);
  EXPECT_EQ(escaped.size(), 60u * 12);
  // value_or("") turns a failed decode into an empty string, which cannot equal the 240-byte
  // original.
  EXPECT_EQ(ns::stringByRemovingPercentEncoding(escaped).value_or(""), emoji);
}

TEST_F(RequestSerialization, ParametersGoIntoTheURLOrTheBodyByMethod) {
  auto s = SDPHTTPRequestSerializer::serializer();
  ns::Dictionary params{{"b", 2}, {"a", 1}};
  struct Case {
    std::string method, url;
    ns::Value parameters;
    std::string expectedURL, expectedBody;
  };
  // GET, DELETE and HEAD (matched case-insensitively, as "head" shows) append the query, joined
  // with "&" when the URL already has one. An empty dictionary still adds a bare "?", while no
  // parameters leave the URL untouched. POST and PUT keep the URL, including any existing query,
  // and carry the query text as the body. POST without parameters gets an empty body rather than
  // none.
  const Case cases[] = {
      {"GET", "http://h/p", params, "http://h/p?a=1&b=2", "<none>"},
      {"GET", "http://h/p?x=0", params, "http://h/p?x=0&a=1&b=2", "<none>"},
      {"GET", "http://h/p", ns::Dictionary(), "http://h/p?", "<none>"},
      {"GET", "http://h/p", ns::Value(), "http://h/p", "<none>"},
      {"DELETE", "http://h/p", params, "http://h/p?a=1&b=2", "<none>"},
      {"head", "http://h/p", params, "http://h/p?a=1&b=2", "<none>"},
      {"POST", "http://h/p", params, "http://h/p", "a=1&b=2"},
      {"POST", "http://h/p", ns::Value(), "http://h/p", ""},
      {"PUT", "http://h/p?x=0", params, "http://h/p?x=0", "a=1&b=2"},
  };
  for (const auto& c : cases) {
    ns::ErrorRef error;
    auto r = s->requestWithMethod(c.method, c.url, c.parameters, &error);
    ASSERT_TRUE(r) << c.method;
    EXPECT_FALSE(error);
    EXPECT_EQ(url(r), c.expectedURL) << c.method << " " << c.url;
    EXPECT_EQ(body(r), c.expectedBody) << c.method << " " << c.url;
    // Every request that got a body, even an empty one, must be labelled as a form-urlencoded
    // body.
    if (c.expectedBody != "<none>") {
      EXPECT_EQ(r->valueForHTTPHeaderField("Content-Type").value_or(""), "application/x-www-form-urlencoded"); }
  }
  // A Content-Type the request has already stays.
  auto own = ns::MutableURLRequest::requestWithURL(ns::URL::URLWithString("http://h/p"));
  own->setHTTPMethod("POST");
  own->setValue("text/html", "Content-Type");
  // A request that already names a Content-Type keeps it through serialization. The null error
  // pointer is accepted.
  auto kept = s->requestBySerializingRequest(own, params, nullptr);
  EXPECT_EQ(kept->valueForHTTPHeaderField("Content-Type").value_or(""), "text/html");
}

TEST_F(RequestSerialization, DefaultHeadersDescribeTheDeviceAndTheApp) {
  auto s = SDPHTTPRequestSerializer::serializer();
  // Only six languages, q falling by 0.1 from 1.
  EXPECT_EQ(s->valueForHTTPHeaderField("Accept-Language").value_or(""),
            "zh-Hans-CN;q=1, en;q=0.9, fr;q=0.8, de;q=0.7, ja;q=0.6, ko;q=0.5");
  // The expected User-Agent follows the pattern name/version (device; system; Scale/x.xx), with
  // the screen scale printed to two decimals.
  EXPECT_EQ(s->valueForHTTPHeaderField("User-Agent").value_or(""), "com.gamehost.test/1.0.0 (iPhone; iOS 12.4; Scale/3.00)");
  EXPECT_FALSE(s->valueForHTTPHeaderField("accept-language"));  // exact names

  // Headers the request carries win over the serializer's.
  s->setValue("serializer", "X-Who");
  auto own = ns::MutableURLRequest::requestWithURL(ns::URL::URLWithString("http://h/p"));
  own->setValue("request", "X-Who");
  // A header set on the request wins over the serializer's value. A request made fresh by the
  // serializer still gets the serializer's value.
  auto r = s->requestBySerializingRequest(own, ns::Value(), nullptr);
  EXPECT_EQ(r->valueForHTTPHeaderField("X-Who").value_or(""), "request");
  EXPECT_EQ(s->requestWithMethod("GET", "http://h/p", ns::Value(), nullptr)->valueForHTTPHeaderField("X-Who").value_or(""),
            "serializer");
  // Passing nullopt removes the header from the serializer's table, rather than storing an empty
  // value.
  s->setValue(std::nullopt, "X-Who");
  EXPECT_FALSE(s->HTTPRequestHeaders().contains("X-Who"));

  s->setAuthorizationHeaderFieldWithUsername("user", "pass");
  // HTTP Basic authentication: "Basic " followed by the Base64 of "user:pass".
  EXPECT_EQ(s->valueForHTTPHeaderField("Authorization").value_or(""), "Basic dXNlcjpwYXNz");
  s->clearAuthorizationHeader();
  EXPECT_FALSE(s->valueForHTTPHeaderField("Authorization"));
}

TEST_F(RequestSerialization, AUserAgentThatIsNotASCIIIsTransliterated) {
  // The harness is replaced before any serializer exists, so the serializer's default headers come
  // from this bundle info, whose executable name is not ASCII.
  app.reset();
  testing::AppHarness::Options o;
  o.info = ns::Dictionary{{"CFBundleExecutable", "\xE6\xB8\xB8\xE6\x88\x8F"}, {"CFBundleShortVersionString", "2.1"}};
  app = std::make_unique<testing::AppHarness>(o);
  auto s = SDPHTTPRequestSerializer::serializer();
  std::string ua = s->valueForHTTPHeaderField("User-Agent").value_or("");
  // The expected product name is an ASCII transliteration of the executable name, and the version
  // comes from CFBundleShortVersionString.
  EXPECT_EQ(ua, "you xi/2.1 (iPhone; iOS 12.4; Scale/3.00)");
}

TEST_F(RequestSerialization, OnlyRequestPropertiesThatWereSetReachTheRequest) {
  auto s = SDPHTTPRequestSerializer::serializer();
  auto untouched = s->requestWithMethod("GET", "http://h/p", ns::Value(), nullptr);
  // No property has been set yet, so the request keeps its own defaults: the standard timeout and
  // cellular access allowed.
  EXPECT_EQ(untouched->timeoutInterval(), ns::URLRequest::kDefaultTimeoutInterval);
  EXPECT_TRUE(untouched->allowsCellularAccess());

  std::vector<std::string> heard;
  s->addObserver("timeoutInterval", ns::NSKeyValueObservingOptionNew,
                 [&](const std::string& key, const ns::Dictionary&) { heard.push_back(key); });
  s->setTimeoutInterval(10);
  s->setAllowsCellularAccess(false);  // the serializer's default, still marked as set
  s->setCachePolicy(ns::NSURLRequestReloadIgnoringLocalCacheData);
  auto r = s->requestWithMethod("GET", "http://h/p", ns::Value(), nullptr);
  EXPECT_EQ(r->timeoutInterval(), 10);
  EXPECT_FALSE(r->allowsCellularAccess());
  EXPECT_EQ(r->cachePolicy(), ns::NSURLRequestReloadIgnoringLocalCacheData);
  EXPECT_TRUE(r->HTTPShouldHandleCookies());  // never set: the request's own default
  // Each property set through its setter is recorded, even one set to a default value. Only
  // recorded properties are copied onto new requests, which is why HTTPShouldHandleCookies keeps
  // the request's default.
  EXPECT_EQ(s->mutableObservedChangedKeyPaths(),
            (std::set<std::string>{"timeoutInterval", "allowsCellularAccess", "cachePolicy"}));
  // The observer hears timeoutInterval once even though automatic notification is off for that
  // key, so the setter notifies by itself. stringEncoding keeps automatic notification.
  EXPECT_EQ(heard, (std::vector<std::string>{"timeoutInterval"}));
  EXPECT_FALSE(SDPHTTPRequestSerializer::automaticallyNotifiesObserversForKey("timeoutInterval"));
  EXPECT_TRUE(SDPHTTPRequestSerializer::automaticallyNotifiesObserversForKey("stringEncoding"));
}

TEST_F(RequestSerialization, ACustomQueryCallbackReplacesTheQueryOrEndsSerialization) {
  auto s = SDPHTTPRequestSerializer::serializer();
  // The block gets the request and the raw parameters and returns the whole query text. Here it
  // counts the dictionary's entries, so one parameter gives "custom=1".
  s->setQueryStringSerializationWithBlock([](const ns::URLRequestRef&, const ns::Value& p, ns::ErrorRef*) {
    return std::optional<std::string>("custom=" + std::to_string(p.dictionary()->count()));
  });
  EXPECT_EQ(url(s->requestWithMethod("GET", "http://h/p", ns::Dictionary{{"a", 1}}, nullptr)), "http://h/p?custom=1");

  auto refusal = ns::Error::make("test", 1, "refused");
  // Setting the error makes serialization fail. The request comes back null and the block's error
  // is passed out, even though the block also returned text.
  s->setQueryStringSerializationWithBlock([refusal](const ns::URLRequestRef&, const ns::Value&, ns::ErrorRef* error) {
    *error = refusal;
    return std::optional<std::string>("ignored");
  });
  ns::ErrorRef error;
  EXPECT_FALSE(s->requestWithMethod("POST", "http://h/p", ns::Dictionary{{"a", 1}}, &error));
  EXPECT_EQ(error, refusal);

  // Setting the style drops the callback.
  s->setQueryStringSerializationWithStyle(SDPHTTPRequestQueryStringDefaultStyle);
  // Back on the default style, the parameters are encoded as usual.
  EXPECT_EQ(url(s->requestWithMethod("GET", "http://h/p", ns::Dictionary{{"a", 1}}, nullptr)), "http://h/p?a=1");
}

TEST_F(RequestSerialization, JSONAndPropertyListBodies) {
  ns::Dictionary params{{"name", "\xE4\xB8\xAD"}, {"n", 1}};
  auto json = SDPJSONRequestSerializer::serializer();
  // A POST body is the parameters as JSON, with "name" still before "n" as given. The GET query
  // below sorts them, putting n first.
  auto post = json->requestWithMethod("POST", "http://h/p", params, nullptr);
  EXPECT_EQ(post->valueForHTTPHeaderField("Content-Type").value_or(""), "application/json");
  EXPECT_EQ(body(post), "{\"name\":\"\xE4\xB8\xAD\",\"n\":1}");
  EXPECT_EQ(url(json->requestWithMethod("GET", "http://h/p", params, nullptr)), "http://h/p?n=1&name=%E4%B8%AD");
  // Without parameters there is no body and no Content-Type.
  auto bare = json->requestWithMethod("POST", "http://h/p", ns::Value(), nullptr);
  EXPECT_FALSE(bare->HTTPBody());
  EXPECT_FALSE(bare->valueForHTTPHeaderField("Content-Type"));
  // What JSON cannot hold: an error, and the request without a body.
  ns::ErrorRef error;
  auto refused = json->requestBySerializingRequest(post, ns::Dictionary{{"when", ns::Value::date(1)}}, &error);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), ns::NSJSONErrorCode);
  // A request still comes back alongside the error, so callers must test the error, not the
  // returned pointer.
  ASSERT_TRUE(refused);

  auto plist = SDPPropertyListRequestSerializer::serializer();
  auto put = plist->requestWithMethod("PUT", "http://h/p", params, nullptr);
  EXPECT_EQ(put->valueForHTTPHeaderField("Content-Type").value_or(""), "application/x-plist");
  ns::NSPropertyListFormat format;
  // Reading the body back reports the format used. The default serializer writes the XML format,
  // and the result compares equal to the parameters.
  ns::Value back = ns::PropertyListSerialization::propertyListWithData(*put->HTTPBody(), 0, &format);
  EXPECT_EQ(format, ns::NSPropertyListXMLFormat_v1_0);
  EXPECT_TRUE(back.isEqual(params));
  auto binary = SDPPropertyListRequestSerializer::serializerWithFormat(ns::NSPropertyListBinaryFormat_v1_0, 0);
  // rfind with position 0 tests whether the body starts with the binary property list header
  // "bplist00".
  EXPECT_EQ(body(binary->requestWithMethod("POST", "http://h/p", params, nullptr)).rfind("bplist00", 0), 0u);
}

TEST_F(RequestSerialization, ArchivesAndCopiesKeepHeadersAndOptionsButNotRequestProperties) {
  auto s = SDPJSONRequestSerializer::serializerWithWritingOptions(ns::NSJSONWritingSortedKeys);
  s->setValue("yes", "X-Archived");
  s->setTimeoutInterval(5);
  s->setQueryStringSerializationWithBlock(
      [](const ns::URLRequestRef&, const ns::Value&, ns::ErrorRef*) { return std::optional<std::string>("q"); });

  ns::ErrorRef error;
  auto data = ns::KeyedArchiver::archivedDataWithRootObject(ns::Value(std::static_pointer_cast<objc::Object>(s)), &error);
  ASSERT_TRUE(data) << (error ? error->description() : "");
  // Unarchiving is limited to the listed classes, so the header table and writing options must
  // decode from these alone.
  auto back = ns::KeyedUnarchiver::unarchivedObjectOfClasses(
                  {"SDPJSONRequestSerializer", "NSDictionary", "NSString", "NSNumber"}, *data, &error)
                  .as<SDPJSONRequestSerializer>();
  ASSERT_TRUE(back) << (error ? error->description() : "");
  EXPECT_EQ(back->valueForHTTPHeaderField("X-Archived").value_or(""), "yes");
  EXPECT_EQ(back->writingOptions(), ns::NSJSONWritingSortedKeys);
  // No changed key paths survive archiving, so the timeout set before archiving does not reach the
  // unarchived serializer's requests. The query block does not survive either: the query falls
  // back to the default style.
  EXPECT_TRUE(back->mutableObservedChangedKeyPaths().empty());
  EXPECT_EQ(url(back->requestWithMethod("GET", "http://h/p", ns::Dictionary{{"a", 1}}, nullptr)), "http://h/p?a=1");

  auto copy = std::dynamic_pointer_cast<SDPJSONRequestSerializer>(s->copyWithZone());
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->writingOptions(), ns::NSJSONWritingSortedKeys);
  EXPECT_EQ(copy->valueForHTTPHeaderField("X-Archived").value_or(""), "yes");
  // A copy keeps the query block ("?q"), but requests made from it still get the default timeout
  // rather than the 5 seconds set on the original.
  EXPECT_EQ(url(copy->requestWithMethod("GET", "http://h/p", ns::Dictionary{{"a", 1}}, nullptr)), "http://h/p?q");
  EXPECT_EQ(copy->requestWithMethod("GET", "http://h/p", ns::Value(), nullptr)->timeoutInterval(),
            ns::URLRequest::kDefaultTimeoutInterval);
}
