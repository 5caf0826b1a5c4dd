// Image sources and destinations: every format round-trips, growing data decodes as far as it
// goes, animated GIFs compose by disposal, and hostile data fails cleanly.
#include <gtest/gtest.h>

#include <gif_lib.h>
#include <cstdio>
#include <jpeglib.h>
#include <png.h>

#include <cmath>
#include <cstring>
#include <random>

#include "platform/graphics/ImageIO.h"
#include "platform/graphics/UIImage.h"
#include "support/graphics/PNGWithLibpng.h"

namespace {

// A w x h test pattern in the native layout: a colour ramp, with alpha when asked.
cg::ImageRef pattern(std::size_t w, std::size_t h, bool alpha) {
  // The buffer holds 4 bytes per pixel, written as blue, green, red, alpha. Colours are
  // premultiplied by alpha, which matches the premultiplied-first layout used when alpha is asked
  // for. Opaque images set alpha to 255 and use the skip-first layout.
  ns::Bytes px(w * h * 4);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      std::uint8_t* p = &px[(y * w + x) * 4];
      // Even columns are opaque and odd columns get alpha from 128 to 227, varying by row, so
      // alpha cases test both kinds of pixel. For example, x = 1 and y = 2 gives 128 + 14 = 142.
      std::uint8_t a = alpha ? std::uint8_t(x % 2 == 0 ? 255 : 128 + (y * 7) % 100) : 255;
      // Red ramps across the image and green ramps down it. The divisor is guarded so a 1-wide or
      // 1-high image does not divide by zero. For w = 37, x = 36 gives 255 and x = 18 gives 127.
      // Blue wraps through the uint8_t cast: (50 + 40) * 3 = 270 becomes 14.
      std::uint8_t r = std::uint8_t((x * 255) / (w > 1 ? w - 1 : 1)), g = std::uint8_t((y * 255) / (h > 1 ? h - 1 : 1)),
                   b = std::uint8_t((x + y) * 3);
      p[0] = cg::premultiplyComponent(b, a), p[1] = cg::premultiplyComponent(g, a);
      p[2] = cg::premultiplyComponent(r, a), p[3] = a;
    }
  return cg::makeImage(w, h, alpha ? cg::kBitmapPremultipliedFirstHost : cg::kBitmapSkipFirstHost, px);
}

// A few flat colours (fits a GIF palette exactly).
cg::ImageRef blocks(std::size_t w, std::size_t h, std::uint32_t seed) {
  // Only four opaque colours are used, laid out as 4 x 4 tiles, so a GIF palette holds every one
  // exactly. Because alpha is 255, premultiplied and straight values agree.
  ns::Bytes px(w * h * 4);
  static const std::uint8_t colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {250, 200, 10}};
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      // The seed shifts which colour starts the cycle. For example, x = 5, y = 9 and seed 1 give
      // (1 + 2 + 1) % 4 = 0, which is red.
      const auto& c = colours[(x / 4 + y / 4 + seed) % 4];
      std::uint8_t* p = &px[(y * w + x) * 4];
      p[0] = c[2], p[1] = c[1], p[2] = c[0], p[3] = 255;
    }
  return cg::makeImage(w, h, cg::kBitmapPremultipliedFirstHost, px);
}

// Returns the largest per-byte difference between the two premultiplied copies, alpha included.
int maxDiff(const cg::ImageRef& a, const cg::ImageRef& b) {
  // 999 exceeds any byte difference, so a null image or a size mismatch fails every tolerance
  // check.
  if (!a || !b || a->width() != b->width() || a->height() != b->height()) return 999;
  ns::Bytes pa = a->copyPixels(cg::kBitmapPremultipliedFirstHost), pb = b->copyPixels(cg::kBitmapPremultipliedFirstHost);
  int d = 0;
  for (std::size_t i = 0; i < pa.size(); ++i) d = std::max(d, std::abs(int(pa[i]) - int(pb[i])));
  return d;
}

// Every image gets the same lossy quality, but only images whose index falls within `delays` get a
// GIF dictionary with a delay. Null comes back if the destination cannot be made or finalize
// fails.
cg::DataRef encode(const char* type, const std::vector<cg::ImageRef>& images, double quality = 1,
                   const ns::Dictionary& container = ns::Dictionary(), std::vector<double> delays = {}) {
  auto dest = io::ImageDestination::createWithData(type, images.size());
  if (!dest) return nullptr;
  dest->setProperties(container);
  for (std::size_t i = 0; i < images.size(); ++i) {
    ns::Dictionary props, gif;
    props.setObject(ns::Value(quality), io::kCGImageDestinationLossyCompressionQuality);
    if (i < delays.size()) {
      gif.setObject(ns::Value(delays[i]), io::kCGImagePropertyGIFDelayTime);
      props.setObject(ns::Value(gif), io::kCGImagePropertyGIFDictionary);
    }
    dest->addImage(images[i], props);
  }
  if (!dest->finalize()) return nullptr;
  return cg::makeData(dest->data());
}

