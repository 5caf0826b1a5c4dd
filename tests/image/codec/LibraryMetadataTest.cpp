// What the TIFF and JPEG libraries allocate for a picture's metadata stays within its plan: libtiff
// loads no tag the decode does not use, and libjpeg keeps no segment and no whole-picture buffer
// the plan did not count. The libraries allocate outside the meter, so the heap itself is watched
// (the allocator's own count of bytes in use) at every step a decode asks whether to go on.
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <malloc.h>
#include <tiffio.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "Fixtures.h"
#include "image/codec/ZQImageFitting.h"
#include "platform/graphics/Codecs.h"
#include "platform/graphics/DecodeMeter.h"

namespace {

using namespace fixtures;

constexpr std::size_t MB = std::size_t(1) << 20;

// A sanitizer's allocator replaces the C library's, whose count this reads: the heap is then not
// watched (only what shows is checked).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kHeapIsWatched = false;
#else
constexpr bool kHeapIsWatched = true;
#endif

std::uint64_t heapInUse() {
  const struct mallinfo2 m = ::mallinfo2();
  return m.uordblks + m.hblkhd;
}

struct Watched {
  bool shown = false;
  std::uint64_t heapRise = 0;  // the most the heap stood above where it was when the decode began
  std::uint64_t planned = 0;
};

// A web picture's decode for `view` under a meter of its planned bytes, as the decode budget grants
// them, with the heap watched at each of its steps.
Watched decodeWatched(const cg::DataRef& data, cg::Size view) {
  Watched w;
  const ZQImageFitPlan plan = ZQPlanImageFit(data, view);
  w.planned = plan.workingBytes;
  if (plan.workingBytes == 0) return w;
  const std::uint64_t before = heapInUse();
  io::DecodeMeter meter(plan.workingBytes, [&] {
    const std::uint64_t now = heapInUse();
    w.heapRise = std::max(w.heapRise, now > before ? now - before : 0);
    return true;
  });
  w.shown = ZQDecodeImageFitting(data, 1, view, &meter) != nullptr;
  return w;
}

// A little-endian TIFF of a 64 x 64 grey picture, one strip, with `extra` entries (tag, type,
// count, offset) among its own and `block` bytes of 7 at offset kBlock.
struct Entry {
  std::uint16_t tag, type;
  std::uint32_t count, value;
};
constexpr std::uint32_t kBlock = 8192;

ns::Bytes tiff(std::vector<Entry> extra, std::size_t block) {
  std::vector<Entry> entries = {{256, 3, 1, 64}, {257, 3, 1, 64}, {258, 3, 1, 8}, {259, 3, 1, 1},
                                {262, 3, 1, 1},  {273, 4, 1, 4096}, {277, 3, 1, 1}, {278, 3, 1, 64},
                                {279, 4, 1, 4096}};
  entries.insert(entries.end(), extra.begin(), extra.end());
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
  ns::Bytes out(kBlock + block, 0);
  auto put16 = [&](std::size_t at, std::uint32_t v) { out[at] = std::uint8_t(v), out[at + 1] = std::uint8_t(v >> 8); };
  auto put32 = [&](std::size_t at, std::uint32_t v) { put16(at, v & 0xFFFF), put16(at + 2, v >> 16); };
  out[0] = 'I', out[1] = 'I';
  put16(2, 42);
  put32(4, 8);
  put16(8, std::uint32_t(entries.size()));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::size_t at = 10 + i * 12;
    put16(at, entries[i].tag), put16(at + 2, entries[i].type);
    put32(at + 4, entries[i].count), put32(at + 8, entries[i].value);
  }
  put32(10 + entries.size() * 12, 0);
  for (std::size_t i = 0; i < 4096; ++i) out[4096 + i] = std::uint8_t(i * 7);  // the pixels
  std::fill(out.begin() + kBlock, out.end(), 7);
  return out;
}

constexpr std::uint16_t kUndefined = 7, kASCII = 2, kShort = 3;

