/*
 * Reads the chunk structure of PNG data for animated PNG in two passes over the bytes. The first
 * pass only counts chunks up to "IEND", so the chunk list can be charged to the meter and
 * allocated once at its full size. The second pass records each chunk and the "acTL", "fcTL" and
 * "fdAT" fields. The order and frame checks that follow decide the result: a broken animation rule
 * returns the info with an empty frame list, so callers show the still image, while a broken
 * structure returns nullptr. ZQPNGCopyFrameData then uses the frame table and the shared-chunk
 * list to assemble one frame as a self-contained PNG.
 */
#include "image/codec/ZQPNGInfo.h"

#include <zlib.h>

#include <cstring>

#include "platform/graphics/Codecs.h"
#include "platform/graphics/DecodeMeter.h"

namespace {

constexpr std::uint32_t kIHDR = ZQFourCC("IHDR"), kIDAT = ZQFourCC("IDAT"), kIEND = ZQFourCC("IEND"),
                        kacTL = ZQFourCC("acTL"), kfcTL = ZQFourCC("fcTL"), kfdAT = ZQFourCC("fdAT");
constexpr std::uint64_t kMaxChunkLength = 0x7FFFFFFF;  // the format's own limit
// A walk lists at most this many chunks (frames split their data over a few each): data with more
// is not walked, and is shown as its still image.
constexpr std::size_t kMaxChunks = 8 * io::codec::kMaxFrames;

std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}
std::uint16_t be16(const std::uint8_t* p) { return std::uint16_t((p[0] << 8) | p[1]); }
// The type bytes are copied raw in host order, the same memory order ZQFourCC builds, so they
// compare with the constants without any byte swapping.
std::uint32_t fourccAt(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
void appendBE32(std::uint8_t* p, std::uint32_t v) {
  p[0] = std::uint8_t(v >> 24), p[1] = std::uint8_t(v >> 16), p[2] = std::uint8_t(v >> 8), p[3] = std::uint8_t(v);
}

}  // namespace

std::uint32_t ZQPNGChunkCRC(const std::uint8_t* type, const std::uint8_t* data, std::size_t length) {
  // The chunk CRC covers the four type bytes and then the data, so the type seeds the running
  // value.
  uLong crc = crc32(0, type, 4);
  // zlib takes lengths in 32-bit pieces.
  while (length > 0) {
    // Pieces of at most 2^30 bytes always fit zlib's uInt length, even when size_t is wider.
    uInt piece = length > 0x40000000 ? 0x40000000 : uInt(length);
    crc = crc32(crc, data, piece);
    data += piece;
    length -= piece;
  }
  return std::uint32_t(crc);
}