// Yields null when the data does not form a source or the index gives no image.
cg::ImageRef decode(const cg::DataRef& data, std::size_t index = 0) {
  auto src = io::ImageSource::createWithData(data);
  return src ? src->createImageAtIndex(index) : nullptr;
}

TEST(Codecs, EveryWritableFormatRoundTrips) {
  struct Case {
    const char* type;
    bool alpha;
    int tolerance;
  };
  // Lossless opaque cases must be exact, alpha cases may differ by 1, and JPEG may differ by 12.
  // ICO is tried only with alpha and JPEG only opaque.
  const Case cases[] = {
      {io::kUTTypePNG, true, 1},  {io::kUTTypePNG, false, 0}, {io::kUTTypeBMP, true, 1}, {io::kUTTypeBMP, false, 0},
      {io::kUTTypeTIFF, true, 1}, {io::kUTTypeTIFF, false, 0}, {io::kUTTypeICO, true, 1}, {io::kUTTypeJPEG, false, 12},
      {io::kUTTypeJPEG2000, true, 1}, {io::kUTTypeJPEG2000, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + (c.alpha ? " alpha" : " opaque"));
    cg::ImageRef img = pattern(37, 21, c.alpha);
    cg::DataRef data = encode(c.type, {img});
    ASSERT_TRUE(data);
    // Sniffing the written bytes must give back the same type string the destination was created
    // with.
    EXPECT_EQ(io::typeForData(data->data(), data->size()), c.type);
    auto src = io::ImageSource::createWithData(data);
    ASSERT_EQ(src->count(), 1u);
    ns::Value props = src->copyPropertiesAtIndex(0);
    EXPECT_EQ(props[io::kCGImagePropertyPixelWidth].number()->intValue(), 37);
    EXPECT_EQ(props[io::kCGImagePropertyPixelHeight].number()->intValue(), 21);
    cg::ImageRef back = src->createImageAtIndex(0);
    ASSERT_TRUE(back);
    EXPECT_LE(maxDiff(img, back), c.tolerance);
    // Opaque input must not gain an alpha channel, and alpha input must keep one.
    EXPECT_EQ(back->hasAlpha(), c.alpha);
  }
  // GIF keeps flat colours exactly.
  cg::ImageRef flat = blocks(16, 12, 0);
  EXPECT_EQ(maxDiff(flat, decode(encode(io::kUTTypeGIF, {flat}))), 0);
  // Destinations refuse what they cannot write.
  EXPECT_FALSE(io::ImageDestination::createWithData("org.webmproject.webp", 1));
  EXPECT_FALSE(io::ImageDestination::createWithData(io::kUTTypePNG, 0));
  auto one = io::ImageDestination::createWithData(io::kUTTypePNG, 1);
  // A destination for one image that is finalized with none added fails.
  EXPECT_FALSE(one->finalize());
}

TEST(Codecs, JPEG2000QualityAndICNSSizes) {
  cg::ImageRef img = pattern(64, 48, false);
  // A quality of 1.0 must decode exactly (maxDiff 0), while 0.3 must give a smaller file.
  cg::DataRef lossless = encode(io::kUTTypeJPEG2000, {img}, 1.0);
  cg::DataRef lossy = encode(io::kUTTypeJPEG2000, {img}, 0.3);
  ASSERT_TRUE(lossless && lossy);
  EXPECT_LT(lossy->size(), lossless->size());
  EXPECT_EQ(maxDiff(img, decode(lossless)), 0);
  // Lossy: close on average, though not exact.
  cg::ImageRef back = decode(lossy);
  ASSERT_TRUE(back);
  ns::Bytes pa = img->copyPixels(cg::kBitmapPremultipliedFirstHost), pb = back->copyPixels(cg::kBitmapPremultipliedFirstHost);
  double total = 0;
  // The mean absolute difference over every byte must be above 0, proving the loss is real, and
  // below 20.
  for (std::size_t i = 0; i < pa.size(); ++i) total += std::abs(int(pa[i]) - int(pb[i]));
  double mean = total / double(pa.size());
  EXPECT_GT(mean, 0);
  EXPECT_LT(mean, 20);
  // A codestream cut short still reports its size but yields no pixels.
  ns::Bytes cut(lossless->data(), lossless->data() + lossless->size() / 2);
  auto partial = io::ImageSource::createWithData(cg::makeData(cut));
  ASSERT_TRUE(partial);
  EXPECT_FALSE(partial->createImageAtIndex(0));

  // ICNS keeps one member per supported square size and refuses the rest.
  cg::DataRef icns = encode(io::kUTTypeAppleICNS, {pattern(16, 16, true), pattern(32, 32, true)});
  ASSERT_TRUE(icns);
  EXPECT_EQ(io::typeForData(icns->data(), icns->size()), io::kUTTypeAppleICNS);
  auto src = io::ImageSource::createWithData(icns);
  ASSERT_EQ(src->count(), 2u);
  EXPECT_LE(maxDiff(pattern(32, 32, true), src->createImageAtIndex(1)), 1);
  // 20 x 20 is not a size ICNS keeps, so encode yields null.
  EXPECT_FALSE(encode(io::kUTTypeAppleICNS, {pattern(20, 20, true)}));
}