TEST(ReadOnlyWhatIsUsed, TIFFTagsTheDecodeDoesNotUseAreNotLoaded) {
  std::vector<Entry> shared;  // 64 private tags, a profile, XMP and a description on the same 1 MB
  for (std::uint16_t i = 0; i < 64; ++i) shared.push_back({std::uint16_t(40000 + i), kUndefined, MB, kBlock});
  shared.push_back({34675, kUndefined, MB, kBlock});
  shared.push_back({700, 1, MB, kBlock});
  shared.push_back({270, kASCII, MB, kBlock});
  const struct {
    const char* name;
    ns::Bytes bytes;
    bool shows;
  } cases[] = {
      {"no metadata", tiff({}, 0), true},
      {"a colour profile claiming 200 MB in a file of 9 KB", tiff({{34675, kUndefined, 200 * MB, kBlock}}, 16), true},
      {"67 tags on one block of 1 MB", tiff(shared, MB), true},
      {"a used tag far past the allowance", tiff({{258, kShort, 200000, kBlock}}, 400000), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const cg::Size view : {cg::Size{}, cg::Size{20, 20}}) {
      const Watched w = decodeWatched(cg::makeData(c.bytes), view);
      EXPECT_EQ(w.shown, c.shows);
      if (!kHeapIsWatched) continue;
      // The bitmap twice and the allowance, as a PNG of the same size holds.
      EXPECT_LE(w.heapRise, 64 * 64 * 4 * 2 + io::codec::kDecodeAllowance);
      if (c.shows) {
        EXPECT_LE(w.heapRise, w.planned);
      }
    }
  }
}

// A 64 x 48 picture written by libtiff with `mode` ("w", or "wb" big-endian), in tiles
// or strips, compressed or not, carrying a colour profile and XMP of 300 KB each.
ns::Bytes libtiffPicture(const cg::ImageRef& picture, const char* mode, bool tiled, std::uint16_t compression) {
  const std::string path = testing::TempDir() + "/metadata.tiff";
  TIFF* tif = TIFFOpen(path.c_str(), mode);
  if (!tif) return {};
  const std::uint32_t w = std::uint32_t(picture->width()), h = std::uint32_t(picture->height());
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
  if (compression == COMPRESSION_JPEG) TIFFSetField(tif, TIFFTAG_JPEGQUALITY, 100);
  const std::vector<std::uint8_t> metadata(300 << 10, 1);
  TIFFSetField(tif, TIFFTAG_ICCPROFILE, std::uint32_t(metadata.size()), metadata.data());
  TIFFSetField(tif, TIFFTAG_XMLPACKET, std::uint32_t(metadata.size()), metadata.data());
  TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, "a description longer than four bytes");
  const ns::Bytes bgrx = picture->copyPixels(cg::kBitmapSkipFirstHost);
  auto rgb = [&](std::uint32_t x, std::uint32_t y, int c) { return bgrx[(std::size_t(y) * w + x) * 4 + 2 - c]; };
  if (tiled) {
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, 16);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, 16);
    std::vector<std::uint8_t> tile(16 * 16 * 3);
    for (std::uint32_t ty = 0; ty < h; ty += 16)
      for (std::uint32_t tx = 0; tx < w; tx += 16) {
        for (std::uint32_t y = 0; y < 16; ++y)
          for (std::uint32_t x = 0; x < 16; ++x)
            for (int c = 0; c < 3; ++c)
              tile[(y * 16 + x) * 3 + c] = tx + x < w && ty + y < h ? rgb(tx + x, ty + y, c) : 0;
        TIFFWriteTile(tif, tile.data(), tx, ty, 0, 0);
      }
  } else {
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 16);
    std::vector<std::uint8_t> row(std::size_t(w) * 3);
    for (std::uint32_t y = 0; y < h; ++y) {
      for (std::uint32_t x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c) row[x * 3 + c] = rgb(x, y, c);
      TIFFWriteScanline(tif, row.data(), y, 0);
    }
  }
  TIFFClose(tif);
  std::ifstream in(path, std::ios::binary);
  return ns::Bytes(std::istreambuf_iterator<char>(in), {});
}

// The tags a decode uses are still read, whatever the byte order, layout or
// compression, while the profile and XMP beside them are not.
TEST(ReadOnlyWhatIsUsed, TIFFsDecodeWithoutTheirMetadata) {
  const cg::ImageRef picture = pattern(64, 48, false);
  for (const char* mode : {"w", "wb"})
    for (const bool tiled : {false, true})
      for (const std::uint16_t compression : {COMPRESSION_NONE, COMPRESSION_LZW, COMPRESSION_JPEG}) {
        // libtiff writes the last tile of a plain tiled file longer than it reads it back.
        if (tiled && compression == COMPRESSION_NONE) continue;
        SCOPED_TRACE(std::string(mode) + (tiled ? " tiled " : " strips ") + std::to_string(compression));
        const cg::DataRef data = cg::makeData(libtiffPicture(picture, mode, tiled, compression));
        ASSERT_GT(data->size(), 600u << 10);
        const Watched w = decodeWatched(data, cg::Size{});
        EXPECT_TRUE(w.shown);
        if (kHeapIsWatched) {
          EXPECT_LE(w.heapRise, w.planned);
          EXPECT_LT(w.heapRise, 300u << 10);
        }
        cg::ImageRef image = io::ImageSource::createWithData(data)->createImageAtIndex(0);
        ASSERT_TRUE(image);
        EXPECT_LE(maxDiff(image, picture), compression == COMPRESSION_JPEG ? 8 : 0);
      }
}

