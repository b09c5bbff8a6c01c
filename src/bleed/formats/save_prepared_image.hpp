#pragma once

#include <string>
#include <string_view>

#include "base/failure.hpp"
#include "bleed/image/prepared_image.hpp"

namespace orlavo::bleed {

struct SaveResult {
  std::string message;    // always "Image saved."
  std::string file_path;  // the destination path, unchanged
};

// Writes the prepared image to the destination in the format of its extension.
// The destination is replaced only by a complete file: an existing file survives
// every failure unchanged.
Result<SaveResult> save_prepared_image(std::string_view source_path, std::string_view destination_path,
                                       PreparedImage prepared);

}  // namespace orlavo::bleed