TEST(Codecs, JPEGQualityChangesSizeAndFidelity) {
  cg::ImageRef img = pattern(64, 64, false);
  cg::DataRef low = encode(io::kUTTypeJPEG, {img}, 0.1), high = encode(io::kUTTypeJPEG, {img}, 1.0);
  ASSERT_TRUE(low && high);
  EXPECT_LT(low->size(), high->size());
  // Higher quality must give both a bigger file and a smaller largest error.
  EXPECT_LT(maxDiff(img, decode(high)), maxDiff(img, decode(low)));
}

// Writes a progressive JPEG with libjpeg directly. jpeg_simple_progression splits the data into
// several scans, each refining the whole picture, so partial data can give an image earlier than a
// baseline file would.
ns::Bytes progressiveJPEG(const cg::ImageRef& img) {
  ns::Bytes px = img->copyPixels(cg::kBitmapSkipFirstHost);
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &mem, &size);
  c.image_width = JDIMENSION(img->width());
  c.image_height = JDIMENSION(img->height());
  c.input_components = 4;
  // JCS_EXT_BGRX reads 4 bytes per pixel as blue, green, red and an ignored byte, the order
  // pattern writes.
  c.in_color_space = JCS_EXT_BGRX;
  jpeg_set_defaults(&c);
  // Sets quality 95, with baseline-compatible tables forced.
  jpeg_set_quality(&c, 95, TRUE);
  jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    // Each row is width * 4 bytes. next_scanline advances after each write, so the loop ends once
    // every row is written.
    JSAMPROW row = &px[c.next_scanline * img->width() * 4];
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  // jpeg_mem_dest allocated `mem` and set `size`, so the bytes are copied out before `mem` is
  // freed.
  ns::Bytes out(mem, mem + size);
  free(mem);
  return out;
}

TEST(Codecs, GrowingDataDecodesWhatHasArrived) {
  cg::ImageRef img = pattern(200, 150, true);
  struct Case {
    const char* name;
    cg::DataRef data;
  };
  const Case cases[] = {
      {"png", encode(io::kUTTypePNG, {img})},
      {"jpeg", encode(io::kUTTypeJPEG, {pattern(200, 150, false)}, 0.9)},
      {"progressive jpeg", cg::makeData(progressiveJPEG(pattern(200, 150, false)))},
      {"gif", encode(io::kUTTypeGIF, {blocks(200, 150, 1)})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.data);
    // An incremental source starts with no images.
    auto src = io::ImageSource::createIncremental();
    EXPECT_EQ(src->count(), 0u);
    bool sawPartial = false;
    // Feeds prefixes that grow 512 bytes at a time and never reach the whole file. Each is marked
    // not final, so status must never become Complete.
    for (std::size_t n = 512; n < c.data->size(); n += 512) {
      src->updateData(cg::makeData(ns::Bytes(c.data->begin(), c.data->begin() + long(n))), false);
      // Each format must produce an image from at least one prefix before all its bytes have
      // arrived.
      if (src->count() == 1 && src->createImageAtIndex(0)) sawPartial = true;
      EXPECT_EQ(src->status() == io::ImageSourceStatus::Complete, false);
    }
    EXPECT_TRUE(sawPartial);
    // Once the full data is marked final, the incremental result must match a one-shot decode byte
    // for byte.
    src->updateData(c.data, true);
    EXPECT_EQ(src->status(), io::ImageSourceStatus::Complete);
    EXPECT_EQ(maxDiff(src->createImageAtIndex(0), decode(c.data)), 0);
  }
}

