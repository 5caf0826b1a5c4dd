// JPEG 2000 (JP2 files and bare codestreams) through OpenJPEG over memory. The codestream is
// decoded once the data is complete; the header alone already gives the size.
#include <openjpeg.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/graphics/Codecs.h"
#include "platform/graphics/ImageIO.h"

namespace io::codec {

namespace {

// A read-only view of the whole data for OpenJPEG's stream callbacks; pos is the next byte to hand
// over and the callbacks keep it within 0..size, so size - pos never wraps.
struct ReadStream {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t pos = 0;
};

// Copies up to n bytes from pos and returns how many; at the end it returns (OPJ_SIZE_T)-1, which
// the library takes as end of stream. Example: size 100, pos 90, n 64 copies 10 bytes, and the
// next call returns -1.
OPJ_SIZE_T readBytes(void* buffer, OPJ_SIZE_T n, void* user) {
  auto* s = static_cast<ReadStream*>(user);
  if (s->pos >= s->size) return static_cast<OPJ_SIZE_T>(-1);
  std::size_t take = std::min<std::size_t>(n, s->size - s->pos);
  std::memcpy(buffer, s->data + s->pos, take);
  s->pos += take;
  return take;
}
// A negative skip, or one past the data, parks pos at the end and reports -1, so the library fails
// instead of reading beyond the buffer.
OPJ_OFF_T skipRead(OPJ_OFF_T n, void* user) {
  auto* s = static_cast<ReadStream*>(user);
  if (n < 0 || static_cast<std::uint64_t>(n) > s->size - s->pos) {
    s->pos = s->size;
    return -1;
  }
  s->pos += static_cast<std::size_t>(n);
  return n;
}
// Absolute seeks may land on size itself (the end) but not past it.
OPJ_BOOL seekRead(OPJ_OFF_T to, void* user) {
  auto* s = static_cast<ReadStream*>(user);
  if (to < 0 || static_cast<std::uint64_t>(to) > s->size) return OPJ_FALSE;
  s->pos = static_cast<std::size_t>(to);
  return OPJ_TRUE;
}

// An output buffer the encoder can seek back into: bytes grows to cover pos, so rewriting earlier
// bytes overwrites them in place.
struct WriteStream {
  ns::Bytes bytes;
  std::size_t pos = 0;
};

// Writes that would take the output past 2 GiB are refused with -1; otherwise the buffer grows as
// needed. Example: pos 10, n 20 with 15 bytes held grows it to 30 bytes.
OPJ_SIZE_T writeBytes(void* buffer, OPJ_SIZE_T n, void* user) {
  auto* s = static_cast<WriteStream*>(user);
  if (s->pos + n > (std::size_t(1) << 31)) return static_cast<OPJ_SIZE_T>(-1);
  if (s->pos + n > s->bytes.size()) s->bytes.resize(s->pos + n);
  std::memcpy(s->bytes.data() + s->pos, buffer, n);
  s->pos += n;
  return n;
}
// Skipping past the end grows the buffer, and the resize fills the gap with zeros.
OPJ_OFF_T skipWrite(OPJ_OFF_T n, void* user) {
  auto* s = static_cast<WriteStream*>(user);
  if (n < 0) return -1;
  s->pos += static_cast<std::size_t>(n);
  if (s->pos > s->bytes.size()) s->bytes.resize(s->pos);
  return n;
}
// Seeking past the end grows the buffer the same way; seeking back keeps the bytes already
// written.
OPJ_BOOL seekWrite(OPJ_OFF_T to, void* user) {
  auto* s = static_cast<WriteStream*>(user);
  if (to < 0) return OPJ_FALSE;
  s->pos = static_cast<std::size_t>(to);
  if (s->pos > s->bytes.size()) s->bytes.resize(s->pos);
  return OPJ_TRUE;
}

// Drops the library's messages; a failure still shows as a false or null return.
void quiet(const char*, void*) {}

// Owns the OpenJPEG objects of one decode or encode.
struct Session {
  opj_codec_t* codec = nullptr;
  opj_stream_t* stream = nullptr;
  opj_image_t* image = nullptr;
  // Frees whatever was created, in reverse order of creation; null members are skipped, so an
  // early return at any stage leaves nothing behind.
  ~Session() {
    if (image) opj_image_destroy(image);
    if (stream) opj_stream_destroy(stream);
    if (codec) opj_destroy_codec(codec);
  }
  // Needs codec already created, so each caller runs it right after creating the codec.
  void silence() {
    opj_set_error_handler(codec, quiet, nullptr);
    opj_set_warning_handler(codec, quiet, nullptr);
    opj_set_info_handler(codec, quiet, nullptr);
  }
};

// A bare codestream begins with the start-of-codestream marker FF 4F; any other data is opened as
// a JP2 file.
bool isCodestream(const cg::DataRef& d) { return d->size() >= 2 && (*d)[0] == 0xFF && (*d)[1] == 0x4F; }

// Reads only the header: s.image gets the picture area and component layout but no samples yet.
// The stream keeps a pointer to rs with no free function, so rs must outlive the Session, which is
// why callers declare it first.
bool openForReading(Session& s, ReadStream& rs, bool codestream) {
  s.codec = opj_create_decompress(codestream ? OPJ_CODEC_J2K : OPJ_CODEC_JP2);
  if (!s.codec) return false;
  s.silence();
  opj_dparameters_t params;
  opj_set_default_decoder_parameters(&params);
  if (!opj_setup_decoder(s.codec, &params)) return false;
  s.stream = opj_stream_create(1 << 16, OPJ_TRUE);
  if (!s.stream) return false;
  opj_stream_set_user_data(s.stream, &rs, nullptr);
  opj_stream_set_user_data_length(s.stream, rs.size);
  opj_stream_set_read_function(s.stream, readBytes);
  opj_stream_set_skip_function(s.stream, skipRead);
  opj_stream_set_seek_function(s.stream, seekRead);
  return opj_read_header(s.stream, s.codec, &s.image) && s.image;
}

// The components as 8-bit straight values; only whole-resolution components are taken.
bool usableComponents(const opj_image_t* img) {
  // Accepts one to four components, each at full resolution (dx and dy 1) with 1 to 16 bits a
  // sample.
  if (img->numcomps < 1 || img->numcomps > 4) return false;
  for (OPJ_UINT32 c = 0; c < img->numcomps; ++c) {
    const opj_image_comp_t& comp = img->comps[c];
    if (comp.dx != 1 || comp.dy != 1 || comp.prec < 1 || comp.prec > 16) return false;
  }
  return true;
}

std::uint8_t sample(const opj_image_comp_t& comp, std::size_t i) {
  std::int64_t v = comp.data[i];
  if (comp.sgnd) v += std::int64_t(1) << (comp.prec - 1);
  std::int64_t max = (std::int64_t(1) << comp.prec) - 1;
  v = std::clamp<std::int64_t>(v, 0, max);
  return static_cast<std::uint8_t>(comp.prec == 8 ? v : (v * 255 + max / 2) / max);
}

class JPEG2000Decoder : public Decoder {
 public:
  // Reads the header anew on each update, complete or not. width_ is cleared first so that any
  // failure leaves count() at 0.
  void update(const cg::DataRef& data, bool final, DecodeMeter&) override {
    data_ = data;
    final_ = final;
    width_ = height_ = 0;
    ReadStream rs{data->data(), data->size()};
    Session s;
    if (!openForReading(s, rs, isCodestream(data))) return;
    // Width and height are the corners' differences, taken in 64 bits before the size check.
    std::uint64_t w = s.image->x1 - s.image->x0, h = s.image->y1 - s.image->y0;
    if (!sizeAllowed(w, h) || !usableComponents(s.image)) return;
    width_ = static_cast<std::size_t>(w);
    height_ = static_cast<std::size_t>(h);
    // Two components are read as gray and alpha, four as RGBA.
    alpha_ = s.image->numcomps == 2 || s.image->numcomps == 4;
  }
  std::size_t count() const override { return width_ ? 1 : 0; }
  // Up to four components of 4-byte samples, doubled for the library's working copies. Example:
  // 1000 x 1000 gives 32,000,000 bytes.
  std::uint64_t bufferBytes(std::size_t) const override { return std::uint64_t(width_) * height_ * 4 * 4 * 2; }
  ns::Dictionary frameProperties(std::size_t) const override {
    ns::Dictionary p;
    p.setObject(ns::Value(static_cast<unsigned long long>(width_)), kCGImagePropertyPixelWidth);
    p.setObject(ns::Value(static_cast<unsigned long long>(height_)), kCGImagePropertyPixelHeight);
    p.setObject(ns::Value(alpha_), kCGImagePropertyHasAlpha);
    return p;
  }
  // Decodes only frame 0, and only once the data is final; the header is read again because update
  // keeps no OpenJPEG session.
  cg::ImageRef decode(std::size_t index, DecodeMeter& meter) override {
    if (index != 0 || !width_ || !final_) return nullptr;
    ReadStream rs{data_->data(), data_->size()};
    Session s;
    if (!openForReading(s, rs, isCodestream(data_))) return nullptr;
    // The library holds every component as 32-bit samples (and its tiles' working copies) beside
    // the bitmap made of them.
    DecodeCharge charge(&meter, bufferBytes(0) + std::uint64_t(width_) * height_ * 4);
    // Stops when the meter cannot grant the bytes or the decode is no longer wanted.
    if (!charge.ok() || !meter.goOn()) return nullptr;
    if (!opj_decode(s.codec, s.stream, s.image) || !opj_end_decompress(s.codec, s.stream)) return nullptr;
    const opj_image_t* img = s.image;
    if (!usableComponents(img)) return nullptr;
    const std::size_t n = width_ * height_;
    // Every component must hold at least width x height samples, because the loop below indexes
    // each one up to n.
    for (OPJ_UINT32 c = 0; c < img->numcomps; ++c)
      if (!img->comps[c].data || std::size_t(img->comps[c].w) * img->comps[c].h < n) return nullptr;
    // sYCC pictures are turned into RGB by the full-range YCbCr formulas, with the chroma centred
    // on 128.
    bool ycc = img->color_space == OPJ_CLRSPC_SYCC && img->numcomps >= 3;
    ns::Bytes rgba(n * 4);
    bool opaque = true;
    for (std::size_t i = 0; i < n; ++i) {
      std::uint8_t* p = &rgba[i * 4];
      // Gray is copied into all three colour channels; a second component is alpha.
      if (img->numcomps <= 2) {
        p[0] = p[1] = p[2] = sample(img->comps[0], i);
        p[3] = img->numcomps == 2 ? sample(img->comps[1], i) : 255;
      } else {
        std::uint8_t r = sample(img->comps[0], i), g = sample(img->comps[1], i), b = sample(img->comps[2], i);
        if (ycc) {
          double y = r, cb = g - 128.0, cr = b - 128.0;
          r = static_cast<std::uint8_t>(std::clamp(std::lround(y + 1.402 * cr), 0L, 255L));
          g = static_cast<std::uint8_t>(std::clamp(std::lround(y - 0.344136 * cb - 0.714136 * cr), 0L, 255L));
          b = static_cast<std::uint8_t>(std::clamp(std::lround(y + 1.772 * cb), 0L, 255L));
        }
        p[0] = r, p[1] = g, p[2] = b;
        p[3] = img->numcomps == 4 ? sample(img->comps[3], i) : 255;
      }
      if (p[3] != 255) opaque = false;
    }
    // One flag drives both the conversion and the bitmap format: opaque only when no alpha
    // component exists and every pixel came out at 255, so four components all at 255 still give a
    // premultiplied bitmap.
    rgbaToNative(rgba.data(), n, opaque && !alpha_);
    return cg::makeImage(width_, height_, opaque && !alpha_ ? cg::kBitmapSkipFirstHost : cg::kBitmapPremultipliedFirstHost,
                         std::move(rgba));
  }

