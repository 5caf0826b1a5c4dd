// Writes starting corpora for the image fuzz targets: one small file per format, animated GIF and
// animated PNG, and small files carrying what a decoder must step over unread (text chunks and a
// colour profile that would inflate to megabytes, JPEG segments, GIF comments), into the
// directory given (default "image-seeds"). A second argument, a number below 256, is put in front
// of every file as one byte, for the targets that take their first byte as a setting.
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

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

int prefix = -1;

void write(const std::filesystem::path& dir, const std::string& name, const cg::DataRef& data) {
  if (!data) return;
  std::FILE* f = std::fopen((dir / name).c_str(), "wb");
  if (!f) return;
  if (prefix >= 0) std::fputc(prefix, f);
  std::fwrite(data->data(), 1, data->size(), f);
  std::fclose(f);
}

void putBE32(ns::Bytes& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(std::uint8_t(v >> shift));
}

void chunk(ns::Bytes& out, const char* type, const ns::Bytes& body) {
  putBE32(out, std::uint32_t(body.size()));
  ns::Bytes typed(type, type + 4);
  typed.insert(typed.end(), body.begin(), body.end());
  out.insert(out.end(), typed.begin(), typed.end());
  putBE32(out, std::uint32_t(crc32(0, typed.data(), uInt(typed.size()))));
}

ns::Bytes deflated(const ns::Bytes& plain) {
  uLongf size = compressBound(uLong(plain.size()));
  ns::Bytes out(size);
  compress2(out.data(), &size, plain.data(), uLong(plain.size()), 9);
  out.resize(size);
  return out;
}

// A keyword, a method and `bytes` of zeros deflated: a few KB that inflate to `bytes`.
ns::Bytes compressedBody(const char* keyword, std::size_t bytes, std::size_t zerosAfterKeyword) {
  ns::Bytes body(keyword, keyword + std::strlen(keyword));
  body.resize(body.size() + zerosAfterKeyword, 0);
  const ns::Bytes z = deflated(ns::Bytes(bytes, 0));
  body.insert(body.end(), z.begin(), z.end());
  return body;
}

// A colour profile whose header holds together, declaring and inflating to `bytes`.
ns::Bytes profileBody(std::size_t bytes) {
  ns::Bytes profile(bytes, 0);
  for (int i = 0; i < 4; ++i) profile[std::size_t(i)] = std::uint8_t(bytes >> (24 - 8 * i));
  profile[8] = 2;
  std::memcpy(&profile[12], "mntrRGB XYZ ", 12);
  std::memcpy(&profile[36], "acsp", 4);
  const std::uint8_t d50[12] = {0, 0, 0xF6, 0xD6, 0, 1, 0, 0, 0, 0, 0xD3, 0x2D};
  std::memcpy(&profile[68], d50, 12);
  ns::Bytes body = {'i', 'c', 'c', 0, 0};
  const ns::Bytes z = deflated(profile);
  body.insert(body.end(), z.begin(), z.end());
  return body;
}

