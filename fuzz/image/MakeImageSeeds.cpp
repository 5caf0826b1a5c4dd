// Writes starting corpora for the image fuzz targets: one small file per format, animated GIF and
// animated PNG, into the directory given (default "image-seeds").
#include <cstdio>
#include <filesystem>
#include <string>

#include "image/codec/ZQImageEncoder.h"
#include "platform/graphics/ImageIO.h"

namespace {

cg::ImageRef sample(std::size_t w, std::size_t h, unsigned seed, bool alpha) {
  ns::Bytes px(w * h * 4);
  for (std::size_t i = 0; i < w * h; ++i) {
    std::uint8_t a = alpha ? std::uint8_t(i * 37 + seed) : 255;
    px[i * 4 + 0] = cg::premultiplyComponent(std::uint8_t(i * 7 + seed), a);
    px[i * 4 + 1] = cg::premultiplyComponent(std::uint8_t(i * 13), a);
    px[i * 4 + 2] = cg::premultiplyComponent(std::uint8_t(seed * 50), a);
    px[i * 4 + 3] = a;
  }
  return cg::makeImage(w, h, alpha ? cg::kBitmapPremultipliedFirstHost : cg::kBitmapSkipFirstHost, px);
}

void write(const std::filesystem::path& dir, const std::string& name, const cg::DataRef& data) {
  if (!data) return;
  std::FILE* f = std::fopen((dir / name).c_str(), "wb");
  if (!f) return;
  std::fwrite(data->data(), 1, data->size(), f);
  std::fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path dir = argc > 1 ? argv[1] : "image-seeds";
  std::filesystem::create_directories(dir);
  const std::pair<ZQImageType, const char*> stills[] = {{ZQImageTypePNG, "still.png"}, {ZQImageTypeJPEG, "still.jpg"},
                                                        {ZQImageTypeGIF, "still.gif"}, {ZQImageTypeTIFF, "still.tiff"},
                                                        {ZQImageTypeBMP, "still.bmp"}, {ZQImageTypeICO, "still.ico"}};
  for (const auto& [type, name] : stills)
    write(dir, name, ZQImageEncoder::encodeImage(ui::Image::imageWithCGImage(sample(9, 7, 1, type != ZQImageTypeJPEG)), type, 0.8));
  for (ZQImageType type : {ZQImageTypeGIF, ZQImageTypePNG}) {
    auto enc = ZQImageEncoder::initWithType(type);
    enc->setLoopCount(2);
    for (unsigned i = 0; i < 3; ++i)
      enc->addImage(ui::Image::imageWithCGImage(sample(6 + i, 5, i, true)), 0.05 * (i + 1));
    write(dir, type == ZQImageTypeGIF ? "animated.gif" : "animated.png", enc->encode());
  }
  return 0;
}