 private:
  cg::DataRef data_;
  bool final_ = false;
  bool alpha_ = false;
  std::size_t width_ = 0, height_ = 0;
};

}  // namespace

std::unique_ptr<Decoder> makeJPEG2000Decoder() { return std::make_unique<JPEG2000Decoder>(); }

bool encodeJPEG2000(const cg::Image& image, double quality, ns::Bytes& out) {
  const std::size_t w = image.width(), h = image.height();
  // Refuses empty pictures and sizes that sizeAllowed rejects.
  if (!w || !h || !sizeAllowed(w, h)) return false;
  const bool alpha = image.hasAlpha();
  // Straight B G R A in memory.
  ns::Bytes px = image.copyPixels(cg::kCGBitmapByteOrder32Little | cg::kCGImageAlphaFirst);
  if (px.size() < w * h * 4) return false;
  // Three or four unsigned 8-bit components, with no subsampling.
  const OPJ_UINT32 comps = alpha ? 4 : 3;
  opj_image_cmptparm_t parms[4];
  std::memset(parms, 0, sizeof parms);
  for (OPJ_UINT32 c = 0; c < comps; ++c) {
    parms[c].dx = parms[c].dy = 1;
    parms[c].w = static_cast<OPJ_UINT32>(w);
    parms[c].h = static_cast<OPJ_UINT32>(h);
    parms[c].prec = 8;
    parms[c].sgnd = 0;
  }
  Session s;
  s.image = opj_image_create(comps, parms, OPJ_CLRSPC_SRGB);
  if (!s.image) return false;
  s.image->x0 = s.image->y0 = 0;
  s.image->x1 = static_cast<OPJ_UINT32>(w);
  s.image->y1 = static_cast<OPJ_UINT32>(h);
  if (alpha) s.image->comps[3].alpha = 1;
  // Maps component c to its byte offset within a B G R A pixel; R (component 0) is read from byte
  // 2.
  static const int order[4] = {2, 1, 0, 3};  // B G R A in memory to R G B A components
  for (std::size_t i = 0; i < w * h; ++i)
    for (OPJ_UINT32 c = 0; c < comps; ++c) s.image->comps[c].data[i] = px[i * 4 + order[c]];

  opj_cparameters_t params;
  opj_set_default_encoder_parameters(&params);
  // One quality layer whose size is set by a compression ratio.
  params.tcp_numlayers = 1;
  params.cp_disto_alloc = 1;
  // Quality 1 is lossless; below it the compression ratio grows towards 50:1.
  quality = std::clamp(quality, 0.0, 1.0);
  // Example: quality 0.5 gives a ratio of 25.5:1 and quality 0 gives 50:1; quality 1 sets ratio 0
  // and the reversible transform, which is lossless.
  params.tcp_rates[0] = quality >= 1.0 ? 0.0f : static_cast<float>(1.0 + (1.0 - quality) * 49.0);
  if (quality >= 1.0) params.irreversible = 0;
  else params.irreversible = 1;
  // Applies the colour transform to the first three components.
  params.tcp_mct = 1;
  int levels = 1;
  while (levels < 6 && (std::min(w, h) >> levels) >= 1) ++levels;
  params.numresolution = levels;

  s.codec = opj_create_compress(OPJ_CODEC_JP2);
  if (!s.codec) return false;
  s.silence();
  if (!opj_setup_encoder(s.codec, &params, s.image)) return false;
  WriteStream ws;
  s.stream = opj_stream_create(1 << 16, OPJ_FALSE);
  if (!s.stream) return false;
  opj_stream_set_user_data(s.stream, &ws, nullptr);
  opj_stream_set_write_function(s.stream, writeBytes);
  opj_stream_set_skip_function(s.stream, skipWrite);
  opj_stream_set_seek_function(s.stream, seekWrite);
  // Any failing stage returns false and leaves out unchanged.
  if (!opj_start_compress(s.codec, s.image, s.stream) || !opj_encode(s.codec, s.stream) ||
      !opj_end_compress(s.codec, s.stream))
    return false;
  // Appends, keeping any bytes the caller already had in out.
  out.insert(out.end(), ws.bytes.begin(), ws.bytes.end());
  return true;
}

// ICNS: one PNG member per image, typed by its square size.
bool encodeICNS(const std::vector<EncodeFrame>& frames, ns::Bytes& out) {
  static const struct {
    std::size_t size;
    const char* type;
  } kTypes[] = {{16, "icp4"}, {32, "icp5"}, {64, "icp6"}, {128, "ic07"}, {256, "ic08"}, {512, "ic09"}, {1024, "ic10"}};
  if (frames.empty()) return false;
  ns::Bytes body;
  auto put32be = [](ns::Bytes& o, std::uint32_t v) {
    o.push_back(std::uint8_t(v >> 24)), o.push_back(std::uint8_t(v >> 16));
    o.push_back(std::uint8_t(v >> 8)), o.push_back(std::uint8_t(v));
  };
  // Each frame must be square with a size from the table; one bad frame rejects the whole
  // container.
  for (auto& f : frames) {
    if (!f.image || f.image->width() != f.image->height()) return false;
    const char* type = nullptr;
    for (auto& t : kTypes)
      if (t.size == f.image->width()) type = t.type;
    if (!type) return false;  // the container has no slot for this size
    ns::Bytes png;
    if (!encodePNG(*f.image, png, true)) return false;
    body.insert(body.end(), type, type + 4);
    // A member's length counts its own 8-byte type and length header. Example: a 1000-byte PNG is
    // stored with length 1008.
    put32be(body, static_cast<std::uint32_t>(png.size() + 8));
    body.insert(body.end(), png.begin(), png.end());
  }
  // The total with the 8-byte file header must stay below 0x7FFFFFFF to fit the 32-bit length
  // field.
  if (body.size() + 8 > 0x7FFFFFFF) return false;
  ns::Bytes o{'i', 'c', 'n', 's'};
  put32be(o, static_cast<std::uint32_t>(body.size() + 8));
  o.insert(o.end(), body.begin(), body.end());
  // The container is appended only after every member has been built, so out is left as it was
  // when any frame fails.
  out.insert(out.end(), o.begin(), o.end());
  return true;
}

}  // namespace io::codec