TEST(Codecs, PartialPNGShowsTheRowsReceived) {
  cg::ImageRef img = pattern(64, 64, false);
  cg::DataRef full = encode(io::kUTTypePNG, {img});
  auto src = io::ImageSource::createIncremental();
  // Only half of the compressed bytes are given.
  src->updateData(cg::makeData(ns::Bytes(full->begin(), full->begin() + long(full->size() / 2))), false);
  cg::ImageRef part = src->createImageAtIndex(0);
  ASSERT_TRUE(part);
  ns::Bytes a = part->copyPixels(cg::kBitmapPremultipliedFirstHost), b = img->copyPixels(cg::kBitmapPremultipliedFirstHost);
  // The first 4 rows of 64 pixels at 4 bytes each, 1024 bytes in all, must already equal the
  // original.
  EXPECT_TRUE(std::equal(a.begin(), a.begin() + 64 * 4 * 4, b.begin()));  // top rows arrived
  // Offset (63 * 64) * 4 + 3 is the alpha of the first pixel in the last row. 0 means nothing has
  // been decoded there yet.
  EXPECT_EQ(a[(63 * 64) * 4 + 3], 0);                                     // the last row has not
}

cg::DataRef pngWithLibpng(const cg::ImageRef& img, bool interlaced) {
  // Uses the libpng helper so the test can choose interlacing, which encode does not offer.
  return cg::makeData(testsupport::pngWithLibpng(img, interlaced));
}

// Partial images share their pixels with the reader while nothing else holds them: one that is
// still held must keep what it showed while later rows and passes arrive.
TEST(Codecs, PartialPNGsKeepTheirPixelsWhileMoreArrives) {
  // Covers both plain rows and interlaced passes.
  for (bool interlaced : {false, true}) {
    SCOPED_TRACE(interlaced ? "interlaced" : "plain");
    cg::DataRef full = pngWithLibpng(pattern(96, 80, true), interlaced);
    auto src = io::ImageSource::createIncremental();
    std::vector<std::pair<cg::ImageRef, ns::Bytes>> held;
    for (std::size_t n = 256; n < full->size(); n += 256) {
      src->updateData(cg::makeData(ns::Bytes(full->begin(), full->begin() + long(n))), false);
      cg::ImageRef part = src->createImageAtIndex(0);
      // Keeps the image from every third step (n = 768, 1536, …) together with a snapshot of its
      // pixels taken at that moment.
      if (part && (n / 256) % 3 == 0) held.push_back({part, part->copyPixels(cg::kBitmapPremultipliedFirstHost)});
    }
    src->updateData(full, true);
    EXPECT_EQ(maxDiff(src->createImageAtIndex(0), decode(full)), 0);
    ASSERT_GE(held.size(), 3u);
    // The first and last snapshots must differ, so later data really changed what the reader
    // showed.
    EXPECT_NE(held.front().second, held.back().second);  // the partials did grow
    // Each held image must still show its snapshot after all later rows, passes and the final
    // update.
    for (const auto& [image, pixels] : held) EXPECT_EQ(image->copyPixels(cg::kBitmapPremultipliedFirstHost), pixels);
  }
}

// A GIF made directly with giflib: 4 x 4 canvas; frame 0 red (keep), frame 1 blue 2 x 2 at (1, 1)
// (restore previous), frame 2 green 1 x 1 at (0, 0) with delay 0.
ns::Bytes composedGIF(int loop) {
  ns::Bytes out;
  int err = 0;
  // Giflib calls this writer with `out` as UserData, so every byte goes into `out`.
  GifFileType* gif = EGifOpen(&out, [](GifFileType* g, const GifByteType* d, int n) {
    static_cast<ns::Bytes*>(g->UserData)->insert(static_cast<ns::Bytes*>(g->UserData)->end(), d, d + n);
    return n;
  }, &err);
  // Asks giflib for the GIF89 version, which carries the extension blocks written below.
  EGifSetGifVersion(gif, true);
  GifColorType colours[4] = {{255, 0, 0}, {0, 0, 255}, {0, 255, 0}, {0, 0, 0}};
  ColorMapObject* map = GifMakeMapObject(4, colours);
  // Sets a 4 x 4 screen with colour resolution 2, background index 0, and the 4-entry global
  // palette.
  EGifPutScreenDesc(gif, 4, 4, 2, 0, map);
  // Writes the application extension only for a loop count of 0 or more. Its sub-block holds 1,
  // then the count's low byte, then 0 as the high byte. A count of -1 leaves the extension out.
  if (loop >= 0) {
    GifByteType app[11];
    std::memcpy(app, "NETSCAPE2.0", 11);
    GifByteType sub[3] = {1, GifByteType(loop), 0};
    EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE);
    EGifPutExtensionBlock(gif, 11, app);
    EGifPutExtensionBlock(gif, 3, sub);
    EGifPutExtensionTrailer(gif);
  }
  struct F {
    int x, y, w, h, colour, disposal, delay;
  } frames[3] = {{0, 0, 4, 4, 0, DISPOSE_DO_NOT, 10}, {1, 1, 2, 2, 1, DISPOSE_PREVIOUS, 4}, {0, 0, 1, 1, 2, DISPOSE_DO_NOT, 0}};
  for (auto& f : frames) {
    // Each frame sets its disposal and delay, with no user input and no transparent index.
    GraphicsControlBlock gcb{f.disposal, false, f.delay, NO_TRANSPARENT_COLOR};
    GifByteType ext[4];
    EGifGCBToExtension(&gcb, ext);
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext);
    // No local map is given, so the global palette indices apply.
    EGifPutImageDesc(gif, f.x, f.y, f.w, f.h, false, nullptr);
    // Every row of a frame is the same single palette index.
    std::vector<GifPixelType> line(std::size_t(f.w), GifPixelType(f.colour));
    for (int y = 0; y < f.h; ++y) EGifPutLine(gif, line.data(), f.w);
  }
  EGifCloseFile(gif, &err);
  GifFreeMapObject(map);
  return out;
}

