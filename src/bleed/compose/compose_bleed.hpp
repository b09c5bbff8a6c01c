#pragma once
// The output canvas: the image in the middle, its outermost rows and columns
// stretched out through the bleed, and crop marks in the four corners.

#include <cstdint>
#include <string>

#include "base/failure.hpp"
#include "bleed/image/pixel_transfer.hpp"
#include "bleed/image/raster_image.hpp"

namespace orlavo::bleed {

struct BleedLayout {
  std::uint32_t vertical_bleed = 0;    // rows above and again below the image
  std::uint32_t horizontal_bleed = 0;  // columns left and again right of the image
  std::int8_t mark_thickness = 3;
  Rgba8Color mark_color{220, 220, 220, 255};
};

// The failure of a canvas wider or taller than 2^32 - 1 pixels.
inline const std::string kCanvasTooLarge =
    "Could not copy source image into destination: The Image's dimensions are either too small or too large";

inline constexpr std::int8_t kCropMarkThickness = 3;
inline constexpr Rgba8Color kCropMarkColor{220, 220, 220, 255};

// Writes `color` into columns [min(x0,x1), max(x0,x1)) and rows [min(y0,y1), max(y0,y1)),
// each position clamped to the canvas's last column and row.
void fill_rect(RasterImage& canvas, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1,
               Rgba8Color color);

// Kind general when the canvas cannot hold the image at (hb, vb) or is too large.
Result<RasterImage> compose_bleed(const RasterImage& image, const BleedLayout& layout);

}  // namespace orlavo::bleed
