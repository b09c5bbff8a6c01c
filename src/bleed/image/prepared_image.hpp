#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "bleed/image/raster_image.hpp"
#include "bleed/image/rows_ready.hpp"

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
  // Set while the image is still being composed, top to bottom, on another
  // thread: saving then starts on the finished rows. Nothing: the image is whole.
  std::shared_ptr<const RowsReady> rows_ready = {};
};

}  // namespace orlavo::bleed