// Copies the whole image on each call and packs bytes 2, 1, 0 of the pixel as 0xRRGGBB.
std::uint32_t rgbAt(const cg::ImageRef& img, std::size_t x, std::size_t y) {
  ns::Bytes p = img->copyPixels(cg::kBitmapPremultipliedFirstHost);
  const std::uint8_t* q = &p[(y * img->width() + x) * 4];
  return (std::uint32_t(q[2]) << 16) | (std::uint32_t(q[1]) << 8) | q[0];
}

// A GIF whose one frame is interlaced, offset inside a larger canvas, with a transparent index and
// a local colour table: every byte fed separately must end as the whole decode.
TEST(Codecs, AGrowingInterlacedTransparentGIFEndsAsTheWholeDecode) {
  ns::Bytes out;
  int err = 0;
  GifFileType* gif = EGifOpen(&out, [](GifFileType* g, const GifByteType* d, int n) {
    static_cast<ns::Bytes*>(g->UserData)->insert(static_cast<ns::Bytes*>(g->UserData)->end(), d, d + n);
    return n;
  }, &err);
  EGifSetGifVersion(gif, true);
  GifColorType global[2] = {{1, 2, 3}, {4, 5, 6}};
  ColorMapObject* globalMap = GifMakeMapObject(2, global);
  // The canvas is 40 x 30 with a 2-colour global table, which the local table below overrides for
  // the frame.
  EGifPutScreenDesc(gif, 40, 30, 1, 0, globalMap);
  // Index 3 is transparent and the delay is 5 hundredths.
  GraphicsControlBlock gcb{DISPOSE_DO_NOT, false, 5, 3};
  GifByteType ext[4];
  EGifGCBToExtension(&gcb, ext);
  EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext);
  GifColorType local[8] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {9, 9, 9}, {200, 100, 50}, {7, 77, 177}, {0, 0, 0}, {255, 255, 255}};
  ColorMapObject* localMap = GifMakeMapObject(8, local);
  // The frame is interlaced and sits at (3, 2) with size 33 x 27, ending at x = 36 and y = 29,
  // inside the canvas.
  EGifPutImageDesc(gif, 3, 2, 33, 27, true, localMap);
  std::vector<GifPixelType> line(33);
  for (int y = 0; y < 27; ++y) {
    // The formula reaches all 8 local entries, the transparent one included. For example, x = 1
    // and y = 1 give (3 + 5 + 1) % 8 = 1.
    for (int x = 0; x < 33; ++x) line[std::size_t(x)] = GifPixelType((x * 3 + y * 5 + (x * y) % 7) % 8);
    EGifPutLine(gif, line.data(), 33);
  }
  EGifCloseFile(gif, &err);
  GifFreeMapObject(globalMap);
  GifFreeMapObject(localMap);

  auto src = io::ImageSource::createIncremental();
  // Tries every split point from 1 byte up, creating an image whenever one is counted.
  for (std::size_t n = 1; n < out.size(); ++n) {
    src->updateData(cg::makeData(ns::Bytes(out.begin(), out.begin() + long(n))), false);
    if (src->count() == 1) src->createImageAtIndex(0);
  }
  src->updateData(cg::makeData(out), true);
  auto whole = io::ImageSource::createWithData(cg::makeData(out));
  // After the last update, the result must equal a one-shot decode exactly.
  EXPECT_EQ(maxDiff(src->createImageAtIndex(0), whole->createImageAtIndex(0)), 0);
}

