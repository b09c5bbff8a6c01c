#pragma once
// A fill worked out from the source file itself, read for this alone beside
// the reading that composes the canvas.

#include <cstdint>
#include <string>

#include "base/failure.hpp"
#include "bleed/compose/bleed_fill.hpp"

namespace orlavo::bleed {

// Where the picture lies in the source once resampled: a picture cut from a
// larger resampled image is the window of the rectangle's size at (x, y) of
// an image_width × image_height image. Zero sizes: the picture is the whole
// resampled image.
struct PictureCut {
  std::uint32_t image_width = 0;
  std::uint32_t image_height = 0;
  std::uint32_t x = 0;
  std::uint32_t y = 0;
};

// prepare_fill for the picture that the source file at `source_path` gives
// once resampled (to the rectangle's size, or as `cut` says) and cut (read for
// this alone, beside the reading that composes the canvas; only its outer
// bands are kept). The source's own failure when it fails.
Result<FillPlan> prepare_fill_from_source(const BleedFill& fill, const std::string& source_path,
                                          std::uint32_t canvas_width, std::uint32_t canvas_height,
                                          const Rect& rect, const PictureCut& cut = {});

}  // namespace orlavo::bleed