// A sequential JPEG of `size` x `size` whose three components come in three scans of their own.
ns::Bytes scanPerComponentJPEG(std::size_t size) {
  const cg::ImageRef picture = pattern(size, size, false);
  const ns::Bytes bgrx = picture->copyPixels(cg::kBitmapSkipFirstHost);
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* mem = nullptr;
  unsigned long memSize = 0;
  jpeg_mem_dest(&cinfo, &mem, &memSize);
  cinfo.image_width = JDIMENSION(size);
  cinfo.image_height = JDIMENSION(size);
  cinfo.input_components = 4;
  cinfo.in_color_space = JCS_EXT_BGRX;
  jpeg_set_defaults(&cinfo);
  for (int i = 0; i < 3; ++i) cinfo.comp_info[i].h_samp_factor = cinfo.comp_info[i].v_samp_factor = 1;
  static jpeg_scan_info scans[3];
  for (int i = 0; i < 3; ++i) scans[i] = {1, {i, 0, 0, 0}, 0, 63, 0, 0};
  cinfo.scan_info = scans;
  cinfo.num_scans = 3;
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<std::uint8_t*>(bgrx.data()) + std::size_t(cinfo.next_scanline) * size * 4;
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  ns::Bytes out(mem, mem + memSize);
  std::free(mem);
  return out;
}

// libjpeg keeps a picture whose first scan lacks some components whole as coefficients (two bytes
// a sample, 6 MB here) whatever size it is shown at: the plan counts them.
TEST(ReadOnlyWhatIsUsed, AJPEGsWholePictureBufferIsPlanned) {
  const cg::DataRef data = cg::makeData(scanPerComponentJPEG(1024));
  for (const cg::Size view : {cg::Size{70, 70}, cg::Size{}}) {
    SCOPED_TRACE(view.width > 0 ? "for a small view" : "as it is");
    const Watched w = decodeWatched(data, view);
    EXPECT_TRUE(w.shown);
    if (!kHeapIsWatched) continue;
    EXPECT_GT(w.heapRise, 6 * MB);
    EXPECT_LE(w.heapRise, w.planned);
  }
}

// A decode of growing data keeps no whole-picture buffer larger than what is left of its grant.
TEST(ReadOnlyWhatIsUsed, AJPEGsWholePictureBufferStaysWithinItsGrant) {
  if (!kHeapIsWatched) GTEST_SKIP() << "the heap is not watched under a sanitizer";
  const ns::Bytes bytes = scanPerComponentJPEG(1024);
  const std::uint64_t before = heapInUse();
  std::uint64_t rise = 0;
  io::DecodeMeter meter(MB, [&] {
    const std::uint64_t now = heapInUse();
    rise = std::max(rise, now > before ? now - before : 0);
    return true;
  });
  auto source = io::ImageSource::createIncremental();
  source->updateData(cg::makeData(ns::Bytes(bytes.begin(), bytes.begin() + std::ptrdiff_t(bytes.size() / 2))), false,
                     &meter);
  source->createImageAtIndex(0, {}, &meter);
  EXPECT_LT(rise, 6 * MB);
}

// Two hundred APP segments and comments of 64 KB each cost nothing to step over.
TEST(ReadOnlyWhatIsUsed, JPEGSegmentsAreNotKept) {
  ns::Bytes jpeg = *encode(io::kUTTypeJPEG, {pattern(64, 64, false)});
  ns::Bytes segments;
  for (int i = 0; i < 200; ++i) {
    const std::uint8_t marker = i % 5 == 0 ? 0xFE : std::uint8_t(0xE0 + i % 16);
    segments.insert(segments.end(), {0xFF, marker, 0xFF, 0xFF});
    segments.resize(segments.size() + 0xFFFF - 2, std::uint8_t(i));
  }
  jpeg.insert(jpeg.begin() + 2, segments.begin(), segments.end());
  const Watched w = decodeWatched(cg::makeData(jpeg), cg::Size{});
  EXPECT_TRUE(w.shown);
  if (kHeapIsWatched) {
    EXPECT_LE(w.heapRise, 64 * 64 * 4 * 2 + io::codec::kDecodeAllowance);
  }
}

}  // namespace
