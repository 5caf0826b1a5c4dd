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
  if (ext.empty() || !source || source->count() == 0) {
    error = ns::Error::make(ALAssetsLibraryErrorDomain, ALAssetsLibraryWriteDataEncodingError, "Invalid data");
  } else {
    const std::string dir = albumDirectory();
    core::makeFoldersUnlessClosed(dir, [&] { return ::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST; });
    const std::string id = ns::makeUUIDString();
    const std::string path = dir + "/" + id + "." + ext;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data->data()), std::streamsize(data->size()));
    out.close();
    if (!out) {
      std::remove(path.c_str());
      error = ns::Error::make(ALAssetsLibraryErrorDomain, ALAssetsLibraryWriteFailedError, "Write failed");
    } else {
      url = "assets-library://asset/asset." + ext + "?id=" + id + "&ext=" + ext;
    }
  }
  if (!completion) return;
  dispatch::async(dispatch::main(), [completion, url, error] { completion(url, error); });
}

}  // namespace al
