#pragma once

#include <string>

#include "base/failure.hpp"
#include "bleed/image/raster_image.hpp"

namespace orlavo::bleed {

// Opens the file, picks the decoder by extension alone and decodes the whole
// image, within the limits.
Result<RasterImage> load_source(const std::string& path, const DecodeLimits& limits = {});

}  // namespace orlavo::bleed
