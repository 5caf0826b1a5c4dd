// Bodies in the codings servers send them in, for tests that answer compressed: gzip, the zlib
// wrapper, or raw deflate.
#pragma once

#include "platform/core/Value.h"

namespace testing {

// The bytes deflated with zlib's window bits `windowBits`: 31 (15 + 16) for gzip, 15 for the
// zlib wrapper, -15 for raw deflate. Empty when zlib fails.
ns::Bytes compressedBytes(const ns::Bytes& input, int windowBits = 15 + 16);
// The input in gzip, after `emptyBlocks` empty deflate blocks (5 bytes each): a body whose coded
// form is long and whose decoded form is short, which compresses again to almost nothing.
ns::Bytes gzipAfterEmptyBlocks(const ns::Bytes& input, std::size_t emptyBlocks);

// The input in the zlib wrapper (the "deflate" coding), after `emptyBlocks` empty deflate blocks
// with dynamic Huffman codes (about 12 bytes each): the costliest input to inflate for the bytes it
// takes, each block building its code tables and decoding to nothing.
ns::Bytes deflateAfterEmptyDynamicBlocks(const ns::Bytes& input, std::size_t emptyBlocks);
// The input in the zlib wrapper with `blocksPerByte` of those empty blocks before each of its
// bytes: a body that gives a byte out for every so much decoding work.
ns::Bytes deflateWithEmptyDynamicBlocksBefore(const ns::Bytes& input, std::size_t blocksPerByte);

}  // namespace testing
