#pragma once
// A fill worked out from the source file itself, read for this alone beside
// the reading that composes the canvas.

#include <cstdint>
#include <stop_token>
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
// A stop requested gives up as soon as the reading or the content fill can
// (save_cancelled()). `done`, when given, is told the share of the
// preparation done as the bands are read and the content fill's passes made
// (kFillShares), never going back, the last 1.
Result<FillPlan> prepare_fill_from_source(const BleedFill& fill, const std::string& source_path,
                                          std::uint32_t canvas_width, std::uint32_t canvas_height,
                                          const Rect& rect, const PictureCut& cut = {},
                                          std::stop_token stop = {}, const FillShare& done = {});

// How a fill's preparation from the source is told as one share.
struct FillShares {
  // Of a content fill's preparation, the reading of the picture's outer
  // bands; the rest is its passes. A 14400 × 10800 print from a 6000 × 4000
  // JPEG read its bands in about 0.15 s and made its bleed in 44 s. The
  // other fills are their reading alone.
  double content_reading = 0.02;
};
inline constexpr FillShares kFillShares{};

}  // namespace orlavo::bleed