TEST(Codecs, AnimatedGIFFramesComposeByDisposal) {
  auto src = io::ImageSource::createWithData(cg::makeData(composedGIF(3)));
  ASSERT_EQ(src->count(), 3u);
  // The loop count comes from the container properties, not from any frame's.
  ns::Value loop = ns::Value(src->copyProperties())[io::kCGImagePropertyGIFDictionary][io::kCGImagePropertyGIFLoopCount];
  EXPECT_EQ(loop.number()->intValue(), 3);
  ns::Value gif2 = src->copyPropertiesAtIndex(2)[io::kCGImagePropertyGIFDictionary];
  // Frame 2 was written with delay 0. The unclamped value reports 0, while the clamped delay
  // reports 0.1.
  EXPECT_EQ(gif2[io::kCGImagePropertyGIFUnclampedDelayTime].number()->doubleValue(), 0);
  EXPECT_DOUBLE_EQ(gif2[io::kCGImagePropertyGIFDelayTime].number()->doubleValue(), 0.1);
  EXPECT_DOUBLE_EQ(src->copyPropertiesAtIndex(1)[io::kCGImagePropertyGIFDictionary][io::kCGImagePropertyGIFDelayTime]
                       .number()->doubleValue(), 0.04);
  // In order, then out of order: the same pixels.
  for (int pass = 0; pass < 2; ++pass) {
    // The second pass runs backwards, so composing a frame must not rely on the frames before it
    // having been made in order.
    std::vector<std::size_t> order = pass == 0 ? std::vector<std::size_t>{0, 1, 2} : std::vector<std::size_t>{2, 1, 0};
    for (std::size_t i : order) {
      SCOPED_TRACE(i);
      cg::ImageRef f = src->createImageAtIndex(i);
      ASSERT_TRUE(f);
      EXPECT_EQ(f->width(), 4u);
      if (i == 0) { EXPECT_EQ(rgbAt(f, 1, 1), 0xFF0000u); }
      if (i == 1) {
        // Blue is drawn at (1, 1) over frame 0's red, which stays at (0, 0).
        EXPECT_EQ(rgbAt(f, 1, 1), 0x0000FFu);
        EXPECT_EQ(rgbAt(f, 0, 0), 0xFF0000u);
      }
      if (i == 2) {
        EXPECT_EQ(rgbAt(f, 0, 0), 0x00FF00u);
        // Frame 1's disposal restores the previous canvas, so red is back at (1, 1) when green
        // goes to (0, 0).
        EXPECT_EQ(rgbAt(f, 1, 1), 0xFF0000u);  // frame 1 was put back
      }
    }
  }
  auto noLoop = io::ImageSource::createWithData(cg::makeData(composedGIF(-1)));
  // Without the application extension, no loop count is reported.
  EXPECT_FALSE(ns::Value(noLoop->copyProperties())[io::kCGImagePropertyGIFDictionary][io::kCGImagePropertyGIFLoopCount]
                   .number());
}

// Writes little-endian, low byte first. put32 writes the low half, then the high half.
void put16(ns::Bytes& o, unsigned v) { o.push_back(std::uint8_t(v)), o.push_back(std::uint8_t(v >> 8)); }
void put32(ns::Bytes& o, std::uint32_t v) { put16(o, v & 0xFFFF), put16(o, v >> 16); }

// A BMP file with a 40-byte header around `pixels` (and palette / masks).
ns::Bytes bmp(int w, int h, int bpp, int compression, const ns::Bytes& extra, const ns::Bytes& pixels) {
  // The 14-byte file header comes first, and the pixel offset is 54 + extra.size(). An 8-byte
  // palette puts the pixels at 62.
  ns::Bytes o = {'B', 'M'};
  put32(o, std::uint32_t(14 + 40 + extra.size() + pixels.size()));
  put32(o, 0);
  put32(o, std::uint32_t(14 + 40 + extra.size()));
  put32(o, 40);
  put32(o, std::uint32_t(w));
  // A negative height turns into its two's-complement uint32_t, which marks top-down rows.
  put32(o, std::uint32_t(h));
  put16(o, 1);
  put16(o, unsigned(bpp));
  put32(o, std::uint32_t(compression));
  put32(o, std::uint32_t(pixels.size()));
  // Both resolution fields and both colour counts are zero.
  put32(o, 0), put32(o, 0), put32(o, 0), put32(o, 0);
  o.insert(o.end(), extra.begin(), extra.end());
  o.insert(o.end(), pixels.begin(), pixels.end());
  return o;
}

