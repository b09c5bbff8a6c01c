#pragma once
// The bitmap form of one image inside an ICO or CUR file: a BITMAPINFOHEADER
// whose height counts two images, the colour (XOR) rows and below them a 1-bit
// AND mask where 1 means transparent. Both are stored bottom row first.

#include <cstdint>
#include <span>

#include "base/failure.hpp"
#include "bleed/image/raster_image.hpp"

namespace orlavo::bleed {

// 1-, 4- and 8-bit palette, 24-bit and 32-bit pixels, uncompressed, to Rgba8.
// 32-bit pixels carry their own alpha; when every alpha is 0 the AND mask
// decides instead, as it does for the other depths.
Result<RasterImage> decode_icon_bitmap(std::span<const std::uint8_t> bytes, const DecodeLimits& limits);

}  // namespace orlavo::bleed
