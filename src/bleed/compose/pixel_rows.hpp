#pragma once
// Where pixels lie: a rectangle on a canvas, and rows of pixels somewhere in
// memory (a whole image, a window of one, or a ring of a canvas's rows).

#include <cstddef>
#include <cstdint>

#include "bleed/image/pixel_transfer.hpp"
#include "bleed/image/raster_image.hpp"

namespace orlavo::bleed {

// Columns [x, x + width) and rows [y, y + height) of a canvas.
struct Rect {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  std::uint32_t x_end() const { return x + width; }
  std::uint32_t y_end() const { return y + height; }
  bool empty() const { return width == 0 || height == 0; }
  bool operator==(const Rect&) const = default;
};

// Rows of pixels in one layout, row_bytes apart.
struct PixelRows {
  std::uint8_t* data = nullptr;
  std::size_t row_bytes = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  PixelLayout layout = PixelLayout::Rgb8;
  // Rows held: row y is at y mod slots (a ring of rows); 0: every row.
  std::uint32_t slots = 0;

  static PixelRows of(RasterImage& image) {
    return {image.bytes().data(), image.row_bytes(), image.width(), image.height(), image.layout()};
  }
  // Read-only use of a const image: the fills never write through a picture.
  static PixelRows of(const RasterImage& image) {
    return {const_cast<std::uint8_t*>(image.bytes().data()), image.row_bytes(), image.width(), image.height(),
            image.layout()};
  }
  std::uint8_t* row(std::uint32_t y) const { return data + std::size_t{slots == 0 ? y : y % slots} * row_bytes; }
  std::uint8_t* pixel(std::uint32_t x, std::uint32_t y) const { return row(y) + x * bytes_per_pixel(layout); }
};

}  // namespace orlavo::bleed
