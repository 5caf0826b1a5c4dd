// Response serializers: validation of status codes and content types with their errors, the
// decoding gate, JSON (with null stripping), XML, property lists, images (inflated or not, CMYK
// JPEG through the general decoder), compound fall-through, archiving and copying.
#include <gtest/gtest.h>

#include <jpeglib.h>

#include <cstdio>

#include "HTTPTestSupport.h"
#include "net/http/SDPURLResponseSerialization.h"
#include "platform/foundation/JSONSerialization.h"
#include "platform/foundation/PropertyList.h"
#include "platform/graphics/ImageIO.h"
#include "platform/xml/XMLParser.h"

using namespace httptest;

namespace {

ns::HTTPURLResponseRef reply(long status, const std::string& type, bool withURL = true) {
  ns::HTTPHeaderFields fields;
  if (!type.empty()) fields.emplace_back("Content-Type", type);
  return ns::HTTPURLResponse::create(withURL ? ns::URL::URLWithString("http://h/x") : nullptr, status, "HTTP/1.1", fields);
}

// Fills every pixel with the same B, G, R, A bytes in host-order, premultiplied-alpha-first
// layout, then encodes one PNG frame. With alpha at FF, premultiplying leaves the colour bytes
// unchanged.
ns::Bytes png(std::size_t width, std::size_t height) {
  ns::Bytes pixels(width * height * 4);
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    pixels[i] = 0x20;      // B
    pixels[i + 1] = 0x40;  // G
    pixels[i + 2] = 0x80;  // R
    pixels[i + 3] = 0xFF;  // A
  }
  auto image = cg::makeImage(width, height, cg::kBitmapPremultipliedFirstHost, pixels);
  auto dest = io::ImageDestination::createWithData(io::kUTTypePNG, 1);
  dest->addImage(image);
  dest->finalize();
  return dest->data();
}

// Writes a four-component CMYK JPEG through libjpeg's in-memory destination, with every sample set
// to 100.
ns::Bytes cmykJPEG(int width, int height) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // jpeg_mem_dest allocates the output buffer and fills in out and size, which are final only
  // after jpeg_finish_compress. The bytes are copied out before the buffer is freed.
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = static_cast<JDIMENSION>(width);
  c.image_height = static_cast<JDIMENSION>(height);
  c.input_components = 4;
  c.in_color_space = JCS_CMYK;
  // in_color_space must be set before jpeg_set_defaults, which reads it. jpeg_set_colorspace then
  // fixes the stored colour space as CMYK.
  jpeg_set_defaults(&c);
  jpeg_set_colorspace(&c, JCS_CMYK);
  jpeg_start_compress(&c, TRUE);
  std::vector<unsigned char> row(static_cast<std::size_t>(width) * 4, 100);
  // One row buffer is written for every scanline, and each write advances next_scanline until all
  // rows are written.
  while (c.next_scanline < c.image_height) {
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  ns::Bytes data(out, out + size);
  jpeg_destroy_compress(&c);
  std::free(out);
  return data;
}

class ResponseSerialization : public AppTest {};

}  // namespace

