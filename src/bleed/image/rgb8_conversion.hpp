#pragma once
// The pixels the general writer hands to an encoder: 8-bit gray or 8-bit RGB.

#include "base/failure.hpp"
#include "bleed/image/raster_image.hpp"

namespace orlavo::bleed {

// Gray8 and Rgb8 images come back unchanged. Every other layout becomes Rgb8:
// gray is repeated into red, green and blue, 16-bit samples become
// (s + 128) / 257 and float samples are clamped to 0 to 1, scaled by 255 and
// rounded. Pixels with alpha are first composed over white, the paper, in
// their own sample type, and then narrowed as above:
//   8-bit:  (c·a + 255·(255 − a) + 127) / 255
//   16-bit: (c·a + 65535·(65535 − a) + 32767) / 65535
//   float:  c·a + (1 − a), with a clamped to 0 to 1 first (NaN counts as 0)
// so a fully opaque pixel keeps exactly the value it has without alpha. Fails
// only when memory for the new image cannot be had.
Result<RasterImage> to_gray8_or_rgb8(RasterImage image);

// The layout to_gray8_or_rgb8 gives an image of `layout`.
PixelLayout gray8_or_rgb8_of(PixelLayout layout);
// One row of `width` pixels of `layout` as to_gray8_or_rgb8 turns it, into
// `out` (a row of gray8_or_rgb8_of(layout)).
void row_to_gray8_or_rgb8(const std::uint8_t* in, std::uint8_t* out, std::uint32_t width, PixelLayout layout);

}  // namespace orlavo::bleed
