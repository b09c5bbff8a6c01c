#pragma once

#include <cstdint>

#include "bleed/image/raster_image.hpp"

namespace orlavo::bleed {

// The composed image of either bleed mode and the print's dots per inch.
struct PreparedImage {
  RasterImage image;
  std::uint32_t dpi = 0;
};

}  // namespace orlavo::bleed
