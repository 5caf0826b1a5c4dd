// Megapixels per second through our decoder against the libraries called directly on the whole
// file; 4 KB incremental feeding against one final decode; animated PNG frames in order against
// frames that each need a rebuild; blur cost by radius.
#include <benchmark/benchmark.h>

#include <gif_lib.h>
#include <cstdio>
#include <jpeglib.h>
#include <png.h>

#include <cstring>

#include "image/codec/UIImageZQWebImage.h"
#include "image/codec/ZQImageDecoder.h"
#include "image/codec/ZQImageEncoder.h"
#include "platform/graphics/ImageIO.h"

namespace {

constexpr std::size_t kW = 1024, kH = 768;

// A photo-like image: smooth gradients with some texture.
cg::ImageRef photo(std::size_t w, std::size_t h, bool alpha) {
  ns::Bytes px(w * h * 4);
  std::uint32_t seed = 1;
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      seed = seed * 1103515245 + 12345;
      std::uint8_t noise = std::uint8_t((seed >> 16) & 15);
      std::uint8_t* p = &px[(y * w + x) * 4];
      std::uint8_t a = alpha ? std::uint8_t(128 + (x * 127) / w) : 255;
      p[0] = cg::premultiplyComponent(std::uint8_t((x * 200) / w + noise), a);
      p[1] = cg::premultiplyComponent(std::uint8_t((y * 200) / h + noise), a);
      p[2] = cg::premultiplyComponent(std::uint8_t(((x + y) * 100) / (w + h) + noise), a);
      p[3] = a;
    }
  return cg::makeImage(w, h, alpha ? cg::kBitmapPremultipliedFirstHost : cg::kBitmapSkipFirstHost, px);
}

// A GIF-friendly image: flat areas in a few colours.
cg::ImageRef cartoon(std::size_t w, std::size_t h) {
  ns::Bytes px(w * h * 4);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      std::uint8_t* p = &px[(y * w + x) * 4];
      unsigned c = unsigned((x / 37 + y / 23) % 16);
      p[0] = std::uint8_t(c * 16), p[1] = std::uint8_t(255 - c * 12), p[2] = std::uint8_t(c * 7), p[3] = 255;
    }
  return cg::makeImage(w, h, cg::kBitmapPremultipliedFirstHost, px);
}

cg::DataRef encoded(const char* type, const cg::ImageRef& img, double q = 0.9) {
  auto d = io::ImageDestination::createWithData(type, 1);
  ns::Dictionary props;
  props.setObject(ns::Value(q), io::kCGImageDestinationLossyCompressionQuality);
  d->addImage(img, props);
  d->finalize();
  return cg::makeData(d->data());
}

const cg::DataRef& pngData() {
  static cg::DataRef d = encoded(io::kUTTypePNG, photo(kW, kH, true));
  return d;
}
const cg::DataRef& jpegData() {
  static cg::DataRef d = encoded(io::kUTTypeJPEG, photo(kW, kH, false));
  return d;
}
const cg::DataRef& gifData() {
  static cg::DataRef d = encoded(io::kUTTypeGIF, cartoon(kW, kH));
  return d;
}