TEST(Codecs, BitmapVariants) {
  // 2 x 2, palette of red / green, bottom-up: bottom row red green, top row green red.
  ns::Bytes palette = {0, 0, 255, 0, 0, 255, 0, 0};
  // Each 8-bit row is two indices plus two padding bytes, since BMP rows pad to a multiple of 4
  // bytes.
  ns::Bytes pal8 = {0, 1, 0, 0, 1, 0, 0, 0};
  ns::Bytes rle8 = {1, 0, 1, 1, 0, 0, 1, 1, 1, 0, 0, 1};
  ns::Bytes px565 = {0x00, 0xF8, 0xE0, 0x07, 0xE0, 0x07, 0x00, 0xF8};  // red green / green red
  ns::Bytes masks565;
  // For compression 3, the red, green and blue masks follow the 40-byte header.
  put32(masks565, 0xF800), put32(masks565, 0x07E0), put32(masks565, 0x001F);
  struct Case {
    const char* name;
    ns::Bytes file;
  };
  // All four files describe the same picture, so one set of checks serves every case.
  const Case cases[] = {
      {"8-bit palette", bmp(2, 2, 8, 0, palette, pal8)},
      {"RLE8", bmp(2, 2, 8, 1, palette, rle8)},
      {"16-bit bitfields", bmp(2, 2, 16, 3, masks565, px565)},
      {"top-down 8-bit", bmp(2, -2, 8, 0, palette, {1, 0, 0, 0, 0, 1, 0, 0})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cg::ImageRef img = decode(cg::makeData(c.file));
    ASSERT_TRUE(img);
    // y = 0 is the top row, so (0, 1) is the bottom-left pixel.
    EXPECT_EQ(rgbAt(img, 0, 1), 0xFF0000u);
    EXPECT_EQ(rgbAt(img, 1, 1), 0x00FF00u);
    EXPECT_EQ(rgbAt(img, 0, 0), 0x00FF00u);
    EXPECT_EQ(rgbAt(img, 1, 0), 0xFF0000u);
  }
}

TEST(Codecs, IconMembersOfBothKinds) {
  // A bitmap member: 2 x 2, 24 bits, AND mask hiding the top-left pixel.
  ns::Bytes dib;
  // The height field counts both the colour rows and the mask rows, so 2 rows are written as 4.
  put32(dib, 40), put32(dib, 2), put32(dib, 4);  // height doubled
  // Sets 1 plane and 24 bits per pixel, and the six remaining header fields are zero.
  put16(dib, 1), put16(dib, 24);
  for (int i = 0; i < 6; ++i) put32(dib, 0);
  // Each 24-bit row is 2 pixels of 3 bytes, padded to 8 bytes.
  const ns::Bytes rows = {0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 0, 0, 255, 0, 0};  // bottom: red green; top: blue red
  dib.insert(dib.end(), rows.begin(), rows.end());
  // The 1-bit mask rows are padded to 4 bytes each, bottom row first.
  const ns::Bytes mask = {0, 0, 0, 0, 0x80, 0, 0, 0};  // bottom row visible, top-left hidden
  dib.insert(dib.end(), mask.begin(), mask.end());
  cg::DataRef png = encode(io::kUTTypePNG, {pattern(5, 3, true)});
  ns::Bytes ico;
  // The header holds reserved 0, type 1 and 2 entries.
  put16(ico, 0), put16(ico, 1), put16(ico, 2);
  // The first member follows the 6-byte header and two 16-byte directory entries, at offset 38.
  const std::uint32_t first = 6 + 32;
  // The entry gives width, height, colour count and reserved, then planes, bits per pixel, byte
  // size and offset.
  ico.insert(ico.end(), {2, 2, 0, 0}), put16(ico, 1), put16(ico, 24), put32(ico, std::uint32_t(dib.size())), put32(ico, first);
  ico.insert(ico.end(), {5, 3, 0, 0}), put16(ico, 1), put16(ico, 32), put32(ico, std::uint32_t(png->size())),
      put32(ico, first + std::uint32_t(dib.size()));
  ico.insert(ico.end(), dib.begin(), dib.end());
  ico.insert(ico.end(), png->begin(), png->end());
  auto src = io::ImageSource::createWithData(cg::makeData(ico));
  ASSERT_EQ(src->count(), 2u);
  cg::ImageRef a = src->createImageAtIndex(0);
  ASSERT_TRUE(a);
  EXPECT_EQ(rgbAt(a, 0, 1), 0xFF0000u);
  // Byte 3 is the alpha of the top-left pixel, which the mask hides.
  EXPECT_EQ(a->copyPixels(cg::kBitmapPremultipliedFirstHost)[3], 0);  // masked away
  EXPECT_EQ(rgbAt(a, 1, 0), 0xFF0000u);
  EXPECT_EQ(maxDiff(src->createImageAtIndex(1), pattern(5, 3, true)), 0);
  // Written icons come back.
  cg::DataRef written = encode(io::kUTTypeICO, {pattern(16, 16, true)});
  EXPECT_LE(maxDiff(decode(written), pattern(16, 16, true)), 1);
}

TEST(Codecs, EXIFOrientationOfJPEG) {
  cg::DataRef jpeg = encode(io::kUTTypeJPEG, {pattern(8, 8, false)});
  // APP1 "Exif" with a little-endian IFD holding orientation 6, right after the start marker.
  ns::Bytes exif = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0,
                    0x12, 0x01, 3, 0, 1, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0};
  // Keeps the first two bytes (the start marker) and inserts an APP1 segment after them.
  ns::Bytes withExif(jpeg->begin(), jpeg->begin() + 2);
  withExif.push_back(0xFF), withExif.push_back(0xE1);
  // The big-endian segment length counts its own 2 bytes: 32 + 2 = 34.
  withExif.push_back(std::uint8_t((exif.size() + 2) >> 8)), withExif.push_back(std::uint8_t(exif.size() + 2));
  withExif.insert(withExif.end(), exif.begin(), exif.end());
  withExif.insert(withExif.end(), jpeg->begin() + 2, jpeg->end());
  auto src = io::ImageSource::createWithData(cg::makeData(withExif));
  EXPECT_EQ(src->copyPropertiesAtIndex(0)[io::kCGImagePropertyOrientation].number()->intValue(), 6);
  // A ui::Image made from the data at scale 1 must turn orientation 6 into Right.
  auto image = ui::Image::imageWithData(withExif, 1);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->imageOrientation(), ui::ImageOrientation::Right);
}

