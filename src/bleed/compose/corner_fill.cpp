#include "bleed/compose/corner_fill.hpp"

#include <cstring>
#include <vector>

namespace orlavo::bleed {

void fill_transparent_corners(RasterImage& image) {
  const PixelLayout layout = image.layout();
  if ((layout != PixelLayout::Rgba8 && layout != PixelLayout::GrayAlpha8) || image.empty()) {
    return;
  }
  const std::size_t bytes = image.pixel_bytes();  // colour samples, then alpha
  const std::size_t alpha = bytes - 1;
  const std::uint32_t width = image.width();
  std::vector<bool> filled(image.height(), false);
  std::vector<std::uint32_t> nearest(width);
  for (std::uint32_t y = 0; y < image.height(); ++y) {
    std::uint8_t* row = image.row(y);
    // For each pixel, the nearest opaque one of the row: a pass from each side.
    constexpr std::uint32_t kNone = 0xFFFFFFFF;
    std::uint32_t last = kNone;
    for (std::uint32_t x = 0; x < width; ++x) {
      if (row[x * bytes + alpha] == 255) {
        last = x;
      }
      nearest[x] = last;
    }
    if (last == kNone) {
      continue;  // no opaque pixel: taken from a neighbouring row below
    }
    last = kNone;
    for (std::uint32_t x = width; x-- > 0;) {
      if (row[x * bytes + alpha] == 255) {
        last = x;
      }
      if (last != kNone && (nearest[x] == kNone || last - x < x - nearest[x])) {
        nearest[x] = last;
      }
    }
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint8_t* pixel = row + std::size_t{x} * bytes;
      const unsigned a = pixel[alpha];
      if (a == 255) {
        continue;
      }
      const std::uint8_t* under = row + std::size_t{nearest[x]} * bytes;
      for (std::size_t c = 0; c < alpha; ++c) {
        pixel[c] = static_cast<std::uint8_t>((pixel[c] * a + under[c] * (255 - a) + 127) / 255);
      }
      pixel[alpha] = 255;
    }
    filled[y] = true;
  }
  // Rows that had no opaque pixel: the filled row above them, or for those
  // above the first filled row, that row.
  std::uint32_t first = 0;
  while (first < image.height() && !filled[first]) {
    ++first;
  }
  if (first == image.height()) {
    return;
  }
  for (std::uint32_t y = 0; y < first; ++y) {
    std::memcpy(image.row(y), image.row(first), image.row_bytes());
  }
  std::uint32_t source = first;
  for (std::uint32_t y = first + 1; y < image.height(); ++y) {
    if (filled[y]) {
      source = y;
    } else {
      std::memcpy(image.row(y), image.row(source), image.row_bytes());
    }
  }
}

}  // namespace orlavo::bleed