// `png` with chunks put right after its header.
ns::Bytes withChunks(const ns::Bytes& png, const std::vector<std::pair<const char*, ns::Bytes>>& extras) {
  ns::Bytes out(png.begin(), png.begin() + 33);
  for (const auto& [type, body] : extras) chunk(out, type, body);
  out.insert(out.end(), png.begin() + 33, png.end());
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path dir = argc > 1 ? argv[1] : "image-seeds";
  if (argc > 2) prefix = std::atoi(argv[2]) & 0xFF;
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
  // What a picture carries besides its pixels: stepped over, never inflated.
  auto still = ZQImageEncoder::encodeImage(ui::Image::imageWithCGImage(sample(9, 7, 2, true)), ZQImageTypePNG, 1);
  auto animated = ZQImageEncoder::initWithType(ZQImageTypePNG);
  for (unsigned i = 0; i < 2; ++i) animated->addImage(ui::Image::imageWithCGImage(sample(6, 5, i, true)), 0.1);
  auto apng = animated->encode();
  if (still && apng) {
    const ns::Bytes text = compressedBody("Comment", 4u << 20, 1);
    write(dir, "ztxt-bomb.png", cg::makeData(withChunks(*still, {{"zTXt", text}, {"zTXt", text}})));
    write(dir, "itxt-bomb.png", cg::makeData(withChunks(*still, {{"iTXt", compressedBody("Comment", 4u << 20, 4)}})));
    write(dir, "iccp-bomb.png", cg::makeData(withChunks(*still, {{"iCCP", profileBody(4u << 20)}})));
    write(dir, "splt.png", cg::makeData(withChunks(*still, {{"sPLT", ns::Bytes(3 + 6 * 500, 8)}})));
    write(dir, "ztxt-bomb-animated.png", cg::makeData(withChunks(*apng, {{"zTXt", text}})));
  }
  auto jpeg = ZQImageEncoder::encodeImage(ui::Image::imageWithCGImage(sample(9, 7, 3, false)), ZQImageTypeJPEG, 0.8);
  if (jpeg) {
    ns::Bytes segments;
    for (std::uint8_t marker : {0xE1, 0xE2, 0xED, 0xFE}) {
      segments.insert(segments.end(), {0xFF, marker, 0x04, 0x00});
      segments.resize(segments.size() + 0x400 - 2, marker);
    }
    ns::Bytes bytes = *jpeg;
    bytes.insert(bytes.begin() + 2, segments.begin(), segments.end());
    write(dir, "segments.jpg", cg::makeData(bytes));
  }
  auto gif = ZQImageEncoder::encodeImage(ui::Image::imageWithCGImage(sample(9, 7, 4, true)), ZQImageTypeGIF, 1);
  if (gif && gif->size() > 13) {
    ns::Bytes bytes = *gif;
    const std::size_t at = 13 + ((bytes[10] & 0x80) ? 3u * (1u << ((bytes[10] & 7) + 1)) : 0u);
    ns::Bytes comments = {0x21, 0xFE};
    for (int i = 0; i < 4; ++i) {
      comments.push_back(255);
      comments.resize(comments.size() + 255, 'c');
    }
    comments.push_back(0);
    bytes.insert(bytes.begin() + std::ptrdiff_t(at), comments.begin(), comments.end());
    write(dir, "comments.gif", cg::makeData(bytes));
    // More frames than the bound: shown as the still first frame.
    ns::Bytes many = *gif;
    const std::uint8_t empty[12] = {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 0};
    for (int i = 0; i < 4100; ++i) many.insert(many.end() - 1, empty, empty + sizeof empty);
    write(dir, "frames-past-bound.gif", cg::makeData(many));
    // As many frames as the bound: it animates.
    ns::Bytes bound = *gif;
    for (int i = 1; i < 4096; ++i) bound.insert(bound.end() - 1, empty, empty + sizeof empty);
    write(dir, "frames-at-bound.gif", cg::makeData(bound));
  }
  // An icon of one member more than the bound, every entry naming the same PNG: read as its first.
  if (auto png = ZQImageEncoder::encodeImage(ui::Image::imageWithCGImage(sample(4, 4, 5, true)), ZQImageTypePNG, 1)) {
    const std::uint32_t members = 4097, at = 6 + 16 * members;
    ns::Bytes ico = {0, 0, 1, 0, std::uint8_t(members), std::uint8_t(members >> 8)};
    for (std::uint32_t i = 0; i < members; ++i) {
      ico.insert(ico.end(), {4, 4, 0, 0, 1, 0, 32, 0});
      for (std::uint32_t v : {std::uint32_t(png->size()), at})
        ico.insert(ico.end(), {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)});
    }
    ico.insert(ico.end(), png->begin(), png->end());
    write(dir, "members-past-bound.ico", cg::makeData(ico));
  }
  // A GIF whose code stream breaks after its first pixel: growing and whole give one picture.
  write(dir, "broken-after-one-pixel.gif",
        cg::makeData(ns::Bytes{'G', 'I', 'F', '8', '9', 'a', 2, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 0xFF, 0, 0, 0x2C, 0, 0,
                               0, 0, 2, 0, 1, 0, 0, 2, 2, 0xCC, 0x0B, 0, 0x3B}));
  // An animated PNG of 600 frames of one pixel after its first: a table of many frames.
  if (apng && apng->size() > 33) {
    ns::Bytes head(apng->begin(), apng->begin() + 33), out;
    out = head;
    ns::Bytes actl;
    putBE32(actl, 601);
    putBE32(actl, 0);
    chunk(out, "acTL", actl);
    std::uint32_t sequence = 0;
    auto fctl = [&](std::uint32_t w, std::uint32_t h) {
      ns::Bytes b;
      putBE32(b, sequence++);
      putBE32(b, w);
      putBE32(b, h);
      putBE32(b, 0);
      putBE32(b, 0);
      b.insert(b.end(), {0, 1, 0, 10, 0, 0});
      chunk(out, "fcTL", b);
    };
    const std::uint32_t w = (std::uint32_t((*apng)[16]) << 24) | (std::uint32_t((*apng)[17]) << 16) |
                            (std::uint32_t((*apng)[18]) << 8) | (*apng)[19];
    const std::uint32_t h = (std::uint32_t((*apng)[20]) << 24) | (std::uint32_t((*apng)[21]) << 16) |
                            (std::uint32_t((*apng)[22]) << 8) | (*apng)[23];
    fctl(w, h);
    // The first frame's image data as it stands in the encoded file.
    for (std::size_t off = 33; off + 12 <= apng->size();) {
      const std::uint32_t len = (std::uint32_t((*apng)[off]) << 24) | (std::uint32_t((*apng)[off + 1]) << 16) |
                                (std::uint32_t((*apng)[off + 2]) << 8) | (*apng)[off + 3];
      if (std::memcmp(apng->data() + off + 4, "IDAT", 4) == 0)
        out.insert(out.end(), apng->begin() + std::ptrdiff_t(off), apng->begin() + std::ptrdiff_t(off + len + 12));
      off += std::size_t(len) + 12;
    }
    for (int i = 0; i < 600; ++i) {
      fctl(1, 1);
      ns::Bytes fdat;
      putBE32(fdat, sequence++);
      fdat.insert(fdat.end(), {0x78, 0x9C, 0x03, 0x00});
      chunk(out, "fdAT", fdat);
    }
    chunk(out, "IEND", {});
    write(dir, "many-frames.png", cg::makeData(out));
  }
  return 0;
}