void setRate(benchmark::State& state, std::size_t pixels) {
  state.counters["MP/s"] =
      benchmark::Counter(double(pixels) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void ourDecode(benchmark::State& state, const cg::DataRef& data) {
  for (auto _ : state) {
    auto d = ZQImageDecoder::decoderWithData(data, 1);
    auto f = d->frameAtIndex(0, true);
    benchmark::DoNotOptimize(f->image->CGImage()->bytes());
  }
  setRate(state, kW * kH);
}

void BM_PNG_OurDecoder(benchmark::State& s) { ourDecode(s, pngData()); }
void BM_JPEG_OurDecoder(benchmark::State& s) { ourDecode(s, jpegData()); }
void BM_GIF_OurDecoder(benchmark::State& s) { ourDecode(s, gifData()); }

void BM_PNG_libpng(benchmark::State& state) {
  const cg::DataRef& data = pngData();
  ns::Bytes out;
  for (auto _ : state) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    png_image_begin_read_from_memory(&image, data->data(), data->size());
    image.format = PNG_FORMAT_BGRA;
    out.resize(PNG_IMAGE_SIZE(image));
    png_image_finish_read(&image, nullptr, out.data(), 0, nullptr);
    benchmark::DoNotOptimize(out.data());
  }
  setRate(state, kW * kH);
}

void BM_JPEG_libjpeg(benchmark::State& state) {
  const cg::DataRef& data = jpegData();
  ns::Bytes out(kW * kH * 4);
  for (auto _ : state) {
    jpeg_decompress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_decompress(&c);
    jpeg_mem_src(&c, data->data(), data->size());
    jpeg_read_header(&c, TRUE);
    c.out_color_space = JCS_EXT_BGRX;
    jpeg_start_decompress(&c);
    while (c.output_scanline < c.output_height) {
      JSAMPROW row = &out[c.output_scanline * kW * 4];
      jpeg_read_scanlines(&c, &row, 1);
    }
    jpeg_finish_decompress(&c);
    jpeg_destroy_decompress(&c);
    benchmark::DoNotOptimize(out.data());
  }
  setRate(state, kW * kH);
}

struct Mem {
  const cg::DataRef* data;
  std::size_t pos;
};
int readGif(GifFileType* g, GifByteType* b, int n) {
  auto* m = static_cast<Mem*>(g->UserData);
  std::size_t take = std::min<std::size_t>(std::size_t(n), (*m->data)->size() - m->pos);
  std::memcpy(b, (*m->data)->data() + m->pos, take);
  m->pos += take;
  return int(take);
}

void BM_GIF_giflib(benchmark::State& state) {
  const cg::DataRef& data = gifData();
  ns::Bytes out(kW * kH * 4);
  for (auto _ : state) {
    Mem m{&data, 0};
    int err = 0;
    GifFileType* gif = DGifOpen(&m, readGif, &err);
    DGifSlurp(gif);
    const SavedImage& img = gif->SavedImages[0];
    const ColorMapObject* map = img.ImageDesc.ColorMap ? img.ImageDesc.ColorMap : gif->SColorMap;
    for (std::size_t i = 0; i < kW * kH; ++i) {
      const GifColorType& c = map->Colors[img.RasterBits[i]];
      std::uint8_t* p = &out[i * 4];
      p[0] = c.Blue, p[1] = c.Green, p[2] = c.Red, p[3] = 255;
    }
    DGifCloseFile(gif, &err);
    benchmark::DoNotOptimize(out.data());
  }
  setRate(state, kW * kH);
}

// The whole file in 4 KB steps; range(0) = 1 also decodes frame 0 at every step (progressive display).
// Each step hands over the whole data so far. The prefixes are built the way a careful caller would:
// two buffers with room for the whole file take turns, and the one the decoder has let go of is only
// topped up, so the caller's side costs a few kilobytes of copying per step rather than the whole
// prefix (which would grow with the square of the file's size and swamp the decoder's own work).
void incremental(benchmark::State& state, const cg::DataRef& data) {
  const bool everyStep = state.range(0) != 0;
  auto spare = std::make_shared<ns::Bytes>(), current = std::make_shared<ns::Bytes>();
  spare->reserve(data->size());
  current->reserve(data->size());
  for (auto _ : state) {
    ZQImageDecoder d(1);
    spare->clear();
    current->clear();
    for (std::size_t n = 4096; n < data->size(); n += 4096) {
      std::swap(spare, current);
      if (current.use_count() != 1) {
        state.SkipWithError("the decoder still holds data it was handed before");
        return;
      }
      current->insert(current->end(), data->begin() + long(current->size()), data->begin() + long(n));
      d.updateData(current, false);
      if (everyStep) benchmark::DoNotOptimize(d.frameAtIndex(0, false));
    }
    d.updateData(data, true);
    benchmark::DoNotOptimize(d.frameAtIndex(0, true));
  }
  setRate(state, kW * kH);
}
void BM_PNG_Incremental4K(benchmark::State& s) { incremental(s, pngData()); }
void BM_JPEG_Incremental4K(benchmark::State& s) { incremental(s, jpegData()); }
void BM_GIF_Incremental4K(benchmark::State& s) { incremental(s, gifData()); }

const cg::DataRef& apngData() {
  static cg::DataRef d = [] {
    // Frames that blend over a full first frame, so every frame depends on the ones before.
    auto enc = ZQImageEncoder::initWithType(ZQImageTypePNG);
    for (int i = 0; i < 24; ++i) enc->addImage(ui::Image::imageWithCGImage(photo(320, 240, i > 0)), 0.04);
    cg::DataRef plain = enc->encode();
    // Make frames after the first blend over (fcTL byte 25 = 1) so the canvas matters.
    ns::Bytes b = *plain;
    auto info = ZQParsePNGChunks(b.data(), b.size());
    for (std::size_t i = 0; i < info->chunks.size(); ++i) {
      const auto& c = info->chunks[i];
      if (std::memcmp(&b[c.offset + 4], "fcTL", 4) != 0 || b[c.offset + 8 + 3] == 0) continue;
      b[c.offset + 8 + 24] = 0;  // dispose none
      b[c.offset + 8 + 25] = 1;  // blend over
      std::uint32_t crc = ZQPNGChunkCRC(&b[c.offset + 4], &b[c.offset + 8], c.length);
      b[c.offset + 8 + 26] = std::uint8_t(crc >> 24), b[c.offset + 8 + 27] = std::uint8_t(crc >> 16);
      b[c.offset + 8 + 28] = std::uint8_t(crc >> 8), b[c.offset + 8 + 29] = std::uint8_t(crc);
    }
    return cg::makeData(b);
  }();
  return d;
}

void BM_APNG_PlayInOrder(benchmark::State& state) {
  auto d = ZQImageDecoder::decoderWithData(apngData(), 1);
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(d->frameAtIndex(i, true));
    i = (i + 1) % d->frameCount();
  }
  state.counters["frames/s"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_APNG_RebuildEveryFrame(benchmark::State& state) {
  auto d = ZQImageDecoder::decoderWithData(apngData(), 1);
  const std::size_t n = d->frameCount();
  std::size_t i = n - 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(d->frameAtIndex(i, true));  // backwards: every request rebuilds
    i = i == 0 ? n - 1 : i - 1;
  }
  state.counters["frames/s"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Blur(benchmark::State& state) {
  static ui::ImageRef img = ui::Image::imageWithCGImage(photo(512, 512, false), 1);
  const double radius = double(state.range(0));
  for (auto _ : state)
    benchmark::DoNotOptimize(ZQ_imageByBlurRadius(img, radius, nullptr, cg::BlendMode::Normal, 1, nullptr));
  setRate(state, 512 * 512);
}

}  // namespace

BENCHMARK(BM_PNG_OurDecoder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PNG_libpng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JPEG_OurDecoder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JPEG_libjpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GIF_OurDecoder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GIF_giflib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PNG_Incremental4K)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JPEG_Incremental4K)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GIF_Incremental4K)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_APNG_PlayInOrder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_APNG_RebuildEveryFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Blur)->Arg(2)->Arg(10)->Arg(40)->Arg(60)->Unit(benchmark::kMillisecond);
