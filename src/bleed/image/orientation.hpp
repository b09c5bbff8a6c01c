#pragma once
// Turning a decoded source upright by the orientation its file records (the
// Exif / TIFF Orientation values): 1 as stored, 2 mirrored left to right,
// 3 turned 180°, 4 mirrored top to bottom, 5 transposed (mirrored about the
// top-left to bottom-right diagonal), 6 turned 90° clockwise, 7 transversed
// (mirrored about the other diagonal), 8 turned 90° anticlockwise. 5 to 8
// swap width and height.

#include <cstdint>

#include "base/failure.hpp"
#include "bleed/image/raster_image.hpp"

namespace orlavo::bleed {

// The image as it is meant to be seen, every pixel layout alike; the ICC
// profile goes along. 1 and any value outside 1 to 8 leave the image as it is;
// 2 to 4 work in place; 5 to 8 copy into a new image, a block of pixels at a
// time so that both images are read and written through the cache. Fails only
// when memory for the new image cannot be had.
Result<RasterImage> orient_upright(RasterImage image, std::uint16_t orientation);

}  // namespace orlavo::bleed
