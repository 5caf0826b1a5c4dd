// Byte streams: reading data and files piece by piece to the end, statuses and failures of
// missing files, writing to memory and files (replacing or appending).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/core/Uuid.h"
#include "platform/foundation/Stream.h"

namespace {

// Reads fixed-size pieces until read returns 0 (end) or a negative value (error), and appends only
// the n bytes each call filled. With piece 7 and the 20-byte text, the calls return 7, 7, 6 and
// then 0.
std::string readAll(ns::InputStream& s, std::size_t piece) {
  std::string out;
  std::vector<std::uint8_t> buffer(piece);
  for (;;) {
    long n = s.read(buffer.data(), buffer.size());
    if (n <= 0) break;
    out.append(buffer.begin(), buffer.begin() + n);
  }
  return out;
}

// A fresh UUID in the name keeps separate runs from sharing a file. Nothing is created on disk
// here.
std::string tempPath() {
  return (std::filesystem::temp_directory_path() / ("gamehost-stream-" + ns::makeUUIDString())).string();
}

}  // namespace

TEST(Stream, InputStreamsReadToTheEnd) {
  std::string text = "0123456789abcdefghij";
  std::string path = tempPath();
  std::ofstream(path) << text;
  // Pieces of 1, 3 and 7 bytes do not all divide the 20 bytes evenly, and 64 is larger than the
  // whole text, so the short last read and the single-read case are both covered.
  for (std::size_t piece : {1u, 3u, 7u, 64u}) {
    // The same sequence of checks runs on a memory-backed, a path-backed and a file-URL-backed
    // stream, so all three must report the same statuses.
    for (auto stream : {ns::InputStream::inputStreamWithData(ns::Bytes(text.begin(), text.end())),
                        ns::InputStream::inputStreamWithFileAtPath(path),
                        ns::InputStream::inputStreamWithURL(ns::URL::fileURLWithPath(path))}) {
      EXPECT_EQ(stream->streamStatus(), ns::NSStreamStatusNotOpen);
      stream->open();
      EXPECT_TRUE(stream->hasBytesAvailable());
      EXPECT_EQ(readAll(*stream, piece), text) << piece;
      EXPECT_EQ(stream->streamStatus(), ns::NSStreamStatusAtEnd);
      std::uint8_t b;
      // Once the stream is at its end, a further read gives 0, not the -1 of a failed stream.
      EXPECT_EQ(stream->read(&b, 1), 0);
      stream->close();
      EXPECT_EQ(stream->streamStatus(), ns::NSStreamStatusClosed);
      EXPECT_FALSE(stream->copyStream());
    }
  }
  std::filesystem::remove(path);
  // Only file URLs yield an input stream; an http URL gives an empty result.
  EXPECT_FALSE(ns::InputStream::inputStreamWithURL(ns::URL::URLWithString("http://example.com/x")));
}

TEST(Stream, AMissingFileFailsWhenOpened) {
  auto stream = ns::InputStream::inputStreamWithFileAtPath(tempPath());
  stream->open();
  EXPECT_EQ(stream->streamStatus(), ns::NSStreamStatusError);
  ASSERT_TRUE(stream->streamError());
  EXPECT_EQ(stream->streamError()->domain(), ns::NSCocoaErrorDomain);
  std::uint8_t b;
  // A stream that failed to open reports -1 from read, unlike the 0 returned at the end of data.
  EXPECT_EQ(stream->read(&b, 1), -1);
}

TEST(Stream, OutputStreamsWriteToMemoryAndFiles) {
  auto memory = ns::OutputStream::outputStreamToMemory();
  std::uint8_t abc[] = {'a', 'b', 'c'};
  EXPECT_EQ(memory->write(abc, 3), -1);  // not open yet
  memory->open();
  EXPECT_EQ(memory->write(abc, 3), 3);
  EXPECT_EQ(memory->write(abc, 2), 2);
  // The memory stream keeps every write in order, so the property holds all five bytes from the
  // two writes.
  EXPECT_EQ(*memory->propertyForKey(ns::NSStreamDataWrittenToMemoryStreamKey).bytes(),
            (ns::Bytes{'a', 'b', 'c', 'a', 'b'}));

  std::string path = tempPath();
  // The two non-appending opens each truncate the file and write "abc", and the appending open
  // then adds "abc".
  for (bool append : {false, false, true}) {
    auto file = ns::OutputStream::outputStreamToFileAtPath(path, append);
    file->open();
    EXPECT_TRUE(file->hasSpaceAvailable());
    EXPECT_EQ(file->write(abc, 3), 3);
    file->close();
  }
  std::ifstream in(path);
  std::string contents((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(contents, "abcabc");  // replaced twice, then appended
  std::filesystem::remove(path);
}
