#pragma once
// The pixels the general writer hands to an encoder: 8-bit gray or 8-bit RGB.

#include "base/failure.hpp"
#include "bleed/image/raster_image.hpp"

namespace orlavo::bleed {

// Gray8 and Rgb8 images come back unchanged. Every other layout becomes Rgb8:
// alpha is dropped (not blended against anything), gray is repeated into red,
// green and blue, 16-bit samples become (s + 128) / 257 and float samples are
// clamped to 0 to 1, scaled by 255 and rounded. Fails only when memory for the
// new image cannot be had.
Result<RasterImage> to_gray8_or_rgb8(RasterImage image);

}  // namespace orlavo::bleed
