#pragma once

#include <cstdint>
#include <vector>

#include "bleed/image/raster_image.hpp"

namespace orlavo::bleed {

// The composed image of either bleed mode, with what its file should record
// about the print.
struct PreparedImage {
  RasterImage image;
  std::uint32_t dpi = 0;  // 0: the print has no known resolution
  // The bleed in pixels on each side: left and right, top and bottom.
  std::uint32_t bleed_x = 0;
  std::uint32_t bleed_y = 0;
  // The source's embedded ICC profile, unchanged; empty when it had none.
  std::vector<std::uint8_t> icc_profile = {};
};

}  // namespace orlavo::bleed
