// The device's saved-photos album: image data written there becomes an asset with an
// "assets-library://" URL. The album is a folder of the emulated device ("SavedPhotos" in the
// device directory), so tests can look at what an app saved.
#pragma once

#include <functional>
#include <string>

#include "platform/core/Error.h"
#include "platform/core/Value.h"
#include "platform/graphics/Image.h"

namespace al {

inline constexpr const char* ALAssetsLibraryErrorDomain = "ALAssetsLibraryErrorDomain";
inline constexpr long ALAssetsLibraryWriteFailedError = -3300;
inline constexpr long ALAssetsLibraryWriteDataEncodingError = -3304;

class AssetsLibrary {
 public:
  using WriteCompletion = std::function<void(const std::string& assetURL, const ns::ErrorRef& error)>;
  // Stores the data (which must be a readable image) and calls the completion on the main queue
  // with the asset URL, or an empty URL and an error.
  void writeImageDataToSavedPhotosAlbum(const cg::DataRef& data, const ns::Dictionary& metadata,
                                        WriteCompletion completion);
  // The album folder.
  static std::string albumDirectory();
};

}  // namespace al
