#pragma once

#include <string>

#include "base/failure.hpp"
#include "bleed/image/prepared_image.hpp"

namespace orlavo::bleed {

// A print of a finished size in inches with `bleed_inches` added outside the trim.
// The resolution is what the source allows, at most 300, rounded down; the source
// is only ever shrunk, never cropped.
Result<PreparedImage> build_outer_bleed_image(const std::string& path, float print_width_inches,
                                              float print_height_inches, float bleed_inches);

}  // namespace orlavo::bleed
