#pragma once

#include <string_view>

#include "base/failure.hpp"
#include "bleed/image/raster_image.hpp"
#include "bleed/write/encoders.hpp"

namespace orlavo::bleed {

// The writer of every ordinary save: the format follows the destination's
// extension (ASCII case ignored) and the pixels are written as 8-bit gray or
// 8-bit RGB, composed over white where they have alpha (to_gray8_or_rgb8).
// `options.icc_profile` goes into the file only when it fits those pixels
// (icc_profile_for). Failures are kind img. A missing or unknown extension, and a
// format that needs a resolution (PDF) for an image without one, fail before
// any file is touched; an existing destination survives every failure
// unchanged.
// `options.extension` is taken from the destination.
Result<void> write_image_by_extension(std::string_view destination, RasterImage image, EncodeOptions options = {});

}  // namespace orlavo::bleed
