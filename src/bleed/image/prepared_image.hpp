#pragma once

#include <memory>

#include "bleed/image/print_record.hpp"
#include "bleed/image/raster_image.hpp"
#include "bleed/image/rows_ready.hpp"

namespace orlavo::bleed {

// The composed image of a print, with what its file records about the print.
struct PreparedImage {
  RasterImage image;
  PrintRecord record = {};
  // Set while the image is still being composed, top to bottom, on another
  // thread: saving then starts on the finished rows. Nothing: the image is whole.
  std::shared_ptr<const RowsReady> rows_ready = {};
};

}  // namespace orlavo::bleed
