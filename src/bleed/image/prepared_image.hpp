#pragma once

#include <cstdint>
#include <memory>
#include <optional>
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
  // Uneven bleed: right of and below the trim, where it differs from bleed_x
  // and bleed_y (which are then the left and top ones).
  std::optional<std::uint32_t> bleed_right = {};
  std::optional<std::uint32_t> bleed_bottom = {};
  // JPEG output: quality 1 to 100, and whether the colour is subsampled 4:2:0.
  int jpeg_quality = 75;
  bool jpeg_subsampling = true;
};

}  // namespace orlavo::bleed
