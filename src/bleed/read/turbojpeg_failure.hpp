#pragma once
// The one place where a TurboJPEG failure becomes our failure value, for the
// JPEG decoder, its header reader and its row reader alike.

#include <turbojpeg.h>

#include <string>
#include <string_view>

#include "base/failure.hpp"

namespace orlavo::bleed {

// Kind img with libjpeg's text. TurboJPEG prefixes it with its own function
// name, as in "tjDecompress2(): Premature end of JPEG file"; the user needs
// only the text. A null handle gives the text of the last failed tjInit*.
inline Failure turbojpeg_failure(tjhandle handle) {
  std::string_view text = tjGetErrorStr2(handle);
  if (const auto split = text.find("(): "); split != std::string_view::npos && text.starts_with("tj")) {
    text.remove_prefix(split + 4);
  }
  return image_failure(std::string(text));
}

}  // namespace orlavo::bleed
