// ZQImage, ZQFrameImage and ZQSpriteSheetImage: frames, durations, scales and coding.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "Fixtures.h"
#include "image/codec/UIImageZQImageCoder.h"
#include "image/codec/ZQImage.h"
#include "platform/graphics/ImageIO.h"
#include "platform/graphics/UIImage.h"
#include "platform/foundation/Bundle.h"
#include "platform/system/DeviceProfile.h"
#include "support/files/PipeFeeder.h"

namespace {

using namespace fixtures;
namespace fs = std::filesystem;

// A scratch folder for one test: the constructor makes a new folder under the system temp
// directory, and the destructor removes it along with everything written into it.
struct TempDir {
  fs::path path;
  TempDir() {
    // The name joins the process id with a per-process counter, so two folders in one run, or runs
    // side by side, get different paths; for example, process 4242's second TempDir is
    // gh-zqimage-4242-1.
    path = fs::temp_directory_path() / ("gh-zqimage-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++));
    fs::create_directories(path);
  }
  ~TempDir() { fs::remove_all(path); }
  // This function-local static starts at 0, and the constructor post-increments it, so the first
  // folder gets 0.
  static int& counter() {
    static int n = 0;
    return n;
  }
  std::string write(const std::string& name, const cg::DataRef& data) const {
    // The temporary stream closes at the end of this statement, so the bytes are written out
    // before the path is handed back for reading.
    std::ofstream(path / name, std::ios::binary).write(reinterpret_cast<const char*>(data->data()), long(data->size()));
    return (path / name).string();
  }
};

// Three 6 x 4 frames with loop count 2 and delays of 0.2, 0 and 0.005 s, read at scale 2.
TEST(ZQImage, AnimatedGIFFramesAndDurations) {
  cg::DataRef gif = encode(io::kUTTypeGIF, {solid(6, 4, 0xFFFF0000u), solid(6, 4, 0xFF00FF00u), solid(6, 4, 0xFF0000FFu)},
                           gifLoop(2), {0.2, 0, 0.005});
  auto img = ZQImage::imageWithData(gif, 2);
  ASSERT_TRUE(img);
  EXPECT_EQ(img->animatedImageType(), ZQImageTypeGIF);
  EXPECT_EQ(img->animatedImageFrameCount(), 3u);
  EXPECT_EQ(img->animatedImageLoopCount(), 2u);
  EXPECT_EQ(img->scale(), 2);
  // Point size is pixels divided by scale: 6 / 2 = 3.
  EXPECT_EQ(img->size().width, 3);
  // One frame's buffer is its row bytes times its 4 rows, and the memory size counts all 3 frames.
  EXPECT_EQ(img->animatedImageBytesPerFrame(), img->CGImage()->bytesPerRow() * 4);
  EXPECT_EQ(img->animatedImageMemorySize(), img->animatedImageBytesPerFrame() * 3);
  // The image hands back the data it was made from.
  EXPECT_EQ(img->animatedImageData(), gif);
  EXPECT_DOUBLE_EQ(img->animatedImageDurationAtIndex(0), 0.2);
  EXPECT_EQ(img->animatedImageDurationAtIndex(1), 0.10000000149011612);  // no delay: 0.1 s
  // A 0.005 s delay is expected to become the same value as no delay: 0.1 stored as a float, then
  // widened to double.
  EXPECT_EQ(img->animatedImageDurationAtIndex(2), 0.10000000149011612);
  EXPECT_EQ(words(img->animatedImageFrameAtIndex(1)->CGImage())[0], 0xFF00FF00u);
  // Frames are numbered 0 to 2, so index 3 gives no frame.
  EXPECT_FALSE(img->animatedImageFrameAtIndex(3));
  EXPECT_TRUE(ZQ_isDecodedForDisplay(img));

  // Frame contents must be the same with preloading on and after it is turned off again.
  img->setPreloadAllAnimatedImageFrames(true);
  EXPECT_TRUE(img->preloadAllAnimatedImageFrames());
  EXPECT_EQ(words(img->animatedImageFrameAtIndex(2)->CGImage())[0], 0xFF0000FFu);
  img->setPreloadAllAnimatedImageFrames(false);
  EXPECT_EQ(words(img->animatedImageFrameAtIndex(2)->CGImage())[0], 0xFF0000FFu);

  // A one-frame PNG reports no animated frames and no animated data.
  auto still = ZQImage::imageWithData(encode(io::kUTTypePNG, {pattern(4, 4, true)}));
  ASSERT_TRUE(still);
  EXPECT_EQ(still->animatedImageFrameCount(), 0u);
  EXPECT_FALSE(still->animatedImageData());
  // Empty data and 64 bytes of ones are not pictures, so no image is made.
  EXPECT_FALSE(ZQImage::imageWithData(cg::makeData({})));
  EXPECT_FALSE(ZQImage::imageWithData(cg::makeData(ns::Bytes(64, 1))));
}

// An animated image written to a keyed dictionary and read back keeps its frames and its scale;
// the scale is stored as a number under ZQImageScale.
TEST(ZQImage, KeyedCodingKeepsTheAnimation) {
  cg::DataRef gif = encode(io::kUTTypeGIF, {solid(4, 4, 0xFFFF0000u), solid(4, 4, 0xFF00FF00u)}, gifLoop(0));
  auto img = ZQImage::imageWithData(gif, 3);
  ns::Dictionary coder;
  img->encodeWithCoder(coder);
  EXPECT_EQ(coder["ZQImageScale"].number()->doubleValue(), 3);
  // imageWithCoder returns the base image type, and the cast shows the object really is a ZQImage.
  auto back = std::dynamic_pointer_cast<ZQImage>(ZQImage::imageWithCoder(coder));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->animatedImageFrameCount(), 2u);
  EXPECT_EQ(back->scale(), 3);
  // A still image goes through the plain image coding.
  auto still = ZQImage::imageWithData(encode(io::kUTTypePNG, {pattern(4, 4, true)}), 2);
  ns::Dictionary c2;
  still->encodeWithCoder(c2);
  // With no animation, the still image stores no ZQImageData entry, yet it reads back with scale 2
  // and pixels within one step of the original.
  EXPECT_FALSE(c2.contains("ZQImageData"));
  auto back2 = ZQImage::imageWithCoder(c2);
  ASSERT_TRUE(back2);
  EXPECT_EQ(back2->scale(), 2);
  EXPECT_LE(maxDiff(back2->CGImage(), still->CGImage()), 1);
}

TEST(ZQImage, ScalesFromFileNamesAndScreens) {
  struct Case {
    const char* path;
    double scale;
  };
  const Case cases[] = {{"abcd@2x.png", 2}, {"ab@2x.png", 1}, {"/a/b/icon@3x.gif", 3}, {"", 1}, {"dir/", 1},
                        {"name@1.5x.png", 1.5}, {"name@2x@3x.png", 3}, {"plain.png", 1}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(ZQImage::scaleFromPath(c.path), c.scale) << c.path;
  // The screen's own scale comes first, then larger scales going up, then smaller ones going down:
  // for 2 the order is 2, 3, 1.
  EXPECT_EQ(ZQImage::preferredScales(1), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(ZQImage::preferredScales(2), (std::vector<double>{2, 3, 1}));
  EXPECT_EQ(ZQImage::preferredScales(3), (std::vector<double>{3, 2, 1}));
}

// Image files go into a temp folder that becomes the main bundle, and the device profile is set to
// screen scale 2 for the lookups.
TEST(ZQImage, ImageNamedSearchesScaleSuffixes) {
  TempDir bundle;
  bundle.write("icon.png", encode(io::kUTTypePNG, {solid(2, 2, 0xFFFF0000u)}));
  bundle.write("icon@3x.png", encode(io::kUTTypePNG, {solid(6, 6, 0xFF0000FFu)}));
  bundle.write("anim.gif", encode(io::kUTTypeGIF, {solid(2, 2, 0xFF00FF00u)}));
  bundle.write("abcd@2x.png", encode(io::kUTTypePNG, {solid(4, 4, 0xFF00FF00u)}));
  ns::Bundle::setMainBundlePath(bundle.path.string());
  // A copy of the current profile is kept so it can be put back at the end.
  sys::DeviceProfile profile = *sys::DeviceProfile::current();
  sys::DeviceProfile twoX = profile;
  twoX.screenScale = 2;
  sys::DeviceProfile::setCurrent(twoX);
  auto icon = ZQImage::imageNamed("icon");
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->scale(), 3);  // 2 is missing; 3 comes before 1
  EXPECT_EQ(words(icon->CGImage())[0], 0xFF0000FFu);
  EXPECT_TRUE(ZQImage::imageNamed("anim.gif"));
  EXPECT_FALSE(ZQImage::imageNamed("icon.gif"));  // only the name's own extension
  EXPECT_FALSE(ZQImage::imageNamed(""));
  EXPECT_FALSE(ZQImage::imageNamed("icons/"));
  // Loading by path takes the scale from the file name's @2x suffix.
  auto byPath = ZQImage::imageWithContentsOfFile((bundle.path / "abcd@2x.png").string());
  ASSERT_TRUE(byPath);
  EXPECT_EQ(byPath->scale(), 2);
  sys::DeviceProfile::setCurrent(profile);
}

// A picture file that is a pipe gives no picture, even when a writer would fill it with one: the
// reader never waits on a pipe or reads a device without end.
TEST(ZQImage, PicturesComeFromRegularFilesOnly) {
  TempDir folder;
  const fs::path pipe = folder.path / "fed.png";
  // A named pipe, readable and writable by the owner only, sits at a path ending in .png; the test
  // stops if the pipe cannot be made.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  cg::DataRef png = encode(io::kUTTypePNG, {solid(2, 2, 0xFFFF0000u)});
  // The feeder is given the encoded PNG's bytes for the pipe, so a reader that did open it could
  // find a real picture.
  testing::PipeFeeder feeder(pipe.string(), std::string(png->data(), png->data() + png->size()));
  // Every reader of a picture by path: the image library's and the platform's.
  EXPECT_FALSE(ZQImage::imageWithContentsOfFile(pipe.string()));
  EXPECT_FALSE(ui::Image::imageWithContentsOfFile(pipe.string()));
  // The library's loader, the platform image and the image source each return nothing for the pipe
  // path.
  EXPECT_FALSE(io::ImageSource::createWithFile(pipe.string(), ns::Dictionary()));
}

TEST(ZQFrameImage, FramesFromFilesAndData) {
  TempDir dir;
  const std::string a = dir.write("abcd@2x.png", encode(io::kUTTypePNG, {solid(4, 4, 0xFFFF0000u)}));
  const std::string b = dir.write("frame1.png", encode(io::kUTTypePNG, {solid(4, 4, 0xFF00FF00u)}));
  // Two frame files with their own durations and loop count 7; the image's scale comes from the
  // first path's @2x suffix.
  auto img = ZQFrameImage::initWithImagePaths({a, b}, std::vector<double>{0.5, 0}, 7);
  ASSERT_TRUE(img);
  EXPECT_EQ(img->scale(), 2);
  EXPECT_EQ(img->animatedImageFrameCount(), 2u);
  EXPECT_EQ(img->animatedImageLoopCount(), 7u);
  EXPECT_EQ(img->animatedImageDurationAtIndex(1), 0);  // no minimum here
  // A duration asked for past the last frame reads as 0.
  EXPECT_EQ(img->animatedImageDurationAtIndex(5), 0);
  // 4 x 4 pixels at 4 bytes each.
  EXPECT_EQ(img->animatedImageBytesPerFrame(), 4u * 4 * 4);
  EXPECT_EQ(words(img->animatedImageFrameAtIndex(1)->CGImage())[0], 0xFF00FF00u);
  // frame1.png has no suffix, so that frame alone has scale 1.
  EXPECT_EQ(img->animatedImageFrameAtIndex(1)->scale(), 1);
  EXPECT_FALSE(img->animatedImageFrameAtIndex(2));
  // One duration for two paths, or no paths at all, makes no image.
  EXPECT_FALSE(ZQFrameImage::initWithImagePaths({a, b}, std::vector<double>{0.1}, 0));
  EXPECT_FALSE(ZQFrameImage::initWithImagePaths({}, 0.1, 0));

  // Built from data, the image takes the main screen's scale, and the single duration is given to
  // every frame.
  auto fromData = ZQFrameImage::initWithImageDataArray(
      {encode(io::kUTTypePNG, {solid(2, 2, 0xFF0000FFu)}), encode(io::kUTTypeJPEG, {solid(2, 2, 0xFFFFFFFFu)})}, 0.25, 0);
  ASSERT_TRUE(fromData);
  EXPECT_EQ(fromData->scale(), ui::mainScreenScale());
  EXPECT_EQ(fromData->animatedImageDurationAtIndex(1), 0.25);
  EXPECT_TRUE(fromData->animatedImageFrameAtIndex(1));
  // Made from a bitmap alone, it is its own single frame.
  auto decoded = std::dynamic_pointer_cast<ZQFrameImage>(ZQ_imageByDecoded(fromData));
  // The cast yields null for any other class, so this passes when the decoded copy is the same
  // object or a new ZQFrameImage.
  EXPECT_TRUE(decoded == fromData || decoded);
}

TEST(ZQSpriteSheetImage, ContentRectangles) {
  auto sheet = ui::Image::imageWithCGImage(solid(200, 100, 0xFFFF0000u), 2);  // 100 x 50 points
  // Two 50 x 50 point rectangles side by side, with durations 0.1 and 0.2 and loop count 3.
  auto sprite = ZQSpriteSheetImage::initWithSpriteSheetImage(sheet, {cg::Rect(0, 0, 50, 50), cg::Rect(50, 0, 50, 50)},
                                                             {0.1, 0.2}, 3);
  ASSERT_TRUE(sprite);
  EXPECT_EQ(sprite->animatedImageFrameCount(), 2u);
  EXPECT_EQ(sprite->animatedImageLoopCount(), 3u);
  // Frames share the sheet: no bytes are counted per frame, and each frame is the sprite image
  // itself.
  EXPECT_EQ(sprite->animatedImageBytesPerFrame(), 0u);
  EXPECT_EQ(sprite->animatedImageFrameAtIndex(1), sprite);
  // Layer contents rectangles are in unit coordinates of the 100 x 50 point sheet, so (50, 0, 50,
  // 50) becomes (0.5, 0, 0.5, 1). An index out of range gives the whole sheet here, but an empty
  // point rectangle two lines below.
  EXPECT_EQ(sprite->contentsRectForCALayerAtIndex(1), cg::Rect(0.5, 0, 0.5, 1));
  EXPECT_EQ(sprite->contentsRectForCALayerAtIndex(9), cg::Rect(0, 0, 1, 1));
  EXPECT_EQ(sprite->animatedImageContentsRectAtIndex(1), cg::Rect(50, 0, 50, 50));
  EXPECT_EQ(sprite->animatedImageContentsRectAtIndex(2), cg::Rect());
  EXPECT_DOUBLE_EQ(sprite->animatedImageDurationAtIndex(1), 0.2);
  EXPECT_TRUE(ZQ_isDecodedForDisplay(sprite));
  // A rectangle count that does not match the durations, or a sheet with no bitmap, makes no
  // sprite image.
  EXPECT_FALSE(ZQSpriteSheetImage::initWithSpriteSheetImage(sheet, {cg::Rect(0, 0, 1, 1)}, {}, 0));
  EXPECT_FALSE(ZQSpriteSheetImage::initWithSpriteSheetImage(std::make_shared<ui::Image>(), {cg::Rect()}, {1}, 0));
}

}  // namespace