std::unique_ptr<ZQPNGInfo> ZQParsePNGChunks(const std::uint8_t* data, std::size_t length, io::DecodeMeter* meter) {
  if (!data || length < 32 || std::memcmp(data, "\x89PNG\r\n\x1a\n", 8) != 0) return nullptr;
  const std::uint64_t total = length;
  // The chunks are counted first, so the list is made once at its size and charged as such; the
  // count stops at its next step once the decode is no longer wanted.
  std::size_t count = 0;
  // Each chunk needs at least 12 bytes: length, type and CRC, with the data between them.
  for (std::uint64_t at = 8; at + 12 <= total; ++count) {
    // Hitting kMaxChunks gives nullptr. The meter is polled only once every 4096 chunks, keeping
    // the count cheap.
    if (count == kMaxChunks || (count % 4096 == 4095 && meter && !meter->goOn())) return nullptr;
    const std::uint64_t len = be32(data + at);
    // A length above the format limit, or one that runs past the end of the data, makes the whole
    // parse fail.
    if (len > kMaxChunkLength || at + len + 12 > total) return nullptr;
    if (fourccAt(data + at + 4) == kIEND) {
      ++count;
      break;
    }
    at += len + 12;
  }
  // The charge is sized from the count just taken; if the meter refuses it, nothing is allocated.
  io::DecodeCharge listed(meter, std::uint64_t(count) * sizeof(ZQPNGChunk));
  if (!listed.ok()) return nullptr;
  std::vector<ZQPNGChunk> chunks;
  chunks.reserve(count);
  bool invalid = false;
  std::uint32_t actlFrames = 0, actlPlays = 0, fctlCount = 0;
  std::int64_t lastSequence = -1;
  std::uint64_t off = 8;
  // "fcTL" and "fdAT" share one sequence counter. Starting from -1, the first must be 0 and each
  // later one exactly one higher, so the order is fcTL 0, fdAT 1, fcTL 2 and so on. A body shorter
  // than 5 bytes is marked invalid.
  auto sequenceCheck = [&](const std::uint8_t* body, std::uint32_t len) {
    if (len < 5) {
      invalid = true;
      return;
    }
    std::int64_t seq = be32(body);
    if (seq != lastSequence + 1) invalid = true;
    lastSequence = seq;
  };
  while (off + 12 <= total) {
    const std::uint8_t* p = data + off;
    const std::uint64_t len = be32(p);
    if (len > kMaxChunkLength || off + len + 12 > total) return nullptr;
    ZQPNGChunk c;
    c.offset = off;
    c.length = std::uint32_t(len);
    c.fourcc = fourccAt(p + 4);
    c.crc = be32(p + 8 + len);
    chunks.push_back(c);
    off += len + 12;
    const std::uint8_t* body = p + 8;
    if (c.fourcc == kIEND) break;
    if (c.fourcc == kacTL) {
      if (len == 8) {
        actlFrames = be32(body);
        actlPlays = be32(body + 4);
      } else {
        invalid = true;
      }
    } else if (c.fourcc == kfcTL) {
      if (len != 26) invalid = true;
      else ++fctlCount;
      sequenceCheck(body, c.length);
    } else if (c.fourcc == kfdAT) {
      sequenceCheck(body, c.length);
    }
  }
  // A usable PNG starts with a 13-byte IHDR and has at least three chunks; anything else is no PNG
  // here.
  if (chunks.size() < 3 || chunks[0].fourcc != kIHDR || chunks[0].length != 13) return nullptr;

  auto info = std::make_unique<ZQPNGInfo>();
  const std::uint8_t* ihdr = data + chunks[0].offset + 8;
  info->width = be32(ihdr);
  info->height = be32(ihdr + 4);
  info->bitDepth = ihdr[8];
  info->colorType = ihdr[9];
  info->compressionMethod = ihdr[10];
  info->filterMethod = ihdr[11];
  info->interlaceMethod = ihdr[12];
  info->chunks = std::move(chunks);
  const auto& ch = info->chunks;

  // From here on, every failure returns the header and chunk list with no frames. The acTL frame
  // count must match the number of fcTL chunks, the count must be non-zero and within kMaxFrames,
  // and the data must end in IEND.
  if (invalid || actlFrames != fctlCount || fctlCount == 0 || fctlCount > io::codec::kMaxFrames ||
      ch.back().fourcc != kIEND)
    return info;

  // Order rules.
  bool seenACTL = false, seenFCTL = false, seenIDAT = false, idatRunEnded = false;
  bool firstFrameIsDefault = false, firstFCTLSeen = false;
  // The order rules are checked in this loop. IHDR comes only first, there is a single acTL, and
  // each fcTL is followed directly by fdAT or IDAT. Every fdAT follows an fcTL or another fdAT,
  // and the IDATs form one unbroken run.
  for (std::size_t i = 0; i < ch.size(); ++i) {
    const std::uint32_t t = ch[i].fourcc;
    const std::uint32_t prev = i > 0 ? ch[i - 1].fourcc : 0;
    if (t == kIHDR && i != 0) return info;
    if (t == kacTL) {
      if (seenACTL) return info;
      seenACTL = true;
    } else if (t == kfcTL) {
      if (i + 1 >= ch.size()) return info;
      const std::uint32_t next = ch[i + 1].fourcc;
      if (next != kfdAT && next != kIDAT) return info;
      if (!firstFCTLSeen) {
        firstFCTLSeen = true;
        // When the first fcTL is followed by IDAT, the default image is also frame 0.
        firstFrameIsDefault = next == kIDAT;
      }
      seenFCTL = true;
    } else if (t == kIDAT) {
      if (idatRunEnded) return info;
      seenIDAT = true;
    } else if (t == kfdAT) {
      if (prev != kfdAT && prev != kfcTL) return info;
    }
    // The run ends at the first non-IDAT chunk after an IDAT; any later IDAT fails the check
    // above.
    if (seenIDAT && t != kIDAT) idatRunEnded = true;
  }
  if (!seenACTL || !seenFCTL || !seenIDAT) return info;

  // Frames. Each frame must lie inside the canvas (so offsets from the bottom edge exist).
  std::vector<ZQPNGFrameInfo> frames;
  // The charge grows to cover the frame table on top of the chunk list.
  if (!listed.reset(std::uint64_t(ch.size()) * sizeof(ZQPNGChunk) + std::uint64_t(fctlCount) * sizeof(ZQPNGFrameInfo)))
    return nullptr;
  frames.reserve(fctlCount);
  std::vector<std::uint32_t> shared;
  std::uint64_t sharedSize = 0;
  std::uint32_t insertIndex = 0;
  bool insertFound = false;
  for (std::uint32_t i = 0; i < ch.size(); ++i) {
    const ZQPNGChunk& c = ch[i];
    if (c.fourcc == kIDAT && !insertFound) {
      insertIndex = i;
      insertFound = true;
    }
    if (c.fourcc == kacTL) continue;
    if (c.fourcc == kfcTL) {
      const std::uint8_t* b = data + c.offset + 8;
      ZQPNGFrameInfo f;
      // The frame's data chunks start right after its fcTL.
      f.chunkIndex = i + 1;
      f.sequence = be32(b);
      f.width = be32(b + 4);
      f.height = be32(b + 8);
      f.xOffset = be32(b + 12);
      f.yOffset = be32(b + 16);
      f.delayNum = be16(b + 20);
      f.delayDen = be16(b + 22);
      f.disposeOp = b[24];
      f.blendOp = b[25];
      // The sums are taken in 64 bits. For example, an xOffset of 0xFFFFFFFF plus a width of 2
      // would wrap to 1 in 32 bits and slip past the canvas check.
      if (f.width == 0 || f.height == 0 || std::uint64_t(f.xOffset) + f.width > info->width ||
          std::uint64_t(f.yOffset) + f.height > info->height)
        return info;
      frames.push_back(f);
      continue;
    }
    if (c.fourcc == kIDAT) {
      // IDAT counts as frame data only when the default image is frame 0; otherwise IDAT belongs
      // to no frame.
      if (firstFrameIsDefault && !frames.empty()) {
        frames.back().chunkCount++;
        frames.back().chunkSize += std::uint64_t(c.length) + 12;
      }
      continue;
    }
    if (c.fourcc == kfdAT) {
      if (frames.empty()) return info;
      frames.back().chunkCount++;
      frames.back().chunkSize += std::uint64_t(c.length) + 12;
      continue;
    }
    // A frame's PNG repeats only what decoding it reads: text, colour profiles and the like are
    // left out rather than copied into every frame.
    const std::uint8_t* type = data + c.offset + 4;
    // Only chunks the platform codec reads, and only those within the small-chunk size, are
    // repeated in each frame's PNG.
    if (!io::codec::pngChunkIsDecoded(type) || (c.fourcc != kIDAT && c.length > io::codec::kMaxPNGSmallChunk))
      continue;
    shared.push_back(i);
    sharedSize += std::uint64_t(c.length) + 12;
  }
  // The frame list has not been stored yet, so this return leaves the info with no frames.
  for (const auto& f : frames)
    if (f.chunkCount == 0) return info;  // a frame without image data
  info->frames = std::move(frames);
  info->loopCount = actlPlays;
  info->sharedChunks = std::move(shared);
  info->sharedSize = sharedSize;
  info->sharedInsertIndex = insertIndex;
  info->firstFrameIsDefaultImage = firstFrameIsDefault;
  return info;
}

