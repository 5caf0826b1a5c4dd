#include "image/codec/ZQImageFitting.h"

#include <algorithm>
#include <cmath>

#include "image/codec/UIImageZQImageCoder.h"
#include "image/codec/ZQImageDecoder.h"
#include "image/codec/ZQPNGInfo.h"
#include "platform/graphics/Codecs.h"
#include "platform/graphics/ImageIO.h"

namespace {

std::size_t pixels(double points) {
  return points > 0 && std::isfinite(points) ? static_cast<std::size_t>(std::floor(points)) : 0;
}

int orientationOf(const io::ImageSource& source) {
  const ns::Value value = source.copyPropertiesAtIndex(0)[io::kCGImagePropertyOrientation];
  const ns::Number* n = value.number();
  return n ? n->intValue() : 0;
}

// The bound in the picture's own pixels: a picture turned a quarter shows its width upright.
void boundFor(const io::ImageSource& source, cg::Size pixelSize, std::size_t* w, std::size_t* h) {
  *w = pixels(pixelSize.width);
  *h = pixels(pixelSize.height);
  if (orientationOf(source) >= 5) std::swap(*w, *h);
}

// What an animated image made of the data keeps besides its first frame (its decoder's data,
// frame table and canvases, as ZQImageDecoder::keptBytes counts them; 0 for a still picture), and
// for a PNG the list of its chunks that finding out whether it is animated makes.
std::uint64_t animatedKeptBytes(const cg::DataRef& data, const io::ImageSource& source, const ZQImageFitPlan& plan) {
  std::uint64_t frames = source.count(), tables = 0;
  if (source.type() == io::kUTTypePNG) {
    auto info = ZQParsePNGChunks(data->data(), data->size());
    if (!info) return 0;
    tables = std::uint64_t(info->chunks.capacity()) * sizeof(ZQPNGChunk) +
             std::uint64_t(info->frames.capacity()) * sizeof(ZQPNGFrameInfo);
    if (info->frameCount() == 1 && info->firstFrameIsDefaultImage) return tables;
    frames = info->frameCount();
  }
  if (frames <= 1) return tables;
  return data->size() + frames * io::codec::kFrameRecordBytes + 2 * tables +
         std::uint64_t(plan.width) * plan.height * 4 * 2;
}

}  // namespace

ZQImageFitPlan ZQPlanImageFit(const cg::DataRef& data, cg::Size pixelSize) {
  ZQImageFitPlan plan;
  if (!data || data->empty()) return plan;
  auto source = io::ImageSource::createWithData(data);
  if (!source || source->count() == 0) return plan;
  ns::Value props = source->copyPropertiesAtIndex(0);
  const ns::Value width = props[io::kCGImagePropertyPixelWidth], height = props[io::kCGImagePropertyPixelHeight];
  const ns::Number* w = width.number();
  const ns::Number* h = height.number();
  if (!w || !h || w->doubleValue() < 1 || h->doubleValue() < 1) return plan;
  plan.width = static_cast<std::size_t>(w->doubleValue());
  plan.height = static_cast<std::size_t>(h->doubleValue());
  std::size_t boundW = 0, boundH = 0;
  boundFor(*source, pixelSize, &boundW, &boundH);
  const double area = double(plan.width) * double(plan.height);
  plan.fitsAsIs = area <= double(io::codec::kMaxShownPixels) && (boundW == 0 || plan.width <= boundW) &&
                  (boundH == 0 || plan.height <= boundH);
  // As it is: the decoded bitmap and its display copy, and what the decoder holds besides.
  // An animated picture keeps besides its data, its frame table and canvases as it is decoded.
  plan.workingBytes = plan.fitsAsIs ? std::max(static_cast<std::uint64_t>(area) * 8 + io::codec::kDecodeAllowance,
                                               source->thumbnailWorkingBytes(0, 0, 0)) +
                                          animatedKeptBytes(data, *source, plan)
                                    : source->thumbnailWorkingBytes(0, boundW, boundH);
  return plan;
}

ui::ImageRef ZQDecodeImageFitting(const cg::DataRef& data, double scale, cg::Size pixelSize,
                                  io::DecodeMeter* meter) {
  if (!data || data->empty()) return nullptr;
  auto source = io::ImageSource::createWithData(data, ns::Dictionary(), meter);
  if (!source || source->count() == 0) return nullptr;
  std::size_t boundW = 0, boundH = 0;
  boundFor(*source, pixelSize, &boundW, &boundH);
  cg::ImageRef image = source->createThumbnailAtIndex(0, boundW, boundH, meter);
  if (!image) return nullptr;
  auto shown = ui::Image::imageWithCGImage(image, scale, ZQImageOrientationFromEXIF(orientationOf(*source)));
  // Decoders hand over native bitmaps, ready to draw as they are.
  if (shown) ZQ_setIsDecodedForDisplay(shown, true);
  return shown;
}
