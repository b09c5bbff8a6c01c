#pragma once
// Pixel data for the page: 8-bit samples, rows from the top, no header. 16-bit
// samples become (s + 128) / 257, float samples are clamped to 0..1, scaled by
// 255 and rounded; gray is repeated into red, green and blue. Given a
// `display`, the colours are instead converted by it from the picture's
// profile to the screen's sRGB, each from its own precision.

#include <cstdint>
#include <span>
#include <vector>

#include "base/failure.hpp"
#include "bridge/byte_blocks.hpp"
#include "bleed/colour/display_colour.hpp"
#include "bleed/image/raster_image.hpp"
#include "bleed/image/row_source.hpp"

namespace orlavo::bridge {

// Red, green, blue, alpha: width × height × 4 bytes; alpha 255 for layouts without one.
std::vector<std::uint8_t> rgba_pixel_data(const bleed::RasterImage& image,
                                          const bleed::DisplayColour* display = nullptr);
// The same from a source read row by row, converted a band at a time into its
// place, so the whole source in its own layout never exists; a decoding
// failure comes back as it came.
orlavo::Result<std::vector<std::uint8_t>> rgba_pixel_data(bleed::RowSource& source,
                                                          const bleed::DisplayColour* display = nullptr);
// The same into `out`, which holds exactly width × height × 4 bytes.
orlavo::Result<void> rgba_pixel_data(bleed::RowSource& source, std::span<std::uint8_t> out,
                                     const bleed::DisplayColour* display = nullptr);
// The same, each converted band written into `block` (of width × height × 4
// bytes) by the block itself.
orlavo::Result<void> rgba_pixel_data(bleed::RowSource& source, ByteBlock& block,
                                     const bleed::DisplayColour* display = nullptr);

// Red, green, blue: width × height × 3 bytes, as the writers turn the image
// (alpha composed over white, the paper; see to_gray8_or_rgb8).
std::vector<std::uint8_t> rgb_pixel_data(const bleed::RasterImage& image, const bleed::DisplayColour* display = nullptr);

}  // namespace orlavo::bridge