ns::Bytes ZQPNGCopyFrameData(const ZQPNGInfo& info, const std::uint8_t* data, std::size_t length,
                             std::uint32_t index) {
  if (index >= info.frames.size()) return {};
  const ZQPNGFrameInfo& frame = info.frames[index];
  const bool idatFrame = index == 0 && info.firstFrameIsDefaultImage;
  // The size is the 8-byte signature plus the shared chunks and the frame chunks. Each fdAT loses
  // its 4-byte sequence number when it becomes IDAT. For example, fdAT chunks with lengths 1000
  // and 500 (chunkSize 1524) become IDATs of 996 and 496 bytes, 1516 bytes in all.
  std::uint64_t size = info.sharedSize + frame.chunkSize + 8;
  if (!idatFrame) size -= std::uint64_t(4) * frame.chunkCount;
  if (size > length + 8 || size > (std::uint64_t(1) << 40)) return {};
  ns::Bytes out;
  out.reserve(std::size_t(size));
  const std::uint8_t sig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  out.insert(out.end(), sig, sig + 8);
  auto copyChunk = [&](const ZQPNGChunk& c) {
    const std::uint8_t* p = data + c.offset;
    out.insert(out.end(), p, p + c.length + 12);
  };
  bool frameWritten = false;
  auto writeFrame = [&] {
    frameWritten = true;
    for (std::uint32_t k = 0; k < frame.chunkCount; ++k) {
      const std::uint64_t ci = std::uint64_t(frame.chunkIndex) + k;
      if (ci >= info.chunks.size()) return;
      const ZQPNGChunk& c = info.chunks[std::size_t(ci)];
      if (c.fourcc == kIDAT) {
        copyChunk(c);
        continue;
      }
      if (c.length < 4) continue;
      const std::uint8_t* body = data + c.offset + 8 + 4;
      const std::uint32_t n = c.length - 4;
      std::uint8_t head[8];
      appendBE32(head, n);
      std::memcpy(head + 4, "IDAT", 4);
      out.insert(out.end(), head, head + 8);
      out.insert(out.end(), body, body + n);
      std::uint8_t crc[4];
      appendBE32(crc, ZQPNGChunkCRC(head + 4, body, n));
      out.insert(out.end(), crc, crc + 4);
    }
  };
  for (std::uint32_t si : info.sharedChunks) {
    // The frame data goes in just before the first shared chunk at or past the original first
    // IDAT, which is where that IDAT stood.
    if (!frameWritten && si >= info.sharedInsertIndex) writeFrame();
    const ZQPNGChunk& c = info.chunks[si];
    // IHDR is rebuilt with the frame's own width and height and a fresh CRC. The other header
    // fields are kept.
    if (c.fourcc == kIHDR) {
      std::uint8_t ihdr[25];
      appendBE32(ihdr, 13);
      std::memcpy(ihdr + 4, "IHDR", 4);
      appendBE32(ihdr + 8, frame.width);
      appendBE32(ihdr + 12, frame.height);
      ihdr[16] = info.bitDepth, ihdr[17] = info.colorType, ihdr[18] = info.compressionMethod;
      ihdr[19] = info.filterMethod, ihdr[20] = info.interlaceMethod;
      appendBE32(ihdr + 21, ZQPNGChunkCRC(ihdr + 4, ihdr + 8, 13));
      out.insert(out.end(), ihdr, ihdr + 25);
    } else {
      copyChunk(c);
    }
  }
  // If no shared chunk lies past the insert point, the frame data ends the output.
  if (!frameWritten) writeFrame();
  return out;
}