TEST_F(ResponseSerialization, ValidationJudgesStatusAndTypeWithFixedErrors) {
  auto json = SDPJSONResponseSerializer::serializer();
  ns::Bytes body = bytes("{\"error\":\"gone\"}");

  // A 404 of an acceptable type: the body is still read, next to a -1011 error.
  ns::ErrorRef error;
  // A 404 is outside the acceptable status codes, but the type is acceptable, so the JSON body is
  // still parsed and returned along with the error.
  ns::Value object = json->responseObjectForResponse(reply(404, "application/json"), body, &error);
  EXPECT_EQ(object["error"].str(), "gone");
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain(), SDPURLResponseSerializationErrorDomain);
  EXPECT_EQ(error->code(), -1011);
  // The error's userInfo carries the response, the body bytes and the failing URL, so callers can
  // inspect what the server sent.
  EXPECT_TRUE(error->userInfo()[SDPNetworkingOperationFailingURLResponseErrorKey].as<ns::HTTPURLResponse>());
  EXPECT_EQ(*error->userInfo()[SDPNetworkingOperationFailingURLResponseDataErrorKey].bytes(), body);
  EXPECT_TRUE(error->userInfo()[ns::NSURLErrorFailingURLErrorKey].as<ns::URL>());

  // A 200 of another type: nothing, and -1016 (in the app's language), until the type is allowed.
  error.reset();
  // With a 200 status but an unlisted type, the serializer returns nothing. The error's
  // description comes from the app's strings table.
  EXPECT_TRUE(json->responseObjectForResponse(reply(200, "text/html"), body, &error).isNil());
  EXPECT_EQ(error->code(), -1016);
  EXPECT_EQ(error->localizedDescription(), "请求失败：不可接受的内容类型：text/html");
  EXPECT_TRUE(SDPErrorIsUnacceptableContentType(error));
  // The type set is copied, extended and set back. After that the same reply parses with no error.
  auto types = *json->acceptableContentTypes();
  types.insert("text/html");
  json->setAcceptableContentTypes(types);
  error.reset();
  EXPECT_EQ(json->responseObjectForResponse(reply(200, "text/html"), body, &error)["error"].str(), "gone");
  EXPECT_FALSE(error);

  // A 500 of a wrong type: -1011 over -1016, and nothing read.
  auto strict = SDPJSONResponseSerializer::serializer();
  error.reset();
  // When both the status and the type fail, -1011 is the outer error with -1016 underneath, and
  // the body is not parsed at all. SDPErrorIsUnacceptableContentType looks through to that
  // underlying error.
  EXPECT_TRUE(strict->responseObjectForResponse(reply(500, "text/html"), body, &error).isNil());
  EXPECT_EQ(error->code(), -1011);
  EXPECT_EQ(error->underlyingError()->code(), -1016);
  EXPECT_TRUE(SDPErrorIsUnacceptableContentType(error));

  struct Case {
    const char* name;
    ns::HTTPURLResponseRef response;
    std::optional<ns::Bytes> data;
    bool valid;
    long code;  // 0: no error
  };
  // A wrong type fails validation but adds no error when the body is empty or the response has no
  // URL. A bad status without a URL passes with no error. A missing Content-Type counts as
  // unacceptable. A good status and type pass even with no body.
  const Case cases[] = {
      {"wrong type, empty body", reply(200, "text/html"), ns::Bytes(), false, 0},
      {"wrong type, no URL", reply(200, "text/html", false), body, false, 0},
      {"bad status, no URL", reply(500, "application/json", false), body, true, 0},
      {"no type at all", reply(200, ""), body, false, -1016},
      {"good", reply(204, "application/json"), std::nullopt, true, 0},
  };
  for (const auto& c : cases) {
    ns::ErrorRef e;
    EXPECT_EQ(strict->validateResponse(c.response, c.data, &e), c.valid) << c.name;
    // Maps "no error" to 0, so one comparison covers both outcomes.
    EXPECT_EQ(e ? e->code() : 0, c.code) << c.name;
  }
  // Responses that are not HTTP are not judged.
  auto file = std::make_shared<ns::URLResponse>(ns::URL::URLWithString("file:///x"), "text/plain", 1, std::nullopt);
  // A plain URL response (here a file URL) passes whatever its type. The null error pointer is
  // accepted.
  EXPECT_TRUE(strict->validateResponse(file, body, nullptr));
}

TEST_F(ResponseSerialization, JSONBodiesAndNulls) {
  auto json = SDPJSONResponseSerializer::serializer();
  ns::ErrorRef error;
  // A body of exactly one space gives nothing and no error. Two spaces reach the JSON reader,
  // which fails with its own error code.
  EXPECT_TRUE(json->responseObjectForResponse(reply(200, "application/json"), bytes(" "), &error).isNil());
  EXPECT_FALSE(error);
  EXPECT_TRUE(json->responseObjectForResponse(reply(200, "application/json"), bytes("  "), &error).isNil());
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), ns::NSJSONErrorCode);
  error.reset();
  // Unreadable text after a bad status: the reader's error over the validation error.
  json->responseObjectForResponse(reply(500, "application/json"), bytes("{oops"), &error);
  EXPECT_EQ(error->code(), ns::NSJSONErrorCode);
  EXPECT_EQ(error->underlyingError()->code(), -1011);

  std::string text = "{\"a\":null,\"b\":{\"c\":null,\"d\":[1,null,{\"e\":null,\"f\":2}]},\"g\":3}";
  // With null stripping on, keys whose value is null disappear at every dictionary depth,
  // including dictionaries inside arrays, while nulls that are array elements stay. Here a, b.c
  // and the inner e go.
  json->setRemovesKeysWithNullValues(true);
  ns::Value stripped = json->responseObjectForResponse(reply(200, "application/json"), bytes(text), nullptr);
  EXPECT_EQ(ns::jsonString(stripped), "{\"b\":{\"d\":[1,null,{\"f\":2}]},\"g\":3}");
  // Stripping hands back immutable containers unless the reading options ask for mutable ones.
  // text/json is also an accepted type.
  EXPECT_FALSE(stripped.dictionary()->isMutable());
  auto mutableJSON = SDPJSONResponseSerializer::serializerWithReadingOptions(ns::NSJSONReadingMutableContainers);
  mutableJSON->setRemovesKeysWithNullValues(true);
  EXPECT_TRUE(mutableJSON->responseObjectForResponse(reply(200, "text/json"), bytes(text), nullptr).dictionary()->isMutable());
}

