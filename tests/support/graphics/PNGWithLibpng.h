// An RGBA PNG of an image written with libpng itself, Adam7-interlaced when asked: an encoder
// other than ours, for the readers' tests.
#pragma once

#include <png.h>

#include <vector>

#include "platform/graphics/Image.h"

namespace testsupport {

// Writes through libpng into `out`.
inline png_structp pngWriterInto(ns::Bytes& out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t size) {
        auto* o = static_cast<ns::Bytes*>(png_get_io_ptr(p));
        o->insert(o->end(), data, data + size);
      },
      nullptr);
  return png;
}

inline ns::Bytes pngWithLibpng(const cg::ImageRef& img, bool interlaced) {
  ns::Bytes out;
  png_structp png = pngWriterInto(out);
  png_infop info = png_create_info_struct(png);
  const std::size_t w = img->width(), h = img->height();
  png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, PNG_COLOR_TYPE_RGBA,
               interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  ns::Bytes px = img->copyPixels(cg::kCGBitmapByteOrderDefault | cg::kCGImageAlphaLast);
  std::vector<png_bytep> rows(h);
  for (std::size_t y = 0; y < h; ++y) rows[y] = px.data() + y * w * 4;
  png_write_info(png, info);
  png_write_image(png, rows.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// A large PNG of transparent rows, written a row at a time (a few hundred KB for 8192 x 8192).
inline ns::Bytes transparentPNGWithLibpng(std::size_t w, std::size_t h) {
  ns::Bytes out;
  png_structp png = pngWriterInto(out);
  png_infop info = png_create_info_struct(png);
  png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  ns::Bytes row(w * 4, 0);
  for (std::size_t y = 0; y < h; ++y) png_write_row(png, row.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

}  // namespace testsupport
