// Type detection, decoded and upright copies, one-image encoding, and the image coder category.
#include <gtest/gtest.h>

#include "Fixtures.h"
#include "image/codec/UIImageZQImageCoder.h"
#include "image/codec/ZQImage.h"
#include "image/codec/ZQImageCoder.h"

namespace {

using namespace fixtures;

// Builds test bytes: the given head, then zeros up to total, never cut short; for example, {'B',
// 'M'} gives B, M and 14 zeros.
ns::Bytes bytesOf(std::initializer_list<int> head, std::size_t total = 16) {
  ns::Bytes b;
  for (int v : head) b.push_back(std::uint8_t(v));
  b.resize(std::max(total, b.size()), 0);
  return b;
}

TEST(ImageType, DetectedFromTheFirstBytes) {
  struct Case {
    const char* name;
    ns::Bytes data;
    ZQImageType type;
  };
  // Each case sets only its first bytes, and everything after them is zero.
  const Case cases[] = {
      {"ico", bytesOf({0, 0, 1, 0}), ZQImageTypeICO},
      {"cursor", bytesOf({0, 0, 2, 0}), ZQImageTypeICO},
      {"tiff le", bytesOf({'I', 'I', 0x2A, 0}), ZQImageTypeTIFF},
      {"tiff be", bytesOf({'M', 'M', 0, 0x2A}), ZQImageTypeTIFF},
      {"gif", bytesOf({'G', 'I', 'F', '8', '9', 'a'}), ZQImageTypeGIF},
      {"webp", bytesOf({'R', 'I', 'F', 'F', 1, 2, 3, 4, 'W', 'E', 'B', 'P'}), ZQImageTypeWebP},
      {"riff other", bytesOf({'R', 'I', 'F', 'F', 1, 2, 3, 4, 'A', 'V', 'I', ' '}), ZQImageTypeUnknown},
      {"png", bytesOf({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}), ZQImageTypePNG},
      {"png bad tail", bytesOf({0x89, 'P', 'N', 'G', 0, 0, 0, 0}), ZQImageTypeUnknown},
      {"icns", bytesOf({'i', 'c', 'n', 's'}), ZQImageTypeICNS},
      {"bmp", bytesOf({'B', 'M'}), ZQImageTypeBMP},
      {"os2 bmp", bytesOf({'C', 'P'}), ZQImageTypeBMP},
      {"j2k codestream", bytesOf({0xFF, 0x4F, 0xFF, 0x51}), ZQImageTypeJPEG2000},
      {"jp2 box", bytesOf({0, 0, 0, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A}), ZQImageTypeJPEG2000},
      {"jpeg", bytesOf({0xFF, 0xD8, 0xFF, 0xE0}), ZQImageTypeJPEG},
      {"15 bytes of png", bytesOf({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, 15), ZQImageTypeUnknown},
      {"nothing", bytesOf({1, 2, 3}), ZQImageTypeUnknown},
  };
  for (const Case& c : cases) {
    ns::Bytes d = c.data;
    // This case has the full PNG signature but only 15 bytes and is expected to be unknown, while
    // the 16-byte png case is detected.
    if (std::string(c.name) == "15 bytes of png") d.resize(15);
    EXPECT_EQ(ZQImageTypeFromData(cg::makeData(d)), c.type) << c.name;
  }
  // No data at all reads as unknown, not as an error.
  EXPECT_EQ(ZQImageTypeFromData(nullptr), ZQImageTypeUnknown);
  EXPECT_STREQ(ZQImageTypeUTI(ZQImageTypePNG), "public.png");
  EXPECT_STREQ(ZQImageTypeUTI(ZQImageTypeGIF), "com.compuserve.gif");
  // WebP and Other have no type identifier, so null is expected.
  EXPECT_EQ(ZQImageTypeUTI(ZQImageTypeWebP), nullptr);
  EXPECT_EQ(ZQImageTypeUTI(ZQImageTypeOther), nullptr);
  // The test expects WebP support to be off.
  EXPECT_FALSE(ZQImageCanUseWebP());
  // The device RGB space is expected to be the same object on every call.
  EXPECT_EQ(ZQDeviceRGBSpace(), ZQDeviceRGBSpace());
}

// Decoding with true redraws into a new layout; with false, the bytes are copied as they are.
TEST(CodecHelpers, DecodedCopiesTakeTheTwoLayouts) {
  cg::ImageRef opaque = fromWords(1, 1, {0xFF102030u}, cg::kBitmapSkipFirstHost);
  // The opaque source here and the alpha source below end up in two different layouts, told apart
  // by their bitmap-info values.
  cg::ImageRef decoded = ZQCopyDecodedCGImage(opaque, true);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->bitmapInfo(), 8198u);
  // Straight alpha last (R G B A in memory).
  ns::Bytes straight = {200, 100, 50, 128};
  cg::ImageRef last = cg::makeImage(1, 1, cg::kCGImageAlphaLast, straight);
  cg::ImageRef d2 = ZQCopyDecodedCGImage(last, true);
  EXPECT_EQ(d2->bitmapInfo(), 8194u);
  // Straight 200, 100, 50 at alpha 128 comes out premultiplied.
  EXPECT_EQ(words(d2)[0], premultiplied(200, 100, 50, 128));
  // The byte copy keeps the layout and the bytes.
  cg::ImageRef copy = ZQCopyDecodedCGImage(last, false);
  EXPECT_EQ(copy->bitmapInfo(), last->bitmapInfo());
  EXPECT_EQ(copy->dataProvider()->copyData(), straight);
  // A null image gives no copy.
  EXPECT_FALSE(ZQCopyDecodedCGImage(nullptr, true));

  // Copying into a buffer: the first three formats asked for are refused, and alpha-first is
  // accepted.
  vimage::Buffer buf;
  EXPECT_FALSE(ZQCopyCGImageToBuffer(last, &buf, cg::kCGImageAlphaNone));
  EXPECT_FALSE(ZQCopyCGImageToBuffer(last, &buf, cg::kCGImageAlphaOnly));
  EXPECT_FALSE(ZQCopyCGImageToBuffer(last, &buf, cg::kCGBitmapByteOrder16Little | 2));
  ASSERT_TRUE(ZQCopyCGImageToBuffer(last, &buf, cg::kCGImageAlphaFirst));  // straight A R G B
  // The R G B A source lands as A R G B, so byte 0 is alpha 128 and byte 1 is red 200.
  EXPECT_EQ(buf.row(0)[0], 128);
  EXPECT_EQ(buf.row(0)[1], 200);
}

// For each of the 8 orientations, the upright copy must match, pixel for pixel, what drawing the
// oriented image gives.
TEST(CodecHelpers, UprightCopiesMatchDrawingWithTheOrientation) {
  cg::ImageRef img = pattern(3, 2, true);
  for (int o = 0; o < 8; ++o) {
    SCOPED_TRACE(o);
    auto orientation = ui::ImageOrientation(o);
    cg::ImageRef up = ZQCopyUprightCGImage(img, orientation, cg::kBitmapPremultipliedFirstHost);
    ASSERT_TRUE(up);
    if (o == 0) {
      EXPECT_EQ(up, img);  // nothing to do: the same image
      continue;
    }
    // The reference: an image context drawing the oriented image.
    auto ui = ui::Image::imageWithCGImage(img, 1, orientation);
    ui::graphicsBeginImageContextWithOptions(ui->size(), false, 1);
    ui->drawInRect(cg::Rect(0, 0, ui->size().width, ui->size().height));
    auto ref = ui::graphicsGetImageFromCurrentImageContext();
    ui::graphicsEndImageContext();
    EXPECT_EQ(up->width(), ref->CGImage()->width());
    EXPECT_EQ(maxDiff(up, ref->CGImage()), 0);
    // Each row of the upright copy is a multiple of 32 bytes long.
    EXPECT_EQ(up->bytesPerRow() % 32, 0u);
  }
}

// Quality is clamped to 0..1: 1.7 encodes exactly like 1, and -3 exactly like 0.
TEST(CodecHelpers, EncodingClampsQuality) {
  cg::ImageRef img = pattern(32, 32, false);
  EXPECT_EQ(*ZQImageEncodeCGImage(img, ZQImageTypeJPEG, 1.7), *ZQImageEncodeCGImage(img, ZQImageTypeJPEG, 1.0));
  EXPECT_EQ(*ZQImageEncodeCGImage(img, ZQImageTypeJPEG, -3), *ZQImageEncodeCGImage(img, ZQImageTypeJPEG, 0));
  // WebP, an unknown type and a null image all encode to nothing.
  EXPECT_FALSE(ZQImageEncodeCGImage(img, ZQImageTypeWebP, 1));
  EXPECT_FALSE(ZQImageEncodeCGImage(img, ZQImageTypeUnknown, 1));
  EXPECT_FALSE(ZQImageEncodeCGImage(nullptr, ZQImageTypePNG, 1));
  cg::DataRef png = ZQImageEncodeCGImage(img, ZQImageTypePNG, 1);
  // PNG output is recognised as PNG by type detection.
  EXPECT_EQ(ZQImageTypeFromData(png), ZQImageTypePNG);
}

// A plain image is not decoded. Its decoded copy is a new object with the same scale, and decoding
// that copy again returns it unchanged.
TEST(ImageCoderCategory, DecodedFlagAndDecodedCopies) {
  auto plain = ui::Image::imageWithCGImage(pattern(4, 4, false), 2);
  EXPECT_FALSE(ZQ_isDecodedForDisplay(plain));
  auto decoded = ZQ_imageByDecoded(plain);
  EXPECT_NE(decoded, plain);
  EXPECT_TRUE(ZQ_isDecodedForDisplay(decoded));
  EXPECT_EQ(decoded->scale(), 2);
  EXPECT_EQ(ZQ_imageByDecoded(decoded), decoded);  // already decoded: unchanged
  // The copy is of the receiver's own class.
  auto z = ZQImage::imageWithData(encode(io::kUTTypePNG, {pattern(4, 4, true)}));
  // The flag is cleared by hand so that a copy is made, and the copy keeps the ZQImage class.
  ZQ_setIsDecodedForDisplay(z, false);
  EXPECT_TRUE(std::dynamic_pointer_cast<ZQImage>(ZQ_imageByDecoded(z)));
  // An animation built from frames reports itself as decoded.
  auto anim = ui::Image::animatedImageWithImages({plain, plain}, 1);
  EXPECT_TRUE(ZQ_isDecodedForDisplay(anim));
}

TEST(ImageCoderCategory, DataRepresentations) {
  cg::DataRef gif = encode(io::kUTTypeGIF, {pattern(8, 8, false, 1), pattern(8, 8, false, 2)}, gifLoop(0));
  auto animated = ZQImage::imageWithData(gif);
  ASSERT_TRUE(animated);
  // An animated GIF hands back its own bytes, for the library and for the system alike.
  EXPECT_EQ(*ZQ_imageDataRepresentation(animated), *gif);
  EXPECT_EQ(*ZQ_dataRepresentationForSystem(animated, true), *gif);

  // An animation of another kind (a two-page TIFF): its own data only for the library.
  cg::DataRef tiff = encode(io::kUTTypeTIFF, {pattern(8, 8, false, 1), pattern(8, 8, false, 2)});
  auto pages = ZQImage::imageWithData(tiff);
  ASSERT_TRUE(pages);
  // The two TIFF pages count as two frames. The library gets the TIFF back, while the system form
  // is written as JPEG.
  EXPECT_EQ(pages->animatedImageFrameCount(), 2u);
  EXPECT_EQ(*ZQ_imageDataRepresentation(pages), *tiff);
  EXPECT_EQ(ZQImageTypeFromData(ZQ_dataRepresentationForSystem(pages, true)), ZQImageTypeJPEG);

  // An opaque image shown turned right is written as JPEG of the upright pixels.
  auto turned = ui::Image::imageWithCGImage(pattern(6, 3, false), 1, ui::ImageOrientation::Right);
  // Shown turned right, the 6 x 3 pixels are written upright, so the JPEG reads back 3 wide and 6
  // high.
  cg::DataRef jpeg = ZQ_imageDataRepresentation(turned);
  ASSERT_EQ(ZQImageTypeFromData(jpeg), ZQImageTypeJPEG);
  auto back = ui::Image::imageWithData(*jpeg);
  EXPECT_EQ(back->CGImage()->width(), 3u);
  EXPECT_EQ(back->CGImage()->height(), 6u);
  // With alpha: PNG.
  EXPECT_EQ(ZQImageTypeFromData(ZQ_imageDataRepresentation(ui::Image::imageWithCGImage(pattern(3, 3, true)))),
            ZQImageTypePNG);
  // Without a bitmap: nothing to write.
  EXPECT_FALSE(ZQ_imageDataRepresentation(std::make_shared<ui::Image>()));
}

}  // namespace