TEST_F(ResponseSerialization, RawXMLAndPropertyListReplies) {
  auto raw = SDPHTTPResponseSerializer::serializer();
  ns::ErrorRef error;
  // The plain serializer returns the body bytes even for a 500, next to the -1011 error.
  ns::Value bytesBack = raw->responseObjectForResponse(reply(500, "text/plain"), bytes("oops"), &error);
  EXPECT_EQ(text(*bytesBack.bytes()), "oops");
  EXPECT_EQ(error->code(), -1011);

  // Records each start tag, adding "@" and the id attribute when the element has attributes.
  struct Counter : ns::XMLParserDelegate {
    std::vector<std::string> elements;
    void parserDidStartElement(ns::XMLParser&, const std::string& name, const std::string&, const std::string&,
                               const ns::Dictionary& attributes) override {
      elements.push_back(name + (attributes.empty() ? "" : "@" + attributes["id"].str()));
    }
  };
  auto xml = SDPXMLParserResponseSerializer::serializer();
  // The XML serializer does not parse. It returns a parser over the body, and the caller sets a
  // delegate and runs parse.
  auto parser = xml->responseObjectForResponse(reply(200, "text/xml"), bytes("<a><b id=\"1\"/><c/></a>"), nullptr)
                    .as<ns::XMLParser>();
  ASSERT_TRUE(parser);
  auto counter = std::make_shared<Counter>();
  parser->setDelegate(counter);
  EXPECT_TRUE(parser->parse());
  EXPECT_EQ(counter->elements, (std::vector<std::string>{"a", "b@1", "c"}));
  // Malformed XML still yields a parser. The failure shows only when parse runs, and it carries
  // the XML parser error domain.
  auto broken = xml->responseObjectForResponse(reply(200, "application/xml"), bytes("<a><b></a>"), nullptr).as<ns::XMLParser>();
  EXPECT_FALSE(broken->parse());
  EXPECT_EQ(broken->parserError()->domain(), ns::NSXMLParserErrorDomain);
  // text/html is not an accepted XML type, so nothing comes back.
  EXPECT_TRUE(xml->responseObjectForResponse(reply(200, "text/html"), bytes("<a/>"), nullptr).isNil());

  auto plist = SDPPropertyListResponseSerializer::serializer();
  ns::Bytes data = ns::PropertyListSerialization::dataWithPropertyList(ns::Dictionary{{"k", 1}}, ns::NSPropertyListBinaryFormat_v1_0);
  EXPECT_EQ(plist->responseObjectForResponse(reply(200, "application/x-plist"), data, nullptr)["k"].number()->intValue(), 1);
  error.reset();
  // Text that is not a property list gives nothing, with the corrupt-read error code.
  EXPECT_TRUE(plist->responseObjectForResponse(reply(200, "application/x-plist"), bytes("not a plist"), &error).isNil());
  EXPECT_EQ(error->code(), ns::NSPropertyListReadCorruptError);
}

