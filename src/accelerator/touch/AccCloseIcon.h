// The speed panel's close icon artwork as base64 PNG text.
#pragma once

namespace accelerator {

extern const char* const kCloseIconText;  // 60 x 60: a grey cross on a white disc

}  // namespace accelerator
