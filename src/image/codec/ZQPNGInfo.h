// The PNG chunk walker behind animated PNG: it checks the animation's chunk structure, lists the
// frames of each "fcTL", and rebuilds a stand-alone PNG for any frame. Also used by the animated
// PNG writer. Numbers in PNG data are big-endian; every length, offset and size is computed in
// 64 bits and checked against the data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/core/Value.h"
#include "platform/graphics/DecodeMeter.h"

struct ZQPNGChunk {
  std::uint64_t offset = 0;  // of the chunk's length field
  std::uint32_t fourcc = 0;  // the four type bytes as they stand in the data
  std::uint32_t length = 0;  // data length
  std::uint32_t crc = 0;     // as stored (never verified)
};

struct ZQPNGFrameInfo {
  std::uint32_t chunkIndex = 0;  // the first chunk after the frame's "fcTL"
  std::uint32_t chunkCount = 0;  // image-data chunks ("fdAT", or "IDAT" for the default image)
  std::uint64_t chunkSize = 0;   // their total size, each length + 12
  std::uint32_t sequence = 0, width = 0, height = 0, xOffset = 0, yOffset = 0;
  std::uint16_t delayNum = 0, delayDen = 0;
  std::uint8_t disposeOp = 0, blendOp = 0;
};

struct ZQPNGInfo {
  std::uint32_t width = 0, height = 0;
  std::uint8_t bitDepth = 0, colorType = 0, compressionMethod = 0, filterMethod = 0, interlaceMethod = 0;
  std::vector<ZQPNGChunk> chunks;
  std::vector<ZQPNGFrameInfo> frames;  // empty when the data is no valid animation
  std::uint32_t loopCount = 0;         // "acTL" plays; 0 = forever
  std::vector<std::uint32_t> sharedChunks;  // indexes of the chunks every frame's PNG repeats
  std::uint64_t sharedSize = 0;             // their total size, each length + 12
  std::uint32_t sharedInsertIndex = 0;      // the first "IDAT": where a frame's data goes
  bool firstFrameIsDefaultImage = false;

  std::uint32_t frameCount() const { return std::uint32_t(frames.size()); }
};

constexpr std::uint32_t ZQFourCC(const char (&t)[5]) {
  // The four bytes in memory order, as a host-order word.
  return std::uint32_t(std::uint8_t(t[0])) | (std::uint32_t(std::uint8_t(t[1])) << 8) |
         (std::uint32_t(std::uint8_t(t[2])) << 16) | (std::uint32_t(std::uint8_t(t[3])) << 24);
}

// nullptr when the data is no PNG, a chunk runs past the data, the header is broken, there are
// more chunks than a walk lists (8 for each frame an animation may have), or the decode is no
// longer wanted; otherwise the info, with no frames when the animation is invalid or has more
// frames than the bound. The list is charged to `meter` (when given) while it is made.
std::unique_ptr<ZQPNGInfo> ZQParsePNGChunks(const std::uint8_t* data, std::size_t length,
                                            io::DecodeMeter* meter = nullptr);

// A stand-alone PNG of frame `index` (its image data under a header of its size); empty on failure.
ns::Bytes ZQPNGCopyFrameData(const ZQPNGInfo& info, const std::uint8_t* data, std::size_t length, std::uint32_t index);

// CRC-32 of PNG chunks over `type` and `data`.
std::uint32_t ZQPNGChunkCRC(const std::uint8_t* type, const std::uint8_t* data, std::size_t length);