TEST_F(ResponseSerialization, ImagesAreDecodedAtTheirScale) {
  auto images = SDPImageResponseSerializer::serializer();
  // The image serializer's default scale in this harness is 3.
  EXPECT_EQ(images->imageScale(), 3);
  struct Case {
    const char* name;
    ns::Bytes data;
    const char* type;
    std::size_t width, height;
  };
  // The 1024×1024 PNG is the largest case that is inflated; the 1025×1024 one is past that limit.
  // Both must still come back decoded at full size. A PNG labelled image/gif is decoded by its
  // content, and the CMYK JPEG goes through the general decoder.
  const Case cases[] = {
      {"inflated png", png(1024, 1024), "image/png", 1024, 1024},
      {"too large to inflate", png(1025, 1024), "image/png", 1025, 1024},
      {"png sent as gif", png(8, 4), "image/gif", 8, 4},
      {"cmyk jpeg", cmykJPEG(12, 10), "image/jpeg", 12, 10},
  };
  // Both inflate settings must produce the same scale, size and pixels.
  for (bool inflate : {true, false}) {
    images->setAutomaticallyInflatesResponseImage(inflate);
    for (const auto& c : cases) {
      ns::ErrorRef error;
      auto image = images->responseObjectForResponse(reply(200, c.type), c.data, &error).as<ui::Image>();
      ASSERT_TRUE(image) << c.name << " " << inflate;
      EXPECT_FALSE(error);
      EXPECT_EQ(image->scale(), 3) << c.name;
      EXPECT_EQ(image->CGImage()->width(), c.width) << c.name;
      EXPECT_EQ(image->CGImage()->height(), c.height) << c.name;
      // Only the PNG cases have known pixel bytes to compare against png()'s fill.
      if (std::string(c.type) == "image/png") {
        // Pixels survive the redrawing: B, G, R in the host layout.
        const std::uint8_t* p = image->CGImage()->row(0);
        EXPECT_EQ(p[0], 0x20);
        EXPECT_EQ(p[1], 0x40);
        EXPECT_EQ(p[2], 0x80);
      }
    }
  }
  // Bytes that are not an image and an empty body both give nothing.
  EXPECT_TRUE(images->responseObjectForResponse(reply(200, "image/png"), bytes("not an image"), nullptr).isNil());
  EXPECT_TRUE(images->responseObjectForResponse(reply(200, "image/png"), ns::Bytes(), nullptr).isNil());
}

TEST_F(ResponseSerialization, ACompoundSerializerFallsThroughInOrder) {
  // The compound tries its serializers in order, and the first one whose validation accepts the
  // response produces the object. A PNG reply fails JSON's type check and reaches the image
  // serializer, while a JSON reply stops at the first.
  auto compound = SDPCompoundResponseSerializer::compoundSerializerWithResponseSerializers(
      {SDPJSONResponseSerializer::serializer(), SDPImageResponseSerializer::serializer()});
  auto image = compound->responseObjectForResponse(reply(200, "image/png"), png(4, 4), nullptr);
  EXPECT_TRUE(image.as<ui::Image>());
  EXPECT_EQ(compound->responseObjectForResponse(reply(200, "application/json"), bytes("[1]"), nullptr).at(0).number()->intValue(),
            1);
  ns::ErrorRef error;
  // Neither member accepts text/csv, so the compound falls back to its own behaviour and returns
  // the raw bytes.
  ns::Value raw = compound->responseObjectForResponse(reply(200, "text/csv"), bytes("a,b"), &error);
  EXPECT_EQ(text(*raw.bytes()), "a,b");
  EXPECT_FALSE(error);  // the compound itself accepts any type
}

TEST_F(ResponseSerialization, ArchivesAndCopiesKeepTheSettings) {
  auto json = SDPJSONResponseSerializer::serializerWithReadingOptions(ns::NSJSONReadingMutableContainers);
  json->setRemovesKeysWithNullValues(true);
  json->setAcceptableStatusCodes(SDPIndexSetWithIndexesInRange(200, 5));
  ns::ErrorRef error;
  auto data = ns::KeyedArchiver::archivedDataWithRootObject(ns::Value(std::static_pointer_cast<objc::Object>(json)), &error);
  ASSERT_TRUE(data) << (error ? error->description() : "");
  // Unarchiving is limited to the listed classes, so the status codes, the type set and the
  // options must decode from these alone.
  auto back = ns::KeyedUnarchiver::unarchivedObjectOfClasses(
                  {"SDPJSONResponseSerializer", "NSArray", "NSString", "NSNumber"}, *data, &error)
                  .as<SDPJSONResponseSerializer>();
  ASSERT_TRUE(back) << (error ? error->description() : "");
  EXPECT_EQ(back->readingOptions(), ns::NSJSONReadingMutableContainers);
  EXPECT_TRUE(back->removesKeysWithNullValues());
  EXPECT_EQ(*back->acceptableStatusCodes(), SDPIndexSetWithIndexesInRange(200, 5));
  // acceptableContentTypes was never changed, so the JSON default set comes back.
  EXPECT_EQ(*back->acceptableContentTypes(), (std::set<std::string>{"application/json", "text/json", "text/javascript"}));

  auto images = SDPImageResponseSerializer::serializer();
  images->setImageScale(2);
  images->setAutomaticallyInflatesResponseImage(false);
  // copyWithZone keeps both the non-default scale and the inflate flag.
  auto copy = std::dynamic_pointer_cast<SDPImageResponseSerializer>(images->copyWithZone());
  EXPECT_EQ(copy->imageScale(), 2);
  EXPECT_FALSE(copy->automaticallyInflatesResponseImage());
}