TEST(Codecs, HostileDataFailsCleanly) {
  // Writes 32-bit values big-endian, as PNG chunks use.
  auto be = [](ns::Bytes& o, std::uint32_t v) {
    o.push_back(std::uint8_t(v >> 24)), o.push_back(std::uint8_t(v >> 16)), o.push_back(std::uint8_t(v >> 8)),
        o.push_back(std::uint8_t(v));
  };
  // The IHDR claims 100000 x 100000 with bit depth 8 and colour type 6, followed by zero bytes
  // where the CRC goes. No image data follows.
  ns::Bytes hugePNG = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  be(hugePNG, 13);
  hugePNG.insert(hugePNG.end(), {'I', 'H', 'D', 'R'});
  be(hugePNG, 100000), be(hugePNG, 100000);
  hugePNG.insert(hugePNG.end(), {8, 6, 0, 0, 0, 0, 0, 0, 0});
  // A 65535 x 65535 screen with no table, then an image separator and nothing more.
  ns::Bytes hugeGIF = {'G', 'I', 'F', '8', '9', 'a', 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0x2C};
  // A 4 x 4 header followed by 20000 one-byte comment extensions, with no image and no trailer.
  ns::Bytes endlessGIF = {'G', 'I', 'F', '8', '9', 'a', 4, 0, 4, 0, 0, 0, 0};
  for (int i = 0; i < 20000; ++i) endlessGIF.insert(endlessGIF.end(), {0x21, 0xFE, 1, 'x', 0});
  // Claims 2^20 x 2^20 at 24 bits but carries only 3 pixel bytes.
  ns::Bytes hugeBMP = bmp(1 << 20, 1 << 20, 24, 0, {}, {0, 0, 0});
  // The fixed seed makes the noise the same on every run.
  std::mt19937 rng(7);
  ns::Bytes noise(4096);
  for (auto& b : noise) b = std::uint8_t(rng());
  std::vector<ns::Bytes> inputs = {hugePNG, hugeGIF, endlessGIF, hugeBMP, noise};
  // Every format cut short and with flipped bytes.
  for (const char* type : {io::kUTTypePNG, io::kUTTypeJPEG, io::kUTTypeGIF, io::kUTTypeTIFF, io::kUTTypeBMP, io::kUTTypeICO}) {
    cg::DataRef d = encode(type, {pattern(40, 30, false)});
    ns::Bytes cut(d->begin(), d->begin() + long(d->size() / 3));
    inputs.push_back(cut);
    ns::Bytes flipped = *d;
    // XORs every 37th byte from offset 20 onward.
    for (std::size_t i = 20; i < flipped.size(); i += 37) flipped[i] ^= 0x5A;
    inputs.push_back(flipped);
  }
  for (const auto& in : inputs) {
    auto src = io::ImageSource::createWithData(cg::makeData(in));
    // Creating a source must succeed for every input, even where no image can be made.
    ASSERT_TRUE(src);
    // Tries at most four images from each input.
    for (std::size_t i = 0; i < src->count() && i < 4; ++i) {
      cg::ImageRef img = src->createImageAtIndex(i);
      // Any image that does decode holds at most 2^26 pixels.
      if (img) { EXPECT_LE(img->width() * img->height(), std::size_t(1) << 26); }
    }
  }
  // The oversized PNG and GIF must list no images at all.
  EXPECT_EQ(io::ImageSource::createWithData(cg::makeData(hugePNG))->count(), 0u);
  EXPECT_EQ(io::ImageSource::createWithData(cg::makeData(hugeGIF))->count(), 0u);
}

}  // namespace
