/*
 * Saves image data into the saved-photos album folder and reports the outcome asynchronously. The
 * data's type is sniffed to pick an extension, and the data must also open as an image source with
 * at least one frame. Only then is it written under a fresh UUID name, byte for byte: no
 * re-encoding, and the metadata is ignored. Success gives an assets-library URL built from that
 * UUID and extension; failure gives an empty URL and an error.
 */
#include "platform/graphics/AssetsLibrary.h"

#include <fstream>
#include <sys/stat.h>

#include "platform/core/ClosedFolders.h"
#include "platform/core/Uuid.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Sandbox.h"
#include "platform/graphics/ImageIO.h"

namespace al {

std::string AssetsLibrary::albumDirectory() { return ns::Sandbox::deviceDirectory() + "/SavedPhotos"; }

void AssetsLibrary::writeImageDataToSavedPhotosAlbum(const cg::DataRef& data, const ns::Dictionary&,
                                                     WriteCompletion completion) {
  std::string url;
  ns::ErrorRef error;
  const std::string type = data ? io::typeForData(data->data(), data->size()) : "";
  std::string ext = type == io::kUTTypePNG ? "PNG" : type == io::kUTTypeJPEG ? "JPG" : type == io::kUTTypeGIF ? "GIF"
                    : type == io::kUTTypeTIFF ? "TIFF" : type == io::kUTTypeBMP ? "BMP" : "";
  auto source = data ? io::ImageSource::createWithData(data) : nullptr;
  // Null data, an unrecognised type and an image with no frames all end up as the same encoding
  // error, before anything touches the disk.
  if (ext.empty() || !source || source->count() == 0) {
    error = ns::Error::make(ALAssetsLibraryErrorDomain, ALAssetsLibraryWriteDataEncodingError, "Invalid data");
  } else {
    const std::string dir = albumDirectory();
    const std::string id = ns::makeUUIDString();
    const std::string path = dir + "/" + id + "." + ext;
    bool written = false;
    if (core::makeFolderUnlessClosed(dir, 0700).ok()) {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(data->data()), std::streamsize(data->size()));
      out.close();
      written = static_cast<bool>(out);
      // A partly written file is removed, so a failed write leaves no asset behind.
      if (!written) std::remove(path.c_str());
    }
    if (!written) {
      error = ns::Error::make(ALAssetsLibraryErrorDomain, ALAssetsLibraryWriteFailedError, "Write failed");
    } else {
      url = "assets-library://asset/asset." + ext + "?id=" + id + "&ext=" + ext;
    }
  }
  if (!completion) return;
  // url and error are captured by value because the completion is queued on the main queue, not
  // called here.
  dispatch::async(dispatch::main(), [completion, url, error] { completion(url, error); });
}

}  // namespace al
