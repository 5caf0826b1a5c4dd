// The accelerator's built-in icon artwork as base64 PNG text.
#pragma once

namespace accelerator {

extern const char* const kFloatIconText;   // floating control: 69 x 69 rocket outline
extern const char* const kSliderIconText;  // slider thumb: 20 x 20 disc

}  // namespace accelerator
